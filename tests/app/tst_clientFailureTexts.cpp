/*
 * Drives five backend clients through one failing request each and checks the text that reaches
 * their failure signal. A table keyed by row name pairs the request the fake backend must fail
 * with functions that build the client and start the call. The test signs in, registers an
 * oversized failure for that path, attaches a recorder, runs the call and polls the recorded
 * signals until the failure text appears.
 */
#include "announcementHandler.h"
#include "authHandler.h"
#include "fakeBackend.h"
#include "signalRecorder.h"
#include "signedInSession.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "testMain.h"
#include "ticketHandler.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// One request of a backend client and the signal that reports its failure.
struct ClientCall
{
    QByteArray verb;
    QString path;
    // Gives a new client for each test row. The caller owns it, so no state carries over between
    // rows.
    std::function<std::unique_ptr<QObject>()> make;
    // Gets the object built by make in the same entry and casts it without a check, so both
    // functions of an entry must name the same client type.
    std::function<void(QObject *)> run;
    QString failureSignal;
};

// Yields a factory that hides the concrete type behind QObject, which lets clients of unrelated
// types share one table.
template<typename Client>
std::function<std::unique_ptr<QObject>()> made()
{
    return [] {
        return std::make_unique<Client>();
    };
}

const QHash<QString, ClientCall> &calls()
{
    static const QHash<QString, ClientCall> table{
        {u"account"_s,
         {"POST", u"/v1/auth/login"_s, made<AuthHandler>(),
          [](QObject *client) {
              static_cast<AuthHandler *>(client)->login(u"user@example.com"_s, u"pw"_s);
          },
          u"loginFailed"_s}},
        {u"store"_s,
         {"GET", u"/v1/public/subscribe/list"_s, made<StoreHandler>(),
          [](QObject *client) { static_cast<StoreHandler *>(client)->fetchSubscriptions(); },
          u"operationFailed"_s}},
        {u"tickets"_s,
         {"GET", u"/v1/public/ticket/list"_s, made<TicketHandler>(),
          [](QObject *client) { static_cast<TicketHandler *>(client)->fetchTickets(); },
          u"operationFailed"_s}},
        {u"subscriptions"_s,
         {"GET", u"/v1/public/user/subscribe"_s, made<SubscribeHandler>(),
          [](QObject *client) { static_cast<SubscribeHandler *>(client)->fetchNodes(); },
          u"fetchFailed"_s}},
        {u"announcements"_s,
         {"GET", u"/v1/public/announcement/list"_s, made<AnnouncementHandler>(),
          [](QObject *client) {
              static_cast<AnnouncementHandler *>(client)->fetchPageAnnouncements();
          },
          u"operationFailed"_s}},
    };
    return table;
}

} // namespace

// Every backend client shows the backend's failure text cut to a few hundred characters, however
// long the backend makes it.
class TestClientFailureTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_backend.exportAsApiBaseUrl(); }

    void hugeFailureTextIsCut_data()
    {
        QTest::addColumn<QString>("client");
        for (const QString &client :
             {u"account"_s, u"store"_s, u"tickets"_s, u"subscriptions"_s, u"announcements"_s})
            QTest::newRow(qPrintable(client)) << client;
    }

    void hugeFailureTextIsCut()
    {
        QFETCH(QString, client);
        // value() returns a copy, kept alive by the reference until the test ends. A row name
        // absent from the table would give an entry with empty functions, and calling those
        // throws.
        const ClientCall &call = calls().value(client);
        m_backend.reset();
        QVERIFY(SignedInSession::signIn(m_backend, u"user@example.com"_s, u"tok-1"_s));
        m_backend.reset();
        // 2,097,152 characters, far above the 300 that may be shown.
        const QString megabytes(2 * 1024 * 1024, u'x');
        m_backend.on(call.verb, call.path, FakeReply::failure(megabytes));

        const std::unique_ptr<QObject> object = call.make();
        // Attached before the call starts, so a failure signalled at once is recorded too.
        SignalRecorder recorder(object.get());
        call.run(object.get());
        // The colon ends the signal name, so an entry of a signal whose name merely starts the
        // same does not match.
        const QString prefix = call.failureSignal + u':';
        const auto reported = [&] {
            for (const QString &entry : recorder.entries()) {
                if (entry.startsWith(prefix))
                    return entry.mid(prefix.size());
            }
            // Empty stands for not reported yet; a failure reported with an empty text would also
            // keep the wait going until it times out.
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!reported().isEmpty(), 15000);
        // The first 300 characters and one ellipsis, 301 in all.
        QCOMPARE(reported(), megabytes.left(300) + u'\u2026');
        // Exactly one request also shows that the client did not repeat the failed call.
        QCOMPARE(m_backend.requestsTo(call.path).size(), 1);
    }

private:
    FakeBackend m_backend;
};

BRELVIX_TEST_MAIN(TestClientFailureTexts)
#include "tst_clientFailureTexts.moc"

#include "backendRequest.h"
#include "fakeBackend.h"
#include "testMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Path = u"/v1/user/list"_s;
const QString Refused = u"Invalid Access Token"_s;

} // namespace

class TestBackendRequest : public QObject
{
    Q_OBJECT

private slots:
    void refusedSessionIsRenewedOnce_data();
    void refusedSessionIsRenewedOnce();
};

void TestBackendRequest::refusedSessionIsRenewedOnce_data()
{
    QTest::addColumn<QList<FakeReply>>("answers");
    QTest::addColumn<QString>("renewed"); // what the renewal gives
    QTest::addColumn<QStringList>("sentTokens");
    QTest::addColumn<int>("renewals");
    QTest::addColumn<QString>("msg");

    const FakeReply ok = FakeReply::success();
    const FakeReply refused = FakeReply::failure(Refused);
    const FakeReply other = FakeReply::failure(u"Ticket not found"_s);
    QTest::newRow("accepted") << QList<FakeReply>{ok} << u"new"_s << QStringList{"old"} << 0
                              << u"success"_s;
    QTest::newRow("other failure")
        << QList<FakeReply>{other} << u"new"_s << QStringList{"old"} << 0 << u"Ticket not found"_s;
    QTest::newRow("refused, renewed, accepted") << QList<FakeReply>{refused, ok} << u"new"_s
                                                << QStringList{"old", "new"} << 1 << u"success"_s;
    QTest::newRow("refused twice: no third request")
        << QList<FakeReply>{refused, refused} << u"new"_s << QStringList{"old", "new"} << 1
        << Refused;
    QTest::newRow("refused, session ended")
        << QList<FakeReply>{refused} << QString() << QStringList{"old"} << 1 << Refused;
}

void TestBackendRequest::refusedSessionIsRenewedOnce()
{
    QFETCH(QList<FakeReply>, answers);
    QFETCH(QString, renewed);
    QFETCH(QStringList, sentTokens);
    QFETCH(int, renewals);
    QFETCH(QString, msg);
    FakeBackend backend;
    backend.setStrict(true);
    for (const FakeReply &answer : std::as_const(answers))
        backend.enqueue("GET", Path, answer);

    QString token = u"old"_s;
    QStringList refusedTokens;
    const QJsonObject answer = BackendRequest::getRenewingOnce(
        [&](const QString &t) { return BackendRequest::authorized(backend.url(Path), t); }, token,
        [&](const QString &refused) {
            refusedTokens.append(refused);
            return renewed;
        });

    QStringList sent;
    for (const RecordedRequest &request : backend.requestsTo(Path))
        sent.append(QString::fromUtf8(request.header("Authorization")));
    QCOMPARE(sent, sentTokens);
    QCOMPARE(refusedTokens.size(), renewals);
    if (renewals > 0)
        QCOMPARE(refusedTokens.first(), u"old"_s);
    QCOMPARE(token, sentTokens.last());
    QCOMPARE(answer.value("msg"_L1).toString(), msg);
    QCOMPARE(backend.unexpectedRequests(), QStringList());
}

BRELVIX_TEST_MAIN(TestBackendRequest)
#include "tst_backendRequest.moc"

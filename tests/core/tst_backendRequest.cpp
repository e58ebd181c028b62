/*
 * Drives the request helpers against a fake backend and checks what they send, what they report
 * and when. One test follows a refusal through renewal: the request goes out with a token, the
 * refusal starts the renewal, and the token it yields goes into at most one further request before
 * the last answer is reported. Another destroys the caller during that renewal, and a third sends
 * each verb without renewal. The tests queue their replies before sending, then run the event loop
 * until the results arrive.
 */
#include "backendRequest.h"
#include "fakeBackend.h"
#include "testMain.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString Path = u"/v1/user/list"_s;
// Same text as the "invalidAccess" row of the reply test, so the message alone marks the session
// as refused.
const QString Refused = u"Invalid Access Token"_s;

} // namespace

class TestBackendRequest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data namesake and runs it once per row; the last slot has no
    // such partner and runs once.
    void refusedSessionIsRenewedOnce_data();
    void refusedSessionIsRenewedOnce();
    void everyVerbAnswersFromTheMainLoop_data();
    void everyVerbAnswersFromTheMainLoop();
    void renewalOutlivingItsCallerSendsNothingMore();
};

void TestBackendRequest::refusedSessionIsRenewedOnce_data()
{
    QTest::addColumn<int>("repeat"); // BackendRequest::Repeat
    // Each row queues as many answers as sentTokens has entries, one per expected request. A row
    // that expects a repeat therefore needs a second answer.
    QTest::addColumn<QList<FakeReply>>("answers");
    QTest::addColumn<QString>("renewed"); // what the renewal gives
    QTest::addColumn<QStringList>("sentTokens");
    QTest::addColumn<int>("renewals");
    QTest::addColumn<QString>("msg");

    const FakeReply ok = FakeReply::success();
    const FakeReply refused = FakeReply::failure(Refused);
    const FakeReply other = FakeReply::failure(u"Ticket not found"_s);
    const FakeReply status = FakeReply::failure(u"expired"_s, 401);
    const int never = int(BackendRequest::Repeat::Never);
    const int onMessage = int(BackendRequest::Repeat::AfterRefusingMessage);
    const int onAny = int(BackendRequest::Repeat::AfterAnyRefusal);
    QTest::addRow("accepted") << onAny << QList<FakeReply>{ok} << u"new"_s << QStringList{"old"}
                              << 0 << u"success"_s;
    QTest::addRow("other failure") << onAny << QList<FakeReply>{other} << u"new"_s
                                   << QStringList{"old"} << 0 << u"Ticket not found"_s;
    QTest::addRow("refused, renewed, accepted")
        << onMessage << QList<FakeReply>{refused, ok} << u"new"_s << QStringList{"old", "new"} << 1
        << u"success"_s;
    // The renewed token is refused too. Renewals stay at 1 and the second refusal becomes the
    // result, which keeps a backend that refuses everything from causing an endless loop.
    QTest::addRow("refused twice: no third request")
        << onAny << QList<FakeReply>{refused, refused} << u"new"_s << QStringList{"old", "new"} << 1
        << Refused;
    QTest::addRow("refused, session ended")
        << onAny << QList<FakeReply>{refused} << QString() << QStringList{"old"} << 1 << Refused;
    // Which refusals are sent again: the renewal runs for each, and the refusal is reported
    // once it has.
    QTest::addRow("never repeated")
        << never << QList<FakeReply>{refused} << u"new"_s << QStringList{"old"} << 1 << Refused;
    // The 401 still causes one renewal, but in this mode only a refusing message leads to a
    // repeat. The expected msg is empty although the reply was built with "expired".
    QTest::addRow("status refusal, message repeat")
        << onMessage << QList<FakeReply>{status} << u"new"_s << QStringList{"old"} << 1
        << QString();
    QTest::addRow("status refusal, any repeat") << onAny << QList<FakeReply>{status, ok} << u"new"_s
                                                << QStringList{"old", "new"} << 1 << u"success"_s;
}

void TestBackendRequest::refusedSessionIsRenewedOnce()
{
    QFETCH(int, repeat);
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
    // Takes the token as a parameter so that the repeat can be built afresh with the renewed one.
    const auto request = [&](const QString &t) {
        return BackendRequest::authorized(backend.url(Path), t);
    };
    // The session answers from the main loop, as its sign-in with the saved password does.
    const auto renew = [&](const QString &refused,
                           const std::function<void(const QString &)> &then) {
        refusedTokens.append(refused);
        // The continuation is copied into the lambda because the timer fires after this function
        // has returned. With the backend as context, the timer cannot fire once the backend is
        // gone.
        QTimer::singleShot(0, &backend, [then, renewed] { then(renewed); });
    };
    QJsonObject answer;
    bool answered = false;
    BackendRequest::sendRenewing(request, BackendRequest::Verb::Get, token,
                                 BackendRequest::Repeat(repeat), renew, &backend,
                                 [&](const BackendRequest::Answer &last, const QString &sentToken) {
                                     answered = true;
                                     answer = last.envelope;
                                     token = sentToken;
                                 });
    // Nothing may be reported before control returns to the event loop, which the next line runs.
    QVERIFY(!answered);
    QTRY_VERIFY(answered);

    QStringList sent;
    // The header is compared with the bare token, so a scheme word in front of it would fail every
    // row.
    for (const RecordedRequest &recorded : backend.requestsTo(Path))
        sent.append(QString::fromUtf8(recorded.header("Authorization")));
    QCOMPARE(sent, sentTokens);
    QCOMPARE(refusedTokens.size(), renewals);
    // The renewal must be told which token was refused, not just that one was.
    if (renewals > 0)
        QCOMPARE(refusedTokens.first(), u"old"_s);
    // The callback hands back the token of the last request sent: "new" after a repeat, still
    // "old" when there was none.
    QCOMPARE(token, sentTokens.last());
    QCOMPARE(answer.value("msg"_L1).toString(), msg);
    QCOMPARE(backend.unexpectedRequests(), QStringList());
}

// The caller went while the session renewed itself: the renewed token is not used for it, and
// nothing reaches what is gone.
void TestBackendRequest::renewalOutlivingItsCallerSendsNothingMore()
{
    FakeBackend backend;
    backend.setStrict(true);
    backend.enqueue("GET", Path, FakeReply::failure(Refused));
    // Held by pointer so that it can be destroyed halfway through; it is the context object of the
    // call.
    auto caller = std::make_unique<QObject>();
    std::function<void(const QString &)> renewalEnds;
    bool answered = false;
    BackendRequest::sendRenewing(
        [&](const QString &t) { return BackendRequest::authorized(backend.url(Path), t); },
        BackendRequest::Verb::Get, u"old"_s, BackendRequest::Repeat::AfterAnyRefusal,
        [&](const QString &, const std::function<void(const QString &)> &then) {
            // Keeps the continuation instead of calling it, which lets the test decide when the
            // renewal ends.
            renewalEnds = then;
        },
        caller.get(), [&](const BackendRequest::Answer &, const QString &) { answered = true; });
    // Becomes true once the refusal has arrived and the renewal has begun; destroying the caller
    // earlier would test a different case.
    QTRY_VERIFY(renewalEnds);
    caller.reset();
    renewalEnds(u"new"_s);
    // Gives a callback or second request that was queued by mistake the chance to show itself
    // before the checks.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
    QCOMPARE(backend.requestsTo(Path).size(), 1);
}

void TestBackendRequest::everyVerbAnswersFromTheMainLoop_data()
{
    QTest::addColumn<BackendRequest::Verb>("verb");
    QTest::addColumn<QByteArray>("method");
    QTest::addRow("GET") << BackendRequest::Verb::Get << QByteArray("GET");
    QTest::addRow("POST") << BackendRequest::Verb::Post << QByteArray("POST");
    QTest::addRow("PUT") << BackendRequest::Verb::Put << QByteArray("PUT");
}

// Each verb goes out as itself with its body, and its envelope, its failure envelope or its
// failure comes back to the request that asked, never before send() returns. The three are in
// flight at once and may be answered in any order, so each asks a path of its own and keeps its
// own answer.
void TestBackendRequest::everyVerbAnswersFromTheMainLoop()
{
    QFETCH(BackendRequest::Verb, verb);
    QFETCH(QByteArray, method);
    const QString refusingPath = u"/v1/user/refusing"_s;
    const QString failingPath = u"/v1/user/info"_s;
    FakeBackend backend;
    backend.setStrict(true);
    backend.enqueue(method, Path, FakeReply::success(QJsonObject{{"id", 7}}));
    backend.enqueue(method, refusingPath, FakeReply::failure(u"Plan sold out"_s));
    backend.enqueue(method, failingPath, FakeReply::failure(u"boom"_s, 500));

    std::optional<BackendRequest::Answer> accepted;
    std::optional<BackendRequest::Answer> refused;
    std::optional<BackendRequest::Answer> failed;
    const auto sendOne = [&](const QString &path, std::optional<BackendRequest::Answer> &answer) {
        // The inner lambda captures a reference to the caller's optional, not to anything local to
        // sendOne, so it stays valid when the answer comes after sendOne has returned. The body
        // goes along with GET as well, and the loop below expects it there.
        BackendRequest::send(
            BackendRequest::authorized(backend.url(path), u"tok"_s).body(R"({"a":1})"), verb,
            &backend, [&answer](const BackendRequest::Answer &answered) { answer = answered; });
        // A failure here leaves only the lambda: the test is marked failed, but the remaining
        // requests are still sent.
        QVERIFY(!answer);
    };
    sendOne(Path, accepted);
    sendOne(refusingPath, refused);
    sendOne(failingPath, failed);
    QTRY_VERIFY(accepted && refused && failed);

    for (const QString &path : {Path, refusingPath, failingPath}) {
        const QList<RecordedRequest> sent = backend.requestsTo(path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().method, method);
        QCOMPARE(sent.first().body, QByteArray(R"({"a":1})"));
    }
    QCOMPARE(accepted->envelope.value("data"_L1).toObject().value("id"_L1).toInt(), 7);
    QVERIFY(!accepted->error);
    QCOMPARE(refused->envelope.value("msg"_L1).toString(), u"Plan sold out"_s);
    // A failure envelope is still an answer, so error stays unset and the reason is read from msg.
    // Of the three replies, only the 500 sets error.
    QVERIFY(!refused->error);
    QVERIFY(failed->error);
    QCOMPARE(backend.unexpectedRequests(), QStringList());
}

BRELVIX_TEST_MAIN(TestBackendRequest)
#include "tst_backendRequest.moc"

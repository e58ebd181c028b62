/*
 * Exercises the HTTP request builder against fake servers on the loopback interface: what goes
 * out, where redirects may lead and what they may carry, and how broken, oversized or endless
 * answers end. A test registers routes on m_backend, sends a request through NetworkHandler and
 * compares what the server recorded with what the caller received. Many rules must hold for the
 * blocking and the asynchronous flow alike, so outcomeOf runs either one and reduces it to an
 * optional error. The backend is reset before each row, which lets tests count requests and look
 * at the last one without regard to earlier rows.
 */
#include "backendRequest.h"
#include "dnsFlush.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "networkHandler.h"
#include "testMain.h"
#include "utils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// The most an answer refused for its size may have taken from the server: the limit, a little
// more that the request layer reads before it looks, and what the kernel holds of a connection
// nobody reads (the receive buffer at the most it grows to, the fake backend's small send buffer).
qint64 mostTakenOfAnEndlessAnswer(qint64 limit)
{
    // This file exists on Linux only; elsewhere opening it fails and the 6 MiB below stay in
    // force.
    QFile receiveBuffers(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    qint64 largestReceiveBuffer = 6 * 1024 * 1024;
    // The file holds three numbers, the least, the default and the largest size, separated by
    // tabs. simplified() turns the tabs into single spaces, so index 2 is the largest: "4096
    // 131072 6291456" gives 6291456.
    if (receiveBuffers.open(QIODevice::ReadOnly))
        largestReceiveBuffer =
            receiveBuffers.readAll().simplified().split(' ').value(2).toLongLong();
    // With a receive buffer of 6 MiB the bound is the limit plus 8 MiB plus two send buffers. It
    // has to stay generous: bytes in kernel buffers have left the server although the client has
    // not read them.
    return limit + 2 * 1024 * 1024 + largestReceiveBuffer + 2 * FakeBackend::EndlessSendBufferBytes;
}

// What a local file or a data address would answer for a sign-in.
const QByteArray SignInAnswer = R"({"msg":"success","data":{"token":"from-a-file"}})";

// A log that cannot be opened gives an empty list, so check the size before indexing from the end.
QStringList logLines()
{
    QFile file(QDir(ensureAppDataDir()).filePath(QStringLiteral("log.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Skipping empty parts drops the piece after the final newline, so the last entry is the last
    // line really written.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestNetworkRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaultRequestShape();
    void authorizationHeaders_data();
    void authorizationHeaders();
    void contentTypeByOperation();
    void getWithBodySendsIt();
    void putReturnsTrue();
    void putJsonReadsTheAnswer();
    void followsRedirects();
    void redirectHopLimit_data();
    void redirectHopLimit();
    void redirectsKeepTokenAndBodyAtHome_data();
    void redirectsKeepTokenAndBodyAtHome();
    void backendRequestsNeverLeaveTheirServer_data();
    void backendRequestsNeverLeaveTheirServer();
    void otherServerGetsNoCredentials_data();
    void otherServerGetsNoCredentials();
    void redirectsOutOfTheWebAreRefused_data();
    void redirectsOutOfTheWebAreRefused();
    void nonJsonBodyIsANullDocument();
    void badAnswersEndInTheRightError_data();
    void badAnswersEndInTheRightError();
    void hugeBodyIsDelivered();
    void oversizedAndEndlessAnswersAreRefused_data();
    void oversizedAndEndlessAnswersAreRefused();
    void asyncCallbacks();
    void asyncContextDeletedInFlight();
    void missingManager();
    void requestLogRedactsToken();
    void fakeBackendListensOnLoopbackOnly();

private:
    // Runs the request as verb, waiting for the asynchronous flow too; the failure, if any.
    static std::optional<NetworkError> outcomeOf(NetworkRequest request, const QByteArray &verb,
                                                 bool async);
    NetworkRequest request(const QString &path)
    {
        return NetworkHandler::getDirectInstance()->request().url(m_backend.url(path));
    }
    FakeBackend m_backend;
    // Deleted with its content when the test object goes, so the path in m_answerFile stays valid
    // for every test.
    QTemporaryDir m_files;
    QString m_answerFile;
};

void TestNetworkRequest::initTestCase()
{
    // Puts an empty function in place of the real flush, so that no failing request in these tests
    // can set one off on the machine that runs them.
    DnsFlush::setFlushFunction([] {});
    m_answerFile = m_files.filePath(QStringLiteral("token.json"));
    // The file is closed, and its content written out, when this object goes at the end of the
    // function, before a test can point a redirect at it.
    QFile answer(m_answerFile);
    QVERIFY(answer.open(QIODevice::WriteOnly));
    answer.write(SignInAnswer);
}

void TestNetworkRequest::init()
{
    m_backend.reset();
    m_backend.on("GET", QStringLiteral("/ok"), FakeReply::success(QJsonObject{{"a", 1}}));
    m_backend.on("POST", QStringLiteral("/ok"), FakeReply::success());
    // The body is not JSON, so put() can report success here only by the status, not by reading
    // the answer.
    m_backend.on("PUT", QStringLiteral("/ok"), FakeReply::raw("ignored", 200));
}

void TestNetworkRequest::defaultRequestShape()
{
    const QJsonDocument answer = request(QStringLiteral("/ok")).get();
    QCOMPARE(answer.object().value("data").toObject().value("a").toInt(), 1);
    const RecordedRequest sent = m_backend.requests().constLast();
    QCOMPARE(sent.method, QByteArray("GET"));
    // Without a token the header is absent altogether, not sent with an empty value.
    QVERIFY(!sent.hasHeader("Authorization"));
    QVERIFY(sent.body.isEmpty());
    // Outside route recovery connections are reused.
    QVERIFY(sent.header("Connection") != "close");
}

// A token given to authToken() goes out with the Bearer prefix, while an Authorization header set
// by the caller goes out unchanged and replaces it. The backend clients depend on the second form,
// since they send their session as a raw value.
void TestNetworkRequest::authorizationHeaders_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("callerHeader");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("caller header")
        << QString() << QByteArray("raw-token") << QByteArray("raw-token");
    QTest::newRow("bearer") << QStringLiteral("secret") << QByteArray()
                            << QByteArray("Bearer secret");
    QTest::newRow("caller wins") << QStringLiteral("secret") << QByteArray("raw-token")
                                 << QByteArray("raw-token");
}

void TestNetworkRequest::authorizationHeaders()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, callerHeader);
    QFETCH(QByteArray, expected);
    NetworkRequest r = request(QStringLiteral("/ok")).authToken(token);
    if (!callerHeader.isEmpty())
        r.header("Authorization", callerHeader);
    r.get();
    QCOMPARE(m_backend.requests().constLast().header("Authorization"), expected);
}

// Sends five requests and reads them back by position: get, post, put, getRaw, and a get with
// headers of its own. The first three are labelled as JSON even without a body, getRaw gets no
// content type, and a type chosen by the caller beats the default.
void TestNetworkRequest::contentTypeByOperation()
{
    request(QStringLiteral("/ok")).get();
    request(QStringLiteral("/ok")).body(R"({"k":1})").post();
    request(QStringLiteral("/ok")).put();
    request(QStringLiteral("/ok")).getRaw();
    // X-Extra is given twice on purpose of the check below: the later value replaces the earlier
    // one, so "2" arrives and not "1, 2".
    request(QStringLiteral("/ok"))
        .headers({{"Content-Type", "text/plain"}, {"X-Extra", "1"}, {"X-Extra", "2"}})
        .get();
    const QList<RecordedRequest> sent = m_backend.requests();
    // Also guards the at() calls below, which must not go past the end of the list.
    QCOMPARE(sent.size(), 5);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(sent.at(i).header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent.at(1).body, QByteArray(R"({"k":1})"));
    QVERIFY(!sent.at(3).hasHeader("Content-Type"));
    QCOMPARE(sent.at(4).header("Content-Type"), QByteArray("text/plain"));
    QCOMPARE(sent.at(4).header("X-Extra"), QByteArray("2"));
}

// A body on a GET is unusual but possible in HTTP. It must neither be dropped nor turn the request
// into a POST.
void TestNetworkRequest::getWithBodySendsIt()
{
    request(QStringLiteral("/ok")).body("{}").get();
    QCOMPARE(m_backend.requests().constLast().method, QByteArray("GET"));
    QCOMPARE(m_backend.requests().constLast().body, QByteArray("{}"));
}

void TestNetworkRequest::putReturnsTrue()
{
    QVERIFY(request(QStringLiteral("/ok")).body("{}").put());
    QCOMPARE(m_backend.requests().constLast().method, QByteArray("PUT"));
}

// The refusal arrives as an ordinary document and not as an exception, so a caller of putJson()
// has to look at msg itself. put() is no substitute, as it returns only a bool.
void TestNetworkRequest::putJsonReadsTheAnswer()
{
    m_backend.on("PUT", QStringLiteral("/refuse"), FakeReply::failure(QStringLiteral("no")));
    const QJsonDocument answer = request(QStringLiteral("/refuse")).body("{}").putJson();
    QCOMPARE(answer.object().value("msg").toString(), QStringLiteral("no"));
    QCOMPARE(m_backend.requests().constLast().method, QByteArray("PUT"));
    QCOMPARE(m_backend.requests().constLast().header("Content-Type"),
             QByteArray("application/json"));
}

void TestNetworkRequest::followsRedirects()
{
    // The Location is a bare path and has to be resolved against the address of the request it
    // answers.
    m_backend.on("GET", QStringLiteral("/moved"),
                 FakeReply::raw("", 302).withHeader("Location", "/ok"));
    const QJsonDocument answer = request(QStringLiteral("/moved")).get();
    QCOMPARE(answer.object().value("msg").toString(), QStringLiteral("success"));
    QCOMPARE(m_backend.requests().constLast().path, QStringLiteral("/ok"));
}

void TestNetworkRequest::redirectHopLimit_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("async");
    constexpr int limit = NetworkRequest::MaxRedirectHops;
    for (const bool async : {false, true}) {
        const char *form = async ? ", async" : "";
        QTest::addRow("as many as allowed%s", form) << limit << async;
        QTest::addRow("one more%s", form) << limit + 1 << async;
    }
}

// A chain of redirects is followed up to the limit; the next one ends the request before the
// address it names is asked.
void TestNetworkRequest::redirectHopLimit()
{
    QFETCH(int, hops);
    QFETCH(bool, async);
    const auto hop = [](int index) {
        return QStringLiteral("/hop/%1").arg(index);
    };
    // Builds the chain /hop/0, /hop/1 and so on, each pointing to the next; the address after the
    // last redirect gives the real answer.
    for (int index = 0; index < hops; ++index) {
        m_backend.on("GET", hop(index),
                     FakeReply::raw("", 302).withHeader("Location", hop(index + 1).toUtf8()));
    }
    m_backend.on("GET", hop(hops), FakeReply::success());

    const std::optional<NetworkError> failure = outcomeOf(request(hop(0)), "GET", async);
    const bool followed = hops <= NetworkRequest::MaxRedirectHops;
    QCOMPARE(m_backend.requestsTo(hop(hops)).size(), followed ? 1 : 0);
    // With a limit of L, a chain of L redirects takes L + 1 requests, the final answer included. A
    // chain of L + 1 also takes L + 1 requests, but the last of them is answered by the redirect
    // that is refused, so the final address is not asked.
    QCOMPARE(m_backend.requests().size(), followed ? hops + 1 : hops);
    QCOMPARE(failure.has_value(), !followed);
    if (failure) {
        QCOMPARE(failure->errorCode(), QNetworkReply::TooManyRedirectsError);
        // The error carries the status of the redirect that was refused, not zero, because an
        // answer did arrive.
        QCOMPARE(failure->httpStatusCode(), 302);
    }
}

// On the same server 307 and 308 repeat verb and body, and 303 turns a POST into a GET without
// one. Towards another server a request passes only if it carries neither a token nor a body;
// otherwise it is refused.
void TestNetworkRequest::redirectsKeepTokenAndBodyAtHome_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("toOtherServer");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("async");
    QTest::addColumn<QByteArray>("arrives"); // verb and body at the target; empty when refused

    QTest::newRow("POST 307 same server")
        << QByteArray("POST") << 307 << false << "" << false << QByteArray("POST {\"n\":1}");
    QTest::newRow("PUT 308 same server")
        << QByteArray("PUT") << 308 << false << "t" << false << QByteArray("PUT {\"n\":1}");
    QTest::newRow("POST 307 same server, async")
        << QByteArray("POST") << 307 << false << "t" << true << QByteArray("POST {\"n\":1}");
    // The expected value keeps its trailing space: verb, space, empty body. That tells a GET
    // without a body apart from the empty value, which means that nothing arrived.
    QTest::newRow("POST 303 fetches the target")
        << QByteArray("POST") << 303 << false << "t" << false << QByteArray("GET ");
    QTest::newRow("GET without token to another server")
        << QByteArray("GET") << 302 << true << "" << false << QByteArray("GET ");
    QTest::newRow("GET with token to another server")
        << QByteArray("GET") << 302 << true << "secret" << false << QByteArray();
    QTest::newRow("GET with token to another server, async")
        << QByteArray("GET") << 307 << true << "secret" << true << QByteArray();
    QTest::newRow("POST body to another server")
        << QByteArray("POST") << 307 << true << "" << false << QByteArray();
    QTest::newRow("POST body to another server, 302")
        << QByteArray("POST") << 302 << true << "" << false << QByteArray();
    // A 303 would drop the body on the way, yet the request is still refused, because what counts
    // is that the original request had one. Without a body the same redirect is followed, as
    // otherServerGetsNoCredentials shows.
    QTest::newRow("POST body to another server, 303, async")
        << QByteArray("POST") << 303 << true << "" << true << QByteArray();
}

void TestNetworkRequest::redirectsKeepTokenAndBodyAtHome()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    QFETCH(bool, toOtherServer);
    QFETCH(QString, token);
    QFETCH(bool, async);
    QFETCH(QByteArray, arrives);

    FakeBackend other;
    FakeBackend &target = toOtherServer ? other : m_backend;
    // The target answers all three verbs, so a redirect followed with the wrong verb is recorded
    // and shows up in the comparison below.
    for (const QByteArray &method : {QByteArray("GET"), QByteArray("POST"), QByteArray("PUT")})
        target.on(method, QStringLiteral("/target"), FakeReply::success());
    m_backend.on(verb, QStringLiteral("/moved"),
                 FakeReply::raw("", status)
                     .withHeader("Location", target.url(QStringLiteral("/target")).toEncoded()));

    NetworkRequest sent = request(QStringLiteral("/moved")).authToken(token);
    if (verb != "GET")
        sent.body("{\"n\":1}");
    const std::optional<NetworkError> failure = outcomeOf(sent, verb, async);

    // Looks for the path rather than taking the first request, because on the same server the list
    // begins with the one to /moved.
    const auto atTarget = [&] {
        for (const RecordedRequest &request : target.requests()) {
            if (request.path == QLatin1StringView("/target"))
                return request.method + ' ' + request.body;
        }
        return QByteArray();
    };
    QCOMPARE(atTarget(), arrives);
    QCOMPARE(failure.has_value(), arrives.isEmpty());
    if (failure)
        QCOMPARE(failure->errorCode(), QNetworkReply::InsecureRedirectError);
    // Among the rows that arrive, those with a token stay on the same server, and there the token
    // must survive the redirect. The redirected request is the last one recorded.
    if (!arrives.isEmpty() && !token.isEmpty())
        QCOMPARE(target.requests().constLast().header("Authorization"), "Bearer " + token.toUtf8());
}

// Reduces both flows to one result: empty for success, otherwise the error, whether it was thrown
// or handed to the callback. PUT exists only in the blocking branch; with async set, anything but
// GET is sent as a POST, so do not combine the two.
std::optional<NetworkError> TestNetworkRequest::outcomeOf(NetworkRequest request,
                                                          const QByteArray &verb, bool async)
{
    std::optional<NetworkError> failure;
    if (!async) {
        try {
            verb == "GET" ? request.get() : verb == "POST" ? request.post() : request.putJson();
        } catch (const NetworkError &error) {
            failure = error;
        }
        return failure;
    }
    bool done = false;
    const auto succeed = [&](const QJsonDocument &) {
        done = true;
    };
    const auto fail = [&](const NetworkError &error) {
        failure = error, done = true;
    };
    // Declared after done and failure, and therefore destroyed before them. If the wait below
    // gives up, the context is gone first, and a late answer can no longer write to locals that
    // have ended.
    QObject context;
    if (verb == "GET")
        request.getAsync(&context, succeed, fail);
    else
        request.postAsync(&context, succeed, fail);
    // Runs the event loop until one of the callbacks has fired. Silence is reported as an error of
    // its own, with a code that no caller expects, so a lost callback fails the test instead of
    // passing for success.
    if (!QTest::qWaitFor([&] { return done; }, 15000))
        return NetworkError(QNetworkReply::UnknownNetworkError, QStringLiteral("no answer"), 0);
    return failure;
}

void TestNetworkRequest::backendRequestsNeverLeaveTheirServer_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    // Two verbs with five statuses make ten rows, and each row runs both flows.
    for (const char *verb : {"GET", "POST"}) {
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("%s %d", verb, status) << QByteArray(verb) << status;
    }
}

// Every backend client sends the session token as a raw header: an answer that points elsewhere
// ends the request before anything reaches the other server, in either flow.
void TestNetworkRequest::backendRequestsNeverLeaveTheirServer()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    FakeBackend other;
    // The other server would answer either verb with success, so a request that got through would
    // end without a failure and be caught twice, by the missing error and by the recorded request.
    other.on("GET", QStringLiteral("/target"), FakeReply::success());
    other.on("POST", QStringLiteral("/target"), FakeReply::success());
    m_backend.on(verb, QStringLiteral("/moved"),
                 FakeReply::raw("", status)
                     .withHeader("Location", other.url(QStringLiteral("/target")).toEncoded()));

    for (const bool async : {false, true}) {
        // The session is a header here and was not set through authToken(), so a check for the
        // builder's own token would miss it. Even a GET without a body must therefore stop.
        NetworkRequest sent =
            BackendRequest::authorized(m_backend.url(QStringLiteral("/moved")), "session.jwt");
        if (verb == "POST")
            sent.body(R"({"n":1})");
        const std::optional<NetworkError> failure = outcomeOf(sent, verb, async);
        QVERIFY(failure.has_value());
        QCOMPARE(failure->errorCode(), QNetworkReply::InsecureRedirectError);
        QCOMPARE(failure->httpStatusCode(), status);
    }
    // One request for each flow: neither tries again after the refusal.
    QCOMPARE(m_backend.requestsTo(QStringLiteral("/moved")).size(), 2);
    QVERIFY(other.requests().isEmpty());
}

void TestNetworkRequest::otherServerGetsNoCredentials_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("async");
    QTest::addColumn<bool>("toOtherServer");
    QTest::newRow("GET 302") << QByteArray("GET") << 302 << false << true;
    QTest::newRow("GET 307, async") << QByteArray("GET") << 307 << true << true;
    QTest::newRow("POST 303 without body") << QByteArray("POST") << 303 << false << true;
    QTest::newRow("GET 302 same server") << QByteArray("GET") << 302 << false << false;
    QTest::newRow("GET 307 same server, async") << QByteArray("GET") << 307 << true << false;
}

// A request without credentials may follow an answer to another server (a document on a
// download host). There it carries only the caller's headers that are safe anywhere (the
// download's User-Agent), never one that may name the user under a name of its own, nor a cookie
// of the first server (one host, another port, which a cookie jar does not tell apart), nor a
// body. A redirect on the same server keeps every header.
void TestNetworkRequest::otherServerGetsNoCredentials()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, status);
    QFETCH(bool, async);
    QFETCH(bool, toOtherServer);
    FakeBackend other;
    // A second server runs in every row, but the rows that stay at home use m_backend as the
    // target. They are the counterpart that shows the headers vanish because of the change of
    // server and not because of the redirect.
    FakeBackend &target = toOtherServer ? other : m_backend;
    target.on("GET", QStringLiteral("/target"), FakeReply::success());
    m_backend.on(verb, QStringLiteral("/moved"),
                 FakeReply::raw("", status)
                     .withHeader("Location", target.url(QStringLiteral("/target")).toEncoded())
                     .withHeader("Set-Cookie", "session=first-server; Path=/"));

    const QList<std::pair<QByteArray, QByteArray>> safe{{"User-Agent", "Brelvix VPN/1.0 (windows)"},
                                                        {"Accept", "application/json"},
                                                        {"Accept-Language", "zh-CN"}};
    // Names that only begin like a safe one are as unsafe as any other.
    const QList<std::pair<QByteArray, QByteArray>> meantForTheFirst{
        {"X-Auth-Token", "session-under-another-name"},
        {"X-Original-Forwarded-For", "203.0.113.7"},
        {"Login-Type", "email"},
        {"Accept-Token", "session-under-a-safe-prefix"},
        {"User-Agent-Id", "device-7"}};
    NetworkRequest sent = request(QStringLiteral("/moved"));
    for (const auto &[name, value] : safe + meantForTheFirst)
        sent.header(name, value);
    // Unlike a request with a token or a body, this one has to be followed to the end.
    QVERIFY(!outcomeOf(sent, verb, async).has_value());

    QCOMPARE(target.requestsTo(QStringLiteral("/target")).size(), 1);
    const RecordedRequest arrived = target.requestsTo(QStringLiteral("/target")).constFirst();
    // 302, 303 and 307 all end in a GET here: the POST row uses 303, which changes the verb, and
    // the 307 rows start as a GET.
    QCOMPARE(arrived.method, QByteArray("GET"));
    QVERIFY(arrived.body.isEmpty());
    for (const auto &[name, value] : safe)
        QCOMPARE(arrived.header(name), value);
    // The first server must have received these headers in every row; otherwise their absence at
    // the other server would prove nothing.
    for (const auto &[name, value] : meantForTheFirst) {
        QCOMPARE(m_backend.requestsTo(QStringLiteral("/moved")).constFirst().header(name), value);
        QCOMPARE(arrived.hasHeader(name), !toOtherServer);
    }
    // On the same server the cookie has to come back, which proves that it was stored. Its absence
    // at the other server is then the work of the redirect rule.
    QCOMPARE(arrived.hasHeader("Cookie"), !toOtherServer);
    QVERIFY(!arrived.hasHeader("Authorization"));
}

void TestNetworkRequest::redirectsOutOfTheWebAreRefused_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("async");
    // The path is already set: Qt Test runs initTestCase before it asks for the rows of any test.
    const QByteArray file = QUrl::fromLocalFile(m_answerFile).toEncoded();
    QTest::newRow("file") << file << false;
    QTest::newRow("file, async") << file << true;
    // The braces and quotes of the JSON are percent-encoded, because they may not stand bare in a
    // header that holds a URL. Both kinds of address lead to a complete success answer, so reading
    // one would look like a sign-in that worked.
    QTest::newRow("data") << "data:application/json," + SignInAnswer.toPercentEncoding() << false;
}

// Only http and https answers are read, whoever asks.
void TestNetworkRequest::redirectsOutOfTheWebAreRefused()
{
    QFETCH(QByteArray, location);
    QFETCH(bool, async);
    m_backend.on("GET", QStringLiteral("/moved"),
                 FakeReply::raw("", 302).withHeader("Location", location));
    const std::optional<NetworkError> failure =
        outcomeOf(request(QStringLiteral("/moved")), "GET", async);
    QVERIFY(failure.has_value());
    // Leaving http and https gives the same code as taking a token to another server, so callers
    // need to handle just one kind of refused redirect.
    QCOMPARE(failure->errorCode(), QNetworkReply::InsecureRedirectError);
    QCOMPARE(failure->httpStatusCode(), 302);
}

// A body that is not JSON, or is empty, is no error as long as the status is good. get() then
// returns a null document, which callers must check for, while getRaw() hands over the bytes
// untouched.
void TestNetworkRequest::nonJsonBodyIsANullDocument()
{
    m_backend.on("GET", QStringLiteral("/html"),
                 FakeReply::raw("<html>hi</html>", 200, "text/html"));
    QVERIFY(request(QStringLiteral("/html")).get().isNull());
    m_backend.on("GET", QStringLiteral("/empty"), FakeReply::raw("", 200));
    QVERIFY(request(QStringLiteral("/empty")).get().isNull());
    QCOMPARE(request(QStringLiteral("/html")).getRaw(), QByteArray("<html>hi</html>"));
}

// An empty userMessage in a row means that the user text equals message(). The empty 404 needs
// this, since its text comes from Qt and quotes the address, whose port is not known beforehand.
void TestNetworkRequest::badAnswersEndInTheRightError_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("userMessage");
    const QString connection = QStringLiteral("Unable to connect to server");
    QTest::newRow("html error page") << FakeReply::raw("<html>oops</html>", 500, "text/html")
                                     << 15000 << "Server error, please try again later";
    QTest::newRow("empty 404") << FakeReply::raw("", 404) << 15000 << QString();
    QTest::newRow("closed connection") << FakeReply::closeConnection() << 15000 << connection;
    QTest::newRow("reset connection") << FakeReply::resetConnection() << 15000 << connection;
    QTest::newRow("huge error page")
        << FakeReply::raw("<html>" + QByteArray(8 * 1024 * 1024, 'x') + "</html>", 502, "text/html")
        << 15000 << "Server error, please try again later";
    QTest::newRow("never answers") << FakeReply::noAnswer() << 150 << "Connection timed out";
    // The answer would come after 1000 ms, but the request gives up after 100 ms. The late answer
    // must not turn the timeout into a success.
    QTest::newRow("slower than timeout")
        << FakeReply::success().withDelay(1000) << 100 << "Connection timed out";
}

void TestNetworkRequest::badAnswersEndInTheRightError()
{
    QFETCH(FakeReply, reply);
    QFETCH(int, timeoutMs);
    QFETCH(QString, userMessage);
    m_backend.on("GET", QStringLiteral("/bad"), reply);
    // A blocking request that waits in a nested event loop has to leave that loop before the
    // exception gets out. The same level before and after shows that none is left running.
    const int loopLevel = QThread::currentThread()->loopLevel();
    try {
        request(QStringLiteral("/bad")).timeout(timeoutMs).get();
        QFAIL("no error");
    } catch (const NetworkError &error) {
        if (userMessage.isEmpty())
            QCOMPARE(error.userMessage(), error.message());
        else
            QCOMPARE(error.userMessage(), userMessage);
    }
    QCOMPARE(QThread::currentThread()->loopLevel(), loopLevel);

    // The asynchronous flow ends the same way, once.
    QList<NetworkError> failures;
    int successes = 0;
    QObject context;
    request(QStringLiteral("/bad"))
        .timeout(timeoutMs)
        .getAsync(
            &context, [&](const QJsonDocument &) { ++successes; },
            [&](const NetworkError &e) { failures.append(e); });
    // Runs the event loop until the first failure is in. The rows with the long timeout also end
    // quickly, because there an answer or a broken connection ends them and not the clock.
    QTRY_COMPARE(failures.size(), 1);
    QCOMPARE(successes, 0);
    const NetworkError &error = failures.constFirst();
    QCOMPARE(error.userMessage(), userMessage.isEmpty() ? error.message() : userMessage);
    QCOMPARE(QThread::currentThread()->loopLevel(), loopLevel);
}

// 16 MiB, or 16777216 bytes, must arrive complete through getRaw(). This pins MaxRawAnswerBytes
// from below: lowering it under that size breaks the test.
void TestNetworkRequest::hugeBodyIsDelivered()
{
    const QByteArray huge(16 * 1024 * 1024, 'x');
    m_backend.on("GET", QStringLiteral("/huge"), FakeReply::raw(huge, 200));
    QCOMPARE(request(QStringLiteral("/huge")).getRaw().size(), huge.size());
}

void TestNetworkRequest::oversizedAndEndlessAnswersAreRefused_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("async");
    QTest::addColumn<QNetworkReply::NetworkError>("code");

    const auto tooLarge = QNetworkReply::UnknownContentError;
    // One byte more than allowed is the smallest answer that must be refused. JSON and raw answers
    // have separate limits, so each gets a body of its own.
    const FakeReply overJson =
        FakeReply::raw(QByteArray(NetworkRequest::MaxJsonAnswerBytes + 1, ' '), 200);
    const FakeReply overRaw =
        FakeReply::raw(QByteArray(NetworkRequest::MaxRawAnswerBytes + 1, ' '), 200);
    QTest::newRow("JSON over its limit") << overJson << false << false << tooLarge;
    QTest::newRow("JSON over its limit, async") << overJson << false << true << tooLarge;
    QTest::newRow("document over its limit") << overRaw << true << false << tooLarge;
    QTest::newRow("document over its limit, async") << overRaw << true << true << tooLarge;
    // Without a declared length only the bytes as they come tell.
    QTest::newRow("endless chunked JSON") << FakeReply::endless(true) << false << false << tooLarge;
    QTest::newRow("endless chunked document, async")
        << FakeReply::endless(true) << true << true << tooLarge;
    QTest::newRow("endless close-delimited document")
        << FakeReply::endless(false) << true << false << tooLarge;
    QTest::newRow("endless close-delimited JSON, async")
        << FakeReply::endless(false) << false << true << tooLarge;
    // A trickle is ended by time and not by size, so the expected code differs from the other
    // rows.
    QTest::newRow("endless trickle")
        << FakeReply::trickle() << false << false << QNetworkReply::TimeoutError;
    QTest::newRow("endless trickle, async")
        << FakeReply::trickle() << true << true << QNetworkReply::TimeoutError;
}

void TestNetworkRequest::oversizedAndEndlessAnswersAreRefused()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, raw);
    QFETCH(bool, async);
    QFETCH(QNetworkReply::NetworkError, code);

    m_backend.on("GET", QStringLiteral("/bad"), reply);
    // The trickle never lets the connection go quiet: only the deadline ends it.
    NetworkRequest sent = request(QStringLiteral("/bad")).timeout(60000).deadline(500);
    // The trickle rows keep the 500 ms deadline. All others get the default back, so that the size
    // limit ends them and not the short deadline.
    if (reply.mode != FakeReply::Mode::Trickle)
        sent.deadline(NetworkRequest::DefaultDeadlineMs);
    const qint64 limit =
        raw ? NetworkRequest::MaxRawAnswerBytes : NetworkRequest::MaxJsonAnswerBytes;
    const qint64 mostTaken = mostTakenOfAnEndlessAnswer(limit);
    std::optional<NetworkError> failure;
    bool done = false;
    qint64 takenAtRefusal = 0;
    // The count is taken inside the callback, at the moment of refusal. Read after the wait, it
    // could include bytes the server got rid of later.
    const auto fail = [&](const NetworkError &error) {
        takenAtRefusal = m_backend.endlessBytesTaken();
        failure = error, done = true;
    };
    // The window is busy while an endless body pours in: nothing may pile up meanwhile. It stays
    // busy until the client has stopped taking the body past the limit, or has taken more than
    // it may, whichever comes first.
    QTimer busyWindow;
    // The timer fires inside whatever event loop is waiting, that of a blocking call included.
    // Sleeping in its handler keeps this thread from handling anything else, as a busy window
    // would.
    connect(&busyWindow, &QTimer::timeout, this, [&] {
        // Until an endless body has begun to flow, each tick returns at once and the timer goes
        // on; an answer of fixed size is not held up.
        if (m_backend.endlessBytesTaken() == 0)
            return;
        busyWindow.stop();
        // Bounds the sleep, so a connection that stalls below the limit cannot hang the test.
        const QDeadlineTimer giveUp(AnswerWaitMs);
        // Both conditions are needed: the server may be held up for a moment before the limit is
        // reached, and that is not yet the client refusing more.
        const auto stoppedTaking = [&] {
            return m_backend.endlessBodyHeldUp() && m_backend.endlessBytesTaken() > limit;
        };
        while (!stoppedTaking() && m_backend.endlessBytesTaken() <= mostTaken
               && !giveUp.hasExpired())
            QThread::msleep(1);
    });
    busyWindow.start(1);
    if (async && raw)
        sent.getRawAsync(
            this, [&](const QByteArray &) { done = true; }, fail);
    else if (async)
        sent.getAsync(
            this, [&](const QJsonDocument &) { done = true; }, fail);
    else {
        try {
            // Both branches of a conditional expression need a common type, and a byte array and a
            // JSON document have none, hence the casts to void.
            raw ? void(sent.getRaw()) : void(sent.get());
        } catch (const NetworkError &error) {
            fail(error);
        }
        done = true;
    }
    // The blocking flow arrives here with done already set; for the asynchronous one this runs the
    // event loop that delivers the callback.
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    QVERIFY(failure.has_value());
    QCOMPARE(failure->errorCode(), code);
    // The error code alone would also be right if the client had swallowed far too much first.
    // This check makes sure the refusal came in time.
    QVERIFY2(takenAtRefusal <= mostTaken,
             qPrintable(QStringLiteral("%1 bytes taken before the refusal, at most %2 allowed")
                            .arg(takenAtRefusal)
                            .arg(mostTaken)));
}

void TestNetworkRequest::asyncCallbacks()
{
    QJsonDocument received;
    QByteArray raw;
    QString failure;
    // Successes and failures go into one counter. If a request called back twice, or both ways,
    // one of the later totals would be wrong.
    int calls = 0;
    QObject context;
    request(QStringLiteral("/ok"))
        .getAsync(
            &context, [&](const QJsonDocument &d) { received = d, ++calls; },
            [&](const NetworkError &) { ++calls; });
    // The request is on the wire before the call returns.
    QVERIFY(m_backend.waitForRequests(1));
    QTRY_COMPARE(calls, 1);
    QCOMPARE(received.object().value("msg").toString(), QStringLiteral("success"));

    // Without a context object nothing cancels the callbacks, so what they capture must live until
    // they have run. The wait below takes care of that.
    request(QStringLiteral("/ok"))
        .getRawAsync(
            nullptr, [&](const QByteArray &b) { raw = b, ++calls; },
            [&](const NetworkError &) { ++calls; });
    QTRY_COMPARE(calls, 2);
    QVERIFY(raw.startsWith("{\"data\""));

    // The 400 goes to the failure callback, and its message is the backend's msg, as in the
    // blocking flow.
    m_backend.on("POST", QStringLiteral("/fail"), FakeReply::failure("refused", 400));
    request(QStringLiteral("/fail"))
        .postAsync(
            &context, [&](const QJsonDocument &) { ++calls; },
            [&](const NetworkError &e) { failure = e.message(), ++calls; });
    QTRY_COMPARE(calls, 3);
    QCOMPARE(failure, QStringLiteral("refused"));
}

void TestNetworkRequest::asyncContextDeletedInFlight()
{
    m_backend.on("GET", QStringLiteral("/slow"), FakeReply::success().withDelay(200));
    int calls = 0;
    auto *context = new QObject;
    // Created before the request, so that it is already counting when the answer is handled.
    HandledAnswers answers;
    request(QStringLiteral("/slow"))
        .getAsync(
            context, [&](const QJsonDocument &) { ++calls; },
            [&](const NetworkError &) { ++calls; });
    QVERIFY(m_backend.waitForRequests(1));
    // The request has reached the server and the answer is still 200 ms away, so the context goes
    // while the request is under way.
    delete context;
    // Without this wait the count below would be zero simply because no answer had come yet.
    QVERIFY(answers.waitFor(1));
    QCOMPARE(calls, 0);
}

void TestNetworkRequest::missingManager()
{
    // A handler of its own, because deleting the manager of the shared one would break the tests
    // that follow.
    NetworkHandler handler;
    delete handler.networkManager();
    NetworkRequest r = handler.request().url(m_backend.url(QStringLiteral("/ok")));
    try {
        r.get();
        QFAIL("no error");
    } catch (const NetworkError &error) {
        QCOMPARE(error.errorCode(), QNetworkReply::UnknownNetworkError);
        QCOMPARE(error.message(), QStringLiteral("Network manager unavailable"));
        QCOMPARE(error.httpStatusCode(), 0);
    }
    QString failure;
    // The failure is reported before getAsync() returns: no event loop runs between this line and
    // the comparison. Callers must expect the callback during the call. An empty success callback
    // is accepted, and the same builder can be used again after a failed get().
    r.getAsync(nullptr, {}, [&](const NetworkError &e) { failure = e.message(); });
    QCOMPARE(failure, QStringLiteral("Network manager unavailable"));
    QVERIFY(m_backend.requests().isEmpty());
}

void TestNetworkRequest::requestLogRedactsToken()
{
    m_backend.on("GET", QStringLiteral("/api/subscribe"), FakeReply::raw("doc"));
    const QUrl url = m_backend.url(QStringLiteral("/api/subscribe?token=abcdef"));
    NetworkHandler::getDirectInstance()->request().url(url).getRaw();
    // The server still receives the real token; only the log is masked.
    QCOMPARE(m_backend.requests().constLast().query.queryItemValue("token"),
             QStringLiteral("abcdef"));
    const QStringList lines = logLines();
    // The checks below index back from the end and need at least two lines: one for the start of
    // the request and one for its completion. The blocking call writes both before it returns.
    QVERIFY(lines.size() >= 2);
    const QString expectedUrl = m_backend.baseUrl() + QStringLiteral("/api/subscribe?token=***");
    QVERIFY(lines.at(lines.size() - 2).endsWith(QStringLiteral("]: request url: ") + expectedUrl));
    QVERIFY(lines.constLast().contains(QLatin1StringView("]: request completed in ")));
    QVERIFY(lines.constLast().endsWith(QStringLiteral("ms: ") + expectedUrl));
    // Goes through the whole log, so that a token written by any other line is found as well.
    for (const QString &line : lines)
        QVERIFY(!line.contains(QLatin1StringView("abcdef")));
}

void TestNetworkRequest::fakeBackendListensOnLoopbackOnly()
{
    QString error;
    // Listening on all interfaces is turned down with a reason, so a test server cannot be reached
    // from the network. Port 0 lets the system choose a free one.
    QVERIFY(!FakeBackend::listenOn(QHostAddress::AnyIPv4, 0, &error));
    QCOMPARE(error, QStringLiteral("not a loopback address"));
    // The whole 127 block belongs to loopback, so the check must not be limited to its usual first
    // address.
    QVERIFY(FakeBackend::listenOn(QHostAddress(QStringLiteral("127.0.0.3")), 0));
}

BRELVIX_TEST_MAIN(TestNetworkRequest)
#include "tst_networkRequest.moc"

#include "dnsFlush.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "messageCapture.h"
#include "networkHandler.h"
#include "testMain.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>

#include <optional>

namespace {

constexpr std::array<int, NetworkHandler::MaxAttempts> ShortDelaysMs{0, 40, 80, 120, 160};
constexpr qint64 T0 = 1'750'000'000'000;
// Time-out of a request to a silent backend. On a loaded machine a request can reach its time-out
// before the backend has read it, so attempts are counted by the client's retry warnings and the
// backend's count is an upper bound. A request the backend answers keeps the program's own
// time-out: an answer a busy machine delivers late must not turn into a time-out.
constexpr int SilenceMs = 100;

int timeoutFor(const FakeReply &reply)
{
    return reply.mode == FakeReply::Mode::NoAnswer ? SilenceMs : NetworkRequest::DefaultTimeoutMs;
}

quint16 closedPort(const QHostAddress &address)
{
    QTcpServer server;
    server.listen(address);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A path of the running row's own: a request an earlier row gave up on can still reach the backend
// after its reset, and must not be counted here.
QString rowPath()
{
    QString path = QStringLiteral("/%1/%2").arg(QLatin1StringView(QTest::currentTestFunction()),
                                                QLatin1StringView(QTest::currentDataTag()));
    static const QRegularExpression outsidePath(QStringLiteral("[^A-Za-z0-9/_-]"));
    return path.replace(outsidePath, QStringLiteral("-"));
}

QList<qint64> gapsBetween(const QList<RecordedRequest> &requests)
{
    QList<qint64> gaps;
    for (qsizetype i = 1; i < requests.size(); ++i)
        gaps.append(requests.at(i).receivedAtMs - requests.at(i - 1).receivedAtMs);
    return gaps;
}

} // namespace

class TestRouteRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void beginWithZeroClosesWindowWithoutFlush();
    void windowNeverShortensAndExpiresLazily();
    void recoverAfterRouteErrorOpensWindow();
    void timedOutReadsAreRetried_data();
    void timedOutReadsAreRetried();
    void failuresThatAreNotRetried_data();
    void failuresThatAreNotRetried();
    void localHostsAreNeverRetriedNorFlushed_data();
    void localHostsAreNeverRetriedNorFlushed();
    void unsafeRequestsAreRetriedOnlyWhenNothingWasSent_data();
    void unsafeRequestsAreRetriedOnlyWhenNothingWasSent();
    void asyncRequestsUseFreshConnectionsWhileTunnelActive();
    void asyncRetryStopsWithItsContext();
    void requestsCutByClearedCachesEndPromptly_data();
    void requestsCutByClearedCachesEndPromptly();
    void realRetryDelayTable();

private:
    NetworkRequest remote(const QString &path)
    {
        return NetworkHandler::getDirectInstance()->request().url(m_remote.url(path));
    }
    // The failure of a request run as flow (GET, RAW, POST, PUT or ASYNC, a raw GET with a
    // callback); none when it succeeded.
    static std::optional<NetworkError> failureOf(NetworkRequest request, const QByteArray &flow);

    FakeBackend m_remote{QHostAddress(QStringLiteral("127.0.0.2"))};
    FakeBackend m_local;
    int m_flushes = 0;
    qint64 m_now = T0;
};

void TestRouteRecovery::initTestCase()
{
    DnsFlush::setFlushFunction([this] { ++m_flushes; });
}

void TestRouteRecovery::init()
{
    NetworkHandler::setTunnelActive(false);
    NetworkHandler::beginRouteRecovery(0);
    NetworkHandler::setRouteRecoveryRetryDelays(ShortDelaysMs);
    m_remote.reset();
    m_local.reset();
    m_flushes = 0;
    m_now = T0;
}

void TestRouteRecovery::cleanup()
{
    DnsFlush::setFlushFunction([this] { ++m_flushes; });
    NetworkHandler::setClock({});
    NetworkRequest::setDefaultTimeout(NetworkRequest::DefaultTimeoutMs);
}

void TestRouteRecovery::cleanupTestCase()
{
    NetworkHandler::setTunnelActive(false);
    NetworkHandler::setRouteRecoveryRetryDelays(NetworkHandler::DefaultRetryDelaysMs);
    DnsFlush::setFlushFunction({});
}

std::optional<NetworkError> TestRouteRecovery::failureOf(NetworkRequest request,
                                                         const QByteArray &flow)
{
    std::optional<NetworkError> failure;
    try {
        if (flow == "ASYNC") {
            int successes = 0;
            QObject context;
            request.getRawAsync(
                &context, [&](const QByteArray &) { ++successes; },
                [&](const NetworkError &error) { failure = error; });
            // A request that never ends is reported as a success: nothing failed.
            (void)QTest::qWaitFor([&] { return failure || successes > 0; }, 10000);
        } else if (flow == "POST") {
            request.post();
        } else if (flow == "PUT") {
            request.put();
        } else if (flow == "RAW") {
            request.getRaw();
        } else {
            request.get();
        }
    } catch (const NetworkError &error) {
        failure = error;
    }
    return failure;
}

void TestRouteRecovery::beginWithZeroClosesWindowWithoutFlush()
{
    const QString path = rowPath();
    m_remote.on("GET", path, FakeReply::success());
    remote(path).get();
    remote(path).get();
    QCOMPARE(m_remote.requestsTo(path).at(1).connectionId,
             m_remote.requestsTo(path).at(0).connectionId);

    NetworkHandler::beginRouteRecovery(10000);
    QVERIFY(NetworkHandler::isRouteRecoveryActive());
    QCOMPARE(m_flushes, 1);

    NetworkHandler::beginRouteRecovery(0);
    QVERIFY(!NetworkHandler::isRouteRecoveryActive());
    QCOMPARE(m_flushes, 1);
    // The cleared cache makes the next request open a new connection.
    remote(path).get();
    QVERIFY(m_remote.requestsTo(path).at(2).connectionId
            != m_remote.requestsTo(path).at(1).connectionId);
}

void TestRouteRecovery::windowNeverShortensAndExpiresLazily()
{
    NetworkHandler::setClock([this] { return m_now; });
    NetworkHandler::beginRouteRecovery(400);
    NetworkHandler::beginRouteRecovery(50);
    m_now = T0 + 399;
    QVERIFY(NetworkHandler::isRouteRecoveryActive());
    m_now = T0 + 400;
    QVERIFY(!NetworkHandler::isRouteRecoveryActive());
    // Found closed, it stays closed when the clock is wound back.
    m_now = T0;
    QVERIFY(!NetworkHandler::isRouteRecoveryActive());
}

void TestRouteRecovery::recoverAfterRouteErrorOpensWindow()
{
    NetworkHandler::getDirectInstance()->recoverAfterRouteError();
    QVERIFY(NetworkHandler::isRouteRecoveryActive());
    QCOMPARE(m_flushes, 1);
}

void TestRouteRecovery::timedOutReadsAreRetried_data()
{
    QTest::addColumn<QByteArray>("flow");
    QTest::addColumn<bool>("windowEndsAtEachRetry");
    QTest::addColumn<QString>("warning");

    const QString sync = QStringLiteral("Retrying request after route transition error:");
    QTest::newRow("GET") << QByteArray("GET") << false << sync;
    // The window would close during the next attempt; each retry pushes it out again.
    QTest::newRow("GET, short window") << QByteArray("GET") << true << sync;
    QTest::newRow("raw") << QByteArray("RAW") << false
                         << "Retrying raw request after route transition error:";
    QTest::newRow("async") << QByteArray("ASYNC") << false
                           << "Retrying async request after route transition error:";
}

void TestRouteRecovery::timedOutReadsAreRetried()
{
    QFETCH(QByteArray, flow);
    QFETCH(bool, windowEndsAtEachRetry);
    QFETCH(QString, warning);
    const QString path = rowPath();
    m_remote.on("GET", path, FakeReply::noAnswer());
    // The window's clock stands still but where a retry's flush moves it to the window's end.
    NetworkHandler::setClock([this] { return m_now; });
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    m_flushes = 0;
    DnsFlush::setFlushFunction([this, windowEndsAtEachRetry] {
        ++m_flushes;
        if (windowEndsAtEachRetry)
            m_now += NetworkHandler::RouteRecoveryWindowMs;
    });
    expectWarning(warning, 4);
    MessageCapture capture;

    const std::optional<NetworkError> error = failureOf(remote(path).timeout(SilenceMs), flow);
    QVERIFY(error);
    QVERIFY(error->isTimeoutError());
    const QList<RecordedRequest> attempts = m_remote.requestsTo(path);
    QVERIFY(attempts.size() <= 5);
    for (const RecordedRequest &attempt : attempts)
        QCOMPARE(attempt.header("Connection"), QByteArray("close"));
    const QStringList warnings = capture.warnings();
    QCOMPARE(warnings.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(warnings.at(i).contains("]: " + warning), qPrintable(warnings.at(i)));
        QVERIFY2(warnings.at(i).endsWith(QStringLiteral("attempt %1 of 5").arg(i + 2)),
                 qPrintable(warnings.at(i)));
    }
    // One flush before each retry.
    QCOMPARE(m_flushes, 4);
    // Between two warnings lie the delay before an attempt and the attempt itself.
    const QList<qint64> warnedAt = capture.timesOf(warning);
    for (int i = 1; i < warnedAt.size(); ++i)
        QVERIFY2(warnedAt.at(i) - warnedAt.at(i - 1) >= ShortDelaysMs[size_t(i)],
                 qPrintable(QString::number(warnedAt.at(i) - warnedAt.at(i - 1))));
    QVERIFY(NetworkHandler::isRouteRecoveryActive());
}

void TestRouteRecovery::failuresThatAreNotRetried_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("tunnelActive");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<int>("flushes");

    for (const int status : {500, 401, 404}) {
        QTest::addRow("HTTP %d", status)
            << FakeReply::failure(QStringLiteral("no"), status) << false << true << 0;
    }
    // Fresh connections and a flush after the request, but no retry outside the window.
    QTest::newRow("time-out, tunnel active, window closed")
        << FakeReply::noAnswer() << true << false << 1;
}

void TestRouteRecovery::failuresThatAreNotRetried()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, tunnelActive);
    QFETCH(bool, windowOpen);
    QFETCH(int, flushes);
    const QString path = rowPath();
    m_remote.on("GET", path, reply);
    NetworkHandler::setTunnelActive(tunnelActive);
    if (windowOpen)
        NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    m_flushes = 0;
    MessageCapture capture;

    QVERIFY(failureOf(remote(path).timeout(timeoutFor(reply)), "GET"));
    const QList<RecordedRequest> sent = m_remote.requestsTo(path);
    QCOMPARE(sent.size(), reply.mode == FakeReply::Mode::Answer ? 1 : qMin(sent.size(), 1));
    for (const RecordedRequest &request : sent)
        QCOMPARE(request.header("Connection"), QByteArray("close"));
    QVERIFY(capture.warnings().filter(QStringLiteral("Retrying")).isEmpty());
    QCOMPARE(m_flushes, flushes);
}

void TestRouteRecovery::localHostsAreNeverRetriedNorFlushed_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << "127.0.0.1";
    QTest::newRow("LocalHost") << "LocalHost";
    QTest::newRow("::1") << "[::1]";
}

void TestRouteRecovery::localHostsAreNeverRetriedNorFlushed()
{
    QFETCH(QString, host);
    const QString path = rowPath();
    m_local.on("GET", path, FakeReply::noAnswer());
    NetworkHandler::setTunnelActive(true);
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    m_flushes = 0;
    MessageCapture capture;
    // ::1 has no listener: the refusal is a connection error, retried were it not local.
    const quint16 port = host == QLatin1StringView("[::1]")
        ? closedPort(QHostAddress::LocalHostIPv6)
        : m_local.port();
    const QUrl url(QStringLiteral("http://%1:%2%3").arg(host).arg(port).arg(path));
    QVERIFY(failureOf(NetworkHandler::getDirectInstance()->request().url(url).timeout(SilenceMs),
                      "GET"));
    QVERIFY(capture.warnings().filter(QStringLiteral("Retrying")).isEmpty());
    QCOMPARE(m_flushes, 0);
    QVERIFY(m_local.requestsTo(path).size() <= 1);
    for (const RecordedRequest &request : m_local.requestsTo(path))
        QCOMPARE(request.header("Connection"), QByteArray("close"));
}

void TestRouteRecovery::unsafeRequestsAreRetriedOnlyWhenNothingWasSent_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("expectedWarnings");
    QTest::newRow("time-out") << QByteArray("POST") << "timeout" << 0;
    QTest::newRow("closed connection") << QByteArray("POST") << "close" << 0;
    QTest::newRow("refused") << QByteArray("POST") << "refused" << 4;
    QTest::newRow("PUT time-out") << QByteArray("PUT") << "timeout" << 0;
    QTest::newRow("PUT closed connection") << QByteArray("PUT") << "close" << 0;
    QTest::newRow("PUT refused") << QByteArray("PUT") << "refused" << 4;
    QTest::newRow("async time-out") << QByteArray("ASYNC") << "timeout" << 0;
    QTest::newRow("async closed connection") << QByteArray("ASYNC") << "close" << 0;
    QTest::newRow("async refused") << QByteArray("ASYNC") << "refused" << 4;
}

void TestRouteRecovery::unsafeRequestsAreRetriedOnlyWhenNothingWasSent()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, failure);
    QFETCH(int, expectedWarnings);
    const FakeReply reply = failure == QLatin1StringView("timeout") ? FakeReply::noAnswer()
                                                                    : FakeReply::closeConnection();
    const QString path = rowPath();
    m_remote.on("POST", path, reply);
    m_remote.on("PUT", path, reply);
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    expectWarning(QStringLiteral("Retrying"), expectedWarnings);
    MessageCapture capture;
    const QUrl url = failure == QLatin1StringView("refused")
        ? QUrl(QStringLiteral("http://127.0.0.2:%1%2")
                   .arg(closedPort(QHostAddress(QStringLiteral("127.0.0.2"))))
                   .arg(path))
        : m_remote.url(path);
    NetworkRequest request =
        NetworkHandler::getDirectInstance()->request().url(url).body("{}").timeout(
            timeoutFor(reply));
    if (verb == "ASYNC") {
        int errors = 0;
        QObject context;
        request.postAsync(&context, {}, [&](const NetworkError &) { ++errors; });
        QTRY_COMPARE_WITH_TIMEOUT(errors, 1, AnswerWaitMs);
    } else {
        QVERIFY(failureOf(request, verb));
    }
    QCOMPARE(capture.warnings().filter(QStringLiteral("Retrying")).size(), expectedWarnings);
    // A closed connection shows the backend read the request; a time-out may come first.
    if (failure == QLatin1StringView("close"))
        QCOMPARE(m_remote.requestsTo(path).size(), 1);
    QVERIFY(m_remote.requestsTo(path).size() <= 1);
}

void TestRouteRecovery::asyncRequestsUseFreshConnectionsWhileTunnelActive()
{
    const QString path = rowPath();
    m_remote.on("GET", path, FakeReply::success());
    m_local.on("GET", path, FakeReply::success());
    NetworkHandler::setTunnelActive(true);
    int done = 0;
    QObject context;
    for (int i = 0; i < 2; ++i) {
        remote(path).getAsync(&context, [&](const QJsonDocument &) { ++done; }, {});
        NetworkHandler::getDirectInstance()
            ->request()
            .url(m_local.url(path))
            .getAsync(&context, [&](const QJsonDocument &) { ++done; }, {});
    }
    QTRY_COMPARE(done, 4);
    const QList<RecordedRequest> remoteRequests = m_remote.requestsTo(path);
    QCOMPARE(remoteRequests.size(), 2);
    QVERIFY(remoteRequests.at(0).connectionId != remoteRequests.at(1).connectionId);
    for (const RecordedRequest &sent : remoteRequests + m_local.requestsTo(path))
        QCOMPARE(sent.header("Connection"), QByteArray("close"));
    // Only the two requests to the non-local host are followed by a flush.
    QCOMPARE(m_flushes, 2);
}

void TestRouteRecovery::asyncRetryStopsWithItsContext()
{
    const QString path = rowPath();
    m_remote.on("GET", path, FakeReply::noAnswer());
    // The program's own delay: the context goes long before the retry falls due.
    NetworkHandler::setRouteRecoveryRetryDelays(NetworkHandler::DefaultRetryDelaysMs);
    const int retryDelayMs = NetworkHandler::routeRecoveryRetryDelayMs(1);
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    int calls = 0;
    auto *context = new QObject;
    expectWarning(QStringLiteral("Retrying async request"));
    MessageCapture capture;
    remote(path).timeout(SilenceMs).getAsync(
        context, [&](const QJsonDocument &) { ++calls; }, [&](const NetworkError &) { ++calls; });
    QTRY_COMPARE(capture.warnings().size(), 1);
    delete context;
    QVERIFY(waitPastDelay(retryDelayMs));
    QTRY_COMPARE_WITH_TIMEOUT(requestsOnTheirWay(), 0, AnswerWaitMs);
    QVERIFY(m_remote.requestsTo(path).size() <= 1);
    QCOMPARE(calls, 0);
}

void TestRouteRecovery::requestsCutByClearedCachesEndPromptly_data()
{
    QTest::addColumn<QByteArray>("flow");
    QTest::addColumn<bool>("remote"); // a host the open window retries
    QTest::addColumn<bool>("answered"); // sent again, and the second attempt answered

    QTest::newRow("read") << QByteArray("GET") << false << false;
    QTest::newRow("order") << QByteArray("POST") << false << false;
    QTest::newRow("async read") << QByteArray("ASYNC") << false << false;
    QTest::newRow("read, window open") << QByteArray("GET") << true << true;
    // It may have reached the server: never sent twice.
    QTest::newRow("order, window open") << QByteArray("POST") << true << false;
}

// A route change clears the connection caches while a request waits for its answer (the control
// API call does, on every node switch): the request ends well before its time-out, with a failure
// its caller reports, or is sent again where the retry rule allows and then answered. It ends from
// the event loop, never inside the clearing call, whose caller would find the request's handlers
// run under it.
void TestRouteRecovery::requestsCutByClearedCachesEndPromptly()
{
    QFETCH(QByteArray, flow);
    QFETCH(bool, remote);
    QFETCH(bool, answered);
    FakeBackend &backend = remote ? m_remote : m_local;
    const QByteArray verb = flow == "POST" ? "POST" : "GET";
    const QString path = QStringLiteral("/held");
    backend.enqueue(verb, path, FakeReply::noAnswer());
    backend.on(verb, path, FakeReply::success(QStringLiteral("second")));
    if (remote)
        NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    expectWarning(QStringLiteral("Retrying request"), answered ? 1 : 0);
    bool clearing = false;
    int endsInsideTheClear = 0;
    int ends = 0;
    const QMetaObject::Connection watchEnds =
        connect(NetworkHandler::getDirectInstance()->networkManager(),
                &QNetworkAccessManager::finished, this, [&] {
                    ++ends;
                    endsInsideTheClear += clearing ? 1 : 0;
                });
    const auto stopWatching = qScopeGuard([&] { disconnect(watchEnds); });
    QTimer clearing50MsLater;
    clearing50MsLater.setSingleShot(true);
    clearing50MsLater.setInterval(50);
    connect(&clearing50MsLater, &QTimer::timeout, this, [&clearing] {
        clearing = true;
        NetworkHandler::clearConnectionCaches();
        clearing = false;
    });
    QMetaObject::Connection clearOnArrival =
        connect(&backend, &FakeBackend::requestReceived, this, [&] {
            disconnect(clearOnArrival);
            clearing50MsLater.start();
        });
    NetworkRequest request = NetworkHandler::getDirectInstance()->request().url(backend.url(path));
    if (flow == "POST")
        request.body("{}");

    QElapsedTimer clock;
    clock.start();
    const std::optional<NetworkError> failure = failureOf(request, flow);
    // Well before the time-out it would otherwise wait for.
    QVERIFY2(clock.elapsed() < NetworkRequest::DefaultTimeoutMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(!failure, answered);
    if (failure)
        QVERIFY(failure->isTimeoutError() || failure->isConnectionError());
    QCOMPARE(backend.requests().size(), answered ? 2 : 1);
    QCOMPARE(ends, answered ? 2 : 1);
    QCOMPARE(endsInsideTheClear, 0);
}

void TestRouteRecovery::realRetryDelayTable()
{
    NetworkHandler::setRouteRecoveryRetryDelays(NetworkHandler::DefaultRetryDelaysMs);
    QCOMPARE(NetworkHandler::routeRecoveryRetryDelayMs(-1), 0);
    QCOMPARE(NetworkHandler::routeRecoveryRetryDelayMs(9), 15000);
    const QString path = rowPath();
    m_remote.on("GET", path, FakeReply::noAnswer());
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    expectWarning(QStringLiteral("Retrying request"), 4);
    // Every attempt must reach the backend to be timed there.
    QVERIFY(failureOf(remote(path).timeout(1000), "GET"));
    const QList<qint64> gaps = gapsBetween(m_remote.requestsTo(path));
    QCOMPARE(gaps.size(), 4);
    const QList<int> delays{1500, 4000, 8000, 15000};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(gaps.at(i) >= delays.at(i) && gaps.at(i) < delays.at(i) + 5000,
                 qPrintable(QString::number(gaps.at(i))));
    }
}

BRELVIX_TEST_MAIN(TestRouteRecovery)
#include "tst_routeRecovery.moc"

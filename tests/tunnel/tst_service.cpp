#include "service.h"

#include "coreFiles.h"
#include "coreLibrary.h"
#include "coreStandIns.h"
#include "databaseHandler.h"
#include "dnsFlush.h"
#include "eventLoopProbe.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "messageCapture.h"
#include "networkHandler.h"
#include "oneAtATime.h"
#include "privilege.h"
#include "programStart.h"
#include "sessionStamp.h"
#include "settingsFaults.h"
#include "settingsWrites.h"
#include "signalRecorder.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "testMain.h"
#include "trayHandler.h"
#include "utils.h"
#include "versionChecker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QLibrary>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <array>
#include <csignal>
#include <functional>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(SessionStamp::Change)

namespace {

const QString Token = QStringLiteral("t0k3n5ecret");
const QString SubscriptionUrl =
    QStringLiteral("http://127.0.0.1:1/api/v1/client/subscribe?token=") + Token;
const QString OtherUrl = QStringLiteral("http://127.0.0.1:1/api/v1/client/subscribe?token=other");
const QString NodeCredential = QStringLiteral("cGFzcw"); // base64 of the node password "pass"

// HK-VIP-01 is the one node of the automatic pool of a vip plan; US-"03"\ is a standard node
// whose tag needs escaping; SG-FREE-1 is not eligible on a vip plan.
const QString VipTag = QStringLiteral("HK-VIP-01");
const QString StandardTag = QStringLiteral("US-\"03\"\\");
const QStringList Links{
    QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-VIP-01"),
    QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.3:8388#US-%2203%22%5C"),
    QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.4:8388#SG-FREE-1"),
};
const QStringList StandardOnlyLinks{
    QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.5:8388#DE-01"),
};
const QStringList StandardOnlyTags{QStringLiteral("DE-01")};

constexpr std::array<int, 3> ShortDelaysMs{40, 80, 120};

// How long a row waits for a child core (a sanitized one on a loaded machine) or for the core
// over its sockets, and the start and stop limits of a child in rows about something else.
constexpr int AmpleWaitMs = 30000;

// The log line of each selection sent to the core.
const QString SelectionSent = QStringLiteral(")]: http://");

const QString NotWrittenWarning = QStringLiteral("Failed to start VPN: no config.json written");

QByteArray nodeDocument(const QStringList &links)
{
    return links.join(QLatin1Char('\n')).toUtf8().toBase64();
}

QString appDataPath(const QString &name)
{
    return QDir(ensureAppDataDir()).filePath(name);
}

QStringList cacheFiles()
{
    const QString cache = appDataPath(QStringLiteral("cache.db"));
    return {cache, cache + QStringLiteral("-shm"), cache + QStringLiteral("-wal")};
}

[[nodiscard]] bool makeCacheFiles()
{
    for (const QString &path : cacheFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool anyCacheFile()
{
    const QStringList files = cacheFiles();
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString &path) { return QFile::exists(path); });
}

// The settings key of the remembered tier of a subscription URL: the URL in unpadded base64url.
QString tierKey(const QString &url)
{
    static const QHash<QString, QString> keys{
        {SubscriptionUrl,
         QStringLiteral(
             "Service/SubscriptionTier/"
             "aHR0cDovLzEyNy4wLjAuMToxL2FwaS92MS9jbGllbnQvc3Vic2NyaWJlP3Rva2VuPXQwazNuNWVjcmV0")},
        {OtherUrl,
         QStringLiteral(
             "Service/SubscriptionTier/"
             "aHR0cDovLzEyNy4wLjAuMToxL2FwaS92MS9jbGllbnQvc3Vic2NyaWJlP3Rva2VuPW90aGVy")},
    };
    return keys.value(url);
}

[[nodiscard]] bool storeSubscription(const QString &url, const QStringList &links,
                                     const QString &tier)
{
    if (!SubscriptionHandler::getInstance()->addSubContent(QUrl(url), nodeDocument(links)))
        return false;
    QSettings settings = AppSettings::create();
    settings.setValue(tierKey(url), tier);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString settingsValue(const QString &key)
{
    return AppSettings::create().value(key).toString();
}

QJsonDocument configDocument()
{
    QFile file(appDataPath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll());
}

QStringList selectorMembers(const QJsonDocument &config)
{
    for (const QJsonValue &outbound : config[QStringLiteral("outbounds")].toArray()) {
        if (outbound[QStringLiteral("tag")].toString() == QLatin1StringView("proxy"))
            return outbound[QStringLiteral("outbounds")].toVariant().toStringList();
    }
    return {};
}

// The stand-in core's own record of what it was asked.
QStringList coreEvents()
{
    QFile log(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList selectorUpdates()
{
    return coreEvents().filter(QRegularExpression(QStringLiteral("^PUT /proxies/proxy ")));
}

QString selectorUpdate(const QString &tag)
{
    return QStringLiteral("PUT /proxies/proxy {\"name\": \"%1\"}").arg(tag);
}

// Stops the stand-in core in this process whoever started it. Its library is already loaded when
// a test started it, so this reaches the same instance; stop on a core that never ran does nothing.
void stopStandInCore()
{
    qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
    QLibrary library(standInCorePath());
    using StopFunction = const char *(*)();
    if (const auto stop = reinterpret_cast<StopFunction>(library.resolve("stop")))
        (void)stop();
}

// Returns once the core has answered every request it took before this one, for its control API
// answers one at a time. It blocks without running the event loop, so those answers wait
// unhandled in their sockets.
[[nodiscard]] bool coreAnsweredEarlierRequests(const QString &apiAddress)
{
    const QStringList hostAndPort = apiAddress.split(QLatin1Char(':'));
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(hostAndPort.value(0), quint16(hostAndPort.value(1).toUInt()));
    // A path the core has no route for is answered without the secret.
    return socket.waitForConnected(AmpleWaitMs)
        && socket.write("GET /answered HTTP/1.1\r\nConnection: close\r\n\r\n") > 0
        && socket.waitForBytesWritten(AmpleWaitMs) && socket.waitForReadyRead(AmpleWaitMs);
}

// Whether something listens at host:port within the time; it blocks without running the event
// loop.
[[nodiscard]] bool listensWithin(const QString &apiAddress, int timeoutMs)
{
    const QStringList hostAndPort = apiAddress.split(QLatin1Char(':'));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(hostAndPort.value(1).toUInt()));
    if (::inet_pton(AF_INET, hostAndPort.value(0).toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        if (connected)
            return true;
        QThread::msleep(5);
    } while (!deadline.hasExpired());
    return false;
}

// Opens the gate of the control API at apiAddress at the first failed offer, inside the message
// that tells it, and returns once the API listens: the retry is planned only after that.
MessageCapture::Written openingAtTheFirstFailure(const QString &gate, const QString &apiAddress)
{
    return [gate, apiAddress](const CapturedMessage &message) {
        if (!message.text.contains(QStringLiteral("Failed to select proxy:"))
            || QFile::exists(gate))
            return;
        QFile file(gate);
        if (file.open(QIODevice::WriteOnly))
            (void)listensWithin(apiAddress, AmpleWaitMs);
    };
}

// Runs the event loop until quitting (run from it) has ended it; false when the loop was still
// running long after, so a quit that never comes fails the test that waited for it.
[[nodiscard]] bool quitEndsTheLoop(const std::function<void()> &quitting)
{
    // The guard goes with this scope, so nothing is left queued to end a later test's loop.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(AmpleWaitMs);
    QTimer::singleShot(0, &guard, quitting);
    return QCoreApplication::exec() == 0;
}

// The stand-in core in this process, recording each call and whether the core's cache files were
// still there when it was started.
class RecordingCore final : public CoreLibrary
{
public:
    explicit RecordingCore(QStringList *calls)
        : m_inner(CoreLibrary::resolve(CoreSearch{standInCorePath(), {}, {}}))
        , m_calls(calls)
    { }

    void start(const QString &configPath, StartAnswer answered) override
    {
        m_calls->append(anyCacheFile() ? QStringLiteral("start with cache files")
                                       : QStringLiteral("start"));
        m_inner->start(configPath, std::move(answered));
    }
    QString stop() override
    {
        m_calls->append(QStringLiteral("stop"));
        return m_inner->stop();
    }
    Kind kind() const override { return m_inner->kind(); }
    QString location() const override { return m_inner->location(); }

private:
    std::unique_ptr<CoreLibrary> m_inner;
    QStringList *m_calls;
};

} // namespace

// The connection service against the stand-in core: connecting and disconnecting, the default
// node and its retries, node switching through the control API, TUN mode, rights and the
// connection resumed after an elevated restart.
class TestService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectsAndDisconnects();
    void startErrorIsPassedOnUnchanged();
    void failureReachesTheInterfaceByKind_data();
    void failureReachesTheInterfaceByKind();
    void connectWithoutRoutes_data();
    void connectWithoutRoutes();
    void defaultNodeRetries_data();
    void defaultNodeRetries();
    void defaultNodeRetriesAtRealDelays();
    void pendingDefaultOfferEnds_data();
    void pendingDefaultOfferEnds();
    void refusedRememberedChoiceIsForgotten_data();
    void refusedRememberedChoiceIsForgotten();
    void stopFailure_data();
    void stopFailure();
    void refusedStopIsOwed_data();
    void refusedStopIsOwed();
    void owedStopIsAskedAtQuit_data();
    void owedStopIsAskedAtQuit();
    void switchesNodesThroughControlApi();
    void asyncChoiceEndsAsThePlainOneFromTheMainLoop_data();
    void asyncChoiceEndsAsThePlainOneFromTheMainLoop();
    void oneSwitchAtATime_data();
    void oneSwitchAtATime();
    void lateSwitchAnswerChangesNothing_data();
    void lateSwitchAnswerChangesNothing();
    void childCoreEndsWithProgram_data();
    void childCoreEndsWithProgram();
    void quitStopsTheCore_data();
    void quitStopsTheCore();
    void quitDuringTheNodeSelectionDoesNotWaitForIt_data();
    void quitDuringTheNodeSelectionDoesNotWaitForIt();
    void childCoreThatDiesEndsConnection();
    void childCoreThatNeverAnswers_data();
    void childCoreThatNeverAnswers();
    void coreThatCannotRunIsCollectedAfterAStop_data();
    void coreThatCannotRunIsCollectedAfterAStop();
    void signInChangeEndsTheTunnel_data();
    void signInChangeEndsTheTunnel();
    void documentOfAnEarlierRunIsRemoved();
    void documentASignOutCouldNotRemoveIsOwed();
    void selectSubscriptionRefusals_data();
    void selectSubscriptionRefusals();
    void reselectingRewritesConfig();
    void connectsWithRememberedClusterChoice();
    void changesWhileConnectedLeaveTheCoreAlone_data();
    void changesWhileConnectedLeaveTheCoreAlone();
    void selectProxyWhileDisconnected_data();
    void selectProxyWhileDisconnected();
    void tunMode_data();
    void tunMode();
    void requestPrivileges_data();
    void requestPrivileges();
    void pendingConnection();
    void pendingConnectionWhenConnectedOrMissing();
    void clashSecretIsKeptAndNeverLogged();
    void failedConfigWriteLeavesNoDocument();
    void documentThatCannotBeReplacedIsNeverStarted();
    void unwritableConfigIsNotAMissingRoute_data();
    void unwritableConfigIsNotAMissingRoute();
    void loadSubscription();

private:
    std::unique_ptr<service>
    makeService(bool hasRights = true, std::array<int, 3> delays = ShortDelaysMs,
                int maxLoadedNodes = SubscriptionHandler::MaxNodesPerDocument);
    [[nodiscard]] bool connectStored(service &connection, const QString &url = SubscriptionUrl);

    FakeBackend m_backend;
    QTemporaryDir m_dir;
    QString m_apiAddress;
    QStringList m_coreCalls;
};

void TestService::initTestCase()
{
    m_backend.exportAsApiBaseUrl();
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    DnsFlush::setFlushFunction([] {});
    qputenv("BRELVIX_STANDIN_LOG", QFile::encodeName(m_dir.filePath(QStringLiteral("core.log"))));
}

void TestService::init()
{
    m_backend.reset();
    m_coreCalls.clear();
    m_apiAddress = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
    QVERIFY(DatabaseHandler::getInstance()->executeSql(QStringLiteral("DELETE FROM subscriptions"),
                                                       false));
    SubscriptionHandler::getInstance()->loadFromDatabase();
    QSettings settings = AppSettings::create();
    settings.clear();
    settings.sync();
    QFile::remove(appDataPath(QStringLiteral("config.json")));
    QFile::remove(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
    NetworkHandler::setTunnelActive(false);
    NetworkHandler::beginRouteRecovery(0);
    QVERIFY(storeSubscription(SubscriptionUrl, Links, QStringLiteral("vip")));
}

void TestService::cleanup()
{
    // The no-warning check of init() ends with the test function; tidying up must be quiet too.
    MessageCapture messages;
    for (const char *name :
         {"BRELVIX_STANDIN_FAIL_START", "BRELVIX_STANDIN_REFUSE_SELECT",
          "BRELVIX_STANDIN_API_DELAY_MS", "BRELVIX_STANDIN_API_GATE",
          "BRELVIX_STANDIN_SELECT_DELAY_MS", "BRELVIX_STANDIN_IGNORE_TERM", "BRELVIX_CORE"})
        qunsetenv(name);
    stopStandInCore();
    Privilege::setLauncher({});
    QCOMPARE(messages.warnings(), QStringList());
}

std::unique_ptr<service> TestService::makeService(bool hasRights, std::array<int, 3> delays,
                                                  int maxLoadedNodes)
{
    ServiceSetup setup;
    setup.core = std::make_unique<RecordingCore>(&m_coreCalls);
    setup.hasElevatedPrivileges = [hasRights] {
        return hasRights;
    };
    setup.clashApiAddress = m_apiAddress;
    setup.retryDelaysMs = delays;
    setup.maxLoadedNodes = maxLoadedNodes;
    return std::make_unique<service>(std::move(setup));
}

// Connected once the default node's offer has ended.
bool TestService::connectStored(service &connection, const QString &url)
{
    if (!connection.selectSubscription(url))
        return false;
    connection.ToggleConnection();
    return QTest::qWaitFor(
               [&] { return !connection.isConnecting() && !connection.switchingRoute(); },
               AmpleWaitMs)
        && connection.isConnected();
}

void TestService::connectsAndDisconnects()
{
    auto connection = makeService();
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;

    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    QCOMPARE(connection->proxyTags(), (QStringList{VipTag, StandardTag}));
    QCOMPARE(selectorMembers(configDocument()), (QStringList{VipTag, StandardTag}));

    QVERIFY(makeCacheFiles());
    // The power button returns at once: the default node is offered from the event loop.
    QVERIFY(!eventLoopRanInside([&] { connection->ToggleConnection(); }));
    QVERIFY(connection->isConnected());
    QVERIFY(connection->switchingRoute());
    QCOMPARE(m_coreCalls, QStringList{"start"});
    QVERIFY(NetworkHandler::isTunnelActive());
    QVERIFY(NetworkHandler::isRouteRecoveryActive());
    // With nothing remembered, the one node of the automatic pool.
    QTRY_VERIFY(!connection->switchingRoute());
    QCOMPARE(connection->selectedProxy(), VipTag);
    QVERIFY(connection->autoRoute());
    QCOMPARE(selectorUpdates(), QStringList{selectorUpdate(VipTag)});
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged", "isConnectingChanged",
                          "isConnectedChanged", "switchingRouteChanged", "isConnectingChanged",
                          "switchingRouteChanged", "selectedProxyChanged", "autoRouteChanged"}));

    signalsSeen.clear();
    QVERIFY(makeCacheFiles());
    NetworkHandler::beginRouteRecovery(0);
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop"}));
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"isConnectedChanged", "proxyTagsChanged", "autoRouteChanged",
                          "selectedProxyChanged"}));
    QVERIFY(connection->proxyTags().isEmpty());
    QVERIFY(connection->selectedProxy().isEmpty());
    QVERIFY(!connection->autoRoute());
    QCOMPARE(connection->selectedSubscription(), SubscriptionUrl);
    QVERIFY(!anyCacheFile());
    QVERIFY(!NetworkHandler::isTunnelActive());
    QVERIFY(NetworkHandler::isRouteRecoveryActive());

    // Connecting again needs the subscription selected again; the cache files go again first.
    QVERIFY(makeCacheFiles());
    QVERIFY(connectStored(*connection));
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop", "start"}));
    QVERIFY(messages.warnings().isEmpty());
    QVERIFY(messages.containing(Token).isEmpty());
}

void TestService::startErrorIsPassedOnUnchanged()
{
    const QString coreError = QStringLiteral("decode config: unknown field \"x\" at line 1");
    qputenv("BRELVIX_STANDIN_FAIL_START", coreError.toUtf8());
    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    const QJsonDocument written = configDocument();
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;
    expectWarning("Failed to start VPN: " + coreError);

    connection->ToggleConnection();
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"isConnectingChanged", "isConnectingChanged",
                          "connectionFailed:" + coreError}));
    QVERIFY(!connection->isConnected());
    QVERIFY(!NetworkHandler::isTunnelActive());
    QVERIFY(!NetworkHandler::isRouteRecoveryActive());
    QCOMPARE(configDocument(), written);
    QCOMPARE(messages.warnings().filter(QStringLiteral("Failed to start VPN:")).size(), 1);
}

// The notice a failure gets hangs on its kind and values, never on the wording of its text.
void TestService::failureReachesTheInterfaceByKind_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("kind");

    QTest::newRow("the core's own words") << "core refuses"
                                          << "General";
    QTest::newRow("port held by another program") << "port held"
                                                  << "PortHeld";
    QTest::newRow("no core found") << "no core"
                                   << "CoreMissing";
}

void TestService::failureReachesTheInterfaceByKind()
{
    QFETCH(QString, cause);
    QFETCH(QString, kind);

    ServiceSetup setup;
    setup.clashApiAddress = m_apiAddress;
    const quint16 apiPort = quint16(m_apiAddress.section(QLatin1Char(':'), 1).toUInt());
    QTcpServer other;
    if (cause == QLatin1StringView("no core")) {
        expectWarning(QStringLiteral("No sing-box core found"));
        setup.core =
            CoreLibrary::resolve(CoreSearch{m_dir.filePath(QStringLiteral("nonexistent")), {}, {}});
    } else {
        setup.core = CoreLibrary::resolve(CoreSearch{standInCorePath(), {}, {}});
    }
    if (cause == QLatin1StringView("core refuses"))
        qputenv("BRELVIX_STANDIN_FAIL_START", "tun: operation not permitted");
    if (cause == QLatin1StringView("port held"))
        QVERIFY(other.listen(QHostAddress::LocalHost, apiPort));
    auto connection = std::make_unique<service>(std::move(setup));
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    QSignalSpy failures(connection.get(), &service::connectionFailed);
    expectWarning(QStringLiteral("Failed to start VPN: "));

    connection->ToggleConnection();
    QTRY_COMPARE(failures.size(), 1);
    const QVariantMap record = failures.at(0).at(1).toMap();
    QCOMPARE(record.value(QStringLiteral("kind")).toString(), kind);
    QCOMPARE(record.value(QStringLiteral("port")).toInt(), cause == "port held" ? apiPort : 0);
    QVERIFY(!failures.at(0).at(0).toString().isEmpty());
    QVERIFY(!connection->isConnected());
}

void TestService::connectWithoutRoutes_data()
{
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QStringList>("links");

    // A vip plan without VIP nodes offers no automatic choice.
    QTest::newRow("no default node") << true << StandardOnlyLinks;
}

void TestService::connectWithoutRoutes()
{
    QFETCH(bool, selectFirst);
    QFETCH(QStringList, links);

    QVERIFY(storeSubscription(OtherUrl, links, QStringLiteral("vip")));
    {
        auto writer = makeService();
        QVERIFY(writer->selectSubscription(OtherUrl));
    }
    m_coreCalls.clear();
    auto connection = makeService();
    if (selectFirst)
        QVERIFY(connection->selectSubscription(OtherUrl));
    SignalRecorder signalsSeen(connection.get());

    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop"}));
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"isConnectingChanged", "isConnectedChanged", "isConnectedChanged",
                          "proxyTagsChanged", "selectedProxyChanged",
                          "connectionFailed:VPN service started without available routes",
                          "isConnectingChanged"}));
    QVERIFY(selectorUpdates().isEmpty());
    QVERIFY(!NetworkHandler::isTunnelActive());
}

void TestService::defaultNodeRetries_data()
{
    QTest::addColumn<QByteArray>("refusals");
    QTest::addColumn<bool>("apiLate"); // it listens only once the first offer has failed
    QTest::addColumn<int>("requests"); // selector updates the core received
    QTest::addColumn<bool>("connected");

    QTest::newRow("accepted at once") << QByteArray("0") << false << 1 << true;
    QTest::newRow("second offer") << QByteArray("1") << false << 2 << true;
    QTest::newRow("fourth offer") << QByteArray("3") << false << 4 << true;
    QTest::newRow("four refusals") << QByteArray("4") << false << 4 << false;
    // The first offer finds no control API yet; a later one is accepted.
    QTest::newRow("api comes up late") << QByteArray("0") << true << 1 << true;
}

void TestService::defaultNodeRetries()
{
    QFETCH(QByteArray, refusals);
    QFETCH(bool, apiLate);
    QFETCH(int, requests);
    QFETCH(bool, connected);

    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", refusals);
    const QString apiGate = m_dir.filePath(QStringLiteral("api-gate"));
    QFile::remove(apiGate);
    if (apiLate)
        qputenv("BRELVIX_STANDIN_API_GATE", QFile::encodeName(apiGate));
    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages(apiLate ? openingAtTheFirstFailure(apiGate, m_apiAddress)
                                    : MessageCapture::Written());
    if (!connected)
        expectWarning("Failed to apply default outbound after startup: " + VipTag);

    connection->ToggleConnection();
    const QString failure = QStringLiteral("VPN service did not accept the selected route");
    if (connected) {
        QTRY_COMPARE(connection->selectedProxy(), VipTag);
        QVERIFY(connection->autoRoute());
        QVERIFY(connection->isConnected());
    } else {
        QTRY_VERIFY(signalsSeen.entries().contains("connectionFailed:" + failure));
        QCOMPARE(signalsSeen.entries().last(), "connectionFailed:" + failure);
        QVERIFY(!connection->isConnected());
        QCOMPARE(m_coreCalls, (QStringList{"start", "stop"}));
        QCOMPARE(
            messages.timesOf("Failed to apply default outbound after startup: " + VipTag).size(),
            1);
    }
    // Nothing more follows: any further offer would have fallen due by then.
    QVERIFY(waitPastDelay(ShortDelaysMs.back()));
    QCOMPARE(selectorUpdates(), QStringList(requests, selectorUpdate(VipTag)));

    // Each offer waits its delay after the failure of the one before.
    const QList<qint64> failures = messages.timesOf(QStringLiteral("Failed to select proxy:"));
    const QList<qint64> offers = messages.timesOf(SelectionSent);
    QCOMPARE(offers.size(), failures.size() + (connected ? 1 : 0));
    for (qsizetype i = 1; i < offers.size(); ++i)
        QVERIFY2(offers[i] - failures[i - 1] >= ShortDelaysMs[size_t(i - 1)],
                 qPrintable(QString::number(offers[i] - failures[i - 1])));
    if (apiLate) {
        QCOMPARE(failures.size(), 1);
        QVERIFY(
            !messages.timesOf(QStringLiteral("Connection error - is sing-box running?")).isEmpty());
    }
}

void TestService::defaultNodeRetriesAtRealDelays()
{
    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "3");
    auto connection = makeService(true, service::kRetryDelaysMs);
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    MessageCapture messages;

    connection->ToggleConnection();
    QTRY_COMPARE_WITH_TIMEOUT(connection->selectedProxy(), VipTag, AmpleWaitMs);
    const QList<qint64> failures = messages.timesOf(QStringLiteral("Failed to select proxy:"));
    const QList<qint64> offers = messages.timesOf(SelectionSent);
    QCOMPARE(failures.size(), 3);
    QCOMPARE(offers.size(), 4);
    // A timer never fires early, but a busy machine may fire it seconds late: above each delay,
    // only a far longer one fails.
    for (qsizetype i = 1; i < offers.size(); ++i) {
        const qint64 waited = offers[i] - failures[i - 1];
        QVERIFY2(waited >= service::kRetryDelaysMs[size_t(i - 1)]
                     && waited < service::kRetryDelaysMs[size_t(i - 1)] + 5000,
                 qPrintable(QString::number(waited)));
    }
}

void TestService::pendingDefaultOfferEnds_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens while the second offer waits
    QTest::addColumn<QStringList>("updates"); // selector updates the core received

    // The offer holds the switch: a choice is refused before it changes anything, and the
    // offer goes on to its second attempt.
    QTest::newRow("user choice") << "choice" << QStringList(2, selectorUpdate(VipTag));
    QTest::newRow("user choice, async") << "async choice" << QStringList(2, selectorUpdate(VipTag));
    // The first offer of each start is refused; only the new start's retry follows.
    QTest::newRow("disconnect") << "disconnect" << QStringList(3, selectorUpdate(VipTag));
}

// The first default offer is refused; while the second waits for its time, the user chooses a
// node, or disconnects and connects again. One switch at a time: the offer ends as it would have.
void TestService::pendingDefaultOfferEnds()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, updates);

    constexpr int OfferDelayMs = 300;
    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "1");
    auto connection = makeService(true, {OfferDelayMs, OfferDelayMs, OfferDelayMs});
    MessageCapture messages;
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    connection->ToggleConnection();
    QTRY_COMPARE(messages.containing(QStringLiteral("Failed to select proxy:")).size(), 1);
    SignalRecorder signalsSeen(connection.get());
    QSignalSpy answers(connection.get(), &service::proxySelectionFinished);

    if (meanwhile == "choice") {
        QVERIFY(!connection->selectProxy(StandardTag));
    } else if (meanwhile == "async choice") {
        connection->selectProxyAsync(StandardTag);
    } else {
        connection->ToggleConnection();
        QVERIFY(!connection->isConnected());
        QVERIFY(!connection->switchingRoute());
        QVERIFY(connectStored(*connection));
    }
    QTRY_COMPARE(selectorUpdates(), updates);
    QTRY_VERIFY(!connection->switchingRoute());
    // Every offer planned so far, the cancelled one included, has fallen due by then.
    QVERIFY(waitPastDelay(OfferDelayMs));
    QCOMPARE(selectorUpdates(), updates);
    QCOMPARE(messages.containing(SelectionSent).size(), updates.size());
    QVERIFY(answers.isEmpty());
    QVERIFY(connection->isConnected());
    QVERIFY(!connection->switchingRoute());
    QVERIFY(signalsSeen.entries().filter(QStringLiteral("connectionFailed")).isEmpty());
    QCOMPARE(connection->selectedProxy(), VipTag);
    QVERIFY(connection->autoRoute());
    // The refused choice was never remembered.
    QCOMPARE(SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl),
             QString());
}

void TestService::refusedRememberedChoiceIsForgotten_data()
{
    QTest::addColumn<QByteArray>("refusals");
    QTest::addColumn<QByteArray>("apiDelayMs");
    QTest::addColumn<bool>("forgotten");

    QTest::newRow("refused by the core") << QByteArray("4") << QByteArray() << true;
    // Never answering says nothing about the choice.
    QTest::newRow("core never answers") << QByteArray("0") << QByteArray("60000") << false;
}

// A remembered node the core turns down is forgotten, so the next connection chooses
// automatically instead of failing again.
void TestService::refusedRememberedChoiceIsForgotten()
{
    QFETCH(QByteArray, refusals);
    QFETCH(QByteArray, apiDelayMs);
    QFETCH(bool, forgotten);

    const QString remembered = QStringLiteral("[[cluster]]US::standard");
    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    QVERIFY(connection->selectProxy(StandardTag));
    SubscribeHandler *subscriptions = SubscribeHandler::getInstance();
    QCOMPARE(subscriptions->recallSelectionForSubscription(SubscriptionUrl), remembered);

    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", refusals);
    if (!apiDelayMs.isEmpty())
        qputenv("BRELVIX_STANDIN_API_DELAY_MS", apiDelayMs);
    SignalRecorder signalsSeen(connection.get());
    expectWarning("Failed to apply default outbound after startup: " + StandardTag);
    connection->ToggleConnection();
    QTRY_VERIFY(!connection->isConnected());
    QCOMPARE(selectorUpdates().size(), forgotten ? 4 : 0);
    QCOMPARE(subscriptions->recallSelectionForSubscription(SubscriptionUrl),
             forgotten ? QString() : remembered);
    if (!forgotten)
        return;

    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "0");
    QVERIFY(connectStored(*connection));
    QTRY_COMPARE(connection->selectedProxy(), VipTag);
    QVERIFY(connection->autoRoute());
}

void TestService::stopFailure_data()
{
    QTest::addColumn<bool>("forced");
    QTest::newRow("toggle") << false;
    QTest::newRow("forced") << true;
}

void TestService::stopFailure()
{
    QFETCH(bool, forced);

    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun device busy");
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;
    expectWarning(QStringLiteral("Failed to stop VPN: tun device busy"));

    forced ? connection->forceDisconnect() : connection->ToggleConnection();
    // The line names the caller that stopped the core.
    const QString caller = forced ? QStringLiteral("service::forceDisconnect()")
                                  : QStringLiteral("service::toggleConnectionDesktop()");
    QCOMPARE(messages.warnings().size(), 1);
    QVERIFY2(
        messages.warnings().first().endsWith(caller + "]: Failed to stop VPN: tun device busy"),
        qPrintable(messages.warnings().first()));
    // A user may try again; a forced disconnect lets go all the same.
    QCOMPARE(connection->isConnected(), !forced);
    QCOMPARE(NetworkHandler::isTunnelActive(), !forced);
    // A refused disconnect is reported as such; a forced one enters the disconnected state.
    if (forced)
        QVERIFY2(!signalsSeen.entries().isEmpty()
                     && signalsSeen.entries().filter(QStringLiteral("disconnectFailed")).isEmpty(),
                 qPrintable("a forced disconnect told: " + signalsSeen.entries().join(u", ")));
    else
        QCOMPARE(signalsSeen.entries(), QStringList{"disconnectFailed:tun device busy"});
    QVERIFY(signalsSeen.entries().filter(QStringLiteral("connectionFailed")).isEmpty());

    // Forcing while disconnected does nothing at all.
    if (forced) {
        signalsSeen.clear();
        NetworkHandler::beginRouteRecovery(0);
        connection->forceDisconnect();
        QVERIFY(signalsSeen.entries().isEmpty());
        QVERIFY(!NetworkHandler::isRouteRecoveryActive());
        QCOMPARE(m_coreCalls, (QStringList{"start", "stop"}));
    }
}

void TestService::refusedStopIsOwed_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("forced disconnect") << "forced";
    QTest::newRow("sign-out") << "sign-out";
    // The core refuses the default node, then its stop.
    QTest::newRow("failed connection") << "failed";
}

// The tunnel is let go though the core refused to stop: that is said once, and the stop is asked
// again before the next start, which does not go ahead while the core still runs the old
// document and says why, and goes ahead once the core has stopped.
void TestService::refusedStopIsOwed()
{
    QFETCH(QString, ending);

    auto connection = makeService();
    SignalRecorder signalsSeen(connection.get());
    expectWarning(QStringLiteral("Failed to stop VPN: tun device busy"));
    if (ending == QLatin1StringView("failed")) {
        qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "4");
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun device busy");
        expectWarning("Failed to apply default outbound after startup: " + VipTag);
        QVERIFY(connection->selectSubscription(SubscriptionUrl));
        connection->ToggleConnection();
        QTRY_VERIFY(!connection->isConnected());
    } else {
        QVERIFY(connectStored(*connection));
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun device busy");
        if (ending == QLatin1StringView("forced"))
            connection->forceDisconnect();
        else
            SessionStamp::advance(SessionStamp::Change::SignedOut);
    }
    QVERIFY(!connection->isConnected());
    QCOMPARE(signalsSeen.entries().filter(QStringLiteral("stopOwed")),
             QStringList{"stopOwed:tun device busy"});
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop"}));

    // Still refused: nothing is handed to the core.
    SessionStamp::advance(SessionStamp::Change::SignedIn);
    QVERIFY(storeSubscription(SubscriptionUrl, Links, QStringLiteral("vip")));
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    signalsSeen.clear();
    QSignalSpy failures(connection.get(), &service::connectionFailed);
    expectWarning(QStringLiteral("Failed to stop VPN: tun device busy"));
    expectWarning(
        QStringLiteral("Failed to start VPN: the core of the last connection is still running"));
    connection->ToggleConnection();
    QCOMPARE(signalsSeen.entries(),
             QStringList{"connectionFailed:The VPN of the last connection could not be stopped"});
    QCOMPARE(failures.at(0).at(1).toMap(),
             (QVariantMap{{QStringLiteral("kind"), QStringLiteral("LastCoreRunning")}}));
    QVERIFY(!connection->isConnecting());
    QVERIFY(!connection->isConnected());
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop", "stop"}));

    qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
    qunsetenv("BRELVIX_STANDIN_REFUSE_SELECT");
    signalsSeen.clear();
    connection->ToggleConnection();
    QTRY_VERIFY(!connection->switchingRoute());
    QVERIFY(connection->isConnected());
    QCOMPARE(m_coreCalls, (QStringList{"start", "stop", "stop", "stop", "start"}));
    QVERIFY(signalsSeen.entries().filter(QStringLiteral("stopOwed")).isEmpty());
    QVERIFY(signalsSeen.entries().filter(QStringLiteral("connectionFailed")).isEmpty());
}

void TestService::owedStopIsAskedAtQuit_data()
{
    QTest::addColumn<bool>("owed");
    QTest::newRow("stop owed") << true;
    QTest::newRow("nothing owed") << false;
}

// The quit asks a core whose stop was refused once more, and leaves a stopped one alone.
void TestService::owedStopIsAskedAtQuit()
{
    QFETCH(bool, owed);

    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    if (owed) {
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun device busy");
        expectWarning(QStringLiteral("Failed to stop VPN: tun device busy"));
    }
    connection->forceDisconnect();
    qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
    m_coreCalls.clear();

    QVERIFY(quitEndsTheLoop([] { QCoreApplication::quit(); }));
    QCOMPARE(m_coreCalls, owed ? QStringList{"stop"} : QStringList());
    QTcpSocket api;
    api.connectToHost(QHostAddress::LocalHost, quint16(m_apiAddress.section(':', 1).toUInt()));
    QVERIFY(!api.waitForConnected(1000));
}

// The program's own path to a core: BRELVIX_CORE, the real configuration document, and the
// control API on 127.0.0.1:9090 unless that port is taken here.
void TestService::switchesNodesThroughControlApi()
{
    QTcpServer probe;
    const bool defaultPortFree = probe.listen(QHostAddress::LocalHost, 9090);
    probe.close();
    qputenv("BRELVIX_CORE", QFile::encodeName(standInCorePath()));
    std::unique_ptr<service> connection;
    if (defaultPortFree) {
        connection = std::make_unique<service>();
    } else {
        ServiceSetup setup;
        setup.clashApiAddress = m_apiAddress;
        connection = std::make_unique<service>(std::move(setup));
    }
    QVERIFY(connectStored(*connection));
    const QString address =
        configDocument()["experimental"]["clash_api"]["external_controller"].toString();
    QCOMPARE(address, defaultPortFree ? QStringLiteral("127.0.0.1:9090") : m_apiAddress);

    const QString secret = settingsValue(QStringLiteral("Service/clashSecret"));
    const auto memberInUse = [&] {
        return NetworkHandler::getDirectInstance()
            ->request()
            .url(QUrl(QStringLiteral("http://%1/proxies/proxy").arg(address)))
            .authToken(secret)
            .get()["now"]
            .toString();
    };
    QCOMPARE(memberInUse(), VipTag);

    QVERIFY(connection->selectProxy(StandardTag));
    QCOMPARE(memberInUse(), StandardTag);
    QCOMPARE(connection->selectedProxy(), StandardTag);
    QVERIFY(!connection->autoRoute());
    // The tag travels as a JSON string: quotes and backslash escaped.
    QCOMPARE(selectorUpdates().last(), selectorUpdate(QStringLiteral("US-\\\"03\\\"\\\\")));
    QCOMPARE(SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl),
             QStringLiteral("[[cluster]]US::standard"));

    QVERIFY(connection->selectProxyAuto(VipTag));
    QCOMPARE(memberInUse(), VipTag);
    QVERIFY(connection->autoRoute());
    QCOMPARE(SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl),
             QStringLiteral("[[auto]]"));

    // Tags the subscription does not offer go nowhere.
    const qsizetype updates = selectorUpdates().size();
    QVERIFY(!connection->selectProxy(QStringLiteral("SG-FREE-1")));
    QVERIFY(!connection->selectProxyAuto(QString()));
    QCOMPARE(selectorUpdates().size(), updates);

    // The core refuses: false, and the node in use stays.
    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "1");
    connection->ToggleConnection();
    QVERIFY(connectStored(*connection));
    QTRY_VERIFY(connection->autoRoute());
    qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "0");
    stopStandInCore();
    QVERIFY(!connection->selectProxy(StandardTag));
    QCOMPARE(connection->selectedProxy(), VipTag);
    QVERIFY(connection->autoRoute());
}

void TestService::asyncChoiceEndsAsThePlainOneFromTheMainLoop_data()
{
    QTest::addColumn<QString>("road"); // what stands between the choice and the core
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("remembered");

    QTest::newRow("accepted") << "connected" << StandardTag << false << true << true;
    QTest::newRow("accepted, automatic") << "connected" << VipTag << true << true << true;
    // Loaded after the start: the running core's selector has no such member and answers 400.
    QTest::newRow("refused") << "unknown to the core" << QStringLiteral("DE-01") << false << false
                             << false;
    QTest::newRow("unreachable") << "core gone" << StandardTag << false << false << true;
    QTest::newRow("disconnected") << "disconnected" << StandardTag << false << true << true;
    QTest::newRow("not loaded") << "connected" << QStringLiteral("SG-FREE-1") << false << false
                                << false;
}

// The same choice through the published slot, which waits for the core in a nested event loop
// when it asks the core and never else, and through the form the picker calls, which returns at
// once: both reach the same state and report the same answer.
void TestService::asyncChoiceEndsAsThePlainOneFromTheMainLoop()
{
    QFETCH(QString, road);
    QFETCH(QString, tag);
    QFETCH(bool, automatic);
    QFETCH(bool, accepted);
    QFETCH(bool, remembered);

    const QString path = QStringLiteral("/api/v1/client/subscribe");
    m_backend.on("GET", path, FakeReply::raw(nodeDocument(StandardOnlyLinks)));
    struct Outcome
    {
        bool ready = false;
        bool eventsHandledInsideTheCall = false;
        QStringList atReturn;
        qsizetype answersAtReturn = 0;
        QStringList atEnd;
        QList<QVariantList> answers;
        bool accepted = false;
        QString selected;
        bool autoRoute = false;
        bool connected = false;
        QString remembered;
        QStringList updates;
        bool settled = false; // the calls queued by the answer have run
    };
    const auto runOnce = [&](bool async) {
        stopStandInCore();
        SubscribeHandler::getInstance()->forgetSelection(SubscriptionUrl);
        QFile::remove(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
        auto connection = makeService();
        Outcome outcome;
        outcome.ready = road == "disconnected"
            ? connection->selectSubscription(SubscriptionUrl)
            : connectStored(*connection) && connection->selectedProxy() == VipTag;
        if (road == "unknown to the core")
            connection->LoadSubscription(m_backend.url(path).toString());
        if (road == "core gone")
            stopStandInCore();
        SignalRecorder recorder(connection.get());
        QSignalSpy answers(connection.get(), &service::proxySelectionFinished);
        outcome.eventsHandledInsideTheCall = eventLoopRanInside([&] {
            if (async)
                automatic ? connection->selectProxyAutoAsync(tag)
                          : connection->selectProxyAsync(tag);
            else
                outcome.accepted =
                    automatic ? connection->selectProxyAuto(tag) : connection->selectProxy(tag);
        });
        outcome.atReturn = recorder.entries();
        outcome.answersAtReturn = answers.size();
        if (async && QTest::qWaitFor([&] { return !answers.isEmpty(); }, AmpleWaitMs))
            outcome.accepted = answers.first().value(1).toBool();
        outcome.settled = waitForQueuedCalls(); // nothing else follows
        outcome.answers = answers;
        outcome.atEnd = recorder.entries();
        outcome.selected = connection->selectedProxy();
        outcome.autoRoute = connection->autoRoute();
        outcome.connected = connection->isConnected();
        outcome.remembered =
            SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl);
        outcome.updates = selectorUpdates();
        return outcome;
    };

    const Outcome plain = runOnce(false);
    const Outcome async = runOnce(true);
    QVERIFY2(plain.ready, "not ready for the call");
    QVERIFY2(async.ready, "not ready for the asynchronous call");
    QVERIFY2(plain.settled, "the call's queued work never ran");
    QVERIFY2(async.settled, "the asynchronous call's queued work never ran");
    const bool asksTheCore = road != "disconnected" && tag != QStringLiteral("SG-FREE-1");
    QCOMPARE(plain.eventsHandledInsideTheCall, asksTheCore); // the check sees the nested loop
    QVERIFY(!async.eventsHandledInsideTheCall);
    QCOMPARE(plain.accepted, accepted);
    QCOMPARE(async.accepted, accepted);
    QCOMPARE(async.answersAtReturn, 0);
    QCOMPARE(async.answers, (QList<QVariantList>{{tag, accepted}}));
    QCOMPARE(plain.answers, async.answers);
    // While the core is asked nothing has changed yet but the switch that waits.
    if (asksTheCore)
        QCOMPARE(async.atReturn, QStringList{"switchingRouteChanged"});
    QCOMPARE(async.atEnd, plain.atEnd);
    QCOMPARE(async.selected, plain.selected);
    QCOMPARE(async.autoRoute, plain.autoRoute);
    QCOMPARE(async.connected, plain.connected);
    QCOMPARE(async.remembered, plain.remembered);
    QCOMPARE(async.updates, plain.updates);
    // The outcome itself, so that both forms cannot agree on a wrong one.
    QCOMPARE(plain.selected, accepted ? tag : VipTag);
    QCOMPARE(plain.autoRoute, accepted ? automatic : road != "disconnected");
    QCOMPARE(!plain.remembered.isEmpty(), remembered);
    QCOMPARE(plain.connected, road != "disconnected");
}

void TestService::oneSwitchAtATime_data()
{
    QTest::addColumn<QString>("firstEnds"); // accepted, refused or unreachable
    QTest::addColumn<bool>("againPublished"); // the next choice through the published slot

    for (const char *ending : {"accepted", "refused", "unreachable"}) {
        QTest::addRow("%s, then the picker's choice", ending) << ending << false;
        QTest::addRow("%s, then the published slot", ending) << ending << true;
    }
}

// A choice asked for while another waits for the core (the picker, or the published slot) is
// refused before it changes anything, and reported to no one: the answer that follows is the
// first choice's. However the first ended, the next choice goes through.
void TestService::oneSwitchAtATime()
{
    QFETCH(QString, firstEnds);
    QFETCH(bool, againPublished);

    const QString path = QStringLiteral("/api/v1/client/subscribe");
    m_backend.on("GET", path, FakeReply::raw(nodeDocument(StandardOnlyLinks)));
    qputenv("BRELVIX_STANDIN_SELECT_DELAY_MS", "200");
    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    // Loaded after the start: the running core's selector has no such member and answers 400.
    const QString tag = firstEnds == "refused" ? StandardOnlyTags.first() : StandardTag;
    if (firstEnds == "refused")
        connection->LoadSubscription(m_backend.url(path).toString());
    if (firstEnds == "unreachable")
        stopStandInCore();
    const auto remembered = [] {
        return SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl);
    };
    MessageCapture messages;
    QSignalSpy answers(connection.get(), &service::proxySelectionFinished);

    expectOneAtATime({[&] { connection->selectProxyAsync(tag); },
                      [&] { return int(messages.containing(SelectionSent).size()); },
                      [&] { return int(answers.size()); },
                      [&] {
                          const QString before = remembered();
                          if (againPublished)
                              QVERIFY(!connection->selectProxyAuto(VipTag));
                          else
                              connection->selectProxyAutoAsync(VipTag);
                          QCOMPARE(remembered(), before);
                      }});
    if (QTest::currentTestFailed())
        return;
    const bool accepted = firstEnds == "accepted";
    QCOMPARE(answers, (QList<QVariantList>{{tag, accepted}, {tag, accepted}}));
    QVERIFY(!connection->switchingRoute());
    QCOMPARE(connection->selectedProxy(), accepted ? StandardTag : VipTag);
    QCOMPARE(connection->autoRoute(), !accepted);
}

void TestService::lateSwitchAnswerChangesNothing_data()
{
    QTest::addColumn<QString>("meanwhile"); // what happens while the core is still asked

    // The program may end while the core is still asked: the answer reaches nothing.
    QTest::newRow("service gone") << "gone";
    QTest::newRow("disconnected") << "disconnect";
}

// A switch the core answers late, after the connection it was asked for has ended: the answer
// sets neither the node nor the route mode of what is there now.
void TestService::lateSwitchAnswerChangesNothing()
{
    QFETCH(QString, meanwhile);

    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    QVERIFY(connection->autoRoute());
    qputenv("BRELVIX_STANDIN_SELECT_DELAY_MS", "200");
    QSignalSpy answers(connection.get(), &service::proxySelectionFinished);
    connection->selectProxyAsync(StandardTag);
    QTRY_COMPARE(selectorUpdates().size(), 2);
    if (meanwhile == "gone") {
        connection.reset();
        QVERIFY(waitPastDelay(200));
        return;
    }
    // The core's answer is on its way when the user disconnects: it is handled afterwards.
    QVERIFY(coreAnsweredEarlierRequests(m_apiAddress));
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QTRY_COMPARE(answers.size(), 1);

    QCOMPARE(answers.first(), (QVariantList{StandardTag, false}));
    QCOMPARE(connection->selectedProxy(), QString());
    QVERIFY(!connection->autoRoute());
    QVERIFY(!connection->switchingRoute());
}

void TestService::childCoreEndsWithProgram_data()
{
    QTest::addColumn<bool>("quit");
    QTest::newRow("service destroyed") << false;
    QTest::newRow("application quits") << true;
}

void TestService::childCoreEndsWithProgram()
{
    QFETCH(bool, quit);

    ServiceSetup setup;
    setup.core =
        CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, AmpleWaitMs, AmpleWaitMs});
    setup.clashApiAddress = m_apiAddress;
    auto connection = std::make_unique<service>(std::move(setup));
    QVERIFY(connectStored(*connection));
    const qint64 pid = lastStandInPid(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
    QVERIFY2(pid > 0 && pid != QCoreApplication::applicationPid(),
             qPrintable(QStringLiteral("the core's own pid: %1").arg(pid)));
    QVERIFY(!processHasEnded(pid));

    if (quit) {
        QVERIFY(quitEndsTheLoop(&QCoreApplication::quit));
    } else {
        connection.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);
}

void TestService::quitStopsTheCore_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("tray exit") << 0;
    QTest::newRow("version blocker exit") << 1;
    QTest::newRow("last window closed") << 2;
}

// A core loaded into the process would otherwise keep its tunnel up until the process ends.
void TestService::quitStopsTheCore()
{
    QFETCH(int, way);

    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    m_coreCalls.clear();
    TrayHandler tray(QIcon(), false);
    VersionChecker gate;
    const std::array<std::function<void()>, 3> quits{[&tray] { tray.exitApplication(); },
                                                     [&gate] { gate.exitApplication(); },
                                                     [] {
                                                         QCoreApplication::quit();
                                                     }};

    QVERIFY(quitEndsTheLoop(quits.at(std::size_t(way))));
    QCOMPARE(m_coreCalls, QStringList{"stop"});
    QVERIFY(!connection->isConnected());
}

void TestService::quitDuringTheNodeSelectionDoesNotWaitForIt_data()
{
    QTest::addColumn<bool>("childCore");
    QTest::newRow("core in the program") << false;
    QTest::newRow("core as a child process") << true;
}

// The program quits while the core holds its answer to the default node's selection, for far
// longer than this test waits: the request ends first, so neither the quit nor the core's stop
// waits for that answer, and a child core ends on its own instead of by the kill.
void TestService::quitDuringTheNodeSelectionDoesNotWaitForIt()
{
    QFETCH(bool, childCore);
    constexpr int HeldAnswerMs = 600000;
    const QString log = qEnvironmentVariable("BRELVIX_STANDIN_LOG");
    const auto coreLog = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRELVIX_CORE"),
                       childCore ? standInSingBoxPath() : standInCorePath());
    environment.insert(QStringLiteral("BRELVIX_STANDIN_SELECT_DELAY_MS"),
                       QString::number(HeldAnswerMs));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(testHostPath(),
                  {QStringLiteral("connect-quit"), QCoreApplication::organizationName(),
                   QCoreApplication::applicationName(), SubscriptionUrl, m_apiAddress});
    const auto tidy = qScopeGuard([&program] {
        program.kill();
        program.waitForFinished();
    });
    QVERIFY2(
        QTest::qWaitFor([&] { return coreLog().contains(QLatin1StringView("PUT /proxies/proxy")); },
                        AmpleWaitMs),
        qPrintable(coreLog() + program.readAll()));

    program.write("quit\n");
    QVERIFY2(program.waitForFinished(AmpleWaitMs), "the quit waited for the core's answer");
    const QString output = QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(output.split(u'\n').contains(QLatin1StringView("quit")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1StringView("did not end on SIGTERM")), qPrintable(output));
    QVERIFY2(coreLog().contains(QLatin1StringView("hung up before the answer: PUT /proxies/proxy")),
             qPrintable(coreLog()));
}

void TestService::childCoreThatDiesEndsConnection()
{
    ServiceSetup setup;
    setup.core = CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, AmpleWaitMs});
    setup.clashApiAddress = m_apiAddress;
    auto connection = std::make_unique<service>(std::move(setup));
    MessageCapture messages;
    QVERIFY(connectStored(*connection));
    const qint64 pid = lastStandInPid(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
    QVERIFY2(pid > 0 && pid != QCoreApplication::applicationPid(),
             qPrintable(QStringLiteral("the core's own pid: %1").arg(pid)));
    // The core answers on its control API a moment before it says it started; its last words
    // are what the failure reports, so they must have been said.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.containing(QStringLiteral("sing-box started")).isEmpty(),
                             AmpleWaitMs);
    SignalRecorder signalsSeen(connection.get());
    expectWarning(QStringLiteral("sing-box ended unexpectedly: "));
    expectWarning(QStringLiteral("sing-box ended while connected: "));

    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!connection->isConnected(), AmpleWaitMs);
    QCOMPARE(signalsSeen.entries().last(),
             QStringLiteral("connectionFailed:INFO[0000] sing-box started"));
    QVERIFY(connection->proxyTags().isEmpty());
    QVERIFY(!NetworkHandler::isTunnelActive());
    QCOMPARE(messages.warnings().filter(QStringLiteral("sing-box ended while connected")).size(),
             1);

    // A stop that was asked for is no failure.
    QVERIFY(connectStored(*connection));
    signalsSeen.clear();
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QVERIFY(signalsSeen.entries().filter(QStringLiteral("connectionFailed")).isEmpty());
}

void TestService::childCoreThatNeverAnswers_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("the wait runs out") << "time-out";
    QTest::newRow("sign-out meanwhile") << "sign-out";
    QTest::newRow("quit meanwhile") << "quit";
}

// A core that never answers its control API and ignores SIGTERM: the window goes on while the
// start waits for it, and the start ends before the child does, whose kill comes from the event
// loop later; another connect is refused meanwhile, and the wait running out fails the connect;
// a sign-out or a quit meanwhile ends the child at once, reporting nothing.
void TestService::childCoreThatNeverAnswers()
{
    QFETCH(QString, ending);

    qputenv("BRELVIX_STANDIN_API_DELAY_MS", "60000");
    qputenv("BRELVIX_STANDIN_IGNORE_TERM", "1");
    ServiceSetup setup;
    // Only the row about the start's limit lets it run out.
    const int startLimitMs = ending == QLatin1StringView("time-out") ? 800 : 60000;
    CoreSearch search{standInSingBoxPath(), {}, {}, startLimitMs, 1000};
    // However long the killed child takes to end on a loaded machine, it is not told as one
    // that outlived its kill.
    search.childKillGraceMs = AmpleWaitMs;
    setup.core = CoreLibrary::resolve(search);
    setup.clashApiAddress = m_apiAddress;
    auto connection = std::make_unique<service>(std::move(setup));
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    SignalRecorder signalsSeen(connection.get());
    QSignalSpy failures(connection.get(), &service::connectionFailed);

    connection->ToggleConnection();
    QVERIFY(connection->isConnecting());
    // The limit starts once the program hears the child runs; held until the child runs on its
    // document, it cannot run out before, however slowly the child starts, and a sign-out that
    // removes the document finds the child past reading it.
    const QString standInLog = qEnvironmentVariable("BRELVIX_STANDIN_LOG");
    QVERIFY(holdEventsUntil(
        [&standInLog] { return standInRuns(standInLog, lastStandInPid(standInLog)); }));
    const qint64 pid = lastStandInPid(standInLog);
    // Looked at once the call that ended the start has returned to the event loop.
    std::optional<bool> childRanAtTheEnd;
    service *const tunnel = connection.get();
    connect(tunnel, &service::isConnectingChanged, tunnel, [&childRanAtTheEnd, tunnel, pid] {
        if (!tunnel->isConnecting())
            QTimer::singleShot(
                0, tunnel, [&childRanAtTheEnd, pid] { childRanAtTheEnd = !processHasEnded(pid); });
    });
    connection->ToggleConnection();
    QVERIFY(connection->isConnecting());
    if (ending == QLatin1StringView("time-out")) {
        expectWarning(QStringLiteral("Failed to start VPN: sing-box did not open its control API"));
        expectWarning(QStringLiteral("sing-box never opened %1").arg(m_apiAddress));
        expectWarning(QStringLiteral("sing-box did not end on SIGTERM; killing it"));
        QTRY_VERIFY_WITH_TIMEOUT(!connection->isConnecting(), AmpleWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);
    } else {
        // The child runs ignoring SIGTERM, so the end below needs the kill.
        expectWarning(QStringLiteral("sing-box did not end on SIGTERM; killing it"));
        if (ending == QLatin1StringView("sign-out")) {
            SessionStamp::advance(SessionStamp::Change::SignedOut);
        } else {
            // The quit itself gives the child a moment before it is killed.
            QVERIFY(quitEndsTheLoop(&QCoreApplication::quit));
            QVERIFY(processHasEnded(pid));
        }
        QVERIFY(!connection->isConnecting());
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);
    }
    // Only at quit does the program wait for the child.
    if (ending != QLatin1StringView("quit"))
        QTRY_COMPARE_WITH_TIMEOUT(childRanAtTheEnd, std::optional(true), AmpleWaitMs);
    QVERIFY(!connection->isConnected());
    QStringList expected{"isConnectingChanged", "isConnectingChanged"};
    if (ending == QLatin1StringView("sign-out"))
        expected.append({"proxyTagsChanged", "connectionEndedBySignInChange"});
    if (ending == QLatin1StringView("time-out")) {
        expected.append(
            QStringLiteral("connectionFailed:sing-box did not open its control API at %1 within "
                           "800 ms")
                .arg(m_apiAddress));
        QCOMPARE(failures.at(0).at(1).toMap(),
                 (QVariantMap{{QStringLiteral("kind"), QStringLiteral("CoreSilent")}}));
    }
    QCOMPARE(signalsSeen.entries(), expected);
}

void TestService::coreThatCannotRunIsCollectedAfterAStop_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing interpreter") << QByteArray("#!/nonexistent/interp\n");
    QTest::newRow("no executable format") << QByteArray("\x13\x8f\xd2\x00\x7f\x45garbage\xff", 14);
}

// The kernel refuses to run the core file, and the start is stopped before the program hears
// so: the child never ran and counts as ended, so the next connect is answered.
void TestService::coreThatCannotRunIsCollectedAfterAStop()
{
    QFETCH(QByteArray, content);

    const QString core = m_dir.filePath(QStringLiteral("sing-box"));
    QFile file(core);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("BRELVIX_CORE", QFile::encodeName(core));
    ServiceSetup setup;
    setup.clashApiAddress = m_apiAddress;
    auto connection = std::make_unique<service>(std::move(setup));
    QVERIFY(connection->selectSubscription(SubscriptionUrl));

    connection->ToggleConnection();
    connection->forceDisconnect();
    QVERIFY(!connection->isConnecting());
    SignalRecorder signalsSeen(connection.get());
    expectWarning("Failed to start VPN: Failed to run " + core);
    connection->ToggleConnection();
    QTRY_VERIFY(!connection->isConnecting());
    QVERIFY(!connection->isConnected());
    QCOMPARE(signalsSeen.entries().filter(QStringLiteral("connectionFailed")).size(), 1);
    QVERIFY(signalsSeen.entries().last().startsWith("connectionFailed:Failed to run " + core));
}

void TestService::signInChangeEndsTheTunnel_data()
{
    QTest::addColumn<bool>("starting"); // else connected
    QTest::addColumn<SessionStamp::Change>("change");
    QTest::addColumn<bool>("ends");

    QTest::newRow("sign-out while starting") << true << SessionStamp::Change::SignedOut << true;
    // A connection resumed at start for the stored account, and another sign-in by hand.
    QTest::newRow("sign-in while starting") << true << SessionStamp::Change::SignedIn << true;
    QTest::newRow("sign-out while connected") << false << SessionStamp::Change::SignedOut << true;
    // The restored sign-in is the stored account the resumed connection belongs to.
    QTest::newRow("restore while starting") << true << SessionStamp::Change::Restored << false;
    QTest::newRow("restore while connected") << false << SessionStamp::Change::Restored << false;
    // A start that could not reach the backend keeps that account for the next start.
    QTest::newRow("kept while starting") << true << SessionStamp::Change::KeptForNextStart << false;
    QTest::newRow("kept while connected")
        << false << SessionStamp::Change::KeptForNextStart << false;
}

// A sign-in change ends a core still starting, or a connection that is up, inside the change
// itself, whatever the screens do: nothing of it connects later, not even for a sign-in right
// after, and the document with the old account's nodes and secret is gone.
void TestService::signInChangeEndsTheTunnel()
{
    QFETCH(bool, starting);
    QFETCH(SessionStamp::Change, change);
    QFETCH(bool, ends);

    constexpr int StartDelayMs = 1500;
    qputenv("BRELVIX_STANDIN_API_DELAY_MS", QByteArray::number(starting ? StartDelayMs : 0));
    ServiceSetup setup;
    setup.core =
        CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, AmpleWaitMs, AmpleWaitMs});
    setup.clashApiAddress = m_apiAddress;
    setup.retryDelaysMs = ShortDelaysMs;
    auto connection = std::make_unique<service>(std::move(setup));
    const QString document = appDataPath(QStringLiteral("config.json"));
    if (starting) {
        QVERIFY(connection->selectSubscription(SubscriptionUrl));
        connection->ToggleConnection();
        QVERIFY(connection->isConnecting());
    } else {
        QVERIFY(connectStored(*connection));
    }
    QTRY_VERIFY_WITH_TIMEOUT(lastStandInPid(qEnvironmentVariable("BRELVIX_STANDIN_LOG")) > 0,
                             AmpleWaitMs);
    const qint64 pid = lastStandInPid(qEnvironmentVariable("BRELVIX_STANDIN_LOG"));
    SignalRecorder signalsSeen(connection.get());

    SessionStamp::advance(change);
    if (!ends) {
        QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected() && !connection->switchingRoute(),
                                 StartDelayMs + AmpleWaitMs);
        QVERIFY(!processHasEnded(pid));
        QVERIFY(QFile::exists(document));
        QVERIFY(!signalsSeen.entries().contains(QStringLiteral("connectionEndedBySignInChange")));
        return;
    }
    QVERIFY(!connection->isConnecting());
    QVERIFY(!connection->isConnected());
    QVERIFY(!QFile::exists(document));
    QVERIFY(connection->proxyTags().isEmpty());
    // Whoever hears of the end finds the tunnel's state told already; the changes themselves
    // come in no order anyone depends on.
    const QStringList changes = starting ? QStringList{"isConnectingChanged", "proxyTagsChanged"}
                                         : QStringList{"autoRouteChanged", "isConnectedChanged",
                                                       "proxyTagsChanged", "selectedProxyChanged"};
    QStringList seen = signalsSeen.entries();
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.takeLast(), QStringLiteral("connectionEndedBySignInChange"));
    seen.sort();
    QCOMPARE(seen, changes);
    QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);

    // A sign-in right after: the old start never comes up for it, and a connect needs the new
    // account's own selection.
    signalsSeen.clear();
    SessionStamp::advance(SessionStamp::Change::SignedIn);
    QVERIFY(waitPastDelay(StartDelayMs + 500));
    expectWarning(NotWrittenWarning);
    connection->ToggleConnection();
    QCOMPARE(signalsSeen.entries(),
             QStringList{QStringLiteral("connectionFailed:Failed to start VPN")});
    QCOMPARE(lastStandInPid(qEnvironmentVariable("BRELVIX_STANDIN_LOG")), pid);
}

void TestService::documentOfAnEarlierRunIsRemoved()
{
    QVERIFY(storeSubscription(OtherUrl, Links, QStringLiteral("vip")));
    {
        auto earlierRun = makeService();
        QVERIFY(earlierRun->selectSubscription(OtherUrl));
    }
    QVERIFY(QFile::exists(appDataPath(QStringLiteral("config.json"))));
    // What a kill between the write of the next one and its rename leaves beside it.
    QVERIFY(QFile::copy(appDataPath(QStringLiteral("config.json")),
                        appDataPath(QStringLiteral("config.json.part"))));
    m_coreCalls.clear();

    auto connection = makeService();
    QVERIFY(!QFile::exists(appDataPath(QStringLiteral("config.json"))));
    QVERIFY(!QFile::exists(appDataPath(QStringLiteral("config.json.part"))));
    SignalRecorder signalsSeen(connection.get());
    expectWarning(NotWrittenWarning);
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QCOMPARE(signalsSeen.entries(), QStringList{"connectionFailed:Failed to start VPN"});
    QVERIFY(m_coreCalls.isEmpty());

    // A selection of this run writes the document again.
    QVERIFY(connectStored(*connection, OtherUrl));
}

// A sign-out whose data folder refuses the core's document (its node passwords and the control
// secret) owes its removal as it owes the stored node documents: told with the same notice and
// recorded for the next start; a start that still cannot keeps it owed, the first that can
// removes it.
void TestService::documentASignOutCouldNotRemoveIsOwed()
{
    const QString document = appDataPath(QStringLiteral("config.json"));
    auto *writes = SettingsWrites::getInstance();
    QSignalSpy told(writes, &SettingsWrites::removalNotWritten);
    {
        auto connection = makeService();
        QVERIFY(connection->selectSubscription(SubscriptionUrl));
        const ReadOnlyFolder readOnly(QFileInfo(document).absolutePath());
        expectWarning(QStringLiteral("Failed to remove config.json"));
        SessionStamp::advance(SessionStamp::Change::SignedOut);
    }
    QVERIFY(QFile::exists(document));
    QVERIFY(told.contains(QVariantList{"CoreDocument", "readOnly"}));
    QVERIFY(writes->coreDocumentRemovalOwed());
    // A start after it, the folder still read-only.
    expectWarning(QStringLiteral("Failed to remove an earlier config.json"));
    {
        const ReadOnlyFolder readOnly(QFileInfo(document).absolutePath());
        (void)makeService();
        ProgramStart::writeOwedSignOut();
    }
    QVERIFY(QFile::exists(document));
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QVERIFY(nextStart.coreDocumentRemovalOwed());

    // The start after that, the folder writable.
    (void)makeService();
    ProgramStart::writeOwedSignOut();
    QVERIFY(!QFile::exists(document));
    QVERIFY(!writes->coreDocumentRemovalOwed());
    SettingsWrites startAfter;
    startAfter.recallOwedRemovals();
    QVERIFY(!startAfter.coreDocumentRemovalOwed());
}

void TestService::selectSubscriptionRefusals_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("warning");

    QTest::newRow("not stored") << OtherUrl << "vip"
                                << "Subscription config not loaded:";
    QTest::newRow("no tier") << SubscriptionUrl << ""
                             << "Subscription has no tier-eligible tags:";
    QTest::newRow("free plan, no free node") << SubscriptionUrl << "free"
                                             << "Subscription has no tier-eligible tags:";
}

void TestService::selectSubscriptionRefusals()
{
    QFETCH(QString, url);
    QFETCH(QString, tier);
    QFETCH(QString, warning);

    // Only vip nodes stored for the free-plan row.
    if (tier == QLatin1StringView("free"))
        QVERIFY(storeSubscription(SubscriptionUrl, {Links[0]}, tier));
    else {
        QSettings settings = AppSettings::create();
        settings.setValue(tierKey(SubscriptionUrl), tier);
    }
    auto connection = makeService();
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;
    expectWarning(warning);

    QVERIFY(!connection->selectSubscription(url));
    QVERIFY(signalsSeen.entries().isEmpty());
    QVERIFY(connection->proxyTags().isEmpty());
    QVERIFY(connection->selectedSubscription().isEmpty());
    QVERIFY(!QFile::exists(appDataPath(QStringLiteral("config.json"))));
    QCOMPARE(messages.warnings().size(), 1);
    QVERIFY(messages.warnings().first().contains("]: " + warning));
    QVERIFY(messages.containing(Token).isEmpty());
}

void TestService::reselectingRewritesConfig()
{
    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    QFile::remove(appDataPath(QStringLiteral("config.json")));
    SignalRecorder signalsSeen(connection.get());

    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged"}));
    QCOMPARE(selectorMembers(configDocument()), (QStringList{VipTag, StandardTag}));
}

// A country the user chose earlier is what a connect selects: a node of it, pushed to the core,
// and automatic mode off.
void TestService::connectsWithRememberedClusterChoice()
{
    QSettings settings = AppSettings::create();
    settings.setValue(
        QStringLiteral("Service/LastSelection/"
                       "aHR0cDovLzEyNy4wLjAuMToxL2FwaS92MS9jbGllbnQvc3Vic2NyaWJlP3Rva2"
                       "VuPXQwazNuNWVjcmV0"),
        QStringLiteral("[[cluster]]US::standard"));
    settings.sync();
    auto connection = makeService();

    QVERIFY(connectStored(*connection));
    QCOMPARE(connection->selectedProxy(), StandardTag);
    QVERIFY(!connection->autoRoute());
    QCOMPARE(selectorUpdates(), QStringList{selectorUpdate(QStringLiteral("US-\\\"03\\\"\\\\"))});
}

void TestService::changesWhileConnectedLeaveTheCoreAlone_data()
{
    QTest::addColumn<bool>("tunMode");
    QTest::addColumn<QString>("inbound");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("TUN mode on") << true << "tun" << QStringList{VipTag, StandardTag};
    QTest::newRow("other subscription") << false << "mixed" << StandardOnlyTags;
}

// The document is rewritten for the next start; the running core keeps its own, and the
// connection, its node and its mode stay as they are.
void TestService::changesWhileConnectedLeaveTheCoreAlone()
{
    QFETCH(bool, tunMode);
    QFETCH(QString, inbound);
    QFETCH(QStringList, members);
    QVERIFY(storeSubscription(OtherUrl, StandardOnlyLinks, QStringLiteral("vip")));
    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    const QStringList eventsBefore = coreEvents();
    SignalRecorder signalsSeen(connection.get());

    if (tunMode)
        connection->setTunEnabled(true);
    else
        QVERIFY(connection->selectSubscription(OtherUrl));

    QCOMPARE(configDocument()["inbounds"][0]["type"].toString(), inbound);
    QCOMPARE(selectorMembers(configDocument()), members);
    QCOMPARE(signalsSeen.entries(),
             tunMode ? QStringList{"tunEnabledChanged"}
                     : (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged"}));
    QVERIFY(connection->isConnected());
    QCOMPARE(connection->selectedProxy(), VipTag);
    QVERIFY(connection->autoRoute());
    QCOMPARE(m_coreCalls, QStringList{"start"});
    QCOMPARE(coreEvents(), eventsBefore);
}

void TestService::selectProxyWhileDisconnected_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("remembered");

    QTest::newRow("user's choice") << false << "[[cluster]]HK::vip";
    QTest::newRow("automatic") << true << "[[auto]]";
}

void TestService::selectProxyWhileDisconnected()
{
    QFETCH(bool, automatic);
    QFETCH(QString, remembered);

    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    connection->setAutoRoute(!automatic);
    SignalRecorder signalsSeen(connection.get());

    // Nothing to wait for: the staged choice ends inside the call.
    QVERIFY(!eventLoopRanInside([&] {
        QVERIFY(automatic ? connection->selectProxyAuto(VipTag) : connection->selectProxy(VipTag));
    }));
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"switchingRouteChanged", "autoRouteChanged", "selectedProxyChanged",
                          "switchingRouteChanged"}));
    QCOMPARE(connection->selectedProxy(), VipTag);
    QCOMPARE(connection->autoRoute(), automatic);
    QCOMPARE(SubscribeHandler::getInstance()->recallSelectionForSubscription(SubscriptionUrl),
             remembered);
    QVERIFY(coreEvents().isEmpty());
}

void TestService::tunMode_data()
{
    QTest::addColumn<bool>("hasRights");
    QTest::addColumn<bool>("nodesLoaded");

    QTest::newRow("rights, nodes loaded") << true << true;
    QTest::newRow("rights, nothing loaded") << true << false;
    QTest::newRow("no rights") << false << true;
}

void TestService::tunMode()
{
    QFETCH(bool, hasRights);
    QFETCH(bool, nodesLoaded);

    auto connection = makeService(hasRights);
    if (nodesLoaded)
        QVERIFY(connection->selectSubscription(SubscriptionUrl));
    const auto inboundType = [] {
        return configDocument()["inbounds"][0]["type"].toString();
    };
    const QString before = inboundType();
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;

    connection->setTunEnabled(true);
    QCOMPARE(connection->tunEnabled(), hasRights);
    QCOMPARE(signalsSeen.entries(), hasRights ? QStringList{"tunEnabledChanged"} : QStringList());
    QCOMPARE(inboundType(), hasRights && nodesLoaded ? QStringLiteral("tun") : before);
    if (!hasRights)
        QVERIFY(!messages.containing("TUN mode requested but no privileges").isEmpty());

    // The same value again changes nothing; turning it off always works.
    signalsSeen.clear();
    connection->setTunEnabled(hasRights);
    QVERIFY(signalsSeen.entries().isEmpty());
    connection->setProperty("tunEnabled", false);
    QVERIFY(!connection->tunEnabled());
    QCOMPARE(signalsSeen.entries(), hasRights ? QStringList{"tunEnabledChanged"} : QStringList());
    if (nodesLoaded)
        QCOMPARE(inboundType(), QStringLiteral("mixed"));
}

void TestService::requestPrivileges_data()
{
    QTest::addColumn<bool>("hasRights");
    QTest::addColumn<bool>("pkexecInstalled");
    QTest::addColumn<bool>("withPassword");
    QTest::addColumn<int>("launcherExit"); // 0: the elevated program took over
    QTest::addColumn<bool>("launched");

    QTest::newRow("already elevated") << true << true << false << 0 << false;
    QTest::newRow("consent given") << false << true << false << 0 << true;
    QTest::newRow("cancelled") << false << true << false << 126 << true;
    QTest::newRow("no pkexec") << false << false << false << 0 << false;
    QTest::newRow("password, elevated") << true << true << true << 0 << false;
    // The password variant does not ask whether elevation can be requested.
    QTest::newRow("password, no pkexec") << false << false << true << 0 << true;
    QTest::newRow("password, cancelled") << false << true << true << 126 << true;
    QTest::newRow("nothing can ask") << false << true << false << 127 << true;
}

// The request returns once the prompt is up; while it waits a second request is refused without a
// second launch, and the answer comes as one signal.
void TestService::requestPrivileges()
{
    QFETCH(bool, hasRights);
    QFETCH(bool, pkexecInstalled);
    QFETCH(bool, withPassword);
    QFETCH(int, launcherExit);
    QFETCH(bool, launched);

    QTemporaryDir bin;
    const QByteArray path = qgetenv("PATH");
    if (pkexecInstalled) {
        QVERIFY(QFile::link(testHostPath(), bin.filePath(QStringLiteral("pkexec"))));
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
    } else {
        qputenv("PATH", QFile::encodeName(bin.path()));
    }
    QList<QStringList> launches;
    std::function<void(Privilege::LaunchResult)> answer;
    Privilege::setLauncher([&](const QString &, const QStringList &arguments,
                               std::function<void(Privilege::LaunchResult)> finished) {
        launches.append(arguments);
        answer = std::move(finished);
        return true;
    });
    auto connection = makeService(hasRights);
    QCOMPARE(connection->getCanRequestPrivileges(), pkexecInstalled);
    SignalRecorder signalsSeen(connection.get());
    const auto request = [&] {
        return withPassword ? connection->requestPrivilegesWithPassword(QStringLiteral("hunter2"))
                            : connection->requestPrivileges();
    };
    const bool refusedAtOnce = !hasRights && !launched;
    if (refusedAtOnce)
        expectWarning(QStringLiteral("Cannot request elevation"));

    QCOMPARE(request(), !refusedAtOnce);
    qputenv("PATH", path);
    QCOMPARE(connection->privilegeRequestPending(), launched);
    QCOMPARE(launches.size(), launched ? 1 : 0);
    if (!launched) {
        QVERIFY(signalsSeen.entries().isEmpty());
        QCOMPARE(connection->getHasPrivileges(), hasRights);
        return;
    }
    const QStringList arguments = launches.first();
    QCOMPARE(arguments.last(), QStringLiteral("--tun-enabled"));
    QVERIFY(!arguments.contains(QStringLiteral("hunter2")));
    // pkexec's own PATH may not lead to the core this instance found.
    QVERIFY(arguments.contains("BRELVIX_CORE=" + standInCorePath()));

    expectWarning(QStringLiteral("A request is already waiting for its answer"));
    QVERIFY(!request());
    QCOMPARE(launches.size(), 1);

    QSignalSpy answered(connection.get(), &service::privilegeRequestAnswered);
    // pkexec's 127 with no polkit authority: nothing on this computer could ask.
    const bool canAsk = launcherExit != 127;
    if (!canAsk)
        expectWarning(QStringLiteral("pkexec cannot ask for the rights on this computer"));
    answer({launcherExit == 0, launcherExit, canAsk ? QByteArray() : "Error getting authority"});
    QCOMPARE(answered.size(), 1);
    QCOMPARE(answered.first().first().toBool(), launcherExit == 0);
    QCOMPARE(answered.first().at(1).toBool(), canAsk);
    QVERIFY(!connection->privilegeRequestPending());
    // Only a launched restart says the rights changed; this instance still lacks them.
    const QStringList told = launcherExit == 0
        ? QStringList{"privilegeRequestPendingChanged", "privilegeRequestPendingChanged",
                      "hasPrivilegesChanged", "privilegeRequestAnswered"}
        : QStringList{"privilegeRequestPendingChanged", "privilegeRequestPendingChanged",
                      "privilegeRequestAnswered"};
    QCOMPARE(signalsSeen.entries(), told);
    QCOMPARE(connection->getHasPrivileges(), hasRights);
}

void TestService::pendingConnection()
{
    const QString key = QStringLiteral("Service/pendingConnectSubscription");
    auto connection = makeService();
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;

    connection->preparePendingConnection(OtherUrl);
    QCOMPARE(settingsValue(key), OtherUrl);
    connection->clearPendingConnection();
    QVERIFY(!AppSettings::create().contains(key));
    QVERIFY(!connection->resumePendingConnection());
    QVERIFY(messages.all().isEmpty());

    connection->preparePendingConnection(SubscriptionUrl);
    connection->setTunEnabled(true);
    QVERIFY(connection->resumePendingConnection());
    QVERIFY(connection->isConnected());
    QCOMPARE(configDocument()["inbounds"][0]["type"].toString(), QStringLiteral("tun"));
    QVERIFY(!AppSettings::create().contains(key));
    QCOMPARE(signalsSeen.entries().filter(QStringLiteral("pendingConnectionResumeStarted")),
             QStringList{"pendingConnectionResumeStarted:" + SubscriptionUrl});

    // Resumed once: a second call finds nothing.
    QVERIFY(!connection->resumePendingConnection());
    QCOMPARE(m_coreCalls, QStringList{"start"});
    QVERIFY(messages.containing(Token).isEmpty());
}

void TestService::pendingConnectionWhenConnectedOrMissing()
{
    auto connection = makeService();
    QVERIFY(connectStored(*connection));
    SignalRecorder signalsSeen(connection.get());

    connection->preparePendingConnection(SubscriptionUrl);
    QVERIFY(connection->resumePendingConnection());
    QCOMPARE(signalsSeen.entries(),
             (QStringList{"proxyTagsChanged", "selectedSubscriptionChanged",
                          "pendingConnectionResumeStarted:" + SubscriptionUrl}));
    QCOMPARE(m_coreCalls, QStringList{"start"});

    // A pending subscription no longer stored: refused, and the key is gone all the same.
    connection->ToggleConnection();
    signalsSeen.clear();
    MessageCapture messages;
    expectWarning(QStringLiteral("Subscription config not loaded: "));
    expectWarning(QStringLiteral("Failed to restore subscription"));
    connection->preparePendingConnection(OtherUrl);
    QVERIFY(!connection->resumePendingConnection());
    QVERIFY(!connection->isConnected());
    QVERIFY(signalsSeen.entries().isEmpty());
    QVERIFY(!AppSettings::create().contains(QStringLiteral("Service/pendingConnectSubscription")));
    QVERIFY(
        !messages.warnings().filter(QStringLiteral("]: Failed to restore subscription")).isEmpty());
}

void TestService::clashSecretIsKeptAndNeverLogged()
{
    const QString key = QStringLiteral("Service/clashSecret");
    QFile::remove(appDataPath(QStringLiteral("log.txt")));
    MessageCapture messages;
    auto connection = makeService();
    const QString secret = settingsValue(key);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(secret).hasMatch());

    // The control API is asked with that secret and no other.
    QVERIFY(connectStored(*connection));
    QCOMPARE(configDocument()["experimental"]["clash_api"]["secret"].toString(), secret);
    QCOMPARE(connection->selectedProxy(), VipTag);
    connection->ToggleConnection();

    // Kept across start-ups, whatever its form; a new one once it is gone.
    {
        QSettings settings = AppSettings::create();
        settings.setValue(key, QStringLiteral("my own secret"));
    }
    makeService();
    QCOMPARE(settingsValue(key), QStringLiteral("my own secret"));
    {
        QSettings settings = AppSettings::create();
        settings.remove(key);
    }
    makeService();
    QVERIFY(settingsValue(key) != secret);
    QCOMPARE(settingsValue(key).size(), 64);

    QVERIFY(messages.containing(secret).isEmpty());
    QFile log(appDataPath(QStringLiteral("log.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    QVERIFY(logged.contains("/proxies/proxy"));
    QVERIFY(!logged.contains(secret.toUtf8()));
    QVERIFY(!logged.contains(Token.toUtf8()));
}

void TestService::failedConfigWriteLeavesNoDocument()
{
    auto connection = makeService();
    QVERIFY(connection->selectSubscription(SubscriptionUrl));
    const QString config = appDataPath(QStringLiteral("config.json"));
    QVERIFY(QFile::exists(config));

    // A file size limit cuts the write short, as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 512;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = connection->selectSubscription(SubscriptionUrl);
    // Large enough to bypass the write buffer.
    const QString large = m_dir.filePath(QStringLiteral("large.json"));
    const bool largeWritten = writeConfig(large, QByteArray(64 * 1024, 'n'));
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
    ::signal(SIGXFSZ, SIG_DFL);

    QVERIFY(!written);
    QVERIFY(!largeWritten);
    QVERIFY(!QFile::exists(large));
    QVERIFY(!QFile::exists(config));
    const QStringList leftovers = QDir(ensureAppDataDir()).entryList({"config.json*"});
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));

    // The core is not started on a part of the document, nor on none.
    SignalRecorder signalsSeen(connection.get());
    expectWarning(NotWrittenWarning);
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QCOMPARE(signalsSeen.entries(), QStringList{"connectionFailed:Failed to start VPN"});
    QCOMPARE(m_coreCalls, QStringList{});

    QVERIFY(!writeConfig(QString(), QByteArray(R"({"a":1})")));
    QVERIFY(!writeConfig(m_dir.filePath("missing/config.json"), QByteArray(R"({"a":1})")));
    QVERIFY(!writeConfig(config, QByteArray()));
    QVERIFY(!QFile::exists(config));
    QVERIFY(writeConfig(config, QByteArray(R"({"a":1,"b":2})")));
    QFile file(config);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(R"({"a":1,"b":2})"));
}

// A data directory that refuses every change (read-only, or full): the document an earlier run
// left there can be neither removed nor rewritten. As root no permission refuses, so here a
// directory of that name stands in for it.
void TestService::documentThatCannotBeReplacedIsNeverStarted()
{
    const QString config = appDataPath(QStringLiteral("config.json"));
    QVERIFY(QDir().mkpath(config));
    const auto removeDirectory = qScopeGuard([config] { QDir(config).removeRecursively(); });
    QFile earlier(QDir(config).filePath(QStringLiteral("earlier.json")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    expectWarning(QStringLiteral("Failed to remove an earlier config.json"));
    auto connection = makeService();
    QVERIFY(!connection->selectSubscription(SubscriptionUrl));
    SignalRecorder signalsSeen(connection.get());
    expectWarning(NotWrittenWarning);
    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
    QCOMPARE(signalsSeen.entries(), QStringList{"connectionFailed:Failed to start VPN"});
    QVERIFY(m_coreCalls.isEmpty());

    // Once the directory takes documents again, a selection writes one and connects.
    QVERIFY(QDir(config).removeRecursively());
    QVERIFY(connectStored(*connection));
    QCOMPARE(m_coreCalls, QStringList{"start"});
}

void TestService::unwritableConfigIsNotAMissingRoute_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("tier");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("writeFailed");

    QTest::newRow("written") << true << "vip" << true << false;
    QTest::newRow("not writable") << false << "vip" << false << true;
    QTest::newRow("no eligible route") << true << "" << false << false;
    // Nothing is written for a subscription without routes: the disk is not the reason.
    QTest::newRow("no eligible route, not writable") << false << "" << false << false;
}

// A selection that cannot write config.json says so, apart from one without an eligible route;
// each selection says it afresh. As root no permission refuses, so a directory named config.json
// stands in for a file that cannot be written.
void TestService::unwritableConfigIsNotAMissingRoute()
{
    QFETCH(bool, writable);
    QFETCH(QString, tier);
    QFETCH(bool, selected);
    QFETCH(bool, writeFailed);

    auto connection = makeService();
    const QString config = appDataPath(QStringLiteral("config.json"));
    const auto removeDirectory = qScopeGuard([config] { QDir(config).removeRecursively(); });
    const auto blockConfig = [&](bool blocked) {
        return blocked ? QDir().mkpath(config) : QDir(config).removeRecursively();
    };
    // An earlier selection failed to write.
    QVERIFY(blockConfig(true));
    QVERIFY(!connection->selectSubscription(SubscriptionUrl));
    QVERIFY(connection->configWriteFailed());

    QVERIFY(blockConfig(!writable));
    AppSettings::create().setValue(tierKey(SubscriptionUrl), tier);
    QSignalSpy changes(connection.get(), &service::configWriteFailedChanged);
    if (tier.isEmpty())
        expectWarning(QStringLiteral("Subscription has no tier-eligible tags:"));
    QCOMPARE(connection->selectSubscription(SubscriptionUrl), selected);
    QCOMPARE(connection->configWriteFailed(), writeFailed);
    QCOMPARE(changes.size(), writeFailed ? 2 : 1);
}

void TestService::loadSubscription()
{
    const QString path = QStringLiteral("/api/v1/client/subscribe");
    const QString url = m_backend.url(path).toString() + QStringLiteral("?token=") + Token;
    // A node tagged like the selector would make the selector a member of itself.
    const QString selectorTagged =
        QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.6:8388#proxy");
    m_backend.on(
        "GET", path,
        FakeReply::raw(nodeDocument({StandardOnlyLinks[0], QStringLiteral("vmess://x"),
                                     selectorTagged, QStringLiteral("not a link"), Links[2]})));
    // A small limit on loaded nodes shows the same refusals as the real one without building
    // tens of thousands of nodes.
    constexpr int MaxLoadedNodes = 4;
    auto connection = makeService(true, ShortDelaysMs, MaxLoadedNodes);
    SignalRecorder signalsSeen(connection.get());
    MessageCapture messages;

    // One notification for the document, not one per node.
    connection->LoadSubscription(url);
    const QStringList loaded{"DE-01", "SG-FREE-1"};
    QCOMPARE(connection->proxyTags(), loaded);
    QCOMPARE(signalsSeen.entries(), QStringList{"proxyTagsChanged"});
    QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(url).tags, loaded);
    QCOMPARE(selectorMembers(configDocument()), loaded);
    QVERIFY(!configDocument().toJson().contains("198.51.100.6"));
    for (const QString &secret : {Token, NodeCredential, QStringLiteral("198.51.100.5")})
        QVERIFY2(messages.containing(secret).isEmpty(), qPrintable(secret));

    // A document that would take the loaded nodes past the limit is refused whole.
    m_backend.on("GET", path, FakeReply::raw(nodeDocument(Links)));
    signalsSeen.clear();
    connection->LoadSubscription(url);
    QCOMPARE(connection->proxyTags(), loaded);
    QVERIFY(signalsSeen.entries().isEmpty());
    QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(url).tags, loaded);

    // Nodes add up; a document without nodes and a failed fetch keep what is stored.
    m_backend.on("GET", path, FakeReply::raw(nodeDocument({Links[0]})));
    connection->LoadSubscription(url);
    QCOMPARE(connection->proxyTags(), loaded + QStringList{VipTag});
    auto newConnection = makeService(true, ShortDelaysMs, MaxLoadedNodes);
    m_backend.on("GET", path, FakeReply::raw(nodeDocument({QStringLiteral("vmess://x")})));
    newConnection->LoadSubscription(url);
    // Without a body the failure text is Qt's, which quotes the URL.
    m_backend.on("GET", path, FakeReply::raw(QByteArray(), 404));
    newConnection->LoadSubscription(url);
    QCOMPARE(SubscriptionHandler::getInstance()->getSubscription(url).tags,
             loaded + QStringList{VipTag});
    QVERIFY(newConnection->proxyTags().isEmpty());
    QVERIFY(!messages.containing(QStringLiteral("Failed to load subscription:")).isEmpty());
    QVERIFY(messages.containing(Token).isEmpty());

    // Nor do the loaded nodes add up past the limit.
    QStringList full;
    for (int i = 0; i < MaxLoadedNodes; ++i)
        full.append(QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.7:%1#N%1").arg(i + 1));
    m_backend.on("GET", path, FakeReply::raw(nodeDocument(full)));
    newConnection->LoadSubscription(url);
    QCOMPARE(newConnection->proxyTags().size(), MaxLoadedNodes);
    m_backend.on("GET", path, FakeReply::raw(nodeDocument({Links[0]})));
    newConnection->LoadSubscription(url);
    QVERIFY(!newConnection->proxyTags().contains(VipTag));
    QVERIFY(!SubscriptionHandler::getInstance()->getSubscription(url).tags.contains(VipTag));
}

BRELVIX_TEST_MAIN(TestService)
#include "tst_service.moc"

#include "answerWait.h"
#include "coreLibrary.h"
#include "coreStandIns.h"
#include "databaseHandler.h"
#include "dnsFlush.h"
#include "networkHandler.h"
#include "privilege.h"
#include "service.h"
#include "subscription.h"
#include "testMain.h"
#include "tunResumeHook.h"
#include "utils.h"
#include "versionChecker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString PendingKey = QStringLiteral("Service/pendingConnectSubscription");
const QString SubscriptionUrl =
    QStringLiteral("http://127.0.0.1:1/api/v1/client/subscribe?token=t");
// The remembered tier of SubscriptionUrl: its unpadded base64url under Service/SubscriptionTier.
const QString TierKey =
    QStringLiteral("Service/SubscriptionTier/"
                   "aHR0cDovLzEyNy4wLjAuMToxL2FwaS92MS9jbGllbnQvc3Vic2NyaWJlP3Rva2VuPXQ");
const QByteArray StoredDocument =
    QByteArray("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-VIP-01").toBase64();

void storePending(const QString &url)
{
    QSettings settings = AppSettings::create();
    settings.setValue(PendingKey, url);
    settings.sync();
}

bool hasPending()
{
    return AppSettings::create().contains(PendingKey);
}

std::unique_ptr<service> standInService(bool hasRights)
{
    ServiceSetup setup;
    setup.core = CoreLibrary::resolve(CoreSearch{standInCorePath(), {}, {}});
    setup.hasElevatedPrivileges = [hasRights] {
        return hasRights;
    };
    setup.clashApiAddress = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
    return std::make_unique<service>(std::move(setup));
}

QString inboundType()
{
    QFile file(QDir(ensureAppDataDir()).filePath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll())["inbounds"][0]["type"].toString();
}

} // namespace

// The elevated instance of a restart resumes the connection the first one recorded, once, after
// the version gate first allows use: against the stand-in core and a stored subscription.
class TestTunResumeHook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void resumesOnceWhenUseIsAllowed();
    void elevatedRestartReconnects();

private:
    QTemporaryDir m_bin;
};

void TestTunResumeHook::initTestCase()
{
    DnsFlush::setFlushFunction([] {});
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    QVERIFY(
        SubscriptionHandler::getInstance()->addSubContent(QUrl(SubscriptionUrl), StoredDocument));
    // Elevation can be asked for only where pkexec is found; the launch itself is replaced.
    QVERIFY(QFile::link(testHostPath(), m_bin.filePath(QStringLiteral("pkexec"))));
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
}

void TestTunResumeHook::init()
{
    QSettings settings = AppSettings::create();
    settings.remove(QStringLiteral("Service"));
    settings.setValue(TierKey, QStringLiteral("vip"));
    settings.sync();
}

void TestTunResumeHook::cleanup()
{
    Privilege::setLauncher({});
    NetworkHandler::setTunnelActive(false);
}

void TestTunResumeHook::resumesOnceWhenUseIsAllowed()
{
    auto connection = standInService(true);
    QSignalSpy resumes(connection.get(), &service::pendingConnectionResumeStarted);
    VersionChecker gate;
    installTunResumeHook(&gate, connection.get());
    storePending(SubscriptionUrl);

    // Use is not allowed yet: the hook waits.
    gate.setChecking(true);
    QCoreApplication::processEvents();
    QVERIFY(!connection->tunEnabled());
    QVERIFY(hasPending());

    // Allowed: TUN mode on and the pending connection taken up, after the emitting call.
    gate.setChecking(false);
    gate.setChecked(true);
    QVERIFY(gate.canUseApp());
    QVERIFY(!connection->tunEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(connection->isConnected(), AnswerWaitMs);
    QCOMPARE(resumes, QList<QVariantList>{{SubscriptionUrl}});
    QVERIFY(connection->tunEnabled());
    QCOMPARE(connection->selectedSubscription(), SubscriptionUrl);
    QCOMPARE(inboundType(), QStringLiteral("tun"));
    QVERIFY(!hasPending());

    // Later notifications leave a new pending connection alone.
    storePending(SubscriptionUrl);
    gate.setChecked(false);
    gate.setChecked(true);
    QCoreApplication::processEvents();
    QVERIFY(hasPending());
    QCOMPARE(resumes.size(), 1);

    connection->ToggleConnection();
    QVERIFY(!connection->isConnected());
}

// The whole road: a connection without rights asks for TUN mode, records itself and launches the
// elevated instance, then ends with its program; the elevated instance connects the same
// subscription in TUN mode.
void TestTunResumeHook::elevatedRestartReconnects()
{
    QStringList launchArguments;
    Privilege::setLauncher([&](const QString &, const QStringList &arguments,
                               std::function<void(Privilege::LaunchResult)> finished) {
        launchArguments = arguments;
        finished({true, 0, {}});
        return true;
    });
    {
        auto first = standInService(false);
        QVERIFY(first->selectSubscription(SubscriptionUrl));
        first->ToggleConnection();
        QVERIFY(first->isConnected());
        QCOMPARE(inboundType(), QStringLiteral("mixed"));
        first->preparePendingConnection(first->selectedSubscription());
        QVERIFY(first->requestPrivileges());
        QCOMPARE(launchArguments.last(), QStringLiteral("--tun-enabled"));
        // What its program's quit does.
        first->forceDisconnect();
    }
    QVERIFY(hasPending());

    auto elevated = standInService(true);
    QSignalSpy resumes(elevated.get(), &service::pendingConnectionResumeStarted);
    VersionChecker gate;
    installTunResumeHook(&gate, elevated.get());
    gate.setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(elevated->isConnected(), AnswerWaitMs);
    QCOMPARE(resumes, QList<QVariantList>{{SubscriptionUrl}});
    QTRY_COMPARE_WITH_TIMEOUT(elevated->selectedProxy(), QStringLiteral("HK-VIP-01"), AnswerWaitMs);
    QCOMPARE(inboundType(), QStringLiteral("tun"));
    QVERIFY(!hasPending());

    elevated->ToggleConnection();
    QVERIFY(!elevated->isConnected());
}

BRELVIX_TEST_MAIN(TestTunResumeHook)
#include "tst_tunResumeHook.moc"

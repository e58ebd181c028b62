#include "accountTestSupport.h"
#include "authHandler.h"
#include "coreStandIns.h"
#include "fakeBackend.h"
#include "secretStore.h"
#include "settingsFile.h"
#include "testMain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString WalletService = QStringLiteral("org.kde.kwalletd5");
const QString WalletPath = QStringLiteral("/modules/kwalletd5");
const QString Key = QStringLiteral("token:user@example.com");
const QString Email = QStringLiteral("user@example.com");
const QString Password = QStringLiteral("s3cret-pw");
const QString PasswordKey = QStringLiteral("password:user@example.com");
const QString OwedRemovalsKey = QStringLiteral("KeyringRemovals/accounts");
const QString WalletConnection = QStringLiteral("stand-in wallet");

// A stand-in KWallet daemon: entries in memory, and while held it leaves open() unanswered, as a
// wallet waiting for its password does. It answers on a thread of its own, since QtKeychain asks
// whether a wallet is there with a call that blocks the main thread.
class StandInWallet : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QMutexLocker locker(&m_lock);
        const QString member = message.member();
        const QVariantList args = message.arguments();
        const QString key = args.size() > 2 ? args.at(2).toString() : QString();
        m_calls.append(key.isEmpty() ? member : member + QStringLiteral(" ") + key);
        QDBusMessage reply;
        if (member == "networkWallet"_L1) {
            reply = message.createReply(QStringLiteral("kdewallet"));
        } else if (member == "open"_L1) {
            if (m_holding) {
                m_held.append(message);
                return true;
            }
            reply = message.createReply(1);
        } else if (member == "writePassword"_L1) {
            m_entries.insert(key, args.value(3).toString());
            reply = message.createReply(0);
        } else if (member == "removeEntry"_L1) {
            m_entries.remove(key);
            reply = message.createReply(0);
        } else if (member == "entryType"_L1) {
            reply = message.createReply(m_entries.contains(key) ? 1 : 0);
        } else if (member == "readPassword"_L1) {
            reply = message.createReply(m_entries.value(key));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

    QString introspect(const QString &) const override { return {}; }

    void setConnectionName(const QString &name) { m_connectionName = name; }
    void hold(bool holding)
    {
        QMutexLocker locker(&m_lock);
        m_holding = holding;
    }
    // Answers the held open() calls, or fails them as a wallet that was closed unopened.
    void answerHeld(bool open)
    {
        QMutexLocker locker(&m_lock);
        QDBusConnection connection(m_connectionName);
        for (const QDBusMessage &message : std::as_const(m_held)) {
            connection.send(open ? message.createReply(1)
                                 : message.createErrorReply(QDBusError::AccessDenied,
                                                            QStringLiteral("wallet closed")));
        }
        m_held.clear();
    }
    [[nodiscard]] qsizetype heldCalls() const
    {
        QMutexLocker locker(&m_lock);
        return m_held.size();
    }
    [[nodiscard]] QStringList calls() const
    {
        QMutexLocker locker(&m_lock);
        return m_calls;
    }
    [[nodiscard]] QHash<QString, QString> entries() const
    {
        QMutexLocker locker(&m_lock);
        return m_entries;
    }

private:
    mutable QMutex m_lock;
    QString m_connectionName;
    bool m_holding = false;
    QList<QDBusMessage> m_held;
    QStringList m_calls;
    QHash<QString, QString> m_entries;
};

// A bus of the test's own: no service is started on demand, so nothing but the stand-in answers.
QString busConfig(const QString &socketDir)
{
    return QStringLiteral("<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:dir=%1</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context='default'>\n"
                          "    <allow send_destination='*' eavesdrop='true'/>\n"
                          "    <allow eavesdrop='true'/>\n"
                          "    <allow own='*'/>\n"
                          "  </policy>\n"
                          "</busconfig>\n")
        .arg(socketDir);
}

} // namespace

class TestKeyringJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void callsReturnAtOnceWhileTheWalletWaits();
    void callsReachTheWalletInTheirOrder_data();
    void callsReachTheWalletInTheirOrder();
    void lateAnswerReachesNoOneThatIsGone_data();
    void lateAnswerReachesNoOneThatIsGone();
    void removalTheWalletRefusesIsNotDone();
    void signOutWithoutASessionBusIsOwedUntilAStartWithOne();
    void signOutWhereTheBusOffersNoKeyringOwesNothing();

private:
    // Waits until the wallet has answered every call made before: QtKeychain runs one job at a
    // time, so a read answers after them.
    void waitForEarlierCalls(SecretStore &store);
    // Waits until the wallet has received every message this process sent it on the session bus
    // so far: the bus keeps one sender's messages in order, and the wallet answers this one
    // after it has taken those.
    [[nodiscard]] static bool walletHasHeardEarlierMessages();

    // The process's keyring is the desktop's until the test ends.
    [[nodiscard]] static auto useTheDesktopKeyring()
    {
        SecretStore::setShared(
            std::make_unique<KeyringSecretStore>(QCoreApplication::applicationName()));
        return qScopeGuard([] { SecretStore::setShared(std::make_unique<InMemorySecretStore>()); });
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QThread m_walletThread;
    StandInWallet *m_wallet = nullptr;
};

void TestKeyringJobs::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed (Debian package dbus-daemon)");
    QVERIFY(m_dir.isValid());
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(busConfig(m_dir.path()).toUtf8());
    config.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    QVERIFY(m_bus.waitForStarted());
    QTRY_VERIFY(m_bus.canReadLine());
    const QByteArray address = m_bus.readLine().trimmed();

    // The program's session bus is this one; the desktop is one where KWallet is the keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    qputenv("KDE_SESSION_VERSION", "5");

    m_walletThread.start();
    m_wallet = new StandInWallet;
    m_wallet->moveToThread(&m_walletThread);
    m_wallet->setConnectionName(WalletConnection);
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromUtf8(address), WalletConnection);
    QVERIFY(connection.isConnected());
    QVERIFY(connection.registerVirtualObject(WalletPath, m_wallet));
    QVERIFY(connection.registerService(WalletService));
}

void TestKeyringJobs::cleanup()
{
    if (!m_wallet)
        return;
    m_wallet->hold(false);
    m_wallet->answerHeld(true);
    KeyringSecretStore store(QStringLiteral("brelvix-test"));
    waitForEarlierCalls(store);
}

void TestKeyringJobs::cleanupTestCase()
{
    if (m_wallet) {
        QDBusConnection::disconnectFromBus(WalletConnection);
        m_wallet->deleteLater();
    }
    m_walletThread.quit();
    m_walletThread.wait();
    m_bus.terminate();
    m_bus.waitForFinished();
}

void TestKeyringJobs::waitForEarlierCalls(SecretStore &store)
{
    QObject context;
    bool answered = false;
    store.read(QStringLiteral("no such key"), &context,
               [&](const SecretStore::ReadResult &) { answered = true; });
    QTRY_VERIFY(answered);
}

bool TestKeyringJobs::walletHasHeardEarlierMessages()
{
    const QDBusPendingCall ping = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(WalletService, WalletPath, QStringLiteral("org.kde.KWallet"),
                                       QStringLiteral("networkWallet")));
    return QTest::qWaitFor([&ping] { return ping.isFinished(); }) && !ping.isError();
}

// A wallet waiting for its password leaves every call unanswered: the store's calls still return
// at once, spinning no event loop (a timer due at once has not fired), and are answered once the
// wallet opens.
void TestKeyringJobs::callsReturnAtOnceWhileTheWalletWaits()
{
    KeyringSecretStore store(QStringLiteral("brelvix-test"));
    m_wallet->hold(true);
    QObject context;
    bool timerFired = false;
    QTimer::singleShot(0, &context, [&] { timerFired = true; });
    std::optional<bool> stored;
    std::optional<SecretStore::ReadResult> read;

    QElapsedTimer clock;
    clock.start();
    store.write(Key, QStringLiteral("secret"), &context, [&](bool ok) { stored = ok; });
    store.remove(QStringLiteral("password:user@example.com"));
    store.read(Key, &context, [&](const SecretStore::ReadResult &result) { read = result; });
    // A call that waited for the wallet would wait out D-Bus's own call time-out (25 s).
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!timerFired);

    QTRY_COMPARE(m_wallet->heldCalls(), 1);
    QVERIFY(timerFired);
    QVERIFY(!stored.has_value());
    m_wallet->hold(false);
    m_wallet->answerHeld(true);
    QTRY_VERIFY(read.has_value());
    QCOMPARE(stored, std::optional<bool>(true));
    QCOMPARE(read->status, SecretStore::Status::Found);
    QCOMPARE(read->value, QStringLiteral("secret"));
}

void TestKeyringJobs::callsReachTheWalletInTheirOrder_data()
{
    QTest::addColumn<bool>("removeFirst");
    QTest::addColumn<QString>("left");
    QTest::newRow("write, then remove") << false << QString();
    QTest::newRow("remove, then write") << true << QStringLiteral("new");
}

// The wallet is slow to open: a remove that follows a write of the same key still wins, and a
// write that follows a remove still stays.
void TestKeyringJobs::callsReachTheWalletInTheirOrder()
{
    QFETCH(bool, removeFirst);
    QFETCH(QString, left);
    KeyringSecretStore store(QStringLiteral("brelvix-test"));
    m_wallet->hold(true);
    if (removeFirst)
        store.remove(Key);
    store.write(Key, QStringLiteral("new"));
    if (!removeFirst)
        store.remove(Key);

    // One job at a time: each waits for the wallet before the next is sent.
    for (int job = 0; job < 2; ++job) {
        QTRY_COMPARE(m_wallet->heldCalls(), 1);
        QVERIFY(walletHasHeardEarlierMessages());
        QCOMPARE(m_wallet->heldCalls(), 1);
        m_wallet->answerHeld(true);
    }
    m_wallet->hold(false);
    waitForEarlierCalls(store);
    QCOMPARE(m_wallet->entries().value(Key), left);
    const QStringList calls = m_wallet->calls().filter(Key);
    QCOMPARE(calls.mid(calls.size() - 2),
             removeFirst ? QStringList({"removeEntry " + Key, "writePassword " + Key})
                         : QStringList({"writePassword " + Key, "removeEntry " + Key}));
}

// A wallet that is there and refuses a removal keeps the secret: the removal is not done, so a
// sign-out still owes it.
void TestKeyringJobs::removalTheWalletRefusesIsNotDone()
{
    KeyringSecretStore store(QStringLiteral("brelvix-test"));
    m_wallet->hold(true);
    QObject context;
    std::optional<bool> removed;
    store.remove(Key, &context, [&](bool done) { removed = done; });
    QTRY_COMPARE(m_wallet->heldCalls(), 1);
    m_wallet->answerHeld(false);
    m_wallet->hold(false);
    QTRY_VERIFY(removed.has_value());
    QCOMPARE(*removed, false);
}

// A run without a session bus (the program started through su, sudo or ssh) cannot reach the
// keyring an earlier desktop session filled: its sign-out owes the account's secrets, and the next
// start in a desktop session removes them.
void TestKeyringJobs::signOutWithoutASessionBusIsOwedUntilAStartWithOne()
{
    const auto desktopKeyring = useTheDesktopKeyring();
    SecretStore::shared()->write(Key, AccountTest::jwtExpiringIn(3600));
    SecretStore::shared()->write(PasswordKey, Password);
    waitForEarlierCalls(*SecretStore::shared());
    QVERIFY(m_wallet->entries().contains(Key) && m_wallet->entries().contains(PasswordKey));

    FakeBackend backend;
    backend.exportAsApiBaseUrl();
    backend.on("POST", QStringLiteral("/v1/auth/login"),
               FakeReply::success(AccountTest::tokenData(AccountTest::jwtExpiringIn(3600))));
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QString::fromLatin1(name));
    run.setProcessEnvironment(environment);
    run.start(testHostPath(),
              {QStringLiteral("sign-in-out"), QCoreApplication::organizationName(),
               QCoreApplication::applicationName(), Email, Password});
    QTRY_COMPARE_WITH_TIMEOUT(run.state(), QProcess::NotRunning, 30000);
    QCOMPARE(run.readAllStandardOutput().trimmed(), QByteArray("signed out"));
    QCOMPARE(SettingsFile::valueOnDisk(OwedRemovalsKey).toStringList(), QStringList{Email});
    QVERIFY(m_wallet->entries().contains(Key) && m_wallet->entries().contains(PasswordKey));

    AuthHandler nextStart;
    nextStart.initializeSession();
    QTRY_VERIFY(!m_wallet->entries().contains(Key) && !m_wallet->entries().contains(PasswordKey));
    QTRY_VERIFY(!SettingsFile::valueOnDisk(OwedRemovalsKey).isValid());
}

// A session bus that answers and offers no keyring: nothing was ever stored in one, so the
// sign-out owes it nothing once the bus has said so.
void TestKeyringJobs::signOutWhereTheBusOffersNoKeyringOwesNothing()
{
    const auto desktopKeyring = useTheDesktopKeyring();
    QDBusConnection walletBus(WalletConnection);
    QVERIFY(walletBus.unregisterService(WalletService));
    const auto walletBack = qScopeGuard([&] { walletBus.registerService(WalletService); });
    FakeBackend backend;
    backend.exportAsApiBaseUrl();
    backend.on("POST", QStringLiteral("/v1/auth/login"),
               FakeReply::success(AccountTest::tokenData(AccountTest::jwtExpiringIn(3600))));

    AuthHandler auth;
    QVERIFY(auth.login(Email, Password));
    auth.logout();
    // Owed until the bus has answered.
    QCOMPARE(SettingsFile::valueOnDisk(OwedRemovalsKey).toStringList(), QStringList{Email});
    QTRY_VERIFY(!SettingsFile::valueOnDisk(OwedRemovalsKey).isValid());
}

void TestKeyringJobs::lateAnswerReachesNoOneThatIsGone_data()
{
    QTest::addColumn<bool>("storeGone");
    QTest::addColumn<bool>("callerGone");
    QTest::newRow("store gone") << true << false;
    QTest::newRow("caller gone") << false << true;
    QTest::newRow("both gone") << true << true;
}

// The store or the caller is gone (the program is quitting, a window closed) when the wallet
// finally refuses: the late answers reach no one.
void TestKeyringJobs::lateAnswerReachesNoOneThatIsGone()
{
    QFETCH(bool, storeGone);
    QFETCH(bool, callerGone);
    m_wallet->hold(true);
    bool called = false;
    auto store = std::make_unique<KeyringSecretStore>(QStringLiteral("brelvix-test"));
    auto caller = std::make_unique<QObject>();
    store->write(Key, QStringLiteral("late"), caller.get(), [&](bool) { called = true; });
    store->read(Key, caller.get(), [&](const SecretStore::ReadResult &) { called = true; });
    store->remove(Key);
    QTRY_COMPARE(m_wallet->heldCalls(), 1);
    if (storeGone)
        store.reset();
    if (callerGone)
        caller.reset();

    for (int job = 0; job < 3; ++job) {
        QTRY_COMPARE(m_wallet->heldCalls(), 1);
        m_wallet->answerHeld(false);
    }
    m_wallet->hold(false);
    KeyringSecretStore later(QStringLiteral("brelvix-test"));
    waitForEarlierCalls(later);
    QVERIFY(!called);
}

BRELVIX_TEST_MAIN(TestKeyringJobs)
#include "tst_keyringJobs.moc"

#include "coreLibrary.h"
#include "service.h"
#include "testMain.h"
#include "tunResumeHook.h"
#include "utils.h"
#include "versionChecker.h"

#include <QSignalSpy>

namespace {

const QString PendingKey = QStringLiteral("Service/pendingConnectSubscription");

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

} // namespace

class TestTunResumeHook : public QObject
{
    Q_OBJECT

private slots:
    void resumesOnceWhenUseIsAllowed();
};

void TestTunResumeHook::resumesOnceWhenUseIsAllowed()
{
    ServiceSetup setup;
    setup.hasElevatedPrivileges = [] {
        return true;
    };
    service connection(std::move(setup));
    VersionChecker gate;
    installTunResumeHook(&gate, &connection);
    storePending(QStringLiteral("https://backend.test/api/subscribe?token=t"));

    // Use is not allowed yet: the hook waits.
    gate.setChecking(true);
    QCoreApplication::processEvents();
    QVERIFY(!connection.tunEnabled());
    QVERIFY(hasPending());

    // Allowed: TUN mode on, and the pending connection taken up (and so removed).
    gate.setChecking(false);
    gate.setChecked(true);
    QVERIFY(gate.canUseApp());
    // Queued: nothing happens inside the emitting call.
    QVERIFY(!connection.tunEnabled());
    QTRY_VERIFY(connection.tunEnabled());
    QVERIFY(!hasPending());

    // Later notifications leave a new pending connection alone.
    storePending(QStringLiteral("https://backend.test/api/subscribe?token=u"));
    gate.setChecked(false);
    gate.setChecked(true);
    QCoreApplication::processEvents();
    QVERIFY(hasPending());
}

BRELVIX_TEST_MAIN(TestTunResumeHook)
#include "tst_tunResumeHook.moc"

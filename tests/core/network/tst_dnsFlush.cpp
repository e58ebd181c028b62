#include "dnsFlush.h"
#include "messageCapture.h"
#include "testMain.h"

#include <QElapsedTimer>
#include <QFileInfo>

class TestDnsFlush : public QObject
{
    Q_OBJECT

private slots:
    void replacedFlushIsCalled();
    void missingResolverWarnsOnce();
};

// The replacement runs in place of the resolver call, not beside it: without a system bus the
// resolver call would warn. Clearing it brings the resolver call back (the next test).
void TestDnsFlush::replacedFlushIsCalled()
{
    MessageCapture capture;
    int calls = 0;
    DnsFlush::setFlushFunction([&] { ++calls; });
    DnsFlush::flushSystemDnsCache();
    QCOMPARE(calls, 1);
    DnsFlush::flushSystemDnsCache();
    DnsFlush::setFlushFunction({});
    QCOMPARE(calls, 2);
    QCOMPARE(capture.warnings(), QStringList());
}

void TestDnsFlush::missingResolverWarnsOnce()
{
    if (QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket"))
        || qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
        QSKIP("a system bus runs here; the resolver may answer");
    expectWarning(QStringLiteral("DNS resolver cache flush is unavailable"));
    MessageCapture capture;
    QElapsedTimer timer;
    timer.start();
    DnsFlush::flushSystemDnsCache();
    DnsFlush::flushSystemDnsCache();
    QVERIFY(timer.elapsed() < 3000);
    const QStringList warnings = capture.warnings();
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(
        warnings.first().endsWith(QStringLiteral("]: DNS resolver cache flush is unavailable")),
        qPrintable(warnings.first()));
}

BRELVIX_TEST_MAIN(TestDnsFlush)
#include "tst_dnsFlush.moc"

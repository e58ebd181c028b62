#include "coreStandIns.h"
#include "testMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>

// The runner every test goes through: a test that crashes ends at once with its function's name
// and its signal, and a child it left behind, though it ignores SIGTERM, ends with it.
class TestTestRun : public QObject
{
    Q_OBJECT

private slots:
    void endsWithTheTestAndWhatItLeft_data();
    void endsWithTheTestAndWhatItLeft();
};

void TestTestRun::endsWithTheTestAndWhatItLeft_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("crashes");
    QTest::newRow("crash") << "leavesAChildAndCrashes" << true;
    QTest::newRow("failure") << "leavesAChildAndFails" << false;
}

void TestTestRun::endsWithTheTestAndWhatItLeft()
{
    QFETCH(QString, function);
    QFETCH(bool, crashes);
    QTemporaryDir scratch;
    const QString pidPath = scratch.filePath(QStringLiteral("child.pid"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The runner itself keeps Qt Test from running a debugger for the stack.
    environment.remove(QStringLiteral("QTEST_DISABLE_STACK_DUMP"));
    environment.insert(QStringLiteral("BRELVIX_LEFT_CHILD_PID_FILE"), pidPath);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral(BRELVIX_TEST_RUN_PATH),
              {QStringLiteral(BRELVIX_CRASHING_TEST_PATH), function});
    qint64 child = 0;
    const auto endChild = qScopeGuard([&child] {
        if (child > 0 && !processHasEnded(child))
            ::kill(pid_t(child), SIGKILL);
    });
    QString output;
    // Far below the minute a stack dump took on a loaded machine, and the function watchdog.
    const bool ended = QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(run.readAll());
            return run.state() == QProcess::NotRunning;
        },
        30000);
    output += QString::fromUtf8(run.readAll());
    QFile pidFile(pidPath);
    if (pidFile.open(QIODevice::ReadOnly))
        child = pidFile.readAll().toLongLong();
    QVERIFY2(ended, qPrintable(output));
    QVERIFY2(child > 0, qPrintable(output));
    QVERIFY2(processHasEnded(child), qPrintable(output));
    QVERIFY2(output.contains(function), qPrintable(output));
    if (crashes) {
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        QVERIFY2(output.contains(QLatin1StringView("Received signal 11")), qPrintable(output));
        QVERIFY2(!output.contains(QLatin1StringView("Stack trace")), qPrintable(output));
    } else {
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
    }
}

BRELVIX_TEST_MAIN(TestTestRun)
#include "tst_testRun.moc"

#include "coreStandIns.h"
#include "testMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

// The runner every test goes through: a test that crashes ends at once with its function's name
// and its signal, and a child it left behind, though it ignores SIGTERM, ends with it. It and the
// display launcher hand a request to end the run on to their program, however early it comes.
class TestTestRun : public QObject
{
    Q_OBJECT

private slots:
    void endsWithTheTestAndWhatItLeft_data();
    void endsWithTheTestAndWhatItLeft();
    void endRequestRightAfterTheForkReachesTheProgram_data();
    void endRequestRightAfterTheForkReachesTheProgram();
};

namespace {

// This process's children, whichever of its threads is their parent, ended ones not yet
// collected included.
QList<qint64> ownChildren()
{
    QList<qint64> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (const qint64 pid = child.toLongLong(); pid > 0)
                found << pid;
        }
    }
    return found;
}

bool anyChildRuns()
{
    const QList<qint64> children = ownChildren();
    return std::any_of(children.cbegin(), children.cend(),
                       [](qint64 pid) { return !processHasEnded(pid); });
}

} // namespace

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

void TestTestRun::endRequestRightAfterTheForkReachesTheProgram_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<int>("programFork"); // which fork of the launcher's process starts the program

    QTest::newRow("test runner") << QStringLiteral(BRELVIX_TEST_RUN_PATH) << 1;
    // The display server is forked first.
    QTest::newRow("display launcher") << QStringLiteral(BRELVIX_XVFB_RUN_PATH) << 2;
}

// SIGTERM comes as the launcher has just forked its program: the program ends with the run, and
// the run ends as it did.
void TestTestRun::endRequestRightAfterTheForkReachesTheProgram()
{
    QFETCH(QString, launcher);
    QFETCH(int, programFork);

    // What a launcher leaves running when it ends comes to this process.
    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto endLeftovers = qScopeGuard([] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        for (const qint64 pid : ownChildren()) {
            ::kill(pid_t(pid), SIGKILL);
            ::waitpid(pid_t(pid), nullptr, 0);
        }
    });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       QStringLiteral(BRELVIX_END_REQUEST_AFTER_FORK_PATH));
    environment.insert(QStringLiteral("BRELVIX_END_REQUEST_AFTER_FORK"),
                       QString::number(programFork));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(launcher, {QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);
    QCOMPARE(run.exitCode(), SIGTERM);
    // A display server a killed launcher left ends by itself; a program would run on.
    QTRY_VERIFY_WITH_TIMEOUT(!anyChildRuns(), 10000);
}

BRELVIX_TEST_MAIN(TestTestRun)
#include "tst_testRun.moc"

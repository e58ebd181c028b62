#include "coreStandIns.h"
#include "testMain.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>

#include <array>
#include <csignal>
#include <memory>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The display launcher of the tests that need one: runs started at once each get a server of their
// own, which their program reaches, and each server ends with its program however that ends,
// the launcher's own kill included, taking its lock file with it.
class TestXvfbRun : public QObject
{
    Q_OBJECT

private slots:
    void runsAtOnceHaveServersOfTheirOwn_data();
    void runsAtOnceHaveServersOfTheirOwn();
    void killedLauncherLeavesNothing();
    void lockOfARunKilledWholeIsTakenOver_data();
    void lockOfARunKilledWholeIsTakenOver();
};

namespace {

// The processes below pid, children before their own children.
QList<qint64> descendantsOf(qint64 pid)
{
    QList<qint64> found;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &child : children.readAll().split(' ')) {
        if (const qint64 childPid = child.toLongLong(); childPid > 0)
            found << childPid << descendantsOf(childPid);
    }
    return found;
}

// An ended process that this one, its parent, has not collected yet.
bool isOwnZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(0) == "Z" && fields.value(1).toLongLong() == ::getpid();
}

QByteArray commandOf(qint64 pid)
{
    QFile command(QStringLiteral("/proc/%1/comm").arg(pid));
    return command.open(QIODevice::ReadOnly) ? command.readAll().trimmed() : QByteArray();
}

// The lock file X servers keep for the display, and the pid it names (0 when there is none).
QString lockPathOf(const QString &display)
{
    return QStringLiteral("/tmp/.X%1-lock").arg(display.mid(1));
}

qint64 pidInLock(const QString &display)
{
    QFile lock(lockPathOf(display));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

// A run of the launcher whose program prints its pid, its display and that display's size as it
// sees it, then waits for a line before it ends as its row says.
struct Run
{
    QProcess process;
    QString output;
    qint64 program = 0;
    QString display;
    qint64 server = 0;

    void start(const QString &end = QStringLiteral("exit 0"))
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BRELVIX_XVFB_RUN_PATH),
                      {QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("echo \"$$ $DISPLAY $(xdotool getdisplaygeometry)\"; "
                                      "read gate; ")
                           + end});
    }

    bool hasPrinted()
    {
        output += QString::fromUtf8(process.readAll());
        return output.endsWith(u'\n');
    }

    // Waits for the program's line and reads the run from it.
    [[nodiscard]] bool started()
    {
        if (!QTest::qWaitFor(
                [this] { return hasPrinted() || process.state() == QProcess::NotRunning; }, 30000)
            || !output.endsWith(QLatin1StringView(" 1280 1024\n")))
            return false;
        program = output.section(u' ', 0, 0).toLongLong();
        display = output.section(u' ', 1, 1);
        for (const qint64 pid : descendantsOf(process.processId())) {
            if (commandOf(pid) == "Xvfb")
                server = pid;
        }
        return program > 0 && server > 0;
    }

    // As CTest's time-out ends a test: every process of the run stopped, then killed. Gives the
    // processes below the launcher, which end as orphans.
    QList<qint64> killWhole()
    {
        const QList<qint64> below = descendantsOf(process.processId());
        const QList<qint64> all = QList<qint64>{process.processId()} + below;
        for (const qint64 pid : all)
            ::kill(pid_t(pid), SIGSTOP);
        for (const qint64 pid : all)
            ::kill(pid_t(pid), SIGKILL);
        process.waitForFinished(30000);
        return below;
    }
};

} // namespace

void TestXvfbRun::runsAtOnceHaveServersOfTheirOwn_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("stopped"); // the run is asked to end instead of given the line
    QTest::addColumn<QProcess::ExitStatus>("exitStatus");
    QTest::addColumn<int>("exitCode"); // or the signal
    QTest::newRow("passes") << "exit 0" << false << QProcess::NormalExit << 0;
    QTest::newRow("fails") << "exit 3" << false << QProcess::NormalExit << 3;
    QTest::newRow("crashes") << "kill -SEGV $$" << false << QProcess::CrashExit << SIGSEGV;
    QTest::newRow("run stopped") << "exit 0" << true << QProcess::CrashExit << SIGTERM;
}

void TestXvfbRun::runsAtOnceHaveServersOfTheirOwn()
{
    QFETCH(QString, end);
    QFETCH(bool, stopped);
    QFETCH(QProcess::ExitStatus, exitStatus);
    QFETCH(int, exitCode);

    std::array<std::unique_ptr<Run>, 3> runs;
    for (auto &run : runs) {
        run = std::make_unique<Run>();
        run->start(end);
    }
    for (const auto &run : runs) {
        QVERIFY2(run->started(), qPrintable(run->output));
        // The number is locked against servers that pick one from the lock files.
        QCOMPARE(pidInLock(run->display), run->server);
    }
    const QStringList displays{runs[0]->display, runs[1]->display, runs[2]->display};
    QVERIFY2(QSet<QString>(displays.cbegin(), displays.cend()).size() == 3,
             qPrintable("runs shared a display: " + displays.join(u' ')));

    for (const auto &run : runs) {
        if (stopped)
            run->process.terminate();
        else
            run->process.write("go\n");
    }
    for (const auto &run : runs) {
        QVERIFY(run->process.waitForFinished(30000));
        QCOMPARE(run->process.exitStatus(), exitStatus);
        QCOMPARE(run->process.exitCode(), exitCode);
        QVERIFY(processHasEnded(run->server));
        // Gone, or another run's by now.
        QVERIFY(pidInLock(run->display) != run->server);
    }
}

// Killed with SIGKILL, the launcher can do nothing itself: its program, its server and its lock
// file still go.
void TestXvfbRun::killedLauncherLeavesNothing()
{
    Run run;
    // A program that would run on after its input closes with the launcher.
    run.start(QStringLiteral("exec sleep 600"));
    QVERIFY2(run.started(), qPrintable(run.output));
    run.process.kill();
    (void)QTest::qWaitFor(
        [&run] {
            return processHasEnded(run.program) && processHasEnded(run.server)
                && pidInLock(run.display) != run.server;
        },
        30000);
    QVERIFY(processHasEnded(run.program));
    QVERIFY(processHasEnded(run.server));
    QVERIFY(pidInLock(run.display) != run.server);
}

void TestXvfbRun::lockOfARunKilledWholeIsTakenOver_data()
{
    QTest::addColumn<bool>("serverCollected");
    QTest::newRow("server collected") << true;
    // Its pid still names a process, one that has ended.
    QTest::newRow("server a zombie nothing has collected") << false;
}

// A run killed whole leaves its lock, naming a server that has ended; the next run whose server
// takes that number takes the lock over. Another server may take the number in between (a
// concurrent test's, which may take the lock over itself): then a run is killed again. The
// processes of a killed run come to this one, which collects its server or not as the row says.
void TestXvfbRun::lockOfARunKilledWholeIsTakenOver()
{
    QFETCH(bool, serverCollected);

    QCOMPARE(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    QList<qint64> orphans;
    QStringList leftLocks;
    QList<qint64> leftServers;
    const auto tidy = qScopeGuard([&] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        for (const qint64 pid : std::as_const(orphans))
            ::waitpid(pid_t(pid), nullptr, 0);
        for (qsizetype i = 0; i < leftLocks.size(); ++i) {
            if (pidInLock(leftLocks.at(i)) == leftServers.at(i))
                QFile::remove(lockPathOf(leftLocks.at(i)));
        }
    });
    auto killed = std::make_unique<Run>();
    killed->start();
    for (int attempt = 0; attempt < 5; ++attempt) {
        QVERIFY2(killed->started(), qPrintable(killed->output));
        orphans << killed->killWhole();
        QTRY_VERIFY2_WITH_TIMEOUT(isOwnZombie(killed->server),
                                  "the killed run's server never ended here", 30000);
        if (serverCollected)
            QCOMPARE(::waitpid(pid_t(killed->server), nullptr, 0), pid_t(killed->server));
        leftLocks << killed->display;
        leftServers << killed->server;

        auto next = std::make_unique<Run>();
        next->start();
        QVERIFY2(next->started(), qPrintable(next->output));
        if (next->display == killed->display) {
            QCOMPARE(pidInLock(next->display), next->server);
            if (!serverCollected)
                QVERIFY2(isOwnZombie(killed->server),
                         "the killed server was collected before the next run took its lock");
            next->process.write("go\n");
            QVERIFY(next->process.waitForFinished(30000));
            return;
        }
        killed = std::move(next);
    }
    killed->process.write("go\n");
    QVERIFY(killed->process.waitForFinished(30000));
    QSKIP("other servers took the numbers of the killed runs each time");
}

BRELVIX_TEST_MAIN(TestXvfbRun)
#include "tst_xvfbRun.moc"

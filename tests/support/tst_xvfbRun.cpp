#include "coreStandIns.h"
#include "testMain.h"

#include <QFile>
#include <QProcess>

#include <array>
#include <csignal>
#include <memory>

// The display launcher of the tests that need one: runs started at once each get a server of their
// own, which their program reaches, and each server ends with its program however that ends.
class TestXvfbRun : public QObject
{
    Q_OBJECT

private slots:
    void runsAtOnceHaveServersOfTheirOwn_data();
    void runsAtOnceHaveServersOfTheirOwn();
};

namespace {

// A run of the launcher whose program prints its display and that display's size as it sees
// it, then waits for a line before it ends as its row says.
struct Run
{
    QProcess process;
    QString output;
    QString display;
    qint64 server = 0;

    void start(const QString &end)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QStringLiteral(BRELVIX_XVFB_RUN_PATH),
            {QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("echo \"$DISPLAY $(xdotool getdisplaygeometry)\"; read gate; ") + end});
    }

    bool hasPrinted()
    {
        output += QString::fromUtf8(process.readAll());
        return output.endsWith(u'\n');
    }
};

// The pid of the launcher's display server, among its children.
qint64 serverOf(qint64 launcher)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(launcher));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &child : children.readAll().split(' ')) {
        QFile command(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child)));
        if (command.open(QIODevice::ReadOnly) && command.readAll() == "Xvfb\n")
            return child.toLongLong();
    }
    return 0;
}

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
        QTRY_VERIFY_WITH_TIMEOUT(run->hasPrinted() || run->process.state() == QProcess::NotRunning,
                                 30000);
        QVERIFY2(run->output.endsWith(QLatin1StringView(" 1280 1024\n")), qPrintable(run->output));
        run->display = run->output.section(u' ', 0, 0);
        run->server = serverOf(run->process.processId());
        QVERIFY(run->server > 0);
    }
    QVERIFY(runs[0]->display != runs[1]->display && runs[1]->display != runs[2]->display
            && runs[0]->display != runs[2]->display);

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
    }
}

BRELVIX_TEST_MAIN(TestXvfbRun)
#include "tst_xvfbRun.moc"

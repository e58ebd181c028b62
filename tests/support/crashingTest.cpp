// A test program that ends badly on purpose, for the test of the test runner: each function
// starts a child that ignores SIGTERM, writes its pid to the file BRELVIX_LEFT_CHILD_PID_FILE
// names, then crashes or fails.
#include "testMain.h"

#include <QFile>
#include <QProcess>

#include <csignal>

class CrashingTest : public QObject
{
    Q_OBJECT

private slots:
    void leavesAChildAndCrashes();
    void leavesAChildAndFails();

private:
    static void leaveAChild();
};

void CrashingTest::leaveAChild()
{
    auto *child = new QProcess;
    child->setChildProcessModifier([] { ::signal(SIGTERM, SIG_IGN); });
    child->start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(child->waitForStarted());
    QFile pidFile(qEnvironmentVariable("BRELVIX_LEFT_CHILD_PID_FILE"));
    QVERIFY(pidFile.open(QIODevice::WriteOnly));
    pidFile.write(QByteArray::number(child->processId()));
}

void CrashingTest::leavesAChildAndCrashes()
{
    leaveAChild();
    std::raise(SIGSEGV);
}

void CrashingTest::leavesAChildAndFails()
{
    leaveAChild();
    QFAIL("failing on purpose");
}

BRELVIX_TEST_MAIN(CrashingTest)
#include "crashingTest.moc"

#pragma once

#include "networkHandler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// A test's own profile: HOME and the XDG folders point into a temporary directory, so nothing a
// test does reaches the real settings file, database or log.
class TestProfile
{
public:
    TestProfile();
    [[nodiscard]] QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

void initTestApplication(QCoreApplication &app);

// Declares messages the running test expects: times warnings (criticals) that begin with start,
// after the call site "[file:line] [function]: " of the program's log streams where there is one.
inline void expectMessage(QtMsgType type, const QString &start, int times = 1)
{
    const QRegularExpression pattern(QStringLiteral(R"(^(\[\S+:\d+\] \[.*\]: )?)")
                                     + QRegularExpression::escape(start));
    for (int i = 0; i < times; ++i)
        QTest::ignoreMessage(type, pattern);
}
inline void expectWarning(const QString &start, int times = 1)
{
    expectMessage(QtWarningMsg, start, times);
}
inline void expectCritical(const QString &start)
{
    expectMessage(QtCriticalMsg, start);
}

// Runs a test program (run is given the arguments to hand to QTest) and fails it on every warning
// or critical message that no test declared first with QTest::ignoreMessage (QML: ignoreWarning),
// wherever it came from: a test function, the set-up before the first one, another thread. Each
// such message is listed at the end with the test that was running.
int runWithWarningGate(int argc, char *argv[], const std::function<int(int, char **)> &run);

#define BRELVIX_TEST_MAIN_WITH(AppType, TestObject)                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        return runWithWarningGate(argc, argv, [](int gatedArgc, char **gatedArgv) {                \
            TestProfile profile;                                                                   \
            AppType app(gatedArgc, gatedArgv);                                                     \
            const SharedNetworkScope network;                                                      \
            initTestApplication(app);                                                              \
            TestObject test;                                                                       \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            return QTest::qExec(&test, gatedArgc, gatedArgv);                                      \
        });                                                                                        \
    }

#define BRELVIX_TEST_MAIN(TestObject) BRELVIX_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define BRELVIX_TEST_GUI_MAIN(TestObject) BRELVIX_TEST_MAIN_WITH(QApplication, TestObject)

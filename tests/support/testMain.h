#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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

// Declares one warning the running test expects: a warning that begins with start.
inline void expectWarning(const QString &start)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u'^' + QRegularExpression::escape(start)));
}

// Fails the running test on any warning it has not declared first with QTest::ignoreMessage (a
// declared warning that never comes fails it too). Qt forgets this after each test function, so
// call it in init().
inline void failOnUnexpectedWarnings()
{
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral(".*"), QRegularExpression::DotMatchesEverythingOption));
}

#define BRELVIX_TEST_MAIN_WITH(AppType, TestObject)                                                \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestProfile profile;                                                                       \
        AppType app(argc, argv);                                                                   \
        initTestApplication(app);                                                                  \
        TestObject test;                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#define BRELVIX_TEST_MAIN(TestObject) BRELVIX_TEST_MAIN_WITH(QCoreApplication, TestObject)
#define BRELVIX_TEST_GUI_MAIN(TestObject) BRELVIX_TEST_MAIN_WITH(QApplication, TestObject)

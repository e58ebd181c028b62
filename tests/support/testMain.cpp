#include "testMain.h"

#include "secretStore.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <vector>

TestProfile::TestProfile()
{
    const QString home = m_dir.path();
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME",
            QFile::encodeName(QDir(home).filePath(QStringLiteral(".local/share"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(QDir(home).filePath(QStringLiteral(".cache"))));
    // Without one, the first look-up of the runtime folder warns.
    const QString runtime = QDir(home).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

void initTestApplication(QCoreApplication &app)
{
    Q_UNUSED(app);
    QCoreApplication::setOrganizationName(QStringLiteral("brelvix"));
    QCoreApplication::setApplicationName(QStringLiteral("brelvix"));
    // No test may reach the desktop keyring (or need a D-Bus session for it).
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
}

namespace {

// The messages that reach this handler came while QTest was not logging (before the first test
// function, after the last): nothing can have declared them.
QMutex strayLock;
QStringList strayMessages;
QtMessageHandler handlerBeforeGate = nullptr;

void collectStrayMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        QMutexLocker locker(&strayLock);
        strayMessages.append(message);
    }
    if (handlerBeforeGate)
        handlerBeforeGate(type, context, message);
}

// The lines of the plain-text test log that carry an undeclared warning or critical message
// (QTest writes a declared one nowhere).
QStringList undeclaredMessages(const QString &logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("the test log %1 could not be read").arg(logPath)};
    QStringList lines;
    while (!log.atEnd()) {
        const QString line = QString::fromUtf8(log.readLine()).trimmed();
        if (line.startsWith(QLatin1String("QWARN")) || line.startsWith(QLatin1String("QCRITICAL")))
            lines.append(line);
    }
    return lines;
}

constexpr int FunctionTimeoutMs = 60000;

bool namesAnOutput(const char *argument)
{
    return qstrcmp(argument, "-o") == 0;
}

} // namespace

int runWithWarningGate(int argc, char *argv[], const std::function<int(int, char **)> &run)
{
    QTemporaryFile log(QDir::tempPath() + QStringLiteral("/brelvix-test-log-XXXXXX.txt"));
    if (!log.open())
        return 1;
    log.close();

    // One more logger, in the plain-text format, to a file read afterwards. A run that names no
    // output of its own keeps the usual one on standard output.
    QList<QByteArray> added;
    if (std::none_of(argv + 1, argv + argc, namesAnOutput))
        added << "-o"
              << "-,txt";
    added << "-o" << QFile::encodeName(log.fileName()) + ",txt";
    std::vector<char *> arguments(argv, argv + argc);
    for (QByteArray &argument : added)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);

    // A test function that hangs (a wait inside the code under test that never ends) fails
    // with its name and row after a minute, long before the test runner's own limit ends the
    // program without one. A run may ask for another limit.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(FunctionTimeoutMs));

    handlerBeforeGate = qInstallMessageHandler(collectStrayMessage);
    int result = run(int(arguments.size()) - 1, arguments.data());
    qInstallMessageHandler(handlerBeforeGate);

    QStringList undeclared = undeclaredMessages(log.fileName());
    {
        QMutexLocker locker(&strayLock);
        for (const QString &message : std::as_const(strayMessages))
            undeclared.append(QStringLiteral("outside any test function: ") + message);
    }
    if (!undeclared.isEmpty()) {
        std::fprintf(stdout,
                     "FAIL!  : %lld undeclared warning(s); a test that expects one declares it "
                     "with QTest::ignoreMessage (QML: ignoreWarning):\n",
                     qlonglong(undeclared.size()));
        for (const QString &line : std::as_const(undeclared))
            std::fprintf(stdout, "   %s\n", qPrintable(line));
        std::fflush(stdout);
        result = result == 0 ? 1 : result;
    }
    return result;
}

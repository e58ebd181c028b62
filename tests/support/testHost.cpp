// A program that uses the backend the way the real program does, for tests that need a process of
// their own. Commands (each prints one line):
//   privileges            "elevated" or "not elevated"
//   core-quit <config>    starts the core BRELVIX_CORE names, then quits the event loop while
//                         the core runs, without destroying the core object
//   core-hold <config>    starts the core and runs until it is killed
//   core-stop-quit <config>
//                         as core-quit, with the core asked to stop (a disconnect) just before
//   core-quit-stop-first <config>
//                         as core-quit, with the core asked to stop at quit before its own end at
//                         quit runs (as a service's disconnect at quit would)
//   core-quit-starting <config>
//                         starts the core with start and stop limits of a minute, then quits the
//                         event loop when a line comes on standard input, while the start still
//                         waits for the core, destroying nothing; prints "quit while starting"
//   core-signalled-before-exec <config> [hangup]
//                         with the program's quit signals handled, starts the core as a child that
//                         gets SIGTERM (SIGHUP with "hangup") first thing after the fork, and
//                         prints "answered: <error>" when the start is answered, or "quit" when a
//                         quit signal reached this process
//   control-api <port> <status> <unanswered> <delay ms> <record file>
//                         a control API of its own process: after the delay it listens on
//                         127.0.0.1:port and writes "listening <steady-clock ns>" to the record
//                         file, closes its first <unanswered> connections without a word,
//                         answers every later request with <status>, and appends every request
//                         it reads to the record file; runs until it is ended
//   take-one <port> <record file>
//                         another local user's trap: listens on 127.0.0.1:port and writes
//                         "listening" to the record file, takes the first connection, closes its
//                         listener at once and writes "closed", then appends everything that
//                         connection brings and "ended" once it is closed; runs until it is
//                         ended
//   elevated-profile      starts as an instance pkexec or sudo ran does (switching to PKEXEC_UID
//                         or SUDO_UID), writes the settings file and creates the database, then
//                         prints
//                         "uid=<uid> ambient=<CapAmb> settings=<QSettings status>"
//   elevated-launches <file>
//                         starts as an instance pkexec ran does, then starts a helper the way the
//                         desktop's URL opener is started, which writes its capabilities to file,
//                         and the core BRELVIX_CORE names as a child process; prints
//                         "self=<CapEff>,<CapAmb> helper=<CapPrm>,<CapEff>,<CapAmb> core=<output>"
//   sign-in-out <organisation> <application> <account> <password>
//                         with the settings of that organisation and application, signs in to the
//                         backend BRELVIX_API_BASE_URL names and out again as a user does, with
//                         whatever keyring the session offers, waits for the keyring's answers to
//                         the sign-out and prints "signed out" (or "not signed in")
//   sign-out-cut <organisation> <application>
//                         with the settings and database of that organisation and application,
//                         and the subscriptions client the program has, signs the stored session
//                         out as the user's Logout does, calling brelvixCutArm first where a
//                         preloaded library offers it, waits for the keyring's answers and
//                         prints "signed out"
//   start <organisation> <application>
//                         runs the program's start up to its interface on that profile (the
//                         settings prepared, the connection service made, what an earlier run
//                         left owed written), calling brelvixCutArm first where a preloaded
//                         library offers it, waits for the keyring's answers and prints "started"
//   connect-quit <organisation> <application> <subscription URL> <control address>
//                         with the settings and database of that organisation and application,
//                         connects the stored subscription as the program does, with the core
//                         BRELVIX_CORE names and its control API on that address, then quits the
//                         event loop when a line comes on standard input, whatever is under way,
//                         and prints "quit" once the loop has ended
//   theme-switch <organisation> <application>
//                         with the interface's theme of that organisation and application, as
//                         the program's interface makes it, calls brelvixCutArm where a preloaded
//                         library offers it, switches the theme once and prints "dark" or "light"
//   restart-elevated <program> <pid file> <output file>
//                         claims the program's profile and listens as the program does (printing
//                         "asked to show" for each start it shows for), prints "claimed", asks for
//                         the elevated restart through the pkexec on PATH (standing in for it with
//                         the three arguments, so that it runs program) when a line comes on
//                         standard input, prints "handing over" once its event loop has ended,
//                         and hands its claim over (as the program does at its end) when a
//                         second line comes; then prints "handed over"
//   prompt-quit <pid file> <answer file>
//                         asks for the elevated restart through the pkexec on PATH (standing in
//                         for it with the two files), quits while its prompt waits for an answer
//                         and prints "answered" or "quit while waiting" when the program ends
// Run under the name "pkexec" with BRELVIX_FAKE_PKEXEC_PID naming a file, it stands in for pkexec:
// it adds its pid to it as a line; with BRELVIX_FAKE_PKEXEC_ANSWER naming a file it waits (at most
// ten seconds) for that file to appear, as pkexec waits for its prompt to be answered; then it ends
// with BRELVIX_FAKE_PKEXEC_EXIT if that is set (writing BRELVIX_FAKE_PKEXEC_SAYS to its error
// output first), or else replaces itself with its arguments as
// pkexec does after authentication, and waits to be killed instead of running them; with
// BRELVIX_FAKE_PKEXEC_PROGRAM naming a program, it runs that one instead, with the variables,
// the name and the arguments it was given, its output and error output added to the file
// BRELVIX_FAKE_PKEXEC_OUTPUT names.
#include "appInfo.h"
#include "authHandler.h"
#include "coreLibrary.h"
#include "databaseHandler.h"
#include "dnsFlush.h"
#include "networkHandler.h"
#include "privilege.h"
#include "profileClaim.h"
#include "programStart.h"
#include "quitSignals.h"
#include "secretStore.h"
#include "service.h"
#include "settingsWrites.h"
#include "singleInstance.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(appclientPlugin)

namespace {

void actAsPkexec(char *argv[])
{
    const QByteArray pidFile = qgetenv("BRELVIX_FAKE_PKEXEC_PID");
    if (pidFile.isEmpty())
        return;
    if (QFileInfo(QFile::decodeName(argv[0])).fileName() != QLatin1StringView("pkexec")) {
        ::pause();
        std::exit(0);
    }
    QFile file(QFile::decodeName(pidFile));
    if (file.open(QIODevice::Append))
        file.write(QByteArray::number(::getpid()) + '\n');
    file.close();
    const QString answer = qEnvironmentVariable("BRELVIX_FAKE_PKEXEC_ANSWER");
    for (int waited = 0; !answer.isEmpty() && !QFile::exists(answer) && waited < 10000;
         waited += 10)
        ::usleep(10000);
    if (qEnvironmentVariableIsSet("BRELVIX_FAKE_PKEXEC_EXIT")) {
        std::fputs(qgetenv("BRELVIX_FAKE_PKEXEC_SAYS").constData(), stderr);
        std::exit(qEnvironmentVariableIntValue("BRELVIX_FAKE_PKEXEC_EXIT"));
    }
    if (const char *program = std::getenv("BRELVIX_FAKE_PKEXEC_PROGRAM")) {
        // As env would: the variables set, then the program run, under the name and with the
        // arguments it was asked to run with, so that it looks to the asker as the one it asked
        // for.
        char **argument = argv + 2;
        for (; *argument && std::strchr(*argument, '='); ++argument)
            ::putenv(*argument);
        const int output = ::open(std::getenv("BRELVIX_FAKE_PKEXEC_OUTPUT"),
                                  O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execv(program, argument);
        std::exit(127);
    }
    ::execv("/proc/self/exe", argv + 1);
    std::exit(127);
}

void say(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The values of the named capability sets in a /proc/<pid>/status text, joined by commas.
QString capabilitySets(const QByteArray &status, const QList<QByteArray> &names)
{
    QStringList values;
    for (const QByteArray &name : names) {
        for (const QByteArray &line : status.split('\n')) {
            if (line.startsWith(name + ':'))
                values.append(QString::fromLatin1(line.mid(name.size() + 1).trimmed()));
        }
    }
    return values.join(u',');
}

QByteArray ownStatus()
{
    QFile status(QStringLiteral("/proc/self/status"));
    return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
}

int writeProfile()
{
    QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
    QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));
    QSettings settings = AppSettings::create();
    settings.setValue(QStringLiteral("probe"), QStringLiteral("written"));
    settings.sync();
    DatabaseHandler::getInstance()->initializeDatabase();
    say(QStringLiteral("uid=%1 ambient=%2 settings=%3")
            .arg(::getuid())
            .arg(capabilitySets(ownStatus(), {"CapAmb"}))
            .arg(int(settings.status())));
    return 0;
}

// Like the desktop's URL opener, a detached process of its own.
QString launchedHelperCapabilities(const QString &file)
{
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"),
                                  QStringLiteral("cat /proc/self/status > \"$1.part\" && mv "
                                                 "\"$1.part\" \"$1\""),
                                  QStringLiteral("sh"), file}))
        return QStringLiteral("not started");
    QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(file) && !deadline.hasExpired())
        QThread::msleep(10);
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("no answer");
    return capabilitySets(status.readAll(), {"CapPrm", "CapEff", "CapAmb"});
}

// Waits in the event loop for the answer of the core's start, ten seconds at most.
QString startAndWait(CoreLibrary &core, const QString &configPath)
{
    std::optional<QString> answer;
    QEventLoop loop;
    core.start(configPath, [&](const std::optional<ConnectionFailure> &failure) {
        answer = failure ? failure->text() : QString();
        loop.quit();
    });
    if (!answer) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return answer.value_or(QStringLiteral("no answer from the core's start within ten seconds"));
}

int reportLaunches(const QString &helperFile)
{
    const QString self = capabilitySets(ownStatus(), {"CapEff", "CapAmb"});
    const QString helper = launchedHelperCapabilities(helperFile);
    // The core stands for sing-box: its output, the error text of a start that ends at once.
    const std::unique_ptr<CoreLibrary> core = CoreLibrary::resolve();
    const QString coreOutput = startAndWait(*core, QStringLiteral("/nonexistent/config.json"));
    say(QStringLiteral("self=%1 helper=%2 core=%3").arg(self, helper, coreOutput.simplified()));
    return 0;
}

int quitDuringPrompt(const QString &pidFile, const QString &answerFile)
{
    qputenv("BRELVIX_FAKE_PKEXEC_PID", QFile::encodeName(pidFile));
    qputenv("BRELVIX_FAKE_PKEXEC_ANSWER", QFile::encodeName(answerFile));
    bool answered = false;
    if (!Privilege::restartWithElevation(QString(),
                                         [&answered](Privilege::Outcome) { answered = true; })) {
        say(QStringLiteral("not started"));
        return 1;
    }
    QTimer prompted;
    // The stand-in creates its file before it writes its pid: only a whole line says it runs.
    QObject::connect(&prompted, &QTimer::timeout, [&pidFile] {
        QFile launches(pidFile);
        if (launches.open(QIODevice::ReadOnly) && launches.readAll().endsWith('\n'))
            QCoreApplication::quit();
    });
    prompted.start(10);
    QCoreApplication::exec();
    say(answered ? QStringLiteral("answered") : QStringLiteral("quit while waiting"));
    return 0;
}

// The keyring runs one call at a time in their order: a read answers after every earlier one.
void waitForTheKeyring()
{
    bool answered = false;
    QEventLoop loop;
    SecretStore::shared()->read(QStringLiteral("no such key"), &loop,
                                [&](const SecretStore::ReadResult &) {
                                    answered = true;
                                    loop.quit();
                                });
    if (!answered)
        loop.exec();
}

int signInAndOut(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setApplicationName(arguments.value(3));
    const SharedNetworkScope network;
    AuthHandler auth;
    if (!auth.login(arguments.value(4), arguments.value(5))) {
        say(QStringLiteral("not signed in"));
        return 1;
    }
    auth.logout();
    waitForTheKeyring();
    say(QStringLiteral("signed out"));
    return 0;
}

void armTheCut()
{
    if (auto *arm = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "brelvixCutArm")))
        arm();
}

int signOutStoredSession(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setApplicationName(arguments.value(3));
    DatabaseHandler::getInstance()->initializeDatabase();
    (void)SubscribeHandler::getInstance();
    armTheCut();
    AuthHandler::getInstance()->logout();
    waitForTheKeyring();
    say(QStringLiteral("signed out"));
    return 0;
}

int startOnProfile(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setApplicationName(arguments.value(3));
    armTheCut();
    // As the one program on the profile.
    ProgramStart::prepareSettings(true);
    const service connection;
    ProgramStart::writeOwedSignOut();
    waitForTheKeyring();
    say(QStringLiteral("started"));
    return 0;
}

// As the program is made: the service belongs to the application object and goes with it, after
// the requests still in flight.
int connectAndQuit(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setApplicationName(arguments.value(3));
    const SharedNetworkScope network;
    // A test never flushes this machine's resolver cache.
    DnsFlush::setFlushFunction([] {});
    DatabaseHandler::getInstance()->initializeDatabase();
    SubscriptionHandler::getInstance()->loadFromDatabase();
    ServiceSetup setup;
    setup.clashApiAddress = arguments.value(5);
    auto *connection = new service(std::move(setup), QCoreApplication::instance());
    if (!connection->selectSubscription(arguments.value(4))) {
        say(QStringLiteral("not selected"));
        return 1;
    }
    connection->ToggleConnection();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    const int code = QCoreApplication::exec();
    say(QStringLiteral("quit"));
    return code;
}

// The interface's theme from the program's own module, which reads the stored choice as it is
// made and writes every switch.
int switchTheme(const QStringList &arguments)
{
    QCoreApplication::setOrganizationName(arguments.value(2));
    QCoreApplication::setApplicationName(arguments.value(3));
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("settingsWrites"),
                                             SettingsWrites::getInstance());
    // The module's qmldir lies at qrc:/appclient/.
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport appclient\nQtObject {\n"
                      "    function toggle() { Theme.darkMode = !Theme.darkMode }\n"
                      "    function dark() { return Theme.darkMode }\n}\n",
                      QUrl(QStringLiteral("qrc:/themeSwitch.qml")));
    const std::unique_ptr<QObject> theme(component.create());
    if (!theme) {
        say(component.errorString());
        return 1;
    }
    armTheCut();
    QMetaObject::invokeMethod(theme.get(), "toggle");
    QVariant dark;
    QMetaObject::invokeMethod(theme.get(), "dark", Q_RETURN_ARG(QVariant, dark));
    say(dark.toBool() ? QStringLiteral("dark") : QStringLiteral("light"));
    return 0;
}

void record(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(text);
}

int serveControlApi(const QStringList &arguments)
{
    const quint16 port = quint16(arguments.value(2).toUInt());
    const QByteArray reply =
        "HTTP/1.1 " + arguments.value(3).toLatin1() + " Whatever\r\nContent-Length: 0\r\n\r\n";
    const int unanswered = arguments.value(4).toInt();
    const QString recordFile = arguments.value(6);
    QTcpServer server;
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            if (accepted++ < unanswered) {
                client->abort();
                client->deleteLater();
                continue;
            }
            QObject::connect(client, &QTcpSocket::readyRead, client, [client, &reply, &recordFile] {
                const QByteArray request = client->readAll();
                record(recordFile, request);
                if (request.contains("\r\n\r\n")) {
                    client->write(reply);
                    client->disconnectFromHost();
                }
            });
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    QTimer::singleShot(arguments.value(5).toInt(), [&] {
        if (!server.listen(QHostAddress::LocalHost, port))
            QCoreApplication::exit(1);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        record(recordFile,
               "listening "
                   + QByteArray::number(
                       qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()))
                   + '\n');
    });
    return QCoreApplication::exec();
}

int takeOneConnection(const QStringList &arguments)
{
    const quint16 port = quint16(arguments.value(2).toUInt());
    const QString recordFile = arguments.value(3);
    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket *taken = server.nextPendingConnection();
        server.close();
        record(recordFile, "closed\n");
        QObject::connect(taken, &QTcpSocket::readyRead, taken,
                         [taken, &recordFile] { record(recordFile, taken->readAll()); });
        QObject::connect(taken, &QTcpSocket::disconnected, taken,
                         [&recordFile] { record(recordFile, "ended\n"); });
    });
    if (!server.listen(QHostAddress::LocalHost, port))
        return 1;
    record(recordFile, "listening\n");
    return QCoreApplication::exec();
}

// A signal on its way to a child that was just forked, before it runs the core.
int signalChildBeforeExec(const QString &configPath, int number)
{
    if (!QuitSignals::install(QCoreApplication::instance(), [] {
            say(QStringLiteral("quit"));
            QCoreApplication::exit(1);
        }))
        return 3;
    CoreSearch search = CoreSearch::current();
    search.inChildFirst = [number] {
        ::raise(number);
    };
    const std::unique_ptr<CoreLibrary> core = CoreLibrary::resolve(search);
    core->start(configPath, [](const std::optional<ConnectionFailure> &failure) {
        say(QStringLiteral("answered: ") + (failure ? failure->text() : QString()));
        QCoreApplication::exit(0);
    });
    return QCoreApplication::exec();
}

QByteArray readInputLine()
{
    QByteArray line;
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n')
        line.append(byte);
    return line;
}

// The program's side of the elevated restart, with the moment of its hand-over held by the test.
int restartElevated(const QStringList &arguments)
{
    qputenv("BRELVIX_FAKE_PKEXEC_PROGRAM", QFile::encodeName(arguments.value(2)));
    qputenv("BRELVIX_FAKE_PKEXEC_PID", QFile::encodeName(arguments.value(3)));
    qputenv("BRELVIX_FAKE_PKEXEC_OUTPUT", QFile::encodeName(arguments.value(4)));
    QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
    QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));
    ProfileClaim claim(AppSettings::fileOnDisk());
    SingleInstance::Start start =
        SingleInstance::claimOrHandOver(claim, QString::fromUtf8(AppInfo::Package));
    if (!start.server) {
        say(QStringLiteral("not first: ") + start.why);
        return 1;
    }
    SingleInstance::onShowRequested(start.server.get(), QCoreApplication::instance(),
                                    [] { say(QStringLiteral("asked to show")); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, QCoreApplication::instance(), [&input] {
        input.setEnabled(false);
        readInputLine();
        Privilege::restartWithElevation({}, [](Privilege::Outcome outcome) {
            say(QStringLiteral("answered %1").arg(int(outcome)));
        });
    });
    say(QStringLiteral("claimed"));
    QCoreApplication::exec();
    say(QStringLiteral("handing over"));
    readInputLine();
    start.server.reset();
    say(QStringLiteral("handed over"));
    return 0;
}

// Limits far beyond the test's waits: a quit that waited for either would be seen.
int quitWhileStarting(const QString &configPath)
{
    CoreSearch search = CoreSearch::current();
    search.childStartTimeoutMs = 60000;
    search.childStopTimeoutMs = 60000;
    // Left undestroyed on purpose: the core must end with the program all the same.
    CoreLibrary *core = CoreLibrary::resolve(search).release();
    core->start(configPath,
                [](const std::optional<ConnectionFailure> &) { say(QStringLiteral("answered")); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, QCoreApplication::instance(),
                     &QCoreApplication::quit);
    QCoreApplication::exec();
    say(QStringLiteral("quit while starting"));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    actAsPkexec(argv);
    const bool elevated = argc > 1 && qstrncmp(argv[1], "elevated-", 9) == 0;
    if (elevated && !Privilege::dropToInvokingUser())
        return 3;
    // The interface's theme needs the interface's kind of application.
    const bool interface = argc > 1 && qstrcmp(argv[1], "theme-switch") == 0;
    if (interface)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> application =
        interface ? std::make_unique<QGuiApplication>(argc, argv)
                  : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (interface)
        return switchTheme(arguments);
    if (command == QLatin1StringView("elevated-profile"))
        return writeProfile();
    if (command == QLatin1StringView("elevated-launches"))
        return reportLaunches(arguments.value(2));

    if (command == QLatin1StringView("restart-elevated"))
        return restartElevated(arguments);
    if (command == QLatin1StringView("prompt-quit"))
        return quitDuringPrompt(arguments.value(2), arguments.value(3));
    if (command == QLatin1StringView("privileges")) {
        say(Privilege::hasElevatedPrivileges() ? QStringLiteral("elevated")
                                               : QStringLiteral("not elevated"));
        return 0;
    }
    if (command == QLatin1StringView("sign-in-out"))
        return signInAndOut(arguments);
    if (command == QLatin1StringView("sign-out-cut"))
        return signOutStoredSession(arguments);
    if (command == QLatin1StringView("start"))
        return startOnProfile(arguments);
    if (command == QLatin1StringView("connect-quit"))
        return connectAndQuit(arguments);
    if (command == QLatin1StringView("control-api"))
        return serveControlApi(arguments);
    if (command == QLatin1StringView("take-one"))
        return takeOneConnection(arguments);
    if (command == QLatin1StringView("core-signalled-before-exec"))
        return signalChildBeforeExec(arguments.value(2),
                                     arguments.value(3) == QLatin1StringView("hangup") ? SIGHUP
                                                                                       : SIGTERM);
    if (command == QLatin1StringView("core-quit-starting"))
        return quitWhileStarting(arguments.value(2));
    // Left undestroyed on purpose: the core must end with the program all the same.
    const QStringList coreCommands{"core-quit", "core-hold", "core-stop-quit",
                                   "core-quit-stop-first"};
    if (!coreCommands.contains(command))
        return 2;

    CoreLibrary *core = nullptr;
    // Connected before the core exists, so before its own end at quit.
    if (command == QLatin1StringView("core-quit-stop-first"))
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&core] { (void)core->stop(); });
    core = CoreLibrary::resolve().release();
    const QString error = startAndWait(*core, arguments.value(2));
    say(error.isEmpty() ? QStringLiteral("started") : error);
    if (!error.isEmpty())
        return 1;
    if (command == QLatin1StringView("core-stop-quit"))
        (void)core->stop();
    if (command != QLatin1StringView("core-hold"))
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

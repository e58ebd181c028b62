// Administrator rights on Linux: capabilities, and the restart through pkexec.
#include "privilege.h"

#include "log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

extern char **environ;

namespace {

const QString ElevationProgram = QStringLiteral("pkexec");
const QString EnvProgram = QStringLiteral("/usr/bin/env");
const QString TunArgument = QStringLiteral("--tun-enabled");
// pkexec's answer when the user dismissed the authentication dialog.
constexpr int CancelledExitCode = 126;
// pkexec's answer when it was not authorized or could not ask; its words tell which.
constexpr int NotAuthorizedExitCode = 127;
// What pkexec says when nothing on this computer can show its prompt: no polkit authority (no
// system bus, no polkit daemon), or no authentication agent in the session.
const QList<QByteArray> CannotAskWords{"Error getting authority", "No authentication agent found"};
// How much of pkexec's error output is kept to tell its answers apart.
constexpr qsizetype KeptErrorOutput = 4096;
constexpr int LaunchPollIntervalMs = 50;

// Once the user has authenticated, pkexec replaces itself with the arguments it was given (env,
// which replaces itself with the program), so the launch has handed over when the process's
// command line is a tail of those arguments.
bool hasHandedOver(pid_t pid, const QStringList &arguments)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> running = cmdline.readAll().split('\0');
    running.removeLast(); // each argument ends with a NUL
    if (running.isEmpty() || running.size() > arguments.size())
        return false;
    const QStringList tail = arguments.mid(arguments.size() - running.size());
    for (qsizetype i = 0; i < running.size(); ++i) {
        if (running.at(i) != tail.at(i).toLocal8Bit())
            return false;
    }
    return true;
}

// How long a quit waits for the pkexec of a closed prompt to end.
constexpr int ReapAtQuitMs = 2000;

// A request started and not answered yet; a second one is refused meanwhile.
bool requestPending = false;
// The pkexec last started: the elevated program once it hands over.
pid_t restartProcess = 0;

std::function<void()> &quitAfterRestart()
{
    static std::function<void()> quit;
    return quit;
}

// Watches a started pkexec from the event loop until it ends or hands over, so the window goes on
// while the prompt is open. Owned by the application: a quit while the prompt is open ends pkexec,
// which closes the prompt, and reaps it.
class LaunchWatch : public QObject
{
public:
    LaunchWatch(pid_t pid, int errorOutput, QStringList arguments,
                std::function<void(Privilege::LaunchResult)> finished)
        : QObject(QCoreApplication::instance())
        , m_pid(pid)
        , m_errorOutput(errorOutput)
        , m_arguments(std::move(arguments))
        , m_finished(std::move(finished))
    {
        m_poll.setInterval(LaunchPollIntervalMs);
        connect(&m_poll, &QTimer::timeout, this, &LaunchWatch::look);
        m_poll.start();
    }

    ~LaunchWatch() override
    {
        if (m_pid > 0 && !hasHandedOver(m_pid, m_arguments))
            closePrompt();
        ::close(m_errorOutput);
    }

    LaunchWatch(const LaunchWatch &) = delete;
    LaunchWatch &operator=(const LaunchWatch &) = delete;

private:
    void look()
    {
        int status = 0;
        const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
        takeErrorOutput();
        if (ended == m_pid)
            finish({false, WIFEXITED(status) ? WEXITSTATUS(status) : -1, m_kept});
        else if (ended < 0)
            finish({});
        else if (hasHandedOver(m_pid, m_arguments))
            finish({true, 0, m_kept});
    }

    // The end of pkexec's words is kept to tell its answers apart; the log line of the answer
    // carries them.
    void takeErrorOutput()
    {
        char buffer[1024];
        for (ssize_t size; (size = ::read(m_errorOutput, buffer, sizeof buffer)) > 0;)
            m_kept.append(buffer, size);
        m_kept = m_kept.right(KeptErrorOutput);
    }

    void finish(const Privilege::LaunchResult &result)
    {
        m_pid = 0;
        m_poll.stop();
        deleteLater();
        m_finished(result);
    }

    void closePrompt() const
    {
        Debugger() << "Closing the authentication prompt: the program is quitting";
        ::kill(m_pid, SIGTERM);
        const QDeadlineTimer deadline(ReapAtQuitMs);
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0 && !deadline.hasExpired())
            QThread::msleep(10);
    }

    pid_t m_pid;
    int m_errorOutput; // the read end of pkexec's error output, non-blocking
    QByteArray m_kept;
    QStringList m_arguments;
    std::function<void(Privilege::LaunchResult)> m_finished;
    QTimer m_poll;
};

bool launchAndWatch(const QString &program, const QStringList &arguments,
                    std::function<void(Privilege::LaunchResult)> finished)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const bool spawned =
        ::posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (!spawned) {
        ::close(errorPipe[0]);
        return false;
    }
    restartProcess = pid;
    new LaunchWatch(pid, errorPipe[0], arguments, std::move(finished));
    return true;
}

Privilege::Launcher &launcher()
{
    static Privilege::Launcher current = launchAndWatch;
    return current;
}

bool couldNotAsk(const Privilege::LaunchResult &result)
{
    return result.exitCode == NotAuthorizedExitCode
        && std::any_of(
               CannotAskWords.begin(), CannotAskWords.end(),
               [&result](const QByteArray &words) { return result.errorOutput.contains(words); });
}

// What pkexec said, as the end of a log line: empty when it said nothing.
QString pkexecWords(const Privilege::LaunchResult &result)
{
    const QString words = QString::fromLocal8Bit(result.errorOutput).trimmed();
    return words.isEmpty() ? QString() : QStringLiteral(": ") + words;
}

// Logs how a launch ended, with pkexec's own words, and tells what it means.
Privilege::Outcome reportLaunch(const Privilege::LaunchResult &result)
{
    if (result.started) {
        Debugger() << "Elevation granted, restarting";
        return Privilege::Outcome::Granted;
    }
    if (couldNotAsk(result)) {
        Warner() << "pkexec cannot ask for the rights on this computer" << pkexecWords(result);
        return Privilege::Outcome::CannotAsk;
    }
    if (result.exitCode == CancelledExitCode)
        Debugger() << "User cancelled the authentication prompt" << pkexecWords(result);
    else if (result.exitCode < 0)
        Warner() << "pkexec ended without an exit code" << pkexecWords(result);
    else
        Warner() << "pkexec failed with exit code: " << result.exitCode << pkexecWords(result);
    return Privilege::Outcome::Refused;
}

// Only CAP_NET_ADMIN, and only for this process: neither inheritable nor ambient, so no program
// it starts (a browser opened for a link, a helper) gets it. The core's child process raises it
// for itself just before it starts.
bool keepOnlyNetAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    const auto index = size_t(CAP_TO_INDEX(CAP_NET_ADMIN));
    data[index].permitted = CAP_TO_MASK(CAP_NET_ADMIN);
    data[index].effective = CAP_TO_MASK(CAP_NET_ADMIN);
    return ::syscall(SYS_capset, &header, data) == 0
        && ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
}

// The user's uid, gid and groups (the gid equal to the uid for an account the system does not
// know); capabilities survive the uid change only with PR_SET_KEEPCAPS.
bool switchToUserKeepingNetAdmin(uid_t user)
{
    const passwd *account = ::getpwuid(user);
    const gid_t group = account ? account->pw_gid : gid_t(user);
    const bool groupsSet =
        account ? ::initgroups(account->pw_name, group) == 0 : ::setgroups(0, nullptr) == 0;
    if (!groupsSet || ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0
        || ::setresgid(group, group, group) != 0 || ::setresuid(user, user, user) != 0)
        return false;
    const bool kept = keepOnlyNetAdmin();
    ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
    return kept && ::geteuid() == user && ::getegid() == group;
}

bool effectiveSetHasNetAdmin()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

} // namespace

bool Privilege::hasElevatedPrivileges()
{
    return ::geteuid() == 0 || effectiveSetHasNetAdmin();
}

bool Privilege::canRequestElevation()
{
    return !QStandardPaths::findExecutable(ElevationProgram).isEmpty();
}

bool Privilege::usesNativeVpnApi()
{
    return false;
}

bool Privilege::requiresPasswordInput()
{
    return false;
}

QString Privilege::capabilityGrantCommand(const QString &program)
{
    // Anchored at the very end: "$" would also match before a trailing newline.
    static const QRegularExpression PlainPath(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_./+,:=@%-]+")));
    QString shown = program;
    if (!PlainPath.match(program).hasMatch())
        shown = QLatin1Char('\'')
            + QString(program).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
            + QLatin1Char('\'');
    return QStringLiteral("sudo setcap cap_net_admin+ep ") + shown;
}

QString Privilege::getElevationExplanation()
{
    return QCoreApplication::translate(
        "QObject",
        "TUN mode requires administrator privileges to create a virtual network "
        "adapter.\n\nYour system will ask for your permission to run this app as "
        "administrator.");
}

bool Privilege::requestElevation(const QString &reason, Answer answered)
{
    return restartWithElevation(reason, std::move(answered));
}

bool Privilege::requestElevationWithPassword(const QString &reason, const QString &password,
                                             Answer answered)
{
    Q_UNUSED(password);
    return restartWithElevation(reason, std::move(answered));
}

bool Privilege::restartWithElevation(const QString &reason, Answer answered)
{
    Q_UNUSED(reason);
    if (requestPending) {
        Warner() << "The authentication prompt is already open";
        return false;
    }
    const QString program = QCoreApplication::applicationFilePath();
    // env would take such a path for one more variable to set.
    if (program.contains(QLatin1Char('='))) {
        Warner() << "Cannot restart a program whose path contains '=': " << program;
        return false;
    }
    const QStringList arguments = elevatedLaunchArguments(
        program, QCoreApplication::arguments().mid(1), QProcessEnvironment::systemEnvironment());
    Debugger() << "Requesting elevation through pkexec for: " << program;

    requestPending = true;
    const bool started = launcher()(ElevationProgram, arguments,
                                    [answered = std::move(answered)](const LaunchResult &result) {
                                        requestPending = false;
                                        const Outcome outcome = reportLaunch(result);
                                        if (outcome == Outcome::Granted) {
                                            if (quitAfterRestart())
                                                quitAfterRestart()();
                                            else
                                                QCoreApplication::quit();
                                        }
                                        if (answered)
                                            answered(outcome);
                                    });
    if (!started) {
        requestPending = false;
        Warner() << "pkexec could not be run";
    }
    return started;
}

bool Privilege::elevationPending()
{
    return requestPending;
}

qint64 Privilege::elevatedRestartProcess()
{
    return restartProcess;
}

void Privilege::setQuitAfterRestart(std::function<void()> quit)
{
    quitAfterRestart() = std::move(quit);
}

const QStringList &Privilege::forwardedVariables()
{
    static const QStringList names{
        QStringLiteral("HOME"),
        QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_DATA_HOME"),
        QStringLiteral("DISPLAY"),
        QStringLiteral("XAUTHORITY"),
        QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XDG_RUNTIME_DIR"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        // The program's own settings: the same core and backend as the instance that asked.
        QStringLiteral("BRELVIX_CORE"),
        QStringLiteral("BRELVIX_API_BASE_URL"),
        QStringLiteral("BRELVIX_VERSION_URL"),
    };
    return names;
}

QStringList Privilege::elevatedLaunchArguments(const QString &program, const QStringList &arguments,
                                               const QProcessEnvironment &environment)
{
    QStringList launch{EnvProgram};
    for (const QString &name : forwardedVariables()) {
        if (environment.contains(name))
            launch.append(name + QLatin1Char('=') + environment.value(name));
    }
    launch.append(program);
    launch.append(arguments);
    launch.append(TunArgument);
    return launch;
}

bool Privilege::dropToInvokingUser()
{
    if (::geteuid() != 0)
        return true;
    // pkexec names the user it runs the program for, and so does sudo; a session of root's own
    // names nobody, or root.
    const bool throughPkexec = qEnvironmentVariableIsSet("PKEXEC_UID");
    const char *variable = throughPkexec ? "PKEXEC_UID" : "SUDO_UID";
    const QByteArray invoker = qgetenv(variable);
    if (invoker.isEmpty())
        return true;
    bool isUid = false;
    const uid_t user = invoker.toUInt(&isUid);
    if (!isUid) {
        Warner() << "Refusing to run as root for an unreadable " << variable;
        return false;
    }
    // The instance that asked reads this one's error output (pkexec's) through a pipe until it
    // quits; a write after that must not end this instance.
    if (throughPkexec)
        ::signal(SIGPIPE, SIG_IGN);
    if (user == 0)
        return true;
    if (!switchToUserKeepingNetAdmin(user)) {
        Warner() << "Could not switch to the invoking user " << user
                 << " keeping CAP_NET_ADMIN: " << qt_error_string(errno);
        return false;
    }
    // sudo points HOME at root's folder, which the user cannot write; pkexec's launch forwards
    // the user's own.
    if (!throughPkexec) {
        if (const passwd *account = ::getpwuid(user))
            qputenv("HOME", account->pw_dir);
    }
    return true;
}

void Privilege::setLauncher(Launcher replacement)
{
    launcher() = replacement ? std::move(replacement) : Launcher(launchAndWatch);
}

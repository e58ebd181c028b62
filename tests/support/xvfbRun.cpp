// brelvix-xvfb-run [--screen WxHxD] <program> [arguments...]
//
// Runs the program with a display server of its own: an Xvfb that takes a free display number
// itself and writes it once it accepts clients (-displayfd), so two runs started at once, from
// two builds or two clones, never pick the same number (xvfb-run -a guesses one from the lock
// files and can lose that race to another run). The server listens on its local socket only and,
// as xvfb-run's did, never resets. A server that picks its number leaves no lock file, which is
// what xvfb-run and servers started with a number look at, so this writes the one X servers keep
// (/tmp/.X<n>-lock, the server's pid) and removes it with the server. It is ended however the
// program ends, and the program's end is handed on as it came: its exit status, or its signal.
//
// The run goes on in a child of the launcher, which notices when the launcher ends first, killed
// with SIGKILL too, and then ends the program, the server and the lock itself. A run killed whole
// (CTest's time-out kills a test with everything it started) can leave nothing to do that: its
// lock names a server that has ended, and the next run whose server takes that number takes the
// lock over, as X servers do with a stale lock.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "programRun.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char *DefaultScreen = "1280x1024x24";
// What the run hears when the launcher has ended before it.
constexpr int LauncherGone = SIGUSR1;

volatile sig_atomic_t launcherGone = 0;

void noteLauncherGone(int)
{
    launcherGone = 1;
}

// True once the run has no reason left to go on: the launcher has ended or was asked to end it.
bool runAbandoned()
{
    return launcherGone || pendingEndRequest != 0;
}

struct Server
{
    pid_t pid = -1;
    std::string display;
};

// Starts Xvfb and waits until it has written the display it took; an empty display if it ended
// before that, or the run was abandoned meanwhile. The server dies with this process if this one
// is killed first.
Server startServer(const char *screen)
{
    Server server;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("brelvix-xvfb-run: pipe");
        return server;
    }
    const pid_t parent = ::getpid();
    server.pid = forkHoldingEndRequests(ChildRuns::AnotherProgram, HandOn::No);
    if (server.pid < 0) {
        if (pendingEndRequest == 0)
            std::perror("brelvix-xvfb-run: fork");
        ::close(ready[0]);
        ::close(ready[1]);
        return server;
    }
    if (server.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            std::_Exit(1);
        const int readyFd = ::dup(ready[1]); // without close-on-exec
        // Quiet, as under xvfb-run: its keymap warnings are no part of any test's output.
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        const std::string readyArgument = std::to_string(readyFd);
        ::execlp("Xvfb", "Xvfb", "-displayfd", readyArgument.c_str(), "-screen", "0", screen,
                 "-noreset", "-nolisten", "tcp", static_cast<char *>(nullptr));
        std::_Exit(127);
    }
    ::close(ready[1]);
    char number[32] = {};
    size_t length = 0;
    while (length + 1 < sizeof number) {
        const ssize_t got = ::read(ready[0], number + length, sizeof number - 1 - length);
        if (got < 0 && errno == EINTR && !runAbandoned())
            continue;
        if (got <= 0)
            break;
        length += size_t(got);
        if (std::memchr(number, '\n', length))
            break;
    }
    ::close(ready[0]);
    const size_t digits = std::strspn(number, "0123456789");
    if (digits > 0 && number[digits] == '\n')
        server.display = ':' + std::string(number, digits);
    return server;
}

std::string lockPathOf(const std::string &display)
{
    return "/tmp/.X" + display.substr(1) + "-lock";
}

// Makes a lock file at path naming pid, unless something is there; true once it is written.
bool writeLock(const std::string &path, pid_t pid)
{
    const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0)
        return false;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(pid));
    const bool written = ::write(lock, text, size_t(length)) == length;
    ::close(lock);
    if (!written)
        ::unlink(path.c_str());
    return written;
}

// The pid a lock file names; 0 when it names none.
pid_t pidInLock(const std::string &path)
{
    char text[16] = {};
    const int lock = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0)
        return 0;
    const ssize_t got = ::read(lock, text, sizeof text - 1);
    ::close(lock);
    return got > 0 ? pid_t(std::atoi(text)) : 0;
}

// Gone, or a zombie nobody has collected yet (a killed run's server waits so for a while).
bool hasEnded(pid_t pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    char stat[512] = {};
    const int file =
        ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const ssize_t got = ::read(file, stat, sizeof stat - 1);
    ::close(file);
    const char *nameEnd = got > 0 ? std::strrchr(stat, ')') : nullptr;
    return nameEnd && (nameEnd[2] == 'Z' || nameEnd[2] == 'X');
}

// Writes the display's lock file, or takes over the one a killed run left: it names a server
// that has ended, and the number is this run's server's now. True if this run's lock is there.
bool lockDisplay(const Server &server)
{
    const std::string path = lockPathOf(server.display);
    if (writeLock(path, server.pid))
        return true;
    if (errno != EEXIST || !hasEnded(pidInLock(path)))
        return false;
    // Written whole beside it, then put in its place at once: the number is never unlocked.
    const std::string own = path + '.' + std::to_string(::getpid());
    if (!writeLock(own, server.pid))
        return false;
    if (::rename(own.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(own.c_str());
    return false;
}

// Asks a child to end, kills it if it has not within the grace, and gives how it ended.
int stopChild(pid_t child)
{
    ::kill(child, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < TermGraceMs; waited += PollMs) {
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        sleepMs(PollMs);
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

// The lock goes first: once the server has ended, another run's server may take the number and
// must find it free.
void endServer(const Server &server, bool locked)
{
    if (locked)
        ::unlink(lockPathOf(server.display).c_str());
    (void)stopChild(server.pid);
}

// The launcher's child, from the server's start to the run's end: the launcher only waits for it
// and hands it the requests to end. If the launcher ends first, the program is ended as a
// request would end it, killed after the grace.
[[noreturn]] void runOnDisplay(pid_t launcher, const char *screen, char *command[])
{
    struct sigaction gone = {};
    gone.sa_handler = noteLauncherGone; // without SA_RESTART: a wait ends when it comes
    ::sigemptyset(&gone.sa_mask);
    ::sigaction(LauncherGone, &gone, nullptr);
    ::prctl(PR_SET_PDEATHSIG, LauncherGone);
    if (::getppid() != launcher)
        std::_Exit(1);

    const Server server = startServer(screen);
    if (server.display.empty()) {
        if (server.pid > 0)
            (void)stopChild(server.pid);
        if (pendingEndRequest != 0)
            endBySignal(pendingEndRequest);
        if (server.pid > 0 && !launcherGone)
            std::fprintf(stderr, "brelvix-xvfb-run: Xvfb did not start (is it installed?)\n");
        std::_Exit(2);
    }
    const bool locked = lockDisplay(server);
    ::setenv("DISPLAY", server.display.c_str(), 1);

    const pid_t program =
        launcherGone ? -1 : forkHoldingEndRequests(ChildRuns::AnotherProgram, HandOn::Yes);
    if (program == 0) {
        ::execvp(command[0], command);
        std::fprintf(stderr, "brelvix-xvfb-run: cannot run %s: %s\n", command[0],
                     std::strerror(errno));
        std::_Exit(127);
    }
    if (program < 0) {
        if (pendingEndRequest == 0 && !launcherGone)
            std::perror("brelvix-xvfb-run: fork");
        endServer(server, locked);
        if (pendingEndRequest != 0)
            endBySignal(pendingEndRequest);
        std::_Exit(2);
    }

    int status = 0;
    while (::waitpid(program, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("brelvix-xvfb-run: waitpid");
            status = W_EXITCODE(2, 0);
            break;
        }
        if (launcherGone) {
            status = stopChild(program);
            break;
        }
    }
    runningProgram = 0; // its pid may be another's from now on
    endServer(server, locked);
    endAs(status);
}

} // namespace

int main(int argc, char *argv[])
{
    const char *screen = DefaultScreen;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--screen") == 0) {
        screen = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: brelvix-xvfb-run [--screen WxHxD] <program> [arguments...]\n");
        return 2;
    }

    // A request to end the run goes to the run, and from there to the program.
    takeEndRequests();
    const pid_t launcher = ::getpid();
    const pid_t run = forkHoldingEndRequests(ChildRuns::ThisLauncher, HandOn::Yes);
    if (run == 0)
        runOnDisplay(launcher, screen, argv + first);
    if (run < 0) {
        if (pendingEndRequest != 0)
            endBySignal(pendingEndRequest);
        std::perror("brelvix-xvfb-run: fork");
        return 2;
    }
    int status = 0;
    while (::waitpid(run, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("brelvix-xvfb-run: waitpid");
            return 2;
        }
    }
    endAs(status);
}

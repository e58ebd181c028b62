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

struct Server
{
    pid_t pid = -1;
    std::string display;
};

// Starts Xvfb and waits until it has written the display it took; an empty display if it ended
// before that. The server dies with this process if this one is killed first.
Server startServer(const char *screen)
{
    Server server;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        std::perror("brelvix-xvfb-run: pipe");
        return server;
    }
    const pid_t parent = ::getpid();
    server.pid = ::fork();
    if (server.pid < 0) {
        std::perror("brelvix-xvfb-run: fork");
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
        if (got < 0 && errno == EINTR)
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

// Writes the display's lock file unless one is there; true if this run made it.
bool lockDisplay(const Server &server)
{
    const std::string path = lockPathOf(server.display);
    const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0)
        return false;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", int(server.pid));
    const bool written = ::write(lock, pid, size_t(length)) == length;
    ::close(lock);
    if (!written)
        ::unlink(path.c_str());
    return written;
}

// Asks the server to end, and kills it if it has not within the grace.
void stopServer(pid_t server)
{
    ::kill(server, SIGTERM);
    for (int waited = 0; waited < TermGraceMs; waited += PollMs) {
        if (::waitpid(server, nullptr, WNOHANG) == server)
            return;
        sleepMs(PollMs);
    }
    ::kill(server, SIGKILL);
    while (::waitpid(server, nullptr, 0) < 0 && errno == EINTR) { }
}

// The lock goes first: once the server has ended, another run's server may take the number and
// must find it free.
void endServer(const Server &server, bool locked)
{
    if (locked)
        ::unlink(lockPathOf(server.display).c_str());
    stopServer(server.pid);
}

int waitFor(pid_t program)
{
    int status = 0;
    while (::waitpid(program, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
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

    const Server server = startServer(screen);
    if (server.pid < 0)
        return 2;
    if (server.display.empty()) {
        std::fprintf(stderr, "brelvix-xvfb-run: Xvfb did not start (is it installed?)\n");
        stopServer(server.pid);
        return 2;
    }
    const bool locked = lockDisplay(server);
    ::setenv("DISPLAY", server.display.c_str(), 1);

    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("brelvix-xvfb-run: fork");
        endServer(server, locked);
        return 2;
    }
    if (program == 0) {
        ::execvp(argv[first], argv + first);
        std::fprintf(stderr, "brelvix-xvfb-run: cannot run %s: %s\n", argv[first],
                     std::strerror(errno));
        std::_Exit(127);
    }
    // A request to end the run goes to the program; the server is ended once the program has.
    handEndRequestsTo(program);

    const int status = waitFor(program);
    endServer(server, locked);
    if (status < 0) {
        std::perror("brelvix-xvfb-run: waitpid");
        return 2;
    }
    endAs(status);
}

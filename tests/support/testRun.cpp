// brelvix-test-run <program> [arguments...]
//
// CTest runs every test through this: it runs the program and, however the program ends (a crash
// included), ends every process the program left behind (a core, a test host, a display server,
// a session bus) before it reports, so none outlives its test. Qt Test's crash handler is told not
// to run a debugger for a stack: on a loaded machine that debugger never finishes, and the crash
// would only end at CTest's limit, without the test's name. The program's end is handed on as
// it came: its exit status, or its signal.
//
// The children are found as a subreaper finds them: every process the program leaves is handed
// to this one, whatever its parent was.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "programRun.h"

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The processes this one is parent of now (its own orphans included once they are handed over).
std::vector<pid_t> ownChildren()
{
    std::vector<pid_t> children;
    const std::string tasks = "/proc/self/task";
    DIR *folder = ::opendir(tasks.c_str());
    if (!folder)
        return children;
    while (const dirent *task = ::readdir(folder)) {
        if (task->d_name[0] == '.')
            continue;
        FILE *list = std::fopen((tasks + '/' + task->d_name + "/children").c_str(), "r");
        if (!list)
            continue;
        long pid = 0;
        while (std::fscanf(list, "%ld", &pid) == 1)
            children.push_back(pid_t(pid));
        std::fclose(list);
    }
    ::closedir(folder);
    return children;
}

std::string commandOf(pid_t pid)
{
    std::string name;
    if (FILE *comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, comm))
            name = line;
        std::fclose(comm);
    }
    if (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name.empty() ? "?" : name;
}

void reapEnded()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

// Ends every process left: each is asked to end, then killed if it has not within the grace; the
// children of one that ends are handed here and go the same way.
int endLeftovers(const char *program)
{
    int ended = 0;
    for (;;) {
        reapEnded();
        const std::vector<pid_t> left = ownChildren();
        if (left.empty())
            return ended;
        for (const pid_t pid : left) {
            std::fprintf(stderr, "brelvix-test-run: ending %s (pid %d), still running after %s\n",
                         commandOf(pid).c_str(), int(pid), program);
            ::kill(pid, SIGTERM);
            ++ended;
        }
        for (int waited = 0; waited < TermGraceMs && !ownChildren().empty(); waited += PollMs) {
            reapEnded();
            sleepMs(PollMs);
        }
        for (const pid_t pid : ownChildren()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

// Waits for the program, reaping any orphan handed over meanwhile.
int waitForProgram(pid_t program)
{
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == program) {
            runningProgram = 0; // its pid may be another's from now on
            return status;
        }
        if (ended < 0 && errno != EINTR)
            return -1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: brelvix-test-run <program> [arguments...]\n");
        return 2;
    }
    // A request to end the run goes to the program; what it leaves is ended below.
    takeEndRequests();
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("brelvix-test-run: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    ::setenv("QTEST_DISABLE_STACK_DUMP", "1", 0);

    const pid_t program = forkHoldingEndRequests(ChildRuns::AnotherProgram, HandOn::Yes);
    if (program < 0) {
        if (pendingEndRequest != 0)
            endBySignal(pendingEndRequest);
        std::perror("brelvix-test-run: fork");
        return 2;
    }
    if (program == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "brelvix-test-run: cannot run %s: %s\n", argv[1],
                     std::strerror(errno));
        std::_Exit(127);
    }

    const int status = waitForProgram(program);
    if (status < 0) {
        std::perror("brelvix-test-run: waitpid");
        return 2;
    }
    if (WIFSIGNALED(status))
        std::fprintf(stderr, "brelvix-test-run: %s ended by signal %d (%s)\n", argv[1],
                     WTERMSIG(status), strsignal(WTERMSIG(status)));
    endLeftovers(argv[1]);
    endAs(status);
}

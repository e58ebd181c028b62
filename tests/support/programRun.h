#pragma once

// What the two test launchers (brelvix-test-run, brelvix-xvfb-run) share: how they hand a request
// to end on to the program they run, how they fork without losing one, how long they wait for a
// process to end, and how they end as that program ended.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// How long a process asked to end has before it is killed, and how often that is looked at.
constexpr int TermGraceMs = 2000;
constexpr int PollMs = 20;

inline void sleepMs(int ms)
{
    const timespec pause{0, long(ms) * 1000000L};
    ::nanosleep(&pause, nullptr);
}

// The requests to end the run, and what they did before this process took them.
constexpr int EndRequests[] = {SIGTERM, SIGINT, SIGHUP};
inline struct sigaction endRequestActionsBefore[std::size(EndRequests)];

inline volatile pid_t runningProgram = 0;
// A request that came while no program ran to take it: the run ends without starting one.
inline volatile sig_atomic_t pendingEndRequest = 0;

inline void handOnToProgram(int signal)
{
    if (runningProgram > 0)
        ::kill(runningProgram, signal);
    else
        pendingEndRequest = signal;
}

// From now on a request to end the run goes to the program once one runs, and is kept until
// then. Taken before the first fork, so none comes in between; a wait it comes during ends early.
inline void takeEndRequests()
{
    struct sigaction action = {};
    action.sa_handler = handOnToProgram;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(EndRequests); ++i)
        ::sigaction(EndRequests[i], &action, &endRequestActionsBefore[i]);
}

// What the child of a fork goes on to do, and whether later requests are handed on to it.
enum class ChildRuns { AnotherProgram, ThisLauncher };
enum class HandOn { No, Yes };

// Forks with the requests held, so that the parent knows the child before one is handed on. A
// child that runs another program takes the requests as they were before takeEndRequests. No
// fork is made once a request is pending: -1 with pendingEndRequest set.
inline pid_t forkHoldingEndRequests(ChildRuns runs, HandOn handOn)
{
    sigset_t held;
    sigset_t before;
    ::sigemptyset(&held);
    for (const int signal : EndRequests)
        ::sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before);
    pid_t child = -1;
    if (pendingEndRequest == 0) {
        child = ::fork();
        if (child == 0 && runs == ChildRuns::AnotherProgram) {
            for (size_t i = 0; i < std::size(EndRequests); ++i)
                ::sigaction(EndRequests[i], &endRequestActionsBefore[i], nullptr);
        } else if (child > 0 && handOn == HandOn::Yes) {
            runningProgram = child;
        }
    }
    const int forkError = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = forkError;
    return child;
}

// Ends this process by signal, without a core file of its own.
[[noreturn]] inline void endBySignal(int signal)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal);
}

// Ends this process the way a program it ran ended: by the same signal, or with the same status.
[[noreturn]] inline void endAs(int status)
{
    if (WIFSIGNALED(status))
        endBySignal(WTERMSIG(status));
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

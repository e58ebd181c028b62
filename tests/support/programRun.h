#pragma once

// What the two test launchers (brelvix-test-run, brelvix-xvfb-run) share: how they hand a request
// to end on to the program they run, how long they wait for a process to end, and how they end
// as that program ended.

#include <csignal>
#include <cstdlib>
#include <ctime>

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

inline volatile pid_t runningProgram = 0;

inline void handOnToProgram(int signal)
{
    if (runningProgram > 0)
        ::kill(runningProgram, signal);
}

// From now on a request to end the run (SIGTERM, SIGINT, SIGHUP) goes to program.
inline void handEndRequestsTo(pid_t program)
{
    runningProgram = program;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, handOnToProgram);
}

// Ends this process the way a program it ran ended: by the same signal, without a core file of
// its own, or with the same status.
[[noreturn]] inline void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(signal, SIG_DFL);
        ::raise(signal);
        std::_Exit(128 + signal);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

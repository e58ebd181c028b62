#pragma once

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/wait.h>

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

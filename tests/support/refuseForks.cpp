// Preloaded into a test's process (LD_PRELOAD): while BRELVIX_REFUSE_FORKS is set in the process's
// environment, every new process it asks for fails with EAGAIN, as when the system has no process
// or memory left for one. Qt's process start forks through clone(); threads are made another way
// and stay unaffected.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool refused()
{
    if (!std::getenv("BRELVIX_REFUSE_FORKS"))
        return false;
    errno = EAGAIN;
    return true;
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

pid_t fork()
{
    static const auto real = next<pid_t (*)()>("fork");
    return refused() ? -1 : real();
}

int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    static const auto real = next<int (*)(int (*)(void *), void *, int, void *, ...)>("clone");
    if (refused())
        return -1;
    va_list rest;
    va_start(rest, argument);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    return real(function, stack, flags, argument, parentTid, tls, childTid);
}
}

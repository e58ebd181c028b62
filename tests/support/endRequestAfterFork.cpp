// Preloaded into a test launcher (LD_PRELOAD): right after the BRELVIX_END_REQUEST_AFTER_FORK-th
// fork a process makes (each counts its own), that process is sent SIGTERM, as a request to end
// the run that comes just as the launcher has forked its program. The programs it runs go
// without it.

#include <csignal>
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

namespace {

long requestAfter = 0;
long forksMade = 0;

__attribute__((constructor)) void takeSetting()
{
    const char *after = std::getenv("BRELVIX_END_REQUEST_AFTER_FORK");
    requestAfter = after ? std::atol(after) : 0;
    ::unsetenv("BRELVIX_END_REQUEST_AFTER_FORK");
    ::unsetenv("LD_PRELOAD");
}

} // namespace

extern "C" pid_t fork()
{
    static const auto real = reinterpret_cast<pid_t (*)()>(::dlsym(RTLD_NEXT, "fork"));
    const pid_t child = real();
    if (child == 0)
        forksMade = 0;
    else if (child > 0 && ++forksMade == requestAfter)
        ::kill(::getpid(), SIGTERM);
    return child;
}

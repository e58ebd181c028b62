// Preloaded into a test's process (LD_PRELOAD): memfd_create fails, as in a sandbox whose system
// call filter refuses it.

#include <cerrno>

extern "C" int memfd_create(const char *, unsigned int)
{
    errno = EPERM;
    return -1;
}

// Preloaded into a test's process (LD_PRELOAD): once the process calls brelvixCutArm, the
// BRELVIX_CUT_AFTER-th of its file system steps that a write lands with (a rename, a link, an
// unlink, a sync to disk) is made, and then the process is killed, as a power cut or a kill -9
// would end it there. With BRELVIX_CUT_BEFORE_RENAME_TO naming a file (its name, without a
// folder), the process is killed as it is about to rename a file it wrote to that name, armed or
// not: its write is whole and not yet in place.

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<long> stepsLeft{0};

void stepMade()
{
    if (stepsLeft.load() > 0 && stepsLeft.fetch_sub(1) == 1)
        ::raise(SIGKILL);
}

void cutBeforeRenameTo(const char *to)
{
    const char *name = std::getenv("BRELVIX_CUT_BEFORE_RENAME_TO");
    const char *slash = std::strrchr(to, '/');
    if (name && std::strcmp(slash ? slash + 1 : to, name) == 0)
        ::raise(SIGKILL);
}

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void brelvixCutArm()
{
    const char *after = std::getenv("BRELVIX_CUT_AFTER");
    stepsLeft = after ? std::atol(after) : 0;
}

int rename(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    cutBeforeRenameTo(to);
    const int result = real(from, to);
    stepMade();
    return result;
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    cutBeforeRenameTo(to);
    const int result = real(fromFolder, from, toFolder, to);
    stepMade();
    return result;
}

int link(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    const int result = real(from, to);
    stepMade();
    return result;
}

int unlink(const char *path)
{
    static const auto real = next<int (*)(const char *)>("unlink");
    const int result = real(path);
    stepMade();
    return result;
}

int unlinkat(int folder, const char *path, int flags)
{
    static const auto real = next<int (*)(int, const char *, int)>("unlinkat");
    const int result = real(folder, path, flags);
    stepMade();
    return result;
}

int fsync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fsync");
    const int result = real(descriptor);
    stepMade();
    return result;
}

int fdatasync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    const int result = real(descriptor);
    stepMade();
    return result;
}
}

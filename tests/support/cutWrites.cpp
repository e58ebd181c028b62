// Preloaded into a test's process (LD_PRELOAD): once the process calls brelvixCutArm, or from its
// start with BRELVIX_CUT_ARMED set, the BRELVIX_CUT_AFTER-th of its file system steps that a write
// lands with (a rename, a link, an unlink, a sync to disk, the creation of a file) is made, and
// then the process is killed, as a power cut or a kill -9 would end it there; or it is sent the
// signal BRELVIX_CUT_SIGNAL names instead, and goes on. With BRELVIX_CUT_BEFORE_RENAME_TO naming
// a file (its name, without a folder), the process is killed as it is about to rename a file it
// wrote to that name, armed or not: its write is whole and not yet in place. With
// BRELVIX_NO_ROOM_FOR naming a part of a file name, a file whose name holds it cannot be created,
// as on a full disk.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<long> stepsLeft{0};

void arm()
{
    const char *after = std::getenv("BRELVIX_CUT_AFTER");
    stepsLeft = after ? std::atol(after) : 0;
}

[[gnu::constructor]] void armAtStartWhenAsked()
{
    if (std::getenv("BRELVIX_CUT_ARMED"))
        arm();
}

void stepMade()
{
    if (stepsLeft.load() <= 0 || stepsLeft.fetch_sub(1) != 1)
        return;
    const char *signal = std::getenv("BRELVIX_CUT_SIGNAL");
    // Sent to the process, not to this thread: a thread that holds it back does not keep it.
    ::kill(::getpid(), signal ? std::atoi(signal) : SIGKILL);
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

// An open that may create its file: whether it did is known only from whether the name was
// there before.
bool mayCreate(int flags)
{
    return (flags & O_CREAT) != 0;
}

bool exists(int folder, const char *path)
{
    struct stat status
    {
    };
    return ::fstatat(folder, path, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool noRoomFor(const char *path)
{
    const char *part = std::getenv("BRELVIX_NO_ROOM_FOR");
    const char *slash = std::strrchr(path, '/');
    return part && std::strstr(slash ? slash + 1 : path, part);
}

template<typename Open>
int openCounted(Open open, int folder, const char *path, int flags, mode_t mode)
{
    const bool creates = mayCreate(flags) && !exists(folder, path);
    if (creates && noRoomFor(path)) {
        errno = ENOSPC;
        return -1;
    }
    const int result = open(mode);
    if (creates && result >= 0)
        stepMade();
    return result;
}

mode_t modeOf(int flags, va_list arguments)
{
    return mayCreate(flags) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(arguments, int))
                                                                : 0;
}

} // namespace

extern "C" {

void brelvixCutArm()
{
    arm();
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

// QFile::rename's call.
int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real =
        next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    cutBeforeRenameTo(to);
    const int result = real(fromFolder, from, toFolder, to, flags);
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

// The creation of a file, whichever of its names the caller was built against.
int open(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openCounted([&](mode_t given) { return real(path, flags, given); }, AT_FDCWD, path,
                       flags, mode);
}

int open64(const char *path, int flags, ...)
{
    static const auto real = next<int (*)(const char *, int, ...)>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openCounted([&](mode_t given) { return real(path, flags, given); }, AT_FDCWD, path,
                       flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openCounted([&](mode_t given) { return real(folder, path, flags, given); }, folder, path,
                       flags, mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    static const auto real = next<int (*)(int, const char *, int, ...)>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openCounted([&](mode_t given) { return real(folder, path, flags, given); }, folder, path,
                       flags, mode);
}

int creat(const char *path, mode_t mode)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

int creat64(const char *path, mode_t mode)
{
    return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}
}

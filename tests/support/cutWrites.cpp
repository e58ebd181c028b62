// Preloaded into a test's process (LD_PRELOAD): once the process calls brelvixCutArm, or from its
// start with BRELVIX_CUT_ARMED set, the BRELVIX_CUT_AFTER-th of its file system steps that a write
// lands with (a rename, a link, an unlink, a sync to disk, the creation of a file) is made, and
// then the process is killed, as a power cut or a kill -9 would end it there; or it is sent the
// signal BRELVIX_CUT_SIGNAL names instead, and goes on. With BRELVIX_CUT_BEFORE_RENAME_TO naming
// a file (its name, without a folder), the process is killed as it is about to rename a file it
// wrote to that name, armed or not: its write is whole and not yet in place; with
// BRELVIX_CUT_AFTER_RENAME_TO, right after such a rename, with the file in place. With
// BRELVIX_NO_ROOM_FOR holding a pattern of file names (as a shell matches them), a file whose
// name it matches cannot be created, as on a full disk; with BRELVIX_NO_RENAME_TO, no file can be
// renamed to such a name, as in a folder of a full disk that cannot take one more name. With
// BRELVIX_STEP_LOG naming a file,
// every rename and sync to disk is added to it as a line, in the order they were made
// ("sync <path>", "rename <from> <to>"), armed or not.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void logLine(const char *first, const char *second = nullptr, const char *third = nullptr)
{
    const char *log = std::getenv("BRELVIX_STEP_LOG");
    if (!log)
        return;
    static const auto realOpen = next<int (*)(const char *, int, ...)>("open");
    const int descriptor = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    char line[3 * PATH_MAX + 8] = {};
    std::strncat(line, first, PATH_MAX);
    for (const char *part : {second, third}) {
        if (part) {
            std::strcat(line, " ");
            std::strncat(line, part, PATH_MAX);
        }
    }
    std::strcat(line, "\n");
    // One write of O_APPEND: lines of threads never mix.
    (void)!::write(descriptor, line, std::strlen(line));
    ::close(descriptor);
}

// A path as the process names it: relative to folder unless it is whole.
void pathIn(int folder, const char *path, char (&whole)[PATH_MAX])
{
    whole[0] = '\0';
    if (path[0] != '/' && folder != AT_FDCWD) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = ::readlink(link, whole, PATH_MAX - 2);
        if (length > 0) {
            whole[length] = '/';
            whole[length + 1] = '\0';
        }
    }
    std::strncat(whole, path, PATH_MAX - std::strlen(whole) - 1);
}

void logRename(int fromFolder, const char *from, int toFolder, const char *to)
{
    if (!std::getenv("BRELVIX_STEP_LOG"))
        return;
    char wholeFrom[PATH_MAX];
    char wholeTo[PATH_MAX];
    pathIn(fromFolder, from, wholeFrom);
    pathIn(toFolder, to, wholeTo);
    logLine("rename", wholeFrom, wholeTo);
}

void logSync(int descriptor)
{
    if (!std::getenv("BRELVIX_STEP_LOG"))
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char path[PATH_MAX] = {};
    if (::readlink(link, path, PATH_MAX - 1) > 0)
        logLine("sync", path);
}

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

void cutAtRenameTo(const char *variable, const char *to)
{
    const char *name = std::getenv(variable);
    const char *slash = std::strrchr(to, '/');
    if (name && std::strcmp(slash ? slash + 1 : to, name) == 0)
        ::raise(SIGKILL);
}

void cutBeforeRenameTo(const char *to)
{
    cutAtRenameTo("BRELVIX_CUT_BEFORE_RENAME_TO", to);
}

// Only a rename that landed: a failed one puts nothing in place.
void renameMade(int result, const char *to)
{
    if (result == 0)
        cutAtRenameTo("BRELVIX_CUT_AFTER_RENAME_TO", to);
    stepMade();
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

bool nameMatches(const char *variable, const char *path)
{
    const char *pattern = std::getenv(variable);
    const char *slash = std::strrchr(path, '/');
    return pattern && ::fnmatch(pattern, slash ? slash + 1 : path, FNM_PERIOD) == 0;
}

bool noRoomFor(const char *path)
{
    return nameMatches("BRELVIX_NO_ROOM_FOR", path);
}

// A rename refused as a full folder refuses it, before it is tried.
bool renameRefused(const char *to)
{
    if (!nameMatches("BRELVIX_NO_RENAME_TO", to))
        return false;
    errno = ENOSPC;
    return true;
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
    if (renameRefused(to))
        return -1;
    const int result = real(from, to);
    logRename(AT_FDCWD, from, AT_FDCWD, to);
    renameMade(result, to);
    return result;
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto real = next<int (*)(int, const char *, int, const char *)>("renameat");
    cutBeforeRenameTo(to);
    if (renameRefused(to))
        return -1;
    const int result = real(fromFolder, from, toFolder, to);
    logRename(fromFolder, from, toFolder, to);
    renameMade(result, to);
    return result;
}

// QFile::rename's call.
int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned int flags)
{
    static const auto real =
        next<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    cutBeforeRenameTo(to);
    if (renameRefused(to))
        return -1;
    const int result = real(fromFolder, from, toFolder, to, flags);
    logRename(fromFolder, from, toFolder, to);
    renameMade(result, to);
    return result;
}

int link(const char *from, const char *to)
{
    static const auto real = next<int (*)(const char *, const char *)>("link");
    const int result = real(from, to);
    stepMade();
    return result;
}

// Qt's writes make their file without a name and name it here: a name it has no room for is
// refused as its creation would be.
int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    static const auto real = next<int (*)(int, const char *, int, const char *, int)>("linkat");
    if (noRoomFor(to)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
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
    logSync(descriptor);
    stepMade();
    return result;
}

int fdatasync(int descriptor)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    const int result = real(descriptor);
    logSync(descriptor);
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

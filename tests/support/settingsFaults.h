#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Faults of the file system that hold for root as for any user, without mount rights.

// A library that, preloaded (LD_PRELOAD), refuses files in memory (memfd_create) as a sandbox
// does.
QString noMemoryFilesPreload();

// A library that, preloaded, kills its process right after the BRELVIX_CUT_AFTER-th rename, link,
// unlink, sync to disk or file creation made once the process called brelvixCutArm (found with
// dlsym), or from its start with BRELVIX_CUT_ARMED set (sending it BRELVIX_CUT_SIGNAL instead
// where that names a signal), or right before a rename to the file named by
// BRELVIX_CUT_BEFORE_RENAME_TO (right after one to BRELVIX_CUT_AFTER_RENAME_TO); that refuses to
// create a file whose name matches the pattern BRELVIX_NO_ROOM_FOR (as a shell matches names), as
// a full disk does, and to rename one to a name BRELVIX_NO_RENAME_TO matches; and that adds every
// rename and sync to disk, in their order, to the file BRELVIX_STEP_LOG names.
QString cutWritesPreload();
// Preloads library into the processes started with environment; the sanitizers' runtime, which
// then no longer comes first, is told to allow that.
void preloadInto(QProcessEnvironment &environment, const QString &library);

// Writes content as the whole file at path, its folder made where missing, as a crash or another
// program may leave a file the program reads at start; false when that fails.
bool writeWholeFile(const QString &path, const QByteArray &content);
// The names of the copies of the file a start set aside as damaged, in the file's folder.
QStringList damagedCopiesOf(const QString &file);
void removeDamagedCopiesOf(const QString &file);

// Files of this process cannot grow past `bytes` while it lives: writes beyond fall short, as on
// a full disk (the probe sees EFBIG where a disk says ENOSPC).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
};

// A folder nothing can be added to or renamed in while this lives: its mode is made r-x (or the
// mode given, for a file its owner may not read), and root, whom the mode does not stop, gives
// up overriding it on this thread meanwhile.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &folder, mode_t mode = 0555)
        : m_folder(QFile::encodeName(folder))
    {
        struct stat status
        {
        };
        ::stat(m_folder.constData(), &status);
        m_mode = status.st_mode & 07777;
        ::chmod(m_folder.constData(), mode);
        if (::geteuid() == 0 && capabilities(SYS_capget, m_capabilities)) {
            __user_cap_data_struct lowered[2] = {m_capabilities[0], m_capabilities[1]};
            lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
            m_lowered = capabilities(SYS_capset, lowered);
        }
    }
    ~ReadOnlyFolder()
    {
        if (m_lowered)
            capabilities(SYS_capset, m_capabilities);
        ::chmod(m_folder.constData(), m_mode);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    static bool capabilities(long call, __user_cap_data_struct (&data)[2])
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(call, &header, data) == 0;
    }

    QByteArray m_folder;
    mode_t m_mode = 0700;
    __user_cap_data_struct m_capabilities[2]{};
    bool m_lowered = false;
};

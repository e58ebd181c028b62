/*
 * Both constructors hand a new descriptor, or -1, to reach, which takes ownership of it and sets
 * descriptor and path together, only once the path is shown to lead back to the same file.
 */
#include "namelessFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

NamelessFile::NamelessFile()
{
    reach(::memfd_create("brelvix-copy", MFD_CLOEXEC));
}

NamelessFile::NamelessFile(const QString &folder)
{
    reach(::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

void NamelessFile::reach(int descriptor)
{
    if (descriptor < 0)
        return;
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(descriptor);
    // Without /proc the name reaches nothing, or another file mounted there.
    struct stat opened
    {
    };
    struct stat named
    {
    };
    // Device and inode number together identify a file; either one alone could match a different
    // file.
    if (::fstat(descriptor, &opened) != 0
        || ::stat(QFile::encodeName(path).constData(), &named) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
    m_path = path;
}

NamelessFile::~NamelessFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

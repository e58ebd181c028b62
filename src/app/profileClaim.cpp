#include "profileClaim.h"

#include "utils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longer than any address this program records.
constexpr qsizetype MaxRecordBytes = 256;
// How often a start opens the claim again when its file was replaced between opening and locking.
constexpr int ReplacedFileAttempts = 3;

QString described(const QString &path, int error)
{
    return path + QStringLiteral(": ") + qt_error_string(error);
}

// The profile's settings file with the links to its folder followed: every path of the profile
// names the same file in the runtime folder.
QString resolvedSettingsPath(const QString &settingsFile)
{
    const QFileInfo settings(settingsFile);
    QString folder = QFileInfo(settings.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(settings.absolutePath());
    return folder + u'/' + settings.fileName();
}

bool lockWithoutWaiting(int descriptor)
{
    int result = 0;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether descriptor is still the file at path.
bool isFileAt(int descriptor, const QString &path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(descriptor, &open) == 0
        && ::lstat(QFile::encodeName(path).constData(), &named) == 0 && open.st_dev == named.st_dev
        && open.st_ino == named.st_ino;
}

void closeFile(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

enum class Opened { Yes, CannotBeCreated, Faulty };

} // namespace

ProfileClaim::ProfileClaim(const QString &settingsFile, const QString &runtimeFolder)
{
    const QFileInfo settings(settingsFile);
    m_files[0].path = settings.absolutePath() + QStringLiteral("/.") + settings.fileName()
        + QStringLiteral(".in-use");
    if (!runtimeFolder.isEmpty()) {
        const QByteArray name =
            QCryptographicHash::hash(resolvedSettingsPath(settingsFile).toUtf8(),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(32);
        m_files[1].path = runtimeFolder + QStringLiteral("/brelvix-profile-")
            + QString::fromLatin1(name) + QStringLiteral(".in-use");
    }
}

ProfileClaim::ProfileClaim(const QString &settingsFile)
    : ProfileClaim(settingsFile, userRuntimeFolder())
{ }

ProfileClaim::~ProfileClaim()
{
    for (File &file : m_files)
        closeFile(file.descriptor);
}

void ProfileClaim::setFault(Fault fault, const QString &failure)
{
    m_fault = fault;
    m_failure = failure;
}

namespace {

// Opens the claim's file at path, made where missing, owner-only before anyone locks it. Sets
// fault and failure for whatever stands there instead of a file of this user's own.
Opened openClaimFile(const QString &path, int &descriptor, ProfileClaim::Fault &fault,
                     QString &failure)
{
    using Fault = ProfileClaim::Fault;
    // The first start of a profile comes before its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    // Never a link followed, nor a wait on a pipe; not inherited by a program this one starts.
    constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int opened = ::open(name.constData(), O_RDWR | O_CREAT | Flags, 0600);
    int error = errno;
    struct stat named
    {
    };
    const bool exists = ::lstat(name.constData(), &named) == 0;
    // A file made read-only (or on a read-only disk) an earlier start made still takes the lock;
    // only the address cannot be recorded there then.
    if (opened < 0 && exists && (error == EACCES || error == EROFS || error == EPERM)) {
        opened = ::open(name.constData(), O_RDONLY | Flags);
        error = errno;
    }
    if (opened < 0) {
        failure = described(path, error);
        if (!exists && (error == EACCES || error == EROFS || error == EPERM || error == ENOENT))
            return Opened::CannotBeCreated;
        if (error == ELOOP)
            fault = Fault::Link;
        else if (error == EISDIR)
            fault = Fault::Folder;
        else if (error == EACCES)
            fault = Fault::Unreadable;
        else
            fault = Fault::System;
        return Opened::Faulty;
    }
    struct stat status
    {
    };
    fault = Fault::None;
    if (::fstat(opened, &status) != 0)
        fault = Fault::System;
    else if (S_ISFIFO(status.st_mode))
        fault = Fault::Pipe;
    else if (S_ISDIR(status.st_mode))
        fault = Fault::Folder;
    else if (!S_ISREG(status.st_mode))
        fault = Fault::NotAFile;
    else if (status.st_uid != ::geteuid())
        fault = Fault::AnotherUsers;
    else if (status.st_nlink != 1)
        fault = Fault::SecondName;
    // Group or others may read a file a checkout or a restore left: then they could hold its
    // lock and keep every start out.
    else if ((status.st_mode & 077) != 0 && ::fchmod(opened, 0600) != 0)
        fault = Fault::System;
    if (fault != Fault::None) {
        failure = fault == Fault::System ? described(path, errno) : path;
        ::close(opened);
        return Opened::Faulty;
    }
    descriptor = opened;
    return Opened::Yes;
}

} // namespace

bool ProfileClaim::open(File &file)
{
    Fault fault = Fault::None;
    QString failure;
    switch (openClaimFile(file.path, file.descriptor, fault, failure)) {
    case Opened::Yes:
        return true;
    case Opened::CannotBeCreated:
        // Not a fault: the claim is held where it can be; told only where it can be nowhere.
        if (m_failure.isEmpty())
            m_failure = failure;
        return false;
    case Opened::Faulty:
        setFault(fault, failure);
        return false;
    }
    return false;
}

ProfileClaim::State ProfileClaim::lockAll()
{
    m_heldElsewhere = nullptr;
    QList<int> locked;
    for (const File &file : m_files) {
        if (file.descriptor < 0)
            continue;
        if (!lockWithoutWaiting(file.descriptor)) {
            const int error = errno;
            for (const int descriptor : locked)
                ::flock(descriptor, LOCK_UN);
            if (error == EWOULDBLOCK) {
                m_heldElsewhere = &file;
                return State::HeldByAnother;
            }
            setFault(Fault::System, described(file.path, error));
            return State::CannotBeMade;
        }
        locked.append(file.descriptor);
    }
    return State::Held;
}

ProfileClaim::State ProfileClaim::take()
{
    if (m_held)
        return State::Held;
    for (int attempt = 0; attempt < ReplacedFileAttempts; ++attempt) {
        m_fault = Fault::None;
        m_failure.clear();
        bool any = false;
        for (File &file : m_files) {
            if (file.path.isEmpty())
                continue;
            if (file.descriptor < 0 && !open(file)) {
                if (m_fault != Fault::None)
                    return State::CannotBeMade;
                continue;
            }
            any = true;
        }
        if (!any) {
            setFault(Fault::Nowhere, m_failure);
            return State::CannotBeMade;
        }
        const State state = lockAll();
        if (state != State::Held)
            return state;
        // A file removed or renamed over between its opening and its lock is no claim a later
        // start finds: opened again from its name.
        bool allFound = true;
        for (File &file : m_files) {
            if (file.descriptor >= 0 && !isFileAt(file.descriptor, file.path)) {
                allFound = false;
                closeFile(file.descriptor);
            }
        }
        if (allFound) {
            m_held = true;
            return State::Held;
        }
        for (const File &file : m_files) {
            if (file.descriptor >= 0)
                ::flock(file.descriptor, LOCK_UN);
        }
    }
    setFault(Fault::System, filePath() + QStringLiteral(": replaced while it was being locked"));
    return State::CannotBeMade;
}

bool ProfileClaim::recordAddress(const QString &address)
{
    if (!m_held)
        return false;
    m_address = address;
    // Written over the one before, then cut to its length: a start that reads in between finds
    // no whole line and reads again.
    const QByteArray line = address.toUtf8() + '\n';
    bool recorded = false;
    for (const File &file : m_files) {
        if (file.descriptor >= 0
            && ::pwrite(file.descriptor, line.constData(), size_t(line.size()), 0) == line.size()
            && ::ftruncate(file.descriptor, line.size()) == 0)
            recorded = true;
    }
    return recorded;
}

QString ProfileClaim::recordedAddress() const
{
    static const QRegularExpression Address(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+\n")));
    // The holder records in each file it holds; one it could not write holds no address.
    QList<const File *> order{m_heldElsewhere};
    for (const File &file : m_files)
        order.append(&file);
    for (const File *file : order) {
        if (!file || file->descriptor < 0)
            continue;
        char buffer[MaxRecordBytes];
        const ssize_t size = ::pread(file->descriptor, buffer, sizeof buffer, 0);
        if (size <= 0)
            continue;
        const QString line = QString::fromLatin1(buffer, size);
        if (Address.match(line).hasMatch())
            return line.chopped(1);
    }
    return {};
}

QList<int> ProfileClaim::descriptors() const
{
    QList<int> held;
    if (!m_held)
        return held;
    for (const File &file : m_files) {
        if (file.descriptor >= 0)
            held.append(file.descriptor);
    }
    return held;
}

bool ProfileClaim::adopt(const QList<int> &handedOn)
{
    bool adopted = false;
    for (int descriptor : handedOn) {
        File *slot = nullptr;
        for (File &file : m_files) {
            if (!file.path.isEmpty() && isFileAt(descriptor, file.path)
                && isOwnPlainFile(descriptor))
                slot = &file;
        }
        // Locking it again only converts the lock it carries: it cannot wait on another's.
        if (!slot || !lockWithoutWaiting(descriptor)) {
            ::close(descriptor);
            continue;
        }
        closeFile(slot->descriptor);
        slot->descriptor = descriptor;
        adopted = true;
    }
    if (!adopted)
        return false;
    m_held = true;
    m_fault = Fault::None;
    m_failure.clear();
    return true;
}

bool ProfileClaim::keepFindable()
{
    if (!m_held)
        return true;
    bool kept = true;
    for (File &file : m_files) {
        if (file.descriptor < 0 || isFileAt(file.descriptor, file.path))
            continue;
        File moved{file.path};
        Fault fault = Fault::None;
        QString failure;
        if (openClaimFile(moved.path, moved.descriptor, fault, failure) != Opened::Yes)
            continue;
        if (!lockWithoutWaiting(moved.descriptor)) {
            closeFile(moved.descriptor);
            kept = false;
            continue;
        }
        const QByteArray line = m_address.toUtf8() + '\n';
        if (!m_address.isEmpty())
            (void)!::pwrite(moved.descriptor, line.constData(), size_t(line.size()), 0);
        closeFile(file.descriptor);
        file.descriptor = moved.descriptor;
    }
    return kept;
}

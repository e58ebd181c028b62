#include "profileClaim.h"

#include "utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Longer than any address this program records.
constexpr qsizetype MaxRecordBytes = 256;

QString described(const QString &path, int error)
{
    return path + QStringLiteral(": ") + qt_error_string(error);
}

} // namespace

ProfileClaim::ProfileClaim(const QString &settingsFile)
{
    const QFileInfo settings(settingsFile);
    m_path = settings.absolutePath() + QStringLiteral("/.") + settings.fileName()
        + QStringLiteral(".in-use");
}

ProfileClaim::~ProfileClaim()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ProfileClaim::open()
{
    // The first start of a profile comes before its folder.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    // Never a link followed, nor a wait on a pipe; not inherited by a program this one starts.
    constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | Flags, 0600);
    int error = errno;
    // A folder or a file made read-only still takes the lock on the file an earlier start made;
    // only the address cannot be recorded then.
    if (descriptor < 0 && (error == EACCES || error == EROFS || error == EPERM)) {
        descriptor = ::open(path.constData(), O_RDONLY | Flags);
        if (descriptor < 0 && errno != ENOENT)
            error = errno;
    }
    if (descriptor < 0) {
        m_failure = described(m_path, error);
        return false;
    }
    if (!isOwnPlainFile(descriptor)) {
        ::close(descriptor);
        m_failure = m_path + QStringLiteral(": not a plain file of this user's own");
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

ProfileClaim::State ProfileClaim::take()
{
    if (m_held)
        return State::Held;
    if (m_descriptor < 0 && !open())
        return State::CannotBeMade;
    int result = 0;
    do {
        result = ::flock(m_descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_held = true;
        m_failure.clear();
        return State::Held;
    }
    if (errno == EWOULDBLOCK)
        return State::HeldByAnother;
    m_failure = described(m_path, errno);
    return State::CannotBeMade;
}

bool ProfileClaim::recordAddress(const QString &address)
{
    if (!m_held)
        return false;
    // Written over the one before, then cut to its length: a start that reads in between finds
    // no whole line and reads again.
    const QByteArray line = address.toUtf8() + '\n';
    return ::pwrite(m_descriptor, line.constData(), size_t(line.size()), 0) == line.size()
        && ::ftruncate(m_descriptor, line.size()) == 0;
}

QString ProfileClaim::recordedAddress() const
{
    static const QRegularExpression Address(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+\n")));
    if (m_descriptor < 0)
        return {};
    char buffer[MaxRecordBytes];
    const ssize_t size = ::pread(m_descriptor, buffer, sizeof buffer, 0);
    if (size <= 0)
        return {};
    const QString line = QString::fromLatin1(buffer, size);
    return Address.match(line).hasMatch() ? line.chopped(1) : QString();
}

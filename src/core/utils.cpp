#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

QString userRuntimeFolder()
{
    const QString named = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (named.isEmpty())
        return {};
    // Qt takes the folder only when the user owns it and no one else may enter it, and warns of
    // one it refuses at every call: it is asked once for each folder the session names. For one
    // it refuses it offers a folder of its own in the temporary folder, which outlives the
    // session: none is taken then.
    static QMutex asking;
    static QString checkedName;
    static QString folder;
    const QMutexLocker locked(&asking);
    if (named != checkedName) {
        checkedName = named;
        const QString offered = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        folder = QDir::cleanPath(offered) == QDir::cleanPath(named) ? offered : QString();
    }
    return folder;
}

namespace {

bool isOwnPlainFile(const struct stat &status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid();
}

} // namespace

bool isOwnPlainFile(int descriptor)
{
    struct stat status
    {
    };
    return ::fstat(descriptor, &status) == 0 && isOwnPlainFile(status);
}

bool isOwnPlainFileAt(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && isOwnPlainFile(status);
}

bool writeWhole(int descriptor, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

QString followedLinks(const QString &path)
{
    QFileInfo file(path);
    // As the system gives up on a loop of links.
    for (int links = 0; file.isSymLink() && links < 40; ++links)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.absoluteFilePath();
}

QString ensureAppDataDir()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir dir(path);
    if (!dir.exists() && (path.isEmpty() || !dir.mkpath(QStringLiteral("."))))
        throw std::runtime_error("Failed to create app data directory");
    return path;
}

namespace {

QSettings openSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope,
                     QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

// The settings file holds the session token and the control-API secret, so it is created
// readable by its owner only, and one an older build left readable by others is made so; later
// rewrites keep the permissions of the existing file.
void createPrivateFile(const QString &path)
{
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther;
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        if (QFile::permissions(path) & others)
            QFile::setPermissions(path, ownerOnly);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly, ownerOnly);
}

} // namespace

OutsideGroups::OutsideGroups(QSettings &settings) : m_settings(settings)
{
    while (!settings.group().isEmpty()) {
        m_openGroups.prepend(settings.group());
        settings.endGroup();
    }
}

OutsideGroups::~OutsideGroups()
{
    QString outer;
    for (const QString &group : std::as_const(m_openGroups)) {
        m_settings.beginGroup(outer.isEmpty() ? group : group.mid(outer.size() + 1));
        outer = group;
    }
}

QString AppSettings::storedKey(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
}

QString AppSettings::filePath()
{
    return openSettings().fileName();
}

QString AppSettings::fileOnDisk()
{
    return followedLinks(filePath());
}

QSettings AppSettings::create()
{
    createPrivateFile(filePath());
    return openSettings();
}

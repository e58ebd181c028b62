#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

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

QString AppSettings::filePath()
{
    return openSettings().fileName();
}

QSettings AppSettings::create()
{
    createPrivateFile(filePath());
    return openSettings();
}

#include "utils.h"

#include "log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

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

QString comparableText(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QChar(u'\n'));
    return value.toString();
}

// Leaves every group the caller has open, and enters them again as they were when it goes.
class OutsideGroups
{
public:
    explicit OutsideGroups(QSettings &settings) : m_settings(settings)
    {
        while (!settings.group().isEmpty()) {
            m_openGroups.prepend(settings.group());
            settings.endGroup();
        }
    }
    ~OutsideGroups()
    {
        QString outer;
        for (const QString &group : std::as_const(m_openGroups)) {
            m_settings.beginGroup(outer.isEmpty() ? group : group.mid(outer.size() + 1));
            outer = group;
        }
    }
    OutsideGroups(const OutsideGroups &) = delete;
    OutsideGroups &operator=(const OutsideGroups &) = delete;

private:
    QSettings &m_settings;
    QStringList m_openGroups; // group() after each beginGroup, outermost first
};

// What a fresh reader finds in the whole file equals what the writer holds, whatever group the
// writer has open. A reader on the same path would share the writer's cache, so it reads the file
// through a descriptor of its own.
bool fileHoldsSettings(const QString &path, QSettings &written)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QSettings read(QStringLiteral("/proc/self/fd/%1").arg(file.handle()), QSettings::IniFormat);
    const OutsideGroups wholeFile(written);
    const QStringList keys = written.allKeys();
    if (read.allKeys() != keys)
        return false;
    return std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
        return comparableText(read.value(key)) == comparableText(written.value(key));
    });
}

} // namespace

bool AppSettings::sync(QSettings &settings)
{
    const QString path = settings.fileName();
    const QByteArray target = QFile::encodeName(path);
    // A second name for the current file costs no space on a full disk and survives the rename
    // of the new file over it.
    const QByteArray previous = target + ".previous";
    ::unlink(previous.constData());
    const bool hasPrevious = ::link(target.constData(), previous.constData()) == 0;

    settings.sync();
    // A format error of the file read earlier stays in the status; only access errors concern
    // this write.
    if (settings.status() != QSettings::AccessError && fileHoldsSettings(path, settings)) {
        ::unlink(previous.constData());
        return true;
    }
    const bool restored = hasPrevious && ::rename(previous.constData(), target.constData()) == 0;
    const QString failure = QStringLiteral("Failed to write the settings file ") + path
        + (restored ? QStringLiteral(" (the previous one is kept)") : QString());
    Warner() << failure;
    Logger() << failure;
    return false;
}

QString AppSettings::filePath()
{
    return openSettings().fileName();
}

QSettings AppSettings::create()
{
    createPrivateFile(filePath());
    return openSettings();
}

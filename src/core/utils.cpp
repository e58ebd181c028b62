#include "utils.h"

#include "log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/stat.h>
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

// What the file at path holds now, key by key; none when it cannot be read. QSettings keeps what
// it parsed per path and parses a path again only when its size or modification time changed,
// which a quick rewrite of the same size, or another file under a reused name, does not change.
// So the bytes read now are parsed from a copy in memory stamped with a time no earlier copy had.
std::optional<QVariantMap> settingsOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;

    const int descriptor = ::memfd_create("settings-on-disk", MFD_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    const auto closeCopy = qScopeGuard([descriptor] { ::close(descriptor); });
    QFile copy;
    if (!copy.open(descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
        || copy.write(bytes) != bytes.size() || !copy.flush())
        return std::nullopt;
    static std::atomic<time_t> lastStamp = 0;
    const time_t stamp = ++lastStamp;
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    if (::futimens(descriptor, times) != 0)
        return std::nullopt;

    const QSettings read(QStringLiteral("/proc/self/fd/%1").arg(descriptor), QSettings::IniFormat);
    QVariantMap values;
    for (const QString &key : read.allKeys())
        values.insert(key, read.value(key));
    return values;
}

// What the whole file holds now equals what the writer holds, whatever group the writer has open.
bool fileHoldsSettings(const QString &path, QSettings &written)
{
    const std::optional<QVariantMap> read = settingsOnDisk(path);
    if (!read)
        return false;
    const OutsideGroups wholeFile(written);
    QStringList keys = written.allKeys();
    keys.sort();
    if (read->keys() != keys)
        return false;
    return std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
        return comparableText(read->value(key)) == comparableText(written.value(key));
    });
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

bool AppSettings::writeChecked(QSettings &settings)
{
    const QString path = settings.fileName();
    const QByteArray target = QFile::encodeName(path);
    // A second name for the current file costs no space on a full disk and survives the rename
    // of the new file over it.
    const QByteArray previous = target + ".previous";
    ::unlink(previous.constData());
    const bool hasPrevious = ::link(target.constData(), previous.constData()) == 0;

    settings.sync();
    // The file itself tells: an error once reported stays in the status for good, a format error
    // of the file read earlier as an access error of an earlier write.
    if (fileHoldsSettings(path, settings)) {
        ::unlink(previous.constData());
        return true;
    }
    const bool restored = hasPrevious && ::rename(previous.constData(), target.constData()) == 0;
    // When the new file never replaced the old one, both names are the same file and the rename
    // left them both.
    ::unlink(previous.constData());
    const QString failure = QStringLiteral("Failed to write the settings file ") + path
        + (restored ? QStringLiteral(" (the previous one is kept)") : QString());
    Warner() << failure;
    Logger() << failure;
    return false;
}

QVariant AppSettings::valueOnDisk(const QString &key)
{
    return settingsOnDisk(filePath()).value_or(QVariantMap()).value(storedKey(key));
}

QString AppSettings::storedKey(const QString &key)
{
    return key.split(u'/', Qt::SkipEmptyParts).join(u'/');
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

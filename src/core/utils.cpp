#include "utils.h"

#include "log.h"
#include "settingsWrites.h"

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

// The path of an open file through its own descriptor: a reader on the file's own path would
// share the cache of this run's writers, with the changes they could not write.
QString ownPathOf(const QFile &file)
{
    return QStringLiteral("/proc/self/fd/%1").arg(file.handle());
}

// What a fresh reader finds in the whole file equals what the writer holds, whatever group the
// writer has open.
bool fileHoldsSettings(const QString &path, QSettings &written)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QSettings read(ownPathOf(file), QSettings::IniFormat);
    const OutsideGroups wholeFile(written);
    const QStringList keys = written.allKeys();
    if (read.allKeys() != keys)
        return false;
    return std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
        return comparableText(read.value(key)) == comparableText(written.value(key));
    });
}

// Writes the file and checks it; a write that fell short leaves the previous file in place.
bool writeWhole(QSettings &settings)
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

bool isProgramSettings(const QSettings &settings)
{
    return settings.format() == QSettings::IniFormat && settings.scope() == QSettings::UserScope
        && settings.organizationName() == QCoreApplication::organizationName()
        && settings.applicationName() == QCoreApplication::applicationName();
}

void applyOwedRemovals(QSettings &settings)
{
    const OutsideGroups wholeFile(settings);
    for (const QString &key : SettingsWrites::getInstance()->owedRemovals())
        settings.remove(key);
}

// Writes the settings with every owed removal; the owed removals are settled once it landed.
bool writeWithOwedRemovals(QSettings &settings)
{
    const bool programSettings = isProgramSettings(settings);
    if (programSettings)
        applyOwedRemovals(settings);
    if (!writeWhole(settings))
        return false;
    if (programSettings)
        SettingsWrites::getInstance()->settleRemovals();
    return true;
}

// A value under key itself, or a group of that name with values in it.
bool holdsAnythingUnder(QSettings &settings, const QString &key)
{
    if (settings.contains(key))
        return true;
    settings.beginGroup(key);
    const bool group = !settings.allKeys().isEmpty();
    settings.endGroup();
    return group;
}

} // namespace

bool AppSettings::sync(QSettings &settings)
{
    if (writeWithOwedRemovals(settings))
        return true;
    auto *writes = SettingsWrites::getInstance();
    writes->reportFailedWrite(SettingsWrites::causeOfFailedWrite(settings.fileName()));
    return false;
}

bool AppSettings::removeForGood(const QString &key)
{
    QSettings settings = create();
    if (!holdsAnythingUnder(settings, key))
        return true;
    settings.remove(key);
    if (writeWithOwedRemovals(settings))
        return true;
    SettingsWrites::getInstance()->oweRemoval(
        key, SettingsWrites::causeOfFailedWrite(settings.fileName()));
    return false;
}

bool AppSettings::removalOwed(const QString &key)
{
    const QStringList owed = SettingsWrites::getInstance()->owedRemovals();
    return std::any_of(owed.cbegin(), owed.cend(), [&](const QString &removed) {
        return key == removed || key.startsWith(removed + u'/');
    });
}

QVariant AppSettings::valueOnDisk(const QString &key)
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSettings(ownPathOf(file), QSettings::IniFormat).value(key);
}

bool AppSettings::settleOwedRemovals()
{
    SettingsWrites::getInstance()->recallOwedRemovals();
    return writeOwedRemovals();
}

void AppSettings::carryOutOwedRemovals(QSettings &settings)
{
    applyOwedRemovals(settings);
    SettingsWrites::getInstance()->carryOwedRemovals();
}

bool AppSettings::writeOwedRemovals()
{
    if (SettingsWrites::getInstance()->settled())
        return true;
    QSettings settings = create();
    return sync(settings);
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

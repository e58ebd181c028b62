#include "utils.h"

#include "log.h"
#include "memoryFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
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

// Qt reads a list back as a list of strings or of variants, whichever its items make it: either
// is compared as its items' text.
QString comparableText(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
        return value.toStringList().join(QChar(u'\n'));
    return value.toString();
}

// Every key as the file names it ("/key" of a group without a name is "key") with its value; a
// key that names nothing ("=value") is left out, as no one can read it.
QVariantMap namedValues(const QSettings &settings)
{
    QVariantMap values;
    for (const QString &key : settings.allKeys()) {
        const QString named = AppSettings::storedKey(key);
        if (!named.isEmpty())
            values.insert(named, settings.value(key));
    }
    return values;
}

// Whether the file holds what was written. A key Qt parsed under a name it cannot look up
// ("/key") has no value to compare: its presence is checked.
bool holdsWritten(const QVariantMap &file, const QVariantMap &written)
{
    const QStringList keys = written.keys();
    return keys == file.keys() && std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
               const QVariant value = written.value(key);
               return !value.isValid() || comparableText(file.value(key)) == comparableText(value);
           });
}

// What QSettings read in an INI file, as namedValues gives it, and whether it found a format
// error (a line it could not read as a key and value or as a group).
struct ParsedSettings
{
    QVariantMap values;
    bool formatError = false;
};

ParsedSettings parsedFile(const QString &path)
{
    const QSettings read(path, QSettings::IniFormat);
    // Reading every key parses every group, so the status then covers the whole file.
    ParsedSettings parsed{namedValues(read)};
    parsed.formatError = read.status() == QSettings::FormatError;
    return parsed;
}

// QSettings keeps what it parsed per path and parses a path again only when its size or
// modification time changed, which a quick rewrite of the same size, or another file under a
// reused name, does not change. So bytes are parsed from a copy of them under a name that only
// this copy had, stamped with a time no earlier copy had.
bool holdsCopy(QFileDevice &copy, const QByteArray &bytes)
{
    static std::atomic<qint64> lastStamp = 0;
    return copy.write(bytes) == bytes.size() && copy.flush()
        && copy.setFileTime(QDateTime::fromSecsSinceEpoch(++lastStamp, Qt::UTC),
                            QFileDevice::FileModificationTime);
}

std::optional<ParsedSettings> parsedInMemory(const QByteArray &bytes)
{
    const MemoryFile memory;
    QFile copy;
    if (!memory.isValid()
        || !copy.open(memory.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
        || !holdsCopy(copy, bytes))
        return std::nullopt;
    return parsedFile(memory.path());
}

// The runtime folder lives in memory and is the user's own; the temporary folder serves a
// session without one.
std::optional<ParsedSettings> parsedInTemporaryFile(const QByteArray &bytes)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QDir folder(!runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime
                                                                       : QDir::tempPath());
    QTemporaryFile copy(folder.filePath(QStringLiteral("brelvix-settings-XXXXXX")));
    if (!copy.open() || !holdsCopy(copy, bytes))
        return std::nullopt;
    return parsedFile(copy.fileName());
}

// What the file at path holds now, as QSettings reads it: none when no copy of its bytes could be
// parsed (the platform refused a file in memory, and no temporary folder took one), which says
// nothing of the file. A file that cannot be read holds nothing that can be read.
std::optional<ParsedSettings> settingsOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ParsedSettings();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return ParsedSettings();
    if (std::optional<ParsedSettings> parsed = parsedInMemory(bytes))
        return parsed;
    return parsedInTemporaryFile(bytes);
}

enum class FileCheck { Holds, Differs, NotMade };

// Whether the whole file holds now what the writer holds, whatever group the writer has open.
FileCheck checkFileHolds(const QString &path, QSettings &written)
{
    const std::optional<ParsedSettings> read = settingsOnDisk(path);
    if (!read)
        return FileCheck::NotMade;
    const OutsideGroups wholeFile(written);
    return holdsWritten(read->values, namedValues(written)) ? FileCheck::Holds : FileCheck::Differs;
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
    FileCheck check = checkFileHolds(path, settings);
    if (check == FileCheck::NotMade) {
        // Could not check is not failed: undoing a write that landed would lose it, so Qt's own
        // report decides.
        Warner() << "Could not check the settings file written: " << path;
        Logger() << "Could not check the settings file written: " << path;
        check = settings.status() == QSettings::AccessError ? FileCheck::Differs : FileCheck::Holds;
    }
    if (check == FileCheck::Holds) {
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
    const QString path = filePath();
    if (const std::optional<ParsedSettings> read = settingsOnDisk(path))
        return read->values.value(storedKey(key));
    // Where no copy can be parsed, Qt's own read of the file is the best there is.
    return QSettings(path, QSettings::IniFormat).value(key);
}

QString AppSettings::setAsideIfUnreadable()
{
    const QString path = filePath();
    const std::optional<ParsedSettings> read = settingsOnDisk(path);
    if (!read || !read->formatError)
        return {};
    const QString aside = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    if (!QFile::rename(path, aside)) {
        Warner() << "Could not move the unreadable settings file aside: " << path;
        Logger() << "Could not move the unreadable settings file aside: " << path;
        return {};
    }
    Logger() << "Moved the unreadable settings file aside to " << aside
             << " and started with new settings";
    return aside;
}

int AppSettings::removeCutWriteCopies()
{
    const QFileInfo file(filePath());
    // Qt holds this lock while it writes the file: whatever copy lies beside it then is a stray.
    QLockFile writing(file.absoluteFilePath() + QStringLiteral(".lock"));
    if (!writing.tryLock(0))
        return 0;
    const QString name = QRegularExpression::escape(file.fileName());
    const QRegularExpression stray(
        QStringLiteral("^(%1\\.[A-Za-z0-9]{6}|%1\\.previous|\\.%1\\.probe-[A-Za-z0-9]{6})$")
            .arg(name));
    int removed = 0;
    const QDir folder = file.absoluteDir();
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!stray.match(entry).hasMatch())
            continue;
        if (QFile::remove(folder.filePath(entry)))
            ++removed;
        else
            Warner() << "Could not remove a copy of the settings a cut write left: " << entry;
    }
    if (removed > 0)
        Logger() << "Removed " << removed << " copies of the settings that cut writes left";
    return removed;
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

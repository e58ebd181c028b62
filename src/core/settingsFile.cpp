#include "settingsFile.h"

#include "log.h"
#include "namelessFile.h"
#include "utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

std::optional<ParsedSettings> parsedFrom(const NamelessFile &held, const QByteArray &bytes)
{
    QFile copy;
    if (!held.isValid()
        || !copy.open(held.descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
        || !holdsCopy(copy, bytes))
        return std::nullopt;
    return parsedFile(held.path());
}

// The bytes parsed from a copy no other process can reach: one in memory, else one without a name
// in the user's own runtime folder, so that no one swaps it and a kill leaves nothing behind.
// None where neither is given.
std::optional<ParsedSettings> parsedBytes(const QByteArray &bytes)
{
    if (const NamelessFile memory; memory.isValid())
        return parsedFrom(memory, bytes);
    const QString runtime = userRuntimeFolder();
    if (runtime.isEmpty())
        return std::nullopt;
    return parsedFrom(NamelessFile(runtime), bytes);
}

// What the file at path holds now, as QSettings reads it: none when no copy of its bytes could be
// parsed, which says nothing of the file. A file that cannot be read holds nothing that can be
// read.
std::optional<ParsedSettings> settingsOnDisk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ParsedSettings();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.isEmpty())
        return ParsedSettings();
    return parsedBytes(bytes);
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

// Editors may begin a file with a UTF-8 byte-order mark and hand-written notes with '#': Qt then
// reports a format error, though it reads every key as meant. Neither is damage.
QByteArray withoutEditorMarks(const QByteArray &bytes)
{
    const QByteArray mark("\xEF\xBB\xBF");
    QList<QByteArray> lines = (bytes.startsWith(mark) ? bytes.mid(mark.size()) : bytes).split('\n');
    lines.removeIf([](const QByteArray &line) { return line.trimmed().startsWith('#'); });
    return lines.join('\n');
}

// A line of an INI file read as Qt writes them: the group its lines above opened, and the key it
// names there (empty for a group's own line). Read line by line, so that a file Qt cannot read is
// read all the same.
struct IniLine
{
    QString group;
    QString name;

    [[nodiscard]] QString key() const { return AppSettings::storedKey(group + u'/' + name); }
};

IniLine readLine(const QByteArray &line, QString &group)
{
    const QByteArray text = line.trimmed();
    if (text.startsWith('[')) {
        const qsizetype end = text.indexOf(']');
        group = QString::fromUtf8(text.mid(1, end < 0 ? -1 : end - 1)).trimmed();
        if (group.compare(QLatin1StringView("General"), Qt::CaseInsensitive) == 0)
            group.clear();
        return {group, {}};
    }
    const qsizetype equals = text.indexOf('=');
    return {group,
            AppSettings::storedKey(QString::fromUtf8(equals < 0 ? text : text.left(equals))
                                       .trimmed()
                                       .replace(u'\\', u'/'))};
}

// The key's own name within its group ("token" of "Auth/token"); empty for a key of a group.
QString ownName(const QString &key)
{
    return AppSettings::storedKey(key).section(u'/', 1);
}

bool isUnder(const QString &name, const QString &of)
{
    return !of.isEmpty() && (name == of || name.startsWith(of + u'/'));
}

// Whether the line names key, or a key under it: in the group its lines above opened, or by the
// key's own name under any group, since the group line above it may be the one damaged.
bool namesKeyUnder(const IniLine &line, const QString &key)
{
    return isUnder(line.key(), AppSettings::storedKey(key)) || isUnder(line.name, ownName(key));
}

bool namesKey(const IniLine &line, const QString &key)
{
    const QString own = ownName(key);
    return line.key() == AppSettings::storedKey(key) || (!own.isEmpty() && line.name == own);
}

QByteArray withoutLinesUnder(const QByteArray &bytes, const QStringList &keys)
{
    QList<QByteArray> kept;
    QString group;
    for (const QByteArray &line : bytes.split('\n')) {
        const IniLine read = readLine(line, group);
        if (std::none_of(keys.cbegin(), keys.cend(),
                         [&read](const QString &key) { return namesKeyUnder(read, key); }))
            kept.append(line);
    }
    return kept.join('\n');
}

enum class Replacement { Written, Removed, Stays };

// The file at path holds bytes instead of what it held, or is gone when they could not be written:
// what it held must not stay. Stays only when the removal was refused too.
Replacement replaceContentOrRemove(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush())
        return Replacement::Written;
    file.close();
    return QFile::remove(path) ? Replacement::Removed : Replacement::Stays;
}

QString damagedCopyPath()
{
    return AppSettings::fileOnDisk() + QStringLiteral(".damaged-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

// Whether the folder's entries (a file made in it) are on the disk.
bool folderSynced(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool synced = ::fsync(descriptor) == 0;
    ::close(descriptor);
    return synced;
}

// A file of these bytes at path, made by this call (never one that was there), readable by its
// owner only and on the disk, under its name, before it returns; nothing of it stays when it could
// not be written.
bool writeNewPrivateFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int descriptor =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const bool written = writeWhole(descriptor, bytes) && ::fsync(descriptor) == 0
        && folderSynced(QFileInfo(path).absolutePath());
    ::close(descriptor);
    if (!written)
        ::unlink(name.constData());
    return written;
}

void warnAndLog(const QString &text)
{
    Warner() << text;
    Logger() << text;
}

// Qt writes the file under a temporary name beside it, the file's with six letters or digits
// added, then renames it over the file: a write cut between leaves it.
QStringList qtTemporaryNamesBeside(const QFileInfo &file)
{
    const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file.fileName())));
    QStringList names = file.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    names.removeIf([&temporary](const QString &name) { return !temporary.match(name).hasMatch(); });
    return names;
}

// The record of a checked write under way, beside the file: made before the write, removed after
// it. One a start finds tells of a write that was cut; it lists the temporary names that lay there
// before the write, which are not the write's, and ends with EndOfRecord once whole.
constexpr QByteArrayView EndOfRecord = "end";

constexpr QLatin1StringView RecordSuffix{".write-under-way"};

QString writeRecordPath(const QFileInfo &file)
{
    return file.absolutePath() + QStringLiteral("/.") + file.fileName() + RecordSuffix;
}

// The record opened for writing, empty, as this program's own file: made now, or one it left
// before; -1 for anything else at its name. No link is followed and nothing waits on a pipe.
int openOwnRecord(const QByteArray &path)
{
    const int made =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0 || errno != EEXIST)
        return made;
    const int found = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (found >= 0 && isOwnPlainFile(found) && ::ftruncate(found, 0) == 0)
        return found;
    if (found >= 0)
        ::close(found);
    return -1;
}

class WriteUnderWay
{
public:
    explicit WriteUnderWay(const QString &path)
        : m_record(QFile::encodeName(writeRecordPath(QFileInfo(path))))
    {
        QByteArray names;
        for (const QString &name : qtTemporaryNamesBeside(QFileInfo(path)))
            names += QFile::encodeName(name) + '\n';
        // Without a whole record, a cut write's copy stays: nothing it cannot tell apart goes.
        const int descriptor = openOwnRecord(m_record);
        if (descriptor < 0)
            return;
        m_made = writeWhole(descriptor, names + EndOfRecord.toByteArray());
        ::close(descriptor);
        if (!m_made)
            ::unlink(m_record.constData());
    }
    ~WriteUnderWay()
    {
        if (m_made)
            ::unlink(m_record.constData());
    }
    WriteUnderWay(const WriteUnderWay &) = delete;
    WriteUnderWay &operator=(const WriteUnderWay &) = delete;

private:
    QByteArray m_record;
    bool m_made = false;
};

// The names a whole record lists; none for a record cut before its end, made before its write,
// or for anything at its name that is not this program's own file.
std::optional<QStringList> namesRecordedBefore(const QString &record)
{
    const int descriptor = ::open(QFile::encodeName(record).constData(),
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    QFile file;
    const bool own = isOwnPlainFile(descriptor)
        && file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (!own) {
        ::close(descriptor);
        return std::nullopt;
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.takeLast() != EndOfRecord)
        return std::nullopt;
    QStringList names;
    for (const QByteArray &line : std::as_const(lines))
        names.append(QFile::decodeName(line));
    return names;
}

// Whether anything lies at path, a link or a pipe included; nothing is followed or opened.
bool liesAt(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// What lies at the name of Qt's lock of a settings file while this program holds the profile's
// claim, where no other program of the profile can be writing: a lock a program left (killed, or
// naming a process number now another's, or another computer) or no lock at all (a pipe Qt would
// wait on for good). It goes unread; a folder stays.
void removeLeftLock(const QString &lock)
{
    if (::unlink(QFile::encodeName(lock).constData()) == 0)
        Logger() << "Removed a lock of the settings that no program holds: " << lock;
    else if (errno != ENOENT && errno != EISDIR)
        Warner() << "Could not remove a lock of the settings that no program holds: " << lock;
}

// The copies of a file a cut checked write left beside the file it leads to, and its record,
// removed while no write of the file is under way; how many copies went.
int removeCutWriteCopiesOf(const QString &named, bool holdsInstanceClaim)
{
    const QFileInfo file(followedLinks(named));
    // Qt holds this lock, beside the name it writes by, while it writes the file: whatever copy
    // lies beside the file then is a stray.
    const QString lock = named + QStringLiteral(".lock");
    if (holdsInstanceClaim)
        removeLeftLock(lock);
    else if (liesAt(lock) && !isOwnPlainFileAt(lock))
        return 0; // Qt would read it, following a link or waiting on a pipe for good.
    QLockFile writing(lock);
    if (!writing.tryLock(0))
        return 0;
    const QString record = writeRecordPath(file);
    const std::optional<QStringList> before = namesRecordedBefore(record);
    QStringList strays;
    if (before) {
        strays = qtTemporaryNamesBeside(file);
        strays.removeIf([&before](const QString &name) { return before->contains(name); });
        strays.append(file.fileName() + QStringLiteral(".previous"));
    }
    int removed = 0;
    const QDir folder = file.absoluteDir();
    for (const QString &entry : std::as_const(strays)) {
        if (!folder.exists(entry))
            continue;
        if (QFile::remove(folder.filePath(entry)))
            ++removed;
        else
            Warner() << "Could not remove a copy of the settings a cut write left: " << entry;
    }
    // A record left behind would make a later start take newer copies for strays.
    if (isOwnPlainFileAt(record) && !QFile::remove(record))
        Warner() << "Could not remove the record of a settings write: " << record;
    return removed;
}

} // namespace

bool SettingsFile::writeChecked(QSettings &settings)
{
    const QString path = settings.fileName();
    // Qt's write of a link replaces the file it leads to, and puts its copy beside that file.
    const QString onDisk = followedLinks(path);
    const QByteArray target = QFile::encodeName(onDisk);
    // A second name for the current file costs no space on a full disk and survives the rename
    // of the new file over it.
    const QByteArray previous = target + ".previous";
    const WriteUnderWay recorded(onDisk);
    ::unlink(previous.constData());
    const bool hasPrevious = ::link(target.constData(), previous.constData()) == 0;

    // Its result is read from the file below, not from Qt's status alone.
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

QVariant SettingsFile::valueOnDisk(const QString &key)
{
    const QString path = AppSettings::filePath();
    if (const std::optional<ParsedSettings> read = settingsOnDisk(path))
        return read->values.value(AppSettings::storedKey(key));
    // Where no copy can be parsed, Qt's own read of the file is the best there is.
    return QSettings(path, QSettings::IniFormat).value(key);
}

std::optional<QByteArray> SettingsFile::unreadableContent()
{
    QFile file(AppSettings::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    const std::optional<ParsedSettings> read = parsedBytes(withoutEditorMarks(bytes));
    if (!read || !read->formatError)
        return std::nullopt;
    return bytes;
}

QVariant SettingsFile::valueInLines(const QByteArray &bytes, const QString &key)
{
    QByteArray value;
    QString group;
    for (const QByteArray &line : bytes.split('\n')) {
        const IniLine read = readLine(line, group);
        const qsizetype equals = line.indexOf('=');
        if (!read.name.isEmpty() && equals >= 0 && namesKey(read, key))
            value = line.mid(equals + 1);
    }
    if (value.isNull())
        return {};
    // Read by Qt's own reader, as it writes values (quoted, escaped, lists).
    const std::optional<ParsedSettings> read = parsedBytes("[line]\nvalue=" + value + '\n');
    return read ? read->values.value(QStringLiteral("line/value")) : QVariant();
}

QString SettingsFile::keepCopyOfUnreadable(const QByteArray &bytes, const QStringList &leftOut)
{
    const QString copy = damagedCopyPath();
    if (writeNewPrivateFile(copy, withoutLinesUnder(bytes, leftOut)))
        return copy;
    warnAndLog(QStringLiteral("Could not write a copy of the unreadable settings file: ") + copy);
    return {};
}

QString SettingsFile::moveUnreadableAside(const QByteArray &bytes, const QStringList &leftOut)
{
    const QString path = AppSettings::fileOnDisk();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Cleared where it lies before it moves: no moment holds what is left out under a name no
    // start looks at again.
    if (const QByteArray kept = withoutLinesUnder(bytes, leftOut); kept != bytes) {
        const Replacement cleared = replaceContentOrRemove(path, kept);
        if (cleared == Replacement::Removed) {
            warnAndLog(
                QStringLiteral(
                    "Could not keep the unreadable settings file without its session; removed ")
                + path);
            return {};
        }
        if (cleared == Replacement::Stays) {
            warnAndLog(QStringLiteral("Could not clear the session from the unreadable settings "
                                      "file, nor remove it: ")
                       + path);
            return {};
        }
    }
    const QString aside = damagedCopyPath();
    if (!QFile::rename(path, aside)) {
        warnAndLog(QStringLiteral("Could not move the unreadable settings file aside: ") + path);
        return {};
    }
    return aside;
}

int SettingsFile::removeCutWriteCopies(bool holdsInstanceClaim)
{
    const QString settingsFile = AppSettings::filePath();
    const QDir folder = QFileInfo(settingsFile).absoluteDir();
    // The settings file, and every file beside it whose write left a record (the platform's store
    // of the interface's choices too); one that leads to the settings file's own is that file.
    QStringList files{settingsFile};
    QStringList onDisk{AppSettings::fileOnDisk()};
    for (const QString &record :
         folder.entryList({QStringLiteral(".*") + RecordSuffix}, QDir::Files | QDir::Hidden)) {
        const QString written = record.mid(1, record.size() - 1 - RecordSuffix.size());
        const QString path = folder.filePath(written);
        if (!written.isEmpty() && !onDisk.contains(followedLinks(path))) {
            files.append(path);
            onDisk.append(followedLinks(path));
        }
    }
    int removed = 0;
    for (const QString &written : std::as_const(files))
        removed += removeCutWriteCopiesOf(written, holdsInstanceClaim);
    if (removed > 0)
        Logger() << "Removed " << removed << " copies of the settings that cut writes left";
    return removed;
}

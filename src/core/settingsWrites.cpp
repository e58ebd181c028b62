#include "settingsWrites.h"

#include "log.h"
#include "settingsFile.h"
#include "utils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString DiskFull = QStringLiteral("diskFull");
const QString ReadOnly = QStringLiteral("readOnly");
const QString Unknown = QStringLiteral("unknown");
// The settings file itself stops every write: one its owner may not read, or a folder in its place.
const QString Unreadable = QStringLiteral("unreadable");
const QString NotAFile = QStringLiteral("notAFile");
// Added to the cause of a removal that no folder took a record of.
const QString NotRecorded = QStringLiteral("NotRecorded");
// Added to the cause of a removal that only the runtime folder took a record of.
const QString RecordedThisSession = QStringLiteral("ThisSession");

QString causeOfError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return ReadOnly;
    default:
        return Unknown;
    }
}

// The settings file's whole path with every link on it resolved: one file reached through a
// linked folder, or through a settings file that is a link, is one profile, whether or not the
// file lies there yet.
QString resolvedSettingsPath()
{
    const QFileInfo file(AppSettings::fileOnDisk());
    if (const QString resolved = file.canonicalFilePath(); !resolved.isEmpty())
        return resolved;
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? file.absoluteFilePath() : folder + u'/' + file.fileName();
}

// The name of this profile's folder among the records of every profile: the settings file's
// whole path, which says whose they are, hashed to a name any file system takes.
QString profileFolderName()
{
    const QByteArray path = QFile::encodeName(resolvedSettingsPath());
    return QStringLiteral("profile-")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex());
}

// This profile's folder in the program's folder of the user's runtime folder, which lives in
// memory until the user leaves the desktop session and which every profile of the user shares;
// none where the session names no runtime folder. An earlier version kept its records in the
// shared folder itself, named after the settings file's name only: they cannot say whose they
// are, so no start acts on them (their own profile's two other folders hold the same records,
// unless both refused them, and they go with the session).
QString runtimeFolder()
{
    QString folder = userRuntimeFolder();
    if (folder.isEmpty())
        return {};
    for (const QString &name :
         {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
        if (!name.isEmpty())
            folder += u'/' + name;
    }
    return folder + u'/' + profileFolderName();
}

QString markerPrefix()
{
    return QFileInfo(AppSettings::fileOnDisk()).fileName() + QStringLiteral(".removal-owed.");
}

QString markerName(const QString &key)
{
    return markerPrefix()
        + QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                    | QByteArray::OmitTrailingEquals));
}

QString keyOfMarker(const QString &name)
{
    return QString::fromUtf8(QByteArray::fromBase64(name.mid(markerPrefix().size()).toLatin1(),
                                                    QByteArray::Base64UrlEncoding));
}

bool createMarker(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

// The marker of a removal owed as a whole: the settings file's name with its own ending.
QString wholeMarkerName(QLatin1StringView ending)
{
    return QFileInfo(AppSettings::fileOnDisk()).fileName() + ending;
}

// How long the record of an owed removal lasts: past this desktop session, only within it (the
// runtime folder alone took it), or not past this run.
enum class Record { Lasting, ThisSession, None };

Record markInEveryFolder(const QString &name)
{
    const QString runtime = runtimeFolder();
    Record record = Record::None;
    for (const QString &folder : SettingsWrites::markerFolders()) {
        if (!createMarker(folder, name))
            continue;
        if (folder != runtime)
            record = Record::Lasting;
        else if (record == Record::None)
            record = Record::ThisSession;
    }
    return record;
}

// Marks a removal owed in every folder that takes it; where none does, warns that no folder takes
// the record of what.
Record markOwed(const QString &name, const QString &what)
{
    const Record record = markInEveryFolder(name);
    if (record == Record::None)
        Warner() << "No folder takes the record " << what;
    return record;
}

void removeMarkers(const QString &name)
{
    // A marker that stays only has a later start repeat a removal that already landed.
    for (const QString &folder : SettingsWrites::markerFolders())
        QFile::remove(QDir(folder).filePath(name));
}

bool anyFolderHolds(const QString &name)
{
    const QStringList folders = SettingsWrites::markerFolders();
    return std::any_of(folders.cbegin(), folders.cend(), [&name](const QString &folder) {
        return QFileInfo::exists(QDir(folder).filePath(name));
    });
}

// The cause a removal is told with: what made the write fail, and how long its record lasts.
QString causeAsRecorded(const QString &cause, Record record)
{
    const QString why = cause.isEmpty() ? Unknown : cause;
    switch (record) {
    case Record::Lasting:
        return why;
    case Record::ThisSession:
        return why + RecordedThisSession;
    case Record::None:
        break;
    }
    return why + NotRecorded;
}

bool isProgramSettings(const QSettings &settings)
{
    return settings.format() == QSettings::IniFormat && settings.scope() == QSettings::UserScope
        && settings.organizationName() == QCoreApplication::organizationName()
        && settings.applicationName() == QCoreApplication::applicationName();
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

void applyRemovals(QSettings &settings, const QStringList &keys)
{
    const OutsideGroups wholeFile(settings);
    for (const QString &key : keys)
        settings.remove(key);
}

// The INI file at location (a path or a file URL), or with an empty location the platform's
// default settings store.
QSettings settingsAt(const QString &location)
{
    const QUrl url(location);
    return location.isEmpty()
        ? QSettings(QCoreApplication::organizationName(), QCoreApplication::applicationName())
        : QSettings(url.isLocalFile() ? url.toLocalFile() : location, QSettings::IniFormat);
}

// Writes the settings with every owed removal; once it landed, none is owed any more.
bool writeWithOwedRemovals(QSettings &settings)
{
    auto *writes = SettingsWrites::getInstance();
    const bool applied = isProgramSettings(settings);
    if (applied)
        applyRemovals(settings, writes->owedRemovals());
    if (!SettingsFile::writeChecked(settings))
        return false;
    if (applied)
        writes->removalsLanded();
    return true;
}

// The settings file replaced, in one write, by settings that hold only values (whatever Qt read
// of it goes), or removed where there are none.
bool replaceSettingsFile(const QVariantMap &values)
{
    if (values.isEmpty())
        return QFile::remove(AppSettings::filePath());
    QSettings settings = AppSettings::create();
    settings.clear();
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings.setValue(value.key(), value.value());
    return SettingsWrites::sync(settings);
}

} // namespace

SettingsWrites::SettingsWrites(QObject *parent) : QObject(parent)
{ }

SettingsWrites *SettingsWrites::getInstance()
{
    static SettingsWrites instance;
    static const bool retriedAtQuit = instance.retryAtQuit();
    Q_UNUSED(retriedAtQuit);
    return &instance;
}

// Tried once more as the program quits: a folder made writable meanwhile takes the removal, which
// the next start would otherwise not know of when no folder took its record, and one that still
// refuses may take its marker now.
bool SettingsWrites::retryAtQuit()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
        if (!noSettingsRemovalOwed())
            (void)writeOwedRemovals();
        markOwedRemovalsAgain();
    });
    return true;
}

bool SettingsWrites::sync(QSettings &settings)
{
    if (writeWithOwedRemovals(settings))
        return true;
    getInstance()->reportFailedWrite(causeOfFailedWrite(settings.fileName()));
    return false;
}

bool SettingsWrites::remove(const QString &key)
{
    QSettings settings = AppSettings::create();
    return !holdsAnythingUnder(settings, key) || remove(key, settings);
}

bool SettingsWrites::remove(const QString &key, QSettings &settings)
{
    if (!holdsAnythingUnder(settings, key))
        return sync(settings);
    settings.remove(key);
    if (writeWithOwedRemovals(settings))
        return true;
    getInstance()->oweRemoval(key, causeOfFailedWrite(settings.fileName()));
    return false;
}

bool SettingsWrites::removalOwed(const QString &key)
{
    const QStringList owed = getInstance()->owedRemovals();
    return std::any_of(owed.cbegin(), owed.cend(), [&](const QString &removed) {
        return key == removed || key.startsWith(removed + u'/');
    });
}

void SettingsWrites::applyOwedRemovalsOnce(QSettings &settings)
{
    auto *writes = getInstance();
    if (writes->m_owedRemovals.isEmpty())
        return;
    applyRemovals(settings, writes->m_owedRemovals);
    writes->m_appliedRemovals.append(writes->m_owedRemovals);
    writes->m_owedRemovals.clear();
    emit writes->owedRemovalsChanged();
}

bool SettingsWrites::writeOwedRemovals()
{
    if (getInstance()->noSettingsRemovalOwed())
        return true;
    QSettings settings = AppSettings::create();
    return sync(settings);
}

bool SettingsWrites::writeRecalledRemovals()
{
    getInstance()->recallOwedRemovals();
    return writeOwedRemovals();
}

// The settings file's own folder takes an empty file even when full; the application data's
// stays writable when the settings folder is made read-only; the runtime folder takes one when
// both are read-only or the disk has no free inode.
QStringList SettingsWrites::markerFolders()
{
    QStringList folders{QFileInfo(AppSettings::fileOnDisk()).absolutePath(),
                        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                        runtimeFolder()};
    folders.removeAll(QString());
    return folders;
}

QString SettingsWrites::causeOfFailedWrite(const QString &path)
{
    const QFileInfo file(followedLinks(path));
    if (file.isDir())
        return NotAFile;
    if (const int reading = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        reading >= 0)
        ::close(reading);
    else if (errno == EACCES)
        return Unreadable;
    // A probe without a name leaves nothing behind whatever ends the process; a file system
    // without such files takes a named one.
    QByteArray probe;
    int descriptor = ::open(QFile::encodeName(file.absolutePath()).constData(),
                            O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        probe =
            QFile::encodeName(file.absolutePath() + "/."_L1 + file.fileName() + ".probe-XXXXXX"_L1);
        descriptor = ::mkstemp(probe.data());
    }
    if (descriptor < 0)
        return causeOfError(errno);
    // As much as the settings take, so a disk that has room for less says so.
    const bool written =
        writeWhole(descriptor, QByteArray(std::max<qint64>(file.size(), 1) + 1, ' '));
    const int error = errno;
    ::close(descriptor);
    if (!probe.isEmpty())
        ::unlink(probe.constData());
    return written ? Unknown : causeOfError(error);
}

void SettingsWrites::reportFailedWrite(const QString &cause)
{
    if (!m_failureCause.isEmpty())
        return;
    m_failureCause = cause.isEmpty() ? Unknown : cause;
    emit writeFailed(m_failureCause);
}

void SettingsWrites::reportDocumentsNotStored(const QString &cause)
{
    if (!m_documentsNotStoredCause.isEmpty())
        return;
    m_documentsNotStoredCause = cause.isEmpty() ? Unknown : cause;
    emit documentsNotStored(m_documentsNotStoredCause);
}

void SettingsWrites::oweRemoval(const QString &key, const QString &cause)
{
    const QString owed = AppSettings::storedKey(key);
    if (owed.isEmpty())
        return;
    const Record record = markOwed(
        markerName(owed), QStringLiteral("that the settings still owe the removal of ") + owed);
    if (!m_owedRemovals.contains(owed)) {
        m_owedRemovals.append(owed);
        emit owedRemovalsChanged();
    }
    emit removalNotWritten(owed, causeAsRecorded(cause, record));
}

void SettingsWrites::removalsLanded()
{
    if (noSettingsRemovalOwed())
        return;
    for (const QString &key : m_owedRemovals + m_appliedRemovals)
        removeMarkers(markerName(key));
    m_appliedRemovals.clear();
    if (m_owedRemovals.isEmpty())
        return;
    m_owedRemovals.clear();
    emit owedRemovalsChanged();
}

void SettingsWrites::oweWhole(WholeRemoval &removal, const QString &cause, const QString &what)
{
    removal.owed = true;
    removal.cause = causeAsRecorded(cause, markOwed(wholeMarkerName(removal.marker), what));
}

bool SettingsWrites::wholeLanded(WholeRemoval &removal)
{
    if (!removal.owed)
        return false;
    removeMarkers(wholeMarkerName(removal.marker));
    removal.owed = false;
    removal.cause.clear();
    return true;
}

void SettingsWrites::oweDocumentsRemoval(const QString &cause)
{
    oweWhole(m_documentsRemoval, cause,
             QStringLiteral("that the stored node documents are still owed their removal"));
    emit documentsRemovalOwedChanged();
    emit removalNotWritten(StoredDocuments, m_documentsRemoval.cause);
}

// A marker that stays only makes a later start remove the stored documents once more: they are a
// copy of the backend's, fetched again after sign-in, so nothing the user did is lost.
void SettingsWrites::documentsRemovalLanded()
{
    if (wholeLanded(m_documentsRemoval))
        emit documentsRemovalOwedChanged();
}

void SettingsWrites::oweCoreDocumentRemoval(const QString &cause)
{
    oweWhole(m_coreDocumentRemoval, cause,
             QStringLiteral("that the core's document is still owed its removal"));
    emit coreDocumentRemovalOwedChanged();
    emit removalNotWritten(CoreDocument, m_coreDocumentRemoval.cause);
}

void SettingsWrites::coreDocumentRemovalLanded()
{
    if (wholeLanded(m_coreDocumentRemoval))
        emit coreDocumentRemovalOwedChanged();
}

void SettingsWrites::beginSignOut()
{
    oweWhole(m_signOut, {}, QStringLiteral("of the sign-out under way"));
}

void SettingsWrites::signOutEnded()
{
    (void)wholeLanded(m_signOut);
}

void SettingsWrites::markOwedRemovalsAgain()
{
    for (const QString &key : m_owedRemovals + m_appliedRemovals)
        (void)markInEveryFolder(markerName(key));
    for (const WholeRemoval *removal : {&m_documentsRemoval, &m_coreDocumentRemoval, &m_signOut}) {
        if (removal->owed)
            (void)markInEveryFolder(wholeMarkerName(removal->marker));
    }
}

bool SettingsWrites::recallWhole(WholeRemoval &removal)
{
    if (removal.owed || !anyFolderHolds(wholeMarkerName(removal.marker)))
        return false;
    removal.owed = true;
    return true;
}

void SettingsWrites::recallOwedRemovals()
{
    const QStringList before = m_owedRemovals;
    const bool documentsRecalled = recallWhole(m_documentsRemoval);
    const bool coreDocumentRecalled = recallWhole(m_coreDocumentRemoval);
    (void)recallWhole(m_signOut);
    for (const QString &folder : markerFolders()) {
        const QStringList names =
            QDir(folder).entryList({markerPrefix() + u'*'}, QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            const QString key = AppSettings::storedKey(keyOfMarker(name));
            if (!key.isEmpty() && !m_owedRemovals.contains(key) && !m_appliedRemovals.contains(key))
                m_owedRemovals.append(key);
        }
    }
    if (m_owedRemovals != before)
        emit owedRemovalsChanged();
    if (documentsRecalled)
        emit documentsRemovalOwedChanged();
    if (coreDocumentRecalled)
        emit coreDocumentRemovalOwedChanged();
}

bool SettingsWrites::storeValues(const QString &location, const QString &group,
                                 const QVariantMap &values)
{
    QSettings settings = settingsAt(location);
    settings.beginGroup(group);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings.setValue(value.key(), value.value());
    settings.endGroup();
    return sync(settings);
}

QVariantMap SettingsWrites::storedValues(const QString &location, const QString &group) const
{
    QSettings settings = settingsAt(location);
    settings.beginGroup(group);
    QVariantMap values;
    for (const QString &key : settings.childKeys())
        values.insert(key, settings.value(key));
    return values;
}

bool SettingsWrites::setAsideUnreadableFile(
    const QStringList &leftOut, const std::function<QVariantMap(const QByteArray &)> &handOn)
{
    const std::optional<QByteArray> bytes = SettingsFile::unreadableContent();
    if (!bytes)
        return false;
    beginSignOut();
    const QVariantMap handedOn = handOn ? handOn(*bytes) : QVariantMap();
    // The fresh file says itself that the settings were reset, and where the old ones lie, from
    // the rename that puts it in place until the user has closed the notice.
    const auto resetTold = [&handedOn](const QString &copy) {
        QVariantMap values = handedOn;
        values.insert(SettingsResetCopy, copy);
        return values;
    };
    QString copy = SettingsFile::keepCopyOfUnreadable(*bytes, leftOut);
    if (copy.isEmpty() || !replaceSettingsFile(resetTold(copy))) {
        // No room for a new file or for the replacement (a full disk): the file leaves as it is,
        // moved aside once cleared (neither needs room), or removed where its copy is kept; what
        // it hands on goes to a new file then.
        const QString unreadable = AppSettings::fileOnDisk();
        if (copy.isEmpty())
            copy = SettingsFile::moveUnreadableAside(*bytes, leftOut);
        else if (!QFile::remove(unreadable))
            Warner() << "Could not remove the unreadable settings file: " << unreadable;
        (void)replaceSettingsFile(resetTold(copy));
    }
    Logger() << "Set the unreadable settings file aside"
             << (copy.isEmpty() ? QStringLiteral(", keeping nothing of it,")
                                : QStringLiteral(" to ") + copy)
             << " and started with new settings";
    tellReset(copy);
    return true;
}

void SettingsWrites::recallSettingsReset()
{
    if (m_settingsReset || removalOwed(SettingsResetGroup))
        return;
    const QVariant copy = SettingsFile::valueOnDisk(SettingsResetCopy);
    if (copy.isValid())
        tellReset(copy.toString());
}

void SettingsWrites::tellReset(const QString &copy)
{
    m_settingsReset = true;
    m_settingsSetAside = copy;
    emit settingsSetAsideChanged();
}

void SettingsWrites::settingsResetTold()
{
    if (!m_settingsReset)
        return;
    m_settingsReset = false;
    m_settingsSetAside.clear();
    emit settingsSetAsideChanged();
    // One that does not land stays owed, and is told so.
    (void)remove(SettingsResetGroup);
}

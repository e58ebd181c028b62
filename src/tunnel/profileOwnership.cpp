/*
 * Hands files written by a root instance back to the user it runs for, by passing their paths to a
 * restore callback. A directory watcher reports changes; these collect in a set, and one deferred
 * pass from the event loop handles them. Full passes over the same places run at construction, on
 * aboutToQuit and in the destructor, so changes whose deferred pass never ran are still covered.
 */
#include "profileOwnership.h"

#include "privilege.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTimer>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The directories of the application-data directory that the program fills itself.
const QStringList OwnSubdirectories{QStringLiteral("db"), QStringLiteral("rules")};

QString appDataDirectory()
{
    try {
        return ensureAppDataDir();
    } catch (const std::runtime_error &) {
        // The location is still returned when the directory could not be ensured; later passes
        // skip it while it is not a directory.
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
}

} // namespace

bool ProfileOwnership::isElevatedForUser()
{
    // An unset or non-numeric PKEXEC_UID leaves isUid false, so the answer is false.
    bool isUid = false;
    const uint user = qEnvironmentVariable("PKEXEC_UID").toUInt(&isUid);
    if (::geteuid() != 0 || !isUid || user == 0)
        return false;
    struct stat home
    {
    };
    const QByteArray homePath = QFile::encodeName(qEnvironmentVariable("HOME"));
    // HOME must belong to the same uid: were it still root's, the paths derived from it would not
    // be the user's profile.
    return !homePath.isEmpty() && ::stat(homePath.constData(), &home) == 0 && home.st_uid == user;
}

ProfileOwnership *ProfileOwnership::installIfElevated(QObject *parent)
{
    if (!isElevatedForUser())
        return nullptr;
    return new ProfileOwnership(appDataDirectory(), AppSettings::filePath(),
                                &Privilege::restoreUserOwnership, parent);
}

ProfileOwnership::ProfileOwnership(const QString &appDataDir, const QString &settingsFile,
                                   Restore restore, QObject *parent)
    : QObject(parent)
    , m_appDataDir(QDir::cleanPath(appDataDir))
    , m_settingsFile(QDir::cleanPath(settingsFile))
    , m_restore(std::move(restore))
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProfileOwnership::noteChange);
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ProfileOwnership::restoreAll);
    }
    // Watching starts before the first pass, so an entry created during that pass still raises a
    // change.
    watchExistingDirectories();
    restoreAll();
}

ProfileOwnership::~ProfileOwnership()
{
    restoreAll();
}

void ProfileOwnership::restoreAll()
{
    // A pass already queued by noteChange() then finds an empty set and does nothing.
    m_changed.clear();
    restoreDirectory(settingsDirectory());
    restoreDirectory(m_appDataDir);
    for (const QString &name : OwnSubdirectories)
        restoreDirectory(QDir(m_appDataDir).filePath(name));
}

void ProfileOwnership::noteChange(const QString &directory)
{
    // A settings write or a database transaction changes a directory several times in a row:
    // one pass once they are done.
    if (m_changed.isEmpty())
        QTimer::singleShot(0, this, &ProfileOwnership::restoreChanged);
    m_changed.insert(directory);
}

void ProfileOwnership::restoreChanged()
{
    // The set is emptied before the work, so a change noted from here on finds it empty and queues
    // a new pass.
    QSet<QString> changed = std::exchange(m_changed, {});
    // db and rules may have been made (or made again) since they were last watched, with
    // entries already in them.
    if (changed.contains(m_appDataDir)) {
        const QStringList added = watchExistingDirectories();
        changed.unite(QSet<QString>(added.cbegin(), added.cend()));
    }
    for (const QString &directory : std::as_const(changed))
        restoreDirectory(directory);
}

void ProfileOwnership::restoreDirectory(const QString &directory)
{
    if (!QFileInfo(directory).isDir())
        return;
    if (directory == settingsDirectory()) {
        // Neither the settings directory itself nor its other entries are handed over.
        if (QFileInfo::exists(m_settingsFile))
            m_restore(m_settingsFile);
        return;
    }
    m_restore(directory);
    const QDir dir(directory);
    // Without NoDotAndDotDot, ".." would hand over the parent directory too. Only direct entries
    // are listed; deeper levels are not visited.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        m_restore(dir.filePath(entry));
}

QStringList ProfileOwnership::watchExistingDirectories()
{
    QStringList added;
    QStringList wanted{settingsDirectory(), m_appDataDir};
    for (const QString &name : OwnSubdirectories)
        wanted.append(QDir(m_appDataDir).filePath(name));
    const QStringList watched = m_watcher->directories();
    for (const QString &directory : wanted) {
        // The watcher drops a directory that is deleted, so one made again passes this test and is
        // reported as added.
        if (!watched.contains(directory) && QFileInfo(directory).isDir()
            && m_watcher->addPath(directory))
            added.append(directory);
    }
    return added;
}

QString ProfileOwnership::settingsDirectory() const
{
    return QFileInfo(m_settingsFile).path();
}

#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What became of the program's settings writes in this run, for the interface to tell the user
// (published to QML as `settingsWrites`), and the removals the settings file still owes.
//
// A removal that could not be written (a sign-out on a full disk or in a read-only folder) is
// owed: it is kept in memory, applied again by every later write of the settings file and once
// more when the program quits, and left as an empty marker file beside the settings file, in the
// application-data folder and in the runtime folder, so the next start knows of it before it
// uses anything stored (an empty file needs no space on a full disk, the second folder is the
// one still writable when the settings folder is read-only, the third lives in memory until the
// user leaves the desktop session).
class SettingsWrites : public QObject
{
    Q_OBJECT
    // Why the first failed write of this run failed: "diskFull", "readOnly" or "unknown"; empty
    // while every write landed.
    Q_PROPERTY(QString failureCause READ failureCause NOTIFY writeFailed)
    // The settings keys (groups) whose removal is owed.
    Q_PROPERTY(QStringList owedRemovals READ owedRemovals NOTIFY owedRemovalsChanged)

public:
    explicit SettingsWrites(QObject *parent = nullptr);

    [[nodiscard]] static SettingsWrites *getInstance();

    [[nodiscard]] QString failureCause() const { return m_failureCause; }
    [[nodiscard]] QStringList owedRemovals() const { return m_owedRemovals; }

    // The folders that keep the markers of owed removals, each outliving this run (the last one
    // only until the user leaves the desktop session), without one the system lacks.
    [[nodiscard]] static QStringList markerFolders();

    // Why a write of the file at `path` failed, found by trying to write as much beside it.
    [[nodiscard]] static QString causeOfFailedWrite(const QString &path);

    // Records a failed write; the first of the run is announced by writeFailed.
    void reportFailedWrite(const QString &cause);

    // Records the removal of `key` as owed, with its markers, and announces it. A key that names
    // the whole file ("/") is never owed.
    void oweRemoval(const QString &key, const QString &cause);
    // The owed removals are made in a write that puts new values under them (a sign-in after a
    // sign-out the file did not take): no later write makes them again, which would remove those
    // values; their markers stay until a write lands.
    void carryOwedRemovals();
    // The owed removals have landed in the settings file: forgets them and their markers.
    void settleRemovals();
    // Nothing is owed, and no marker waits for a write to land.
    [[nodiscard]] bool settled() const
    {
        return m_owedRemovals.isEmpty() && m_carriedRemovals.isEmpty();
    }
    // Takes up the removals an earlier run left owed (their markers), those of the stored node
    // documents included.
    void recallOwedRemovals();

    // The stored node documents of a signed-out account that the database did not let go: owed
    // like a settings removal, with a marker of their own, and announced by removalNotWritten
    // under StoredDocuments. No write of the settings file settles them; the database's removal
    // of every stored row does.
    static constexpr QLatin1StringView StoredDocuments{"StoredDocuments"};
    void oweDocumentsRemoval(const QString &cause);
    void settleDocumentsRemoval();
    [[nodiscard]] bool documentsRemovalOwed() const { return m_documentsRemovalOwed; }

    // Writes values into a group of the INI file at `location` (a path or a file URL), or with an
    // empty location of the platform's default settings store, and says whether they landed (a
    // failure is reported like any other write).
    Q_INVOKABLE bool storeValues(const QString &location, const QString &group,
                                 const QVariantMap &values);

signals:
    void writeFailed(const QString &cause);
    // A removal could not be written now; it is owed from here on. cause: as failureCause, with
    // "NotRecorded" added ("readOnlyNotRecorded") when no folder took its marker either, so that
    // only this run and its quit can still write it: the next start will not know of it.
    void removalNotWritten(const QString &key, const QString &cause);
    void owedRemovalsChanged();

private:
    QString m_failureCause;
    QStringList m_owedRemovals;
    QStringList m_carriedRemovals;
    bool m_documentsRemovalOwed = false;
};

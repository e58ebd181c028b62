#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Every write of the program's settings file, what became of those writes in this run (published
// to QML as `settingsWrites`, for the interface to tell the user), and the record of the removals
// they still owe, of which this is the one owner.
//
// A removal is owed when the write that carried it failed (a sign-out on a full disk or in a
// read-only folder): it is kept in memory, applied again by every later write and once more when
// the program quits, and marked by an empty file beside the settings file, in the
// application-data folder and in the settings file's own folder within the runtime folder, so
// that the next start recalls it before it uses anything stored (an empty file needs no space on a
// full disk, the second folder is the one still writable when the settings folder is read-only,
// the third lives in memory until the user leaves the desktop session). Once a write that applied
// it lands, it is no longer owed and its markers go.
class SettingsWrites : public QObject
{
    Q_OBJECT
    // Why the first failed write of this run failed: "diskFull", "readOnly", "unreadable" (the
    // settings file may not be read), "notAFile" (a folder stands in its place) or "unknown";
    // empty while every write landed.
    Q_PROPERTY(QString failureCause READ failureCause NOTIFY writeFailed)
    // The settings keys (groups) whose removal is owed.
    Q_PROPERTY(QStringList owedRemovals READ owedRemovals NOTIFY owedRemovalsChanged)
    // Why the database refused the first fetched node documents of this run (which then serve
    // this run only), as failureCause; empty while it took every fetch.
    Q_PROPERTY(
        QString documentsNotStoredCause READ documentsNotStoredCause NOTIFY documentsNotStored)
    // Whether the stored node documents of a signed-out account are owed their removal, and why
    // it was refused, as removalNotWritten's cause (empty when only recalled from a marker).
    Q_PROPERTY(
        bool documentsRemovalOwed READ documentsRemovalOwed NOTIFY documentsRemovalOwedChanged)
    Q_PROPERTY(
        QString documentsRemovalCause READ documentsRemovalCause NOTIFY documentsRemovalOwedChanged)
    // Likewise the core's document of a signed-out account, which lists its node passwords.
    Q_PROPERTY(bool coreDocumentRemovalOwed READ coreDocumentRemovalOwed NOTIFY
                   coreDocumentRemovalOwedChanged)
    Q_PROPERTY(QString coreDocumentRemovalCause READ coreDocumentRemovalCause NOTIFY
                   coreDocumentRemovalOwedChanged)
    // Whether a start reset the settings (it found the file unreadable and set it aside) and the
    // user has not closed the notice that tells it yet, in this run or an earlier one; then
    // settingsSetAside names where the old file lies, empty where nothing of it could be kept.
    Q_PROPERTY(bool settingsReset READ settingsReset NOTIFY settingsSetAsideChanged)
    Q_PROPERTY(QString settingsSetAside READ settingsSetAside NOTIFY settingsSetAsideChanged)

public:
    explicit SettingsWrites(QObject *parent = nullptr);

    [[nodiscard]] static SettingsWrites *getInstance();

    // Writes the settings with every removal still owed; once the write lands they are no longer
    // owed. A failed write is told to the user once per run, so a caller that keeps nothing else
    // of its own may leave the result aside.
    static bool sync(QSettings &settings);
    // Removes a key, or a group with everything in it, from the settings file. When the write
    // fails the removal is owed. False when it did not land now; true at once when the settings
    // hold nothing under key.
    static bool remove(const QString &key);
    // As remove, in one write with the other changes settings holds (of the program's settings
    // file), which are written even when nothing is under key.
    static bool remove(const QString &key, QSettings &settings);
    // Whether the removal of this key (or of a group holding it) is owed: what the file still
    // holds under it must not be used.
    [[nodiscard]] static bool removalOwed(const QString &key);
    // Before new values go under what is owed (a sign-in after a sign-out the file did not take):
    // applies the owed removals to settings now, and no later write applies them again, which
    // would remove those values. They stay owed, with their markers, until a write lands.
    static void applyOwedRemovalsOnce(QSettings &settings);
    // Writes the removals still owed; true when nothing is owed any more.
    static bool writeOwedRemovals();
    // At start, before anything stored is used: recalls the removals an earlier run left owed and
    // writes them; false when they are still owed.
    static bool writeRecalledRemovals();

    [[nodiscard]] QString failureCause() const { return m_failureCause; }
    [[nodiscard]] QStringList owedRemovals() const { return m_owedRemovals; }
    [[nodiscard]] QString documentsNotStoredCause() const { return m_documentsNotStoredCause; }

    // Takes up the removals an earlier run left owed (their markers), those of the stored node
    // documents included.
    void recallOwedRemovals();
    // Owes the removal of `key`, with its markers, and announces it. A key that names the whole
    // file ("/") is never owed.
    void oweRemoval(const QString &key, const QString &cause);
    // A write that applied every owed removal landed: none is owed any more, and no marker stays.
    void removalsLanded();
    // No settings removal is owed, and no marker of one waits for a write to land.
    [[nodiscard]] bool noSettingsRemovalOwed() const
    {
        return m_owedRemovals.isEmpty() && m_appliedRemovals.isEmpty();
    }
    // Nothing at all is owed: no settings removal, no stored documents, no core document, no
    // sign-out under way.
    [[nodiscard]] bool nothingOwed() const
    {
        return noSettingsRemovalOwed() && !m_documentsRemoval.owed && !m_coreDocumentRemoval.owed
            && !m_signOut.owed;
    }

    // The stored node documents of a signed-out account that the database did not let go: owed
    // like a settings removal, with a marker of their own, and announced by removalNotWritten
    // under StoredDocuments (with "NotRecorded" when no folder took the marker). No write of the
    // settings file lands them; the database's removal of every stored row does.
    static constexpr QLatin1StringView StoredDocuments{"StoredDocuments"};
    void oweDocumentsRemoval(const QString &cause);
    void documentsRemovalLanded();
    [[nodiscard]] bool documentsRemovalOwed() const { return m_documentsRemoval.owed; }
    [[nodiscard]] QString documentsRemovalCause() const { return m_documentsRemoval.cause; }

    // The core's document (its node passwords and control secret) that a sign-out could not
    // remove from the data folder: owed like the stored node documents, with a marker of its own,
    // announced by removalNotWritten under CoreDocument; the document's removal, or a new one
    // written over it, lands it.
    static constexpr QLatin1StringView CoreDocument{"CoreDocument"};
    void oweCoreDocumentRemoval(const QString &cause);
    void coreDocumentRemovalLanded();
    [[nodiscard]] bool coreDocumentRemovalOwed() const { return m_coreDocumentRemoval.owed; }
    [[nodiscard]] QString coreDocumentRemovalCause() const { return m_coreDocumentRemoval.cause; }

    // A sign-out under way: recorded before its first removal and cleared once its last step has
    // run (a step that failed is owed on its own by then), so that a start after a cut anywhere
    // between finishes it. No announcement: its steps tell their own failures.
    void beginSignOut();
    void signOutEnded();
    [[nodiscard]] bool signOutOwed() const { return m_signOut.owed; }

    // The folders that keep the markers of owed removals, each outliving this run (the last one
    // only until the user leaves the desktop session), without one the system lacks.
    [[nodiscard]] static QStringList markerFolders();
    // Writes a marker of every removal still owed once more, in every folder that takes it now:
    // at quit, a folder made writable meanwhile keeps the record for the next start.
    void markOwedRemovalsAgain();

    // Why a write of the file at `path` failed, found by trying to write as much beside it.
    [[nodiscard]] static QString causeOfFailedWrite(const QString &path);

    // Records a failed write; the first of the run is announced by writeFailed.
    void reportFailedWrite(const QString &cause);
    // Records fetched node documents the database did not store; the first of the run is
    // announced by documentsNotStored. Apart from the settings: neither hides the other.
    void reportDocumentsNotStored(const QString &cause);

    // Writes values into a group of the INI file at `location` (a path or a file URL), or with an
    // empty location of the platform's default settings store, and says whether they landed (a
    // failure is reported like any other write).
    Q_INVOKABLE bool storeValues(const QString &location, const QString &group,
                                 const QVariantMap &values);
    // What a group of the same store holds, key by key: the interface reads its settings here and
    // writes them with storeValues, so that no write of it goes beside this one.
    Q_INVOKABLE QVariantMap storedValues(const QString &location, const QString &group) const;

    // At start, before anything reads the settings: a settings file that cannot be read as one
    // signs its account out and is set aside, and the program goes on with a fresh one. The
    // sign-out under way is recorded before anything moves; a copy without what the file holds
    // under leftOut is kept (SettingsFile::keepCopyOfUnreadable); then the file is replaced, in
    // one rename, by settings that hold only what handOn gives from its bytes and the reset
    // (SettingsResetCopy). True when the file was unreadable; settingsReset tells it.
    bool setAsideUnreadableFile(const QStringList &leftOut,
                                const std::function<QVariantMap(const QByteArray &)> &handOn);
    // The settings file records a reset until the user has closed its notice: the old file's
    // copy, empty where none was kept, under this key of its own group.
    static constexpr QLatin1StringView SettingsResetGroup{"SettingsReset"};
    static constexpr QLatin1StringView SettingsResetCopy{"SettingsReset/copy"};
    // At start, with the owed removals recalled: a reset the file records (an earlier start cut
    // or quit before its notice was closed) is told in this run.
    void recallSettingsReset();
    // The notice of the reset was closed: its record leaves the file.
    Q_INVOKABLE void settingsResetTold();
    [[nodiscard]] bool settingsReset() const { return m_settingsReset; }
    [[nodiscard]] QString settingsSetAside() const { return m_settingsSetAside; }

signals:
    void writeFailed(const QString &cause);
    // A removal could not be written now; it is owed from here on. cause: as failureCause, with
    // "NotRecorded" added ("readOnlyNotRecorded") when no folder took its marker either, so that
    // only this run and its quit can still write it: the next start will not know of it; with
    // "ThisSession" added when only the runtime folder took it, which the next start knows of
    // only within this desktop session.
    void removalNotWritten(const QString &key, const QString &cause);
    void owedRemovalsChanged();
    void documentsNotStored(const QString &cause);
    void documentsRemovalOwedChanged();
    void coreDocumentRemovalOwedChanged();
    void settingsSetAsideChanged();

private:
    // A removal owed as a whole, with the marker (beside the settings file's name) that keeps it
    // past this run and why it was refused (unused for a sign-out under way).
    struct WholeRemoval
    {
        QLatin1StringView marker;
        bool owed = false;
        QString cause;
    };

    bool retryAtQuit();
    // Owes removal with its marker, told (in its cause) by how long the marker lasts; what says
    // what the marker records where no folder takes it.
    static void oweWhole(WholeRemoval &removal, const QString &cause, const QString &what);
    // No longer owed, its marker gone; false when it was not owed.
    static bool wholeLanded(WholeRemoval &removal);
    // Whether it became owed from a marker an earlier run left.
    static bool recallWhole(WholeRemoval &removal);
    void tellReset(const QString &copy);

    QString m_failureCause;
    QStringList m_owedRemovals;
    // Owed removals a write of this run has applied once (applyOwedRemovalsOnce), waiting for a
    // write to land.
    QStringList m_appliedRemovals;
    WholeRemoval m_documentsRemoval{QLatin1StringView(".documents-removal-owed"), false, {}};
    WholeRemoval m_coreDocumentRemoval{QLatin1StringView(".core-document-removal-owed"), false, {}};
    WholeRemoval m_signOut{QLatin1StringView(".sign-out-owed"), false, {}};
    QString m_documentsNotStoredCause;
    bool m_settingsReset = false;
    QString m_settingsSetAside;
};

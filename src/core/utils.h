#pragma once

#include <QSettings>
#include <QString>

// The per-user application-data directory, created (with its parents) on first use.
// Throws std::runtime_error("Failed to create app data directory") when it cannot be created.
[[nodiscard]] QString ensureAppDataDir();

// The program's one INI settings file; every reader and writer opens it through here.
class AppSettings
{
public:
    [[nodiscard]] static QSettings create();

    // Path of the INI file (it may not exist yet).
    [[nodiscard]] static QString filePath();

    // Writes the pending changes of settings like QSettings::sync(), but false, with the previous
    // file kept whole and the failure logged, when the write fell short anywhere in the file,
    // whatever group is open (QSettings reports a write cut short by a full disk as a success).
    // A failed write is reported to SettingsWrites, which tells the user once per run, so a caller
    // that keeps nothing else of its own may leave the result aside.
    static bool sync(QSettings &settings);

    // Removes a key, or a group with everything in it, from the settings file for good. When the
    // write fails the removal is owed (see SettingsWrites): every later sync and the next start
    // apply it again, and removalOwed() holds until it lands. False when it did not land now; true
    // at once when the settings hold nothing under key.
    static bool removeForGood(const QString &key);

    // Whether the removal of this key (or of a group holding it) is owed: what the file still
    // holds under it must not be used.
    [[nodiscard]] static bool removalOwed(const QString &key);
    // What the file itself holds under key, whatever this run could not write yet: the settings
    // of this run show an owed removal as done.
    [[nodiscard]] static QVariant valueOnDisk(const QString &key);

    // At start, before anything stored is used: takes up the removals an earlier run could not
    // write and writes them; false when they are still owed.
    static bool settleOwedRemovals();
    // Writes the removals still owed; true when none is owed any more.
    static bool writeOwedRemovals();
    // Before new values go under what is owed (a sign-in after a sign-out the file did not take):
    // makes the owed removals in settings now, and no later write makes them again, so nothing
    // written from here on is removed. Their records stay until a write lands.
    static void carryOutOwedRemovals(QSettings &settings);
};

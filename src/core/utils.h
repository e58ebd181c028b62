#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

// The user's runtime folder, which lives in memory until the user leaves the desktop session: the
// one the session names (XDG_RUNTIME_DIR) where the user owns it and no one else may enter it;
// empty otherwise, where none is named too.
[[nodiscard]] QString userRuntimeFolder();

// Writes all of bytes to the open file, going on after an interrupted call; false when the file
// took less.
[[nodiscard]] bool writeWhole(int descriptor, const QByteArray &bytes);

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

    // Writes exactly what settings holds, like QSettings::sync(), but false, with the previous file
    // kept whole and the failure logged, when the write fell short anywhere in the file, whatever
    // group is open (QSettings reports a write cut short by a full disk as a success). Where the
    // file cannot be checked, Qt's own report of the write stands. The
    // program's writes go through SettingsWrites::sync, which adds the removals still owed and
    // tells the user of a failure.
    static bool writeChecked(QSettings &settings);

    // What the file itself holds under key, whatever this run could not write yet.
    [[nodiscard]] static QVariant valueOnDisk(const QString &key);

    // At start, before anything reads it: the bytes of a settings file that QSettings cannot read
    // as one (a format error that is not a byte-order mark or a '#' note an editor left); none
    // when there is none, it is readable, or no copy of its bytes could be parsed.
    [[nodiscard]] static std::optional<QByteArray> unreadableContent();
    // The value of key in such bytes, read line by line: from a line that names it in its group or
    // by its own name under any group, since the group line above it may be the one damaged (the
    // last such line, as Qt reads them). Invalid when no line names it.
    [[nodiscard]] static QVariant valueInLines(const QByteArray &bytes, const QString &key);
    // Keeps such bytes beside the file as "<name>.damaged-<time>", a new file readable by its
    // owner only and on the disk before this returns, without the lines that name the keys of
    // leftOut or keys under them (read as valueInLines reads). Returns its path; empty, with
    // nothing of it left and a warning, when it could not be written (a full disk).
    static QString keepCopyOfUnreadable(const QByteArray &bytes, const QStringList &leftOut);
    // Where no new copy could be kept: the file itself is cleared of those lines where it lies,
    // then moved aside under such a name (neither needs room on the disk). Returns its new path;
    // empty, with a warning, when it could not be moved (it is removed when it could not be
    // cleared).
    static QString moveUnreadableAside(const QByteArray &bytes, const QStringList &leftOut);

    // At start, before anything reads or writes it: the copies that a checked write cut short
    // left beside the file, or beside any file of its folder a checked write writes (Qt's
    // temporary file of a write that never replaced the file, the second name of the file a
    // checked write keeps), each a whole copy of the settings and their secrets, are removed,
    // while no write of that file is under way. Only a write's own record tells them: a file of
    // the same form that lay there before the write stays. Returns how many went. While the
    // program holds its single-instance claim (no other program of this user writes these
    // files), a lock of such a file that names no process (left empty by a kill between its
    // creation and its first write, which Qt takes for stale only after 30 s) is stale at once.
    static int removeCutWriteCopies(bool holdsInstanceClaim);

    // The key as the settings file names it ("Auth//email/" is "Auth/email"); empty for a key that
    // names the whole file.
    [[nodiscard]] static QString storedKey(const QString &key);
};

// Leaves every group the caller has open, and enters them again as they were when it goes.
class OutsideGroups
{
public:
    explicit OutsideGroups(QSettings &settings);
    ~OutsideGroups();
    OutsideGroups(const OutsideGroups &) = delete;
    OutsideGroups &operator=(const OutsideGroups &) = delete;

private:
    QSettings &m_settings;
    QStringList m_openGroups; // group() after each beginGroup, outermost first
};

#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The settings file as it lies on disk, whatever the program holds of it: every write checked
// against what reached the disk, with a record made before it begins; what the file holds now; at
// start, the copies a cut write left removed and a file Qt cannot read set aside, read line by
// line. It knows nothing of what a write owes (SettingsWrites).
class SettingsFile
{
public:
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
    // Keeps such bytes beside the file (the one a link leads to) as "<name>.damaged-<time>", a
    // new file readable by its owner only and on the disk, with its name in its folder, before
    // this returns, without the lines that name the keys of leftOut or keys under them (read as
    // valueInLines reads). Returns its path; empty, with nothing of it left and a warning, when it
    // could not be written (a full disk).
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
    // program holds its profile's claim (no other program of the profile writes these files),
    // whatever lies at the name of Qt's lock of such a file is stale and goes unread, whomever it
    // names: Qt would wait 30 s on a lock left empty or naming another computer, for as long as a
    // process of the name it gives lives, and for good on a pipe. Without the claim, a lock Qt
    // would have to follow or wait on to read keeps the copies where they are.
    static int removeCutWriteCopies(bool holdsInstanceClaim);
};

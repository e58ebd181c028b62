#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

// The user's runtime folder, which lives in memory until the user leaves the desktop session: the
// one the session names (XDG_RUNTIME_DIR) where the user owns it and no one else may enter it;
// empty otherwise, where none is named too.
[[nodiscard]] QString userRuntimeFolder();

// Whether the open file is one this program may take for its own: a plain file of this user with
// no other name (never a link, a pipe or a device, nor a second name of another file).
[[nodiscard]] bool isOwnPlainFile(int descriptor);
// The same of what lies at path, read without following a link; false where nothing lies.
[[nodiscard]] bool isOwnPlainFileAt(const QString &path);

// Writes all of bytes to the open file, going on after an interrupted call; false when the file
// took less.
[[nodiscard]] bool writeWhole(int descriptor, const QByteArray &bytes);

// The file path leads to: each link on the way to it followed, though the last may lead to no
// file yet; path itself where it is no link.
[[nodiscard]] QString followedLinks(const QString &path);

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
    // The file that path leads to (followedLinks): where a settings file that is a link keeps its
    // settings, and where a write of them puts its copies.
    [[nodiscard]] static QString fileOnDisk();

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

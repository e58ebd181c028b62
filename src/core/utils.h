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
    static bool sync(QSettings &settings);
};

#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QFileSystemWatcher;

// In an instance that pkexec runs as root on behalf of a user, hands everything the program
// creates or rewrites in that user's profile back to the user as soon as it appears: the entries
// of the application-data directory and of its db and rules directories, and the settings file,
// which QSettings replaces through a rename at every write. Once more at quit and at the end.
class ProfileOwnership : public QObject
{
    Q_OBJECT

public:
    using Restore = std::function<void(const QString &path)>;

    // Root on behalf of another user through pkexec (PKEXEC_UID), whose home is that user's.
    [[nodiscard]] static bool isElevatedForUser();
    // Watches this program's profile with Privilege::restoreUserOwnership when
    // isElevatedForUser(); nullptr otherwise.
    static ProfileOwnership *installIfElevated(QObject *parent);

    // After each change in a watched directory, restore gets every entry of it (in the settings
    // file's directory only the settings file). Restores everything once at construction.
    ProfileOwnership(const QString &appDataDir, const QString &settingsFile, Restore restore,
                     QObject *parent = nullptr);
    ~ProfileOwnership() override;

    // Hands back every entry of the watched places now.
    void restoreAll();

private:
    void noteChange(const QString &directory);
    void restoreChanged();
    void restoreDirectory(const QString &directory);
    // The directories newly watched.
    QStringList watchExistingDirectories();
    [[nodiscard]] QString settingsDirectory() const;

    QString m_appDataDir;
    QString m_settingsFile;
    Restore m_restore;
    QFileSystemWatcher *m_watcher;
    QSet<QString> m_changed;
};

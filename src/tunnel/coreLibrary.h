#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Where the sing-box core is looked for, and how long a core run as a child process may take to
// come up and to end.
struct CoreSearch
{
    QString overridePath; // BRELVIX_CORE: a shared library or an executable
    QStringList libraryDirs; // searched in order for libsingbox.so
    QStringList executableDirs; // searched in order for sing-box
    int childStartTimeoutMs = 5000;
    int childStopTimeoutMs = 3000;

    // This process's: BRELVIX_CORE, the program's directory and its ../lib, and PATH.
    [[nodiscard]] static CoreSearch current();
};

// The sing-box core with its two operations. Both are called on the GUI thread and hold it until
// they return.
class CoreLibrary
{
public:
    enum class Kind { InProcess, ChildProcess, Missing };

    virtual ~CoreLibrary() = default;

    // Starts the core with the configuration document at configPath: empty when it started,
    // otherwise the core's error text. It is not started while another program listens on a
    // loopback port the document names; a core run as a child process counts as started once
    // it is still running and its control API answers the request with the secret with 200.
    [[nodiscard]] virtual QString start(const QString &configPath) = 0;
    // Stops the core: empty when it stopped or was not running, otherwise the error text.
    [[nodiscard]] virtual QString stop() = 0;

    // Called when a started core ends without stop() being asked, with its last output (or how
    // it ended). Only a core run as a child process can end that way and be seen.
    virtual void setUnexpectedExitHandler(std::function<void(const QString &)> handler)
    {
        (void)handler;
    }

    [[nodiscard]] virtual Kind kind() const = 0;
    // The library or executable in use; empty when none was found.
    [[nodiscard]] virtual QString location() const = 0;

    // The core to use, in this order: the file BRELVIX_CORE names; libsingbox.so in a library
    // directory, loaded into this process; a sing-box executable on PATH, run as a child process
    // that never outlives the program; else a core whose start() says that none was found.
    [[nodiscard]] static std::unique_ptr<CoreLibrary>
    resolve(const CoreSearch &search = CoreSearch::current());
};

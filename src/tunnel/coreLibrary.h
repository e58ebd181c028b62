// The sing-box core as the connection service sees it: where it is looked for (CoreSearch) and
// its start and stop (CoreLibrary), whatever form it takes. The pieces behind it:
//   coreSearch.cpp          which core to use: BRELVIX_CORE, libsingbox.so, sing-box on PATH
//   libraryCore             the core library loaded into this process
//   childProcessCore        the sing-box executable run as a child process, from start to end
//   childProcessSetup       the quit signals and the child's set-up around its fork and exec
//   readinessProbe          when a child core is ready: its control API takes the secret over a
//                           connection the child accepted
//   corePorts               what the core's document names: control API, listen addresses, and
//                           whether another program holds one
#pragma once

#include "connectionFailure.h"
#include "socketTable.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

// Where the sing-box core is looked for, and how long a core run as a child process may take to
// come up and to end.
struct CoreSearch
{
    QString overridePath; // BRELVIX_CORE: a shared library or an executable
    QStringList libraryDirs; // searched in order for libsingbox.so
    QStringList executableDirs; // searched in order for sing-box
    int childStartTimeoutMs = 5000;
    int childStopTimeoutMs = 3000;
    // How long a killed child may take to be collected before it counts as not ended.
    int childKillGraceMs = 1000;
    // What ends a child that outlived SIGTERM; a test gives 0 (no signal at all) to stand for a
    // child that survives its kill.
    int childKillSignal = SIGKILL;
    // A test's own step, run first in the child between fork and exec: async-signal-safe only.
    std::function<void()> inChildFirst = {};
    // Where the readiness check reads who holds the connection to a child's control API.
    SocketSource sockets = SocketSource::proc();

    // This process's: BRELVIX_CORE, the program's directory and its ../lib, and PATH.
    [[nodiscard]] static CoreSearch current();
};

// The sing-box core with its two operations, called on the GUI thread.
class CoreLibrary
{
public:
    enum class Kind { InProcess, ChildProcess, Missing };
    // None when the core started, otherwise why it did not.
    using StartAnswer = std::function<void(const std::optional<ConnectionFailure> &failure)>;

    virtual ~CoreLibrary() = default;

    // Starts the core with the configuration document at configPath and gives answered the
    // outcome. It is not started while another program listens on a loopback port the document
    // names. A core loaded into this process starts in one blocking call and answers before
    // start() returns. A core run as a child process is waited for from the event loop (only a
    // refusal before anything runs is answered at once): it has started once it is still running
    // and its control API answers the request with the secret with 200, sent only over a
    // connection the child itself accepted; a child whose port another program took is ended, and
    // so is one whose connection could not be checked, with the reason.
    // One start at a time: another asked meanwhile is refused.
    virtual void start(const QString &configPath, StartAnswer answered) = 0;
    // Stops the core: empty when it stopped, ends or was not running, otherwise the error text.
    // A start still waiting is ended and never answered. A child process is asked to end and
    // killed if it does not within the stop time-out, on a timer; a start asked meanwhile waits
    // for that end. A core whose stop failed still runs: every start is refused until a later
    // stop has ended it.
    [[nodiscard]] virtual QString stop() = 0;

    // Called when a started core ends without stop() being asked, with its last output (or how
    // it ended). Only a core run as a child process can end that way and be seen.
    virtual void setUnexpectedExitHandler(std::function<void(const QString &)> handler)
    {
        (void)handler;
    }

    // Called when a stop that stop() began could not end the core after all, with the reason:
    // a child process that outlived its kill. A start that waited for that end is answered as
    // the last connection's core still running.
    virtual void setStopFailureHandler(std::function<void(const QString &)> handler)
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

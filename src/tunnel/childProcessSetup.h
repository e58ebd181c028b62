// What a core run as a child process needs around its fork: the program's quit signals held back
// while it forks, a note of whether the fork made a child, and in the child, before exec, their
// own handling restored and the child tied to the program.
#pragma once

#include <array>
#include <csignal>
#include <sys/types.h>

// The signals the program quits on (QuitSignals handles them). Their handlers write to a pipe of
// the program that a child shares until exec: run in the child, they would quit the program and
// spare the child.
inline constexpr std::array QuitSignalNumbers{SIGTERM, SIGINT, SIGHUP};

// QuitSignalNumbers as a signal set.
[[nodiscard]] sigset_t quitSignalSet();

// The quit signals, held back on this thread while it forks a child: one that comes meanwhile
// waits in the parent or in the child until each has its own handling again.
class QuitSignalsHeld
{
public:
    QuitSignalsHeld();
    ~QuitSignalsHeld();
    QuitSignalsHeld(const QuitSignalsHeld &) = delete;
    QuitSignalsHeld &operator=(const QuitSignalsHeld &) = delete;

    [[nodiscard]] const sigset_t &maskBefore() const { return m_before; }

private:
    sigset_t m_before;
};

// Whether the fork of a start made a child: the child notes it first thing in a pipe of its own,
// so a start that failed without that note never had a child (the system had no process or
// memory left for it), where one with it had a child whose exec failed.
class ChildMadeNote
{
public:
    ChildMadeNote() = default;
    ~ChildMadeNote();
    ChildMadeNote(const ChildMadeNote &) = delete;
    ChildMadeNote &operator=(const ChildMadeNote &) = delete;

    // Before each start, a fresh pipe that no exec passes on.
    void open();
    // In the child, before anything else: async-signal-safe.
    void noteInChild() const;
    // Once the start failed; false too where the pipe could not be made (no descriptors left).
    [[nodiscard]] bool childWasMade() const;

private:
    void close();

    int m_read = -1;
    int m_write = -1;
};

// Runs in the child between fork and exec, so only async-signal-safe calls: the program's quit
// handlers go first, the child gets SIGTERM when the program dies in any way, and it keeps
// CAP_NET_ADMIN when the program holds it without running as root (a file capability, or the
// elevated instance's switch to the user): the core is the one program started with it. mask is
// the signal mask the child takes on.
void tieChildToParent(pid_t parent, const sigset_t &mask);

// Administrator rights for TUN mode: whether the program holds them, and how it gets them.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Administrator rights for TUN mode: whether this process holds them, and the restart of the
// program with them. A group of static functions; there are no instances.
class Privilege
{
public:
    Privilege() = delete;

    // How an elevated launch ended.
    struct LaunchResult
    {
        bool started = false; // the elevated program has taken over
        int exitCode = -1; // the launcher's exit code when it ended first; -1 when it did not run
        QByteArray errorOutput; // the end of what the launcher wrote to its error output
    };
    // Starts program with arguments and returns at once: false when it could not be started;
    // otherwise finished follows once, from the event loop, when the launch has ended or
    // handed over.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments,
                                        std::function<void(LaunchResult)> finished)>;
    // How a started request ended: Granted when the elevated program has taken over, Refused
    // when the user dismissed or failed the prompt (or pkexec failed otherwise), CannotAsk when
    // nothing on this computer can ask the user (no polkit authority, no authentication agent).
    enum class Outcome { Granted, Refused, CannotAsk };
    using Answer = std::function<void(Outcome)>;

    // Root, or CAP_NET_ADMIN in the effective capability set.
    [[nodiscard]] static bool hasElevatedPrivileges();
    // pkexec is installed.
    [[nodiscard]] static bool canRequestElevation();
    [[nodiscard]] static bool usesNativeVpnApi();
    [[nodiscard]] static bool requiresPasswordInput();
    [[nodiscard]] static QString getElevationExplanation();
    // The shell command that grants program the rights once, its path quoted for the shell
    // where it holds anything but plain path characters.
    [[nodiscard]] static QString capabilityGrantCommand(const QString &program);

    static bool requestElevation(const QString &reason, Answer answered);
    // The password is not used: pkexec asks for it itself.
    static bool requestElevationWithPassword(const QString &reason, const QString &password,
                                             Answer answered);
    // Starts the program again through pkexec with its arguments plus "--tun-enabled" and returns
    // at once; false when nothing was started (pkexec could not be run, or an earlier request
    // still waits for its answer). Otherwise answered follows from the event loop; when granted,
    // this instance has been asked to quit. A quit while the prompt is open closes the prompt.
    static bool restartWithElevation(const QString &reason, Answer answered);
    // A started request waits for the user's answer.
    [[nodiscard]] static bool elevationPending();
    // The process of the elevated restart last started (pkexec, which becomes the program); 0
    // when none was.
    [[nodiscard]] static qint64 elevatedRestartProcess();
    // Where set, a granted restart calls quit instead of quitting at once, so that this instance
    // can hand on what the elevated one takes over first; empty restores the quit.
    static void setQuitAfterRestart(std::function<void()> quit);

    // pkexec's arguments that run program with arguments and "--tun-enabled", keeping the user's
    // profile and display and the program's own settings from environment (pkexec itself clears
    // them).
    [[nodiscard]] static QStringList
    elevatedLaunchArguments(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &environment);
    [[nodiscard]] static const QStringList &forwardedVariables();

    // In an instance pkexec or sudo runs as root for a user (PKEXEC_UID, else SUDO_UID), becomes
    // that user (uid, gid, groups; under sudo also the user's HOME) keeping only CAP_NET_ADMIN for
    // this process (the core's child process raises it for itself; nothing else it starts has
    // it): nothing is then written as root in the user's profile. Root's own session stays as it
    // is. Call first thing, before any file is touched.
    // True when there was nothing to do or the switch succeeded; false means the instance must end.
    [[nodiscard]] static bool dropToInvokingUser();

    // Replaces the pkexec launch (tests); an empty launcher restores the real one.
    static void setLauncher(Launcher launcher);
};

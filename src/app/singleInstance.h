#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QLocalServer;
class ProfileClaim;

// Keeps a second program of a profile from running beside the first: a start that finds the
// profile claimed (ProfileClaim) hands "show\n" over a local socket to the program that holds the
// claim, and exits.
namespace SingleInstance {

// The package identifier with every character other than a letter, a digit, '-', '.' or '_'
// replaced by '_', followed by "-single-instance".
[[nodiscard]] QString serverName(const QString &packageId);

// A server listening under name in the abstract namespace, which is no file: no folder decides
// whether it can be made, and it ends with its program. nullptr, with a warning, when the name
// is taken.
[[nodiscard]] QLocalServer *listen(const QString &name);

// True when a running program of this user accepted the connection at name and was sent "show\n"
// (waits up to 250 ms). A program of another user there counts as none.
bool notifyRunningInstance(const QString &name);

// On each new-connection notification: every pending connection is dropped unread, then show()
// runs once if one of them came from this user.
void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show);

// How a start stands with the other programs of its profile.
struct Start
{
    enum class Outcome { First, HandedOver, WillNotRun };

    Outcome outcome = Outcome::WillNotRun;
    // First: the server whose name the claim records; none when it could not listen.
    std::unique_ptr<QLocalServer> server;
    // WillNotRun: why, in words for the user.
    QString why;
};

// A start as the one program of its profile: it takes the claim, listens under a name of its
// own (the server name and random letters, so no one can take it first) and records it there.
// While another program holds the claim, "show" is handed over to that one instead, waiting up to
// handOverMs for it to record where it listens (it may have taken the claim a moment ago) or to
// let the claim go. Where neither can be done, the start will not run: running beside another
// program of the profile is what the claim is there to prevent.
[[nodiscard]] Start claimOrHandOver(ProfileClaim &claim, const QString &packageId,
                                    int handOverMs = 2000);

// The elevated restart replaces the program that launched it, which may not have quit yet: it
// takes the claim as soon as that one lets it go (trying again every retryMs), then listens and
// records where, so that a later start finds it. A server that listens only from then on;
// nullptr, with a warning, when the claim cannot be made at all.
[[nodiscard]] QLocalServer *takeOverWhenFree(ProfileClaim &claim, const QString &packageId,
                                             int retryMs = 500);

} // namespace SingleInstance

#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QLocalServer;
class ProfileClaim;

// Keeps a second program of a profile from running beside the first: a start that finds the
// profile claimed (ProfileClaim) hands "show\n" over a local socket to the program that holds the
// claim, which answers "shown\n", and exits. The elevated restart asks with "claim\n" instead and
// is handed the claim's locked files by the program it replaces.
namespace SingleInstance {

// How long a start waits for the running program to answer "show".
constexpr int ShowAnswerMs = 10000;
// How long the elevated restart and the program it replaces wait for each other.
constexpr int TakeOverMs = 30000;

// The package identifier with every character other than a letter, a digit, '-', '.' or '_'
// replaced by '_', followed by "-single-instance".
[[nodiscard]] QString serverName(const QString &packageId);

// A server listening under name in the abstract namespace, which is no file: no folder decides
// whether it can be made, and it ends with its program. nullptr, with a warning, when the name
// is taken.
[[nodiscard]] QLocalServer *listen(const QString &name);

enum class HandOver {
    Shown, // a running program of this user answered
    NotReached, // nothing accepted the connection
    NoAnswer, // it was accepted, and no answer came within answerMs
    AnotherUser, // a program of another user holds the name: it counts as none
};

// Sends "show\n" to the program listening at name and waits up to answerMs for its answer.
HandOver notifyRunningInstance(const QString &name, int answerMs = ShowAnswerMs);

// On each connection: a "show" line of this user's is answered and show() runs once; a "claim"
// line is answered by handing the held claim over where it comes from the elevated restart this
// program started (which it then quits for). Other users' connections are dropped unread.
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
// program of the profile is what the claim is there to prevent. While it runs, the holder keeps
// its claim findable at the claim's names.
[[nodiscard]] Start claimOrHandOver(ProfileClaim &claim, const QString &packageId,
                                    int handOverMs = 2000);

// The elevated restart: before anything else of its start, it asks the program it replaces for
// the claim (waiting up to takeOverMs for that one to end and hand it over), or takes it where it
// is free, then listens and records where. A holder that is not the program it replaces is
// handed over to as by any start; where no claim can be made, it will not run either.
[[nodiscard]] Start takeOverFromReplaced(ProfileClaim &claim, const QString &packageId,
                                         int takeOverMs = TakeOverMs);

} // namespace SingleInstance

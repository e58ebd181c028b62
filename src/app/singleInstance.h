#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QLocalServer;

// Keeps a second copy of the program from running beside the first: a starting copy hands
// "show\n" to the running one over a local socket and exits.
namespace SingleInstance {

// The package identifier with every character other than a letter, a digit, '-', '.' or '_'
// replaced by '_', followed by "-single-instance".
[[nodiscard]] QString serverName(const QString &packageId);

// Where this user's copy listens under the name, in this order: in the user's runtime
// directory, which no other user can write to, or, without one, in the temporary directory with
// the user id in the name; then, for when no socket can be made in the runtime directory (it is
// read-only or full), that same temporary address. Either way a copy another user runs never
// stands in the way.
[[nodiscard]] QStringList userServerAddresses(const QString &name);

// True when a running copy of this user accepted the connection at one of the addresses, tried
// in their order, and was sent "show\n" (waits up to 250 ms for each). A socket another user
// holds at an address counts as no copy.
bool notifyRunningInstance(const QStringList &addresses);

// A server listening on the first of the addresses that takes a socket, removing a stale socket
// once if needed; nullptr (with a warning) when none does.
[[nodiscard]] QLocalServer *listen(const QStringList &addresses);

// A server that listens on the first of the addresses that takes a socket as soon as it is free,
// trying again every retryMs while a running copy holds it: the elevated restart takes over the
// role once the copy it replaces has quit. A stale socket file is replaced, one a running copy
// holds is never touched, and no later address is taken while it is held.
[[nodiscard]] QLocalServer *listenWhenFree(const QStringList &addresses, int retryMs = 500);

// On each new-connection notification: every pending connection is dropped unread, then show()
// runs once if one of them came from this user.
void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show);

} // namespace SingleInstance

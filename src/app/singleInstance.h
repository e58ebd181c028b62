#pragma once

#include <QString>

#include <functional>

class QObject;
class QLocalServer;

// Keeps a second copy of the program from running beside the first: a starting copy hands
// "show\n" to the running one over a local socket and exits.
namespace SingleInstance {

// The package identifier with every character other than a letter, a digit, '-', '.' or '_'
// replaced by '_', followed by "-single-instance".
[[nodiscard]] QString serverName(const QString &packageId);

// True when a running copy accepted the connection and was sent "show\n" (waits up to 250 ms).
bool notifyRunningInstance(const QString &name);

// A server listening on the name, removing a stale socket once if needed; nullptr (with a
// warning) when it cannot listen.
[[nodiscard]] QLocalServer *listen(const QString &name);

// On each new-connection notification: every pending connection is dropped unread, then show()
// runs once.
void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show);

} // namespace SingleInstance

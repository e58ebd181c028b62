#include "singleInstance.h"

#include "log.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int HandoverWaitMs = 250;

// True when a live socket is bound at the name's path. A copy that was killed leaves only the
// file, which /proc/net/unix no longer lists; asking the socket itself would make a live copy
// show its window.
bool nameIsHeld(const QString &name)
{
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(QDir::tempPath()).filePath(name);
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bound = ' ' + QFile::encodeName(path);
    for (const QByteArray &line : table.readAll().split('\n')) {
        if (line.endsWith(bound))
            return true;
    }
    return false;
}

// True when the process at the other end of the connection runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::geteuid();
}

// Hands "show\n" to a running copy of this user at the address.
bool handOver(const QString &address)
{
    QLocalSocket socket;
    socket.connectToServer(address, QIODevice::WriteOnly);
    if (!socket.waitForConnected(HandoverWaitMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Warner() << "Another user's program holds the single-instance socket " << address;
        return false;
    }
    // A running copy of this user holds the profile, so this start ends whatever becomes of the
    // line; one that does not arrive only leaves the running window where it is.
    if (socket.write("show\n") < 0)
        Warner() << "Could not ask the running program to show its window: "
                 << socket.errorString();
    socket.flush();
    // The running copy drops each connection it takes: once it has, nothing is left to wait for.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForBytesWritten(HandoverWaitMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace

namespace SingleInstance {

QString serverName(const QString &packageId)
{
    QString name = packageId;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.' && c != u'_')
            c = u'_';
    }
    return name + QStringLiteral("-single-instance");
}

QStringList userServerAddresses(const QString &name)
{
    const QString temporary =
        QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(::geteuid()));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return {temporary};
    return {QDir(runtime).filePath(name), temporary};
}

bool notifyRunningInstance(const QStringList &addresses)
{
    return std::any_of(addresses.cbegin(), addresses.cend(), &handOver);
}

QLocalServer *listen(const QStringList &addresses)
{
    auto server = std::make_unique<QLocalServer>();
    for (const QString &address : addresses) {
        if (server->listen(address))
            return server.release();
        // A copy that crashed leaves its socket file behind.
        QLocalServer::removeServer(address);
        if (server->listen(address))
            return server.release();
    }
    Warner() << "Failed to create single-instance server: " << server->errorString();
    return nullptr;
}

QLocalServer *listenWhenFree(const QStringList &addresses, int retryMs)
{
    auto *server = new QLocalServer;
    const auto tryListen = [server, addresses] {
        for (const QString &address : addresses) {
            if (!server->listen(address)) {
                if (nameIsHeld(address))
                    return false;
                QLocalServer::removeServer(address);
                if (!server->listen(address))
                    continue;
            }
            Debugger() << "Listening as the single instance";
            return true;
        }
        return false;
    };
    if (tryListen())
        return server;
    auto *retry = new QTimer(server);
    QObject::connect(retry, &QTimer::timeout, server, [retry, tryListen] {
        if (tryListen())
            retry->stop();
    });
    retry->start(retryMs);
    return server;
}

void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show)
{
    QObject::connect(server, &QLocalServer::newConnection, context, [server, show] {
        bool asked = false;
        while (QLocalSocket *connection = server->nextPendingConnection()) {
            asked = asked || peerIsThisUser(connection->socketDescriptor());
            connection->deleteLater();
        }
        if (asked)
            show();
    });
}

} // namespace SingleInstance

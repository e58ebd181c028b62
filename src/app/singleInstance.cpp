#include "singleInstance.h"

#include "log.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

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

QString userServerAddress(const QString &name)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(name);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(name).arg(::geteuid()));
}

bool notifyRunningInstance(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(HandoverWaitMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Warner() << "Another user's program holds the single-instance socket " << name;
        return false;
    }
    socket.write("show\n");
    socket.flush();
    socket.waitForBytesWritten(HandoverWaitMs);
    socket.disconnectFromServer();
    return true;
}

QLocalServer *listen(const QString &name)
{
    auto *server = new QLocalServer;
    if (server->listen(name))
        return server;
    // A copy that crashed leaves its socket file behind.
    QLocalServer::removeServer(name);
    if (server->listen(name))
        return server;
    Warner() << "Failed to create single-instance server: " << server->errorString();
    delete server;
    return nullptr;
}

QLocalServer *listenWhenFree(const QString &name, int retryMs)
{
    auto *server = new QLocalServer;
    const auto tryListen = [server, name] {
        if (!server->listen(name)) {
            if (nameIsHeld(name))
                return false;
            QLocalServer::removeServer(name);
            if (!server->listen(name))
                return false;
        }
        Debugger() << "Listening as the single instance";
        return true;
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

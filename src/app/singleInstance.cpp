#include "singleInstance.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int HandoverWaitMs = 250;
}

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

bool notifyRunningInstance(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(HandoverWaitMs))
        return false;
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
    qWarning().noquote() << "[Main] Failed to create single-instance server:"
                         << server->errorString();
    delete server;
    return nullptr;
}

void onShowRequested(QLocalServer *server, QObject *context, std::function<void()> show)
{
    QObject::connect(server, &QLocalServer::newConnection, context, [server, show] {
        while (QLocalSocket *connection = server->nextPendingConnection())
            connection->deleteLater();
        show();
    });
}

} // namespace SingleInstance

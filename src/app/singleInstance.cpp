#include "singleInstance.h"

#include "log.h"
#include "profileClaim.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <array>

#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int HandoverWaitMs = 250;
// How often a start looks again at a claim whose holder has recorded no address yet.
constexpr int HandOverRetryMs = 50;

// True when the process at the other end of the connection runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
        && peer.uid == ::geteuid();
}

// A name of this program's own: known only to those who can read the claim.
QString uniqueServerName(const QString &packageId)
{
    std::array<quint32, 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    return SingleInstance::serverName(packageId) + u'-'
        + QString::fromLatin1(
               QByteArray(reinterpret_cast<const char *>(random.data()), sizeof random).toHex());
}

bool listenAs(QLocalServer &server, const QString &name)
{
    server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (server.listen(name))
        return true;
    Warner() << "Failed to create single-instance server: " << server.errorString();
    return false;
}

// Listens under a name of its own and records it in the claim held.
bool listenAndRecord(QLocalServer &server, ProfileClaim &claim, const QString &packageId)
{
    const QString name = uniqueServerName(packageId);
    if (!listenAs(server, name))
        return false;
    if (!claim.recordAddress(name))
        Warner() << "Could not record where this program listens in " << claim.filePath()
                 << ": a later start cannot bring its window back";
    Debugger() << "Listening as the single instance";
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

QLocalServer *listen(const QString &name)
{
    auto server = std::make_unique<QLocalServer>();
    return listenAs(*server, name) ? server.release() : nullptr;
}

bool notifyRunningInstance(const QString &name)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(HandoverWaitMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        Warner() << "Another user's program holds the single-instance socket " << name;
        return false;
    }
    // A running copy of this user holds the profile, so this start ends whatever becomes of the
    // line; one that does not arrive only leaves the running window where it is.
    if (socket.write("show\n") < 0)
        Warner() << "Could not ask the running program to show its window: "
                 << socket.errorString();
    // What flush and the wait below return changes nothing: the start ends either way.
    socket.flush();
    // The running copy drops each connection it takes: once it has, nothing is left to wait for.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForBytesWritten(HandoverWaitMs);
    socket.disconnectFromServer();
    return true;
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

Start claimOrHandOver(ProfileClaim &claim, const QString &packageId, int handOverMs)
{
    const QDeadlineTimer deadline(handOverMs);
    for (;;) {
        switch (claim.take()) {
        case ProfileClaim::State::Held: {
            Start start{Start::Outcome::First, std::make_unique<QLocalServer>(), {}};
            if (!listenAndRecord(*start.server, claim, packageId))
                start.server.reset();
            return start;
        }
        case ProfileClaim::State::CannotBeMade:
            return {Start::Outcome::WillNotRun, nullptr,
                    QStringLiteral("Brelvix VPN cannot make sure that no other copy of it runs "
                                   "with the same settings, so it does not start.\n\n")
                        + claim.failure()};
        case ProfileClaim::State::HeldByAnother:
            if (const QString address = claim.recordedAddress();
                !address.isEmpty() && notifyRunningInstance(address))
                return {Start::Outcome::HandedOver, nullptr, {}};
            break;
        }
        if (deadline.hasExpired()) {
            return {Start::Outcome::WillNotRun, nullptr,
                    QStringLiteral("Brelvix VPN is already running with the same settings, but "
                                   "it did not answer. Quit it, then start Brelvix VPN "
                                   "again.\n\n")
                        + claim.filePath()};
        }
        QThread::msleep(HandOverRetryMs);
    }
}

QLocalServer *takeOverWhenFree(ProfileClaim &claim, const QString &packageId, int retryMs)
{
    auto *server = new QLocalServer;
    const auto tryTakeOver = [server, &claim, packageId] {
        const ProfileClaim::State state = claim.take();
        if (state == ProfileClaim::State::Held)
            listenAndRecord(*server, claim, packageId);
        return state;
    };
    const ProfileClaim::State state = tryTakeOver();
    if (state == ProfileClaim::State::CannotBeMade) {
        Warner() << "Running without the profile's claim: " << claim.failure();
        delete server;
        return nullptr;
    }
    if (state == ProfileClaim::State::HeldByAnother) {
        auto *retry = new QTimer(server);
        QObject::connect(retry, &QTimer::timeout, server, [retry, tryTakeOver] {
            if (tryTakeOver() != ProfileClaim::State::HeldByAnother)
                retry->stop();
        });
        retry->start(retryMs);
    }
    return server;
}

} // namespace SingleInstance

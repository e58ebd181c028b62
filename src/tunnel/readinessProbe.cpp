// Asks a child core's control API whether the child is ready, and checks whose the connection is.
#include "readinessProbe.h"

#include "log.h"

#include <QNetworkProxy>

#include <cerrno>
#include <sys/wait.h>
#include <utility>

namespace {

// A start is reported within a few milliseconds of the control API answering.
constexpr int ReadinessPollMs = 5;
// A listener that answers slowly (or not at all) is asked again on a new connection.
constexpr int AttemptLimitMs = 1000;

// Whether the child has ended: its files can no longer be read. It is looked at without being
// collected, which QProcess does; one QProcess collected already is no child any more.
bool hasEnded(qint64 pid)
{
    siginfo_t info{};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT | __WALL) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_t(pid);
}

} // namespace

ReadinessProbe::ReadinessProbe(CorePorts::ControlApi api, qint64 childPid, SocketSource sockets,
                               Concluded concluded, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_childPid(childPid)
    , m_sockets(std::move(sockets))
    , m_concluded(std::move(concluded))
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    for (QTimer *timer : {&m_retry, &m_acceptWait}) {
        timer->setSingleShot(true);
        timer->setInterval(ReadinessPollMs);
    }
    m_attemptLimit.setSingleShot(true);
    m_attemptLimit.setInterval(AttemptLimitMs);
    connect(&m_retry, &QTimer::timeout, this, &ReadinessProbe::attempt);
    connect(&m_acceptWait, &QTimer::timeout, this, &ReadinessProbe::askIfOurs);
    connect(&m_attemptLimit, &QTimer::timeout, this, &ReadinessProbe::retry);
    connect(&m_socket, &QTcpSocket::connected, this, &ReadinessProbe::askIfOurs);
    connect(&m_socket, &QTcpSocket::readyRead, this, &ReadinessProbe::readStatus);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &ReadinessProbe::retry);
}

void ReadinessProbe::attempt()
{
    m_attemptLimit.start();
    m_socket.connectToHost(m_api.host, m_api.port);
}

void ReadinessProbe::cancel()
{
    m_concluded = nullptr;
    m_attemptLimit.stop();
    m_acceptWait.stop();
    m_retry.stop();
    m_socket.abort();
}

void ReadinessProbe::askIfOurs()
{
    using Kind = ConnectionHolder::Kind;
    const Endpoint server{m_socket.peerAddress(), m_socket.peerPort()};
    const ConnectionHolder holder = findConnectionHolder(
        m_childPid, server, {m_socket.localAddress(), m_socket.localPort()}, m_sockets);
    switch (holder.kind) {
    case Kind::Process:
        m_socket.write(m_api.request());
        return;
    case Kind::NotAcceptedYet:
        m_acceptWait.start();
        return;
    case Kind::Gone:
        retry();
        return;
    case Kind::AnotherSocket:
        Warner() << "The connection to the control API at "
                 << CorePorts::endpointText(server.address.toString(), server.port)
                 << " was accepted by socket inode " << holder.inode << ", which sing-box (pid "
                 << m_childPid << ") does not hold";
        break;
    case Kind::AnotherListener:
        Warner() << "Socket inode " << holder.inode << ", which sing-box (pid " << m_childPid
                 << ") does not hold, listens on "
                 << CorePorts::endpointText(server.address.toString(), server.port) << " as well";
        break;
    case Kind::Unknown:
        // A child that has ended is told as ended when it is collected, with its own output.
        if (hasEnded(m_childPid)) {
            cancel();
            return;
        }
        Warner() << "Cannot tell whether sing-box (pid " << m_childPid
                 << ") holds the connection to its control API at "
                 << CorePorts::endpointText(server.address.toString(), server.port) << ": "
                 << holder.error;
        m_socket.abort();
        conclude(ConnectionFailure::portUnchecked(m_api.host, m_api.port, holder.error));
        return;
    }
    m_socket.abort();
    conclude(ConnectionFailure::portHeld(m_api.host, m_api.port));
}

void ReadinessProbe::readStatus()
{
    if (!m_socket.canReadLine())
        return;
    const QList<QByteArray> status = m_socket.readLine().split(' ');
    if (status.size() >= 2 && status.at(0).startsWith("HTTP/1.") && status.at(1) == "200")
        conclude({});
    else
        retry();
}

void ReadinessProbe::retry()
{
    m_attemptLimit.stop();
    m_acceptWait.stop();
    m_socket.abort();
    m_retry.start();
}

void ReadinessProbe::conclude(const std::optional<ConnectionFailure> &failure)
{
    const Concluded concluded = std::exchange(m_concluded, nullptr);
    cancel();
    if (concluded)
        concluded(failure);
}

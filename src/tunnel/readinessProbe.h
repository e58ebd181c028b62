// Tells when a core run as a child process is ready: its control API takes the secret, over a
// connection the child itself accepted.
#pragma once

#include "corePorts.h"
#include "socketTable.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

// Asks a child core's control API, attempt after attempt, whether it takes the secret, all from
// the event loop. Each attempt connects and sends the request with the secret only once the
// server end of that very connection is a socket the child holds: another local user may have
// listened on the port, taken the connection and let the child bind behind it.
class ReadinessProbe final : public QObject
{
public:
    // None once the child took the secret, otherwise why the start failed.
    using Concluded = std::function<void(const std::optional<ConnectionFailure> &failure)>;

    ReadinessProbe(CorePorts::ControlApi api, qint64 childPid, SocketSource sockets,
                   Concluded concluded, QObject *parent);

    void attempt();
    // Nothing more is asked or reported.
    void cancel();

private:
    void askIfOurs();
    void readStatus();
    void retry();
    // The answer may end the probe: nothing of it is used after.
    void conclude(const std::optional<ConnectionFailure> &failure);

    CorePorts::ControlApi m_api;
    qint64 m_childPid;
    SocketSource m_sockets;
    Concluded m_concluded;
    QTcpSocket m_socket;
    QTimer m_retry;
    QTimer m_acceptWait;
    QTimer m_attemptLimit;
};

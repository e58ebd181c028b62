// The kernel's TCP socket table: which process holds the server end of a connection.
#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

// The kernel's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6), read to learn which
// process holds the server end of a connection: the core's control secret goes only over a
// connection the core itself accepted.
struct SocketEntry
{
    QHostAddress localAddress;
    quint16 localPort = 0;
    QHostAddress remoteAddress;
    quint16 remotePort = 0;
    bool listening = false;
    // 0 while no process holds the socket: a connection not yet accepted, or one already closed.
    quint64 inode = 0;
    // The user whose socket it is.
    quint32 uid = 0;
};

struct Endpoint
{
    QHostAddress address;
    quint16 port = 0;
};

// The entries of one table's text; the heading and malformed lines are skipped.
[[nodiscard]] QList<SocketEntry> parseSocketTable(QByteArrayView text);

// The inodes of the listening sockets that would take a connection to host:port: those bound to
// that address (also as an IPv4-mapped one) or to a wildcard address, on that port. An IPv4
// wildcard (also ::ffff:0.0.0.0) takes only IPv4 connections; [::] takes IPv4 ones unless it was
// made IPv6-only, which the table does not tell outright. It tells it where another user listens
// for IPv4 on the same port: the kernel lets two users' listeners share a port only where they
// take no connection in common.
[[nodiscard]] QList<quint64> listenersFor(const QList<SocketEntry> &entries,
                                          const QHostAddress &host, quint16 port);

// The socket inode a /proc/<pid>/fd link names ("socket:[12345]"); none for any other file.
[[nodiscard]] std::optional<quint64> socketInodeOfLink(QByteArrayView target);

// Both socket tables and the sockets one process holds open, as read at one moment.
struct SocketView
{
    QList<SocketEntry> entries;
    QSet<quint64> processInodes;
    // Why the tables or the process's files could not be read; empty when they were.
    QString error;
};

// Where the kernel's facts are read: both tables at one moment, and the socket inodes among one
// process's open files, each with an error text when it cannot be read. A test stands in for the
// kernel where the kernel cannot be made to answer as the case needs.
struct SocketSource
{
    std::function<std::pair<QList<SocketEntry>, QString>()> tables;
    std::function<std::pair<QSet<quint64>, QString>(qint64 pid)> socketsOf;

    // The proc file system at procRoot. A missing IPv6 table is an empty one: without IPv6 there
    // are no such sockets.
    [[nodiscard]] static SocketSource proc(const QString &procRoot = QStringLiteral("/proc"));
};

// The view of process pid.
[[nodiscard]] SocketView viewSockets(qint64 pid, const SocketSource &source = SocketSource::proc());

// Who holds the server end of a connection that client made to server.
struct ConnectionHolder
{
    enum class Kind {
        Process, // the process, and every listener on the server address is its own
        NotAcceptedYet, // in a listener's queue; no process holds it yet
        Gone, // no such connection in the table: it was closed
        AnotherSocket, // the server end is a socket the process does not hold
        AnotherListener, // queued or the process's, but another socket listens on the address too
        Unknown, // the tables or the process's files could not be read
    };
    Kind kind = Kind::Gone;
    quint64 inode = 0; // the socket that is not the process's
    QString error = {}; // why it is unknown
};

// What one view says.
[[nodiscard]] ConnectionHolder holderOfConnection(const SocketView &view, const Endpoint &server,
                                                  const Endpoint &client);

// What the kernel says now. A server end the process was not seen to hold is looked up once more
// after its files were read: it is another's only where that same socket still holds the
// connection; one that was closed meanwhile is gone.
[[nodiscard]] ConnectionHolder
findConnectionHolder(qint64 pid, const Endpoint &server, const Endpoint &client,
                     const SocketSource &source = SocketSource::proc());

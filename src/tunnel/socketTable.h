#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QList>

#include <optional>

// The kernel's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6), read to learn which
// process listens on a port: the core's control secret goes only to a listener that is the core.
struct SocketEntry
{
    QHostAddress localAddress;
    quint16 localPort = 0;
    bool listening = false;
    quint64 inode = 0;
};

// The entries of one table's text; the heading and malformed lines are skipped.
[[nodiscard]] QList<SocketEntry> parseSocketTable(QByteArrayView text);

// The inodes of the listening sockets that would take a connection to host:port: those bound to
// that address (also as an IPv4-mapped one) or to a wildcard address, on that port.
[[nodiscard]] QList<quint64> listenersFor(const QList<SocketEntry> &entries,
                                          const QHostAddress &host, quint16 port);

// The socket inode a /proc/<pid>/fd link names ("socket:[12345]"); none for any other file.
[[nodiscard]] std::optional<quint64> socketInodeOfLink(QByteArrayView target);

// True when something listens on host:port and every such listener is a socket the process pid
// holds open. False as well when the tables or the process's files cannot be read.
[[nodiscard]] bool listensOnlyIn(qint64 pid, const QHostAddress &host, quint16 port);

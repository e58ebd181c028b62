// Reads /proc/net/tcp, /proc/net/tcp6 and a process's descriptors to find a socket's holder.
#include "socketTable.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {

// The state column's value for a listening socket.
constexpr QByteArrayView ListenState = "0A";

// An address as the table prints it: each 32-bit word in hexadecimal, in the machine's own byte
// order, so the bytes in memory are the address's bytes in network order.
std::optional<QHostAddress> addressOf(QByteArrayView hex)
{
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    std::array<quint8, 16> bytes{};
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.sliced(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes.data() + word * 4, &value, sizeof value);
    }
    if (hex.size() == 8) {
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, bytes.data(), sizeof networkOrder);
        return QHostAddress(qFromBigEndian(networkOrder));
    }
    return QHostAddress(bytes.data());
}

// "ADDRESS:PORT" of the table.
std::optional<Endpoint> endpointOf(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<QHostAddress> address = addressOf(field.first(colon));
    bool ok = false;
    const uint port = field.sliced(colon + 1).toUInt(&ok, 16);
    if (!address || !ok || port > 65535)
        return std::nullopt;
    return Endpoint{*address, quint16(port)};
}

// The address as an IPv4 one when it is one, also in its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
std::optional<quint32> ipv4Of(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toIPv4Address();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    constexpr std::array<quint8, 12> MappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (!std::equal(MappedPrefix.cbegin(), MappedPrefix.cend(), bytes.c))
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes.c + 12);
}

// One address in either of its forms; ::1 is not 127.0.0.1.
bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    const std::optional<quint32> a4 = ipv4Of(a);
    const std::optional<quint32> b4 = ipv4Of(b);
    if (a4 || b4)
        return a4 == b4;
    return a == b;
}

bool sameEndpoint(const QHostAddress &address, quint16 port, const Endpoint &endpoint)
{
    return port == endpoint.port && sameAddress(address, endpoint.address);
}

// A [::] listener beside another user's listener for IPv4 on its port: the kernel would have
// refused one of the two binds had [::] taken IPv4 connections too.
bool isKnownIPv6Only(const SocketEntry &wildcard, const QList<SocketEntry> &entries)
{
    return std::any_of(entries.cbegin(), entries.cend(), [&wildcard](const SocketEntry &other) {
        return other.listening && other.localPort == wildcard.localPort && other.uid != wildcard.uid
            && ipv4Of(other.localAddress).has_value();
    });
}

bool takesConnectionsFor(const SocketEntry &listener, const QHostAddress &host,
                         const QList<SocketEntry> &entries)
{
    const QHostAddress &bound = listener.localAddress;
    if (sameAddress(bound, host))
        return true;
    if (bound == QHostAddress::AnyIPv6)
        return !ipv4Of(host) || !isKnownIPv6Only(listener, entries);
    return ipv4Of(host) && sameAddress(bound, QHostAddress(QHostAddress::AnyIPv4));
}

// The table's entries; an error text when it cannot be read.
std::pair<QList<SocketEntry>, QString> readTable(const QString &path, bool mayBeMissing)
{
    QFile file(path);
    if (mayBeMissing && !file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("%1: %2").arg(path, file.errorString())};
    return {parseSocketTable(file.readAll()), {}};
}

std::pair<QList<SocketEntry>, QString> readTables(const QString &procRoot)
{
    const QDir root(procRoot);
    auto [entries, error] = readTable(root.filePath(QStringLiteral("net/tcp")), false);
    if (!error.isEmpty())
        return {{}, error};
    auto [entries6, error6] = readTable(root.filePath(QStringLiteral("net/tcp6")), true);
    return {entries + entries6, error6};
}

// The socket inodes among the open files of pid; an error text when they cannot be read.
std::pair<QSet<quint64>, QString> socketInodesOf(qint64 pid, const QString &procRoot)
{
    const QString dirPath = QDir(procRoot).filePath(QStringLiteral("%1/fd").arg(pid));
    const QByteArray encodedPath = QFile::encodeName(dirPath);
    DIR *dir = ::opendir(encodedPath.constData());
    if (!dir) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return {{}, QStringLiteral("%1: %2").arg(dirPath, reason)};
    }
    QSet<quint64> inodes;
    while (const dirent *entry = ::readdir(dir)) {
        std::array<char, 64> target{};
        const ssize_t length =
            ::readlinkat(::dirfd(dir), entry->d_name, target.data(), target.size());
        if (length <= 0)
            continue;
        if (const std::optional<quint64> inode =
                socketInodeOfLink(QByteArrayView(target.data(), length)))
            inodes.insert(*inode);
    }
    ::closedir(dir);
    return {inodes, {}};
}

// The server end of the connection: its local end is the server, its remote end the client.
// A socket that no process holds any more may linger under the same ends; a held one is taken
// before it.
std::optional<SocketEntry> serverEndOf(const QList<SocketEntry> &entries, const Endpoint &server,
                                       const Endpoint &client)
{
    std::optional<SocketEntry> found;
    for (const SocketEntry &entry : entries) {
        if (!entry.listening && sameEndpoint(entry.localAddress, entry.localPort, server)
            && sameEndpoint(entry.remoteAddress, entry.remotePort, client)
            && (!found || found->inode == 0))
            found = entry;
    }
    return found;
}

} // namespace

QList<SocketEntry> parseSocketTable(QByteArrayView text)
{
    QList<SocketEntry> entries;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || !fields.at(0).endsWith(':'))
            continue;
        const std::optional<Endpoint> local = endpointOf(fields.at(1));
        const std::optional<Endpoint> remote = endpointOf(fields.at(2));
        bool ok = false;
        const quint64 inode = fields.at(9).toULongLong(&ok);
        if (!local || !remote || !ok)
            continue;
        const quint32 uid = fields.at(7).toUInt(&ok);
        if (!ok)
            continue;
        entries.append({local->address, local->port, remote->address, remote->port,
                        fields.at(3) == ListenState, inode, uid});
    }
    return entries;
}

QList<quint64> listenersFor(const QList<SocketEntry> &entries, const QHostAddress &host,
                            quint16 port)
{
    QList<quint64> inodes;
    for (const SocketEntry &entry : entries) {
        if (entry.listening && entry.localPort == port && takesConnectionsFor(entry, host, entries))
            inodes.append(entry.inode);
    }
    return inodes;
}

std::optional<quint64> socketInodeOfLink(QByteArrayView target)
{
    constexpr QByteArrayView Prefix = "socket:[";
    if (!target.startsWith(Prefix) || !target.endsWith(']'))
        return std::nullopt;
    bool ok = false;
    const quint64 inode =
        target.sliced(Prefix.size(), target.size() - Prefix.size() - 1).toULongLong(&ok);
    return ok ? std::optional(inode) : std::nullopt;
}

SocketSource SocketSource::proc(const QString &procRoot)
{
    return {[procRoot] { return readTables(procRoot); },
            [procRoot](qint64 pid) {
                return socketInodesOf(pid, procRoot);
            }};
}

SocketView viewSockets(qint64 pid, const SocketSource &source)
{
    SocketView view;
    std::tie(view.entries, view.error) = source.tables();
    if (view.error.isEmpty())
        std::tie(view.processInodes, view.error) = source.socketsOf(pid);
    return view;
}

namespace {

// A socket listening on the server address that the process does not hold.
std::optional<quint64> anotherListener(const SocketView &view, const Endpoint &server)
{
    for (const quint64 listener : listenersFor(view.entries, server.address, server.port)) {
        if (!view.processInodes.contains(listener))
            return listener;
    }
    return std::nullopt;
}

} // namespace

ConnectionHolder holderOfConnection(const SocketView &view, const Endpoint &server,
                                    const Endpoint &client)
{
    using Kind = ConnectionHolder::Kind;
    const std::optional<SocketEntry> serverEnd = serverEndOf(view.entries, server, client);
    if (!serverEnd)
        return {.kind = Kind::Gone};
    // Later requests open connections of their own: no other socket may be there to take them.
    // A connection still queued is told at once when another listens: whoever accepts it, the
    // port is not the process's alone, and a listener that never accepts would hold the start
    // until its limit.
    const std::optional<quint64> other = anotherListener(view, server);
    if (serverEnd->inode == 0)
        return other ? ConnectionHolder{.kind = Kind::AnotherListener, .inode = *other}
                     : ConnectionHolder{.kind = Kind::NotAcceptedYet};
    if (!view.processInodes.contains(serverEnd->inode))
        return {.kind = Kind::AnotherSocket, .inode = serverEnd->inode};
    if (other)
        return {.kind = Kind::AnotherListener, .inode = *other};
    return {.kind = Kind::Process};
}

ConnectionHolder findConnectionHolder(qint64 pid, const Endpoint &server, const Endpoint &client,
                                      const SocketSource &source)
{
    using Kind = ConnectionHolder::Kind;
    const SocketView view = viewSockets(pid, source);
    if (!view.error.isEmpty())
        return {.kind = Kind::Unknown, .error = view.error};
    const ConnectionHolder holder = holderOfConnection(view, server, client);
    if (holder.kind != Kind::AnotherSocket)
        return holder;
    const auto [entries, error] = source.tables();
    if (!error.isEmpty())
        return {.kind = Kind::Unknown, .error = error};
    const std::optional<SocketEntry> serverEnd = serverEndOf(entries, server, client);
    if (!serverEnd || serverEnd->inode != holder.inode)
        return {.kind = Kind::Gone};
    return holder;
}

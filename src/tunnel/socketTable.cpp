#include "socketTable.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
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
std::optional<std::pair<QHostAddress, quint16>> endpointOf(QByteArrayView field)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const std::optional<QHostAddress> address = addressOf(field.first(colon));
    bool ok = false;
    const uint port = field.sliced(colon + 1).toUInt(&ok, 16);
    if (!address || !ok || port > 65535)
        return std::nullopt;
    return std::pair{*address, quint16(port)};
}

bool takesConnectionsFor(const QHostAddress &bound, const QHostAddress &host)
{
    return bound.isEqual(host, QHostAddress::TolerantConversion) || bound == QHostAddress::AnyIPv4
        || bound == QHostAddress::AnyIPv6;
}

QByteArray readTable(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The socket inodes among the open files of pid; none when they cannot be read.
QSet<quint64> socketInodesOf(qint64 pid)
{
    QSet<quint64> inodes;
    const QString dir = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::System)) {
        const QByteArray link = QFile::encodeName(dir + QLatin1Char('/') + name);
        std::array<char, 64> target{};
        const ssize_t length = ::readlink(link.constData(), target.data(), target.size());
        if (length <= 0)
            continue;
        if (const std::optional<quint64> inode =
                socketInodeOfLink(QByteArrayView(target.data(), length)))
            inodes.insert(*inode);
    }
    return inodes;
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
        const auto local = endpointOf(fields.at(1));
        bool ok = false;
        const quint64 inode = fields.at(9).toULongLong(&ok);
        if (!local || !ok)
            continue;
        entries.append({local->first, local->second, fields.at(3) == ListenState, inode});
    }
    return entries;
}

QList<quint64> listenersFor(const QList<SocketEntry> &entries, const QHostAddress &host,
                            quint16 port)
{
    QList<quint64> inodes;
    for (const SocketEntry &entry : entries) {
        if (entry.listening && entry.localPort == port
            && takesConnectionsFor(entry.localAddress, host))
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

bool listensOnlyIn(qint64 pid, const QHostAddress &host, quint16 port)
{
    const QList<SocketEntry> entries = parseSocketTable(readTable(QStringLiteral("/proc/net/tcp")))
        + parseSocketTable(readTable(QStringLiteral("/proc/net/tcp6")));
    const QList<quint64> listeners = listenersFor(entries, host, port);
    if (listeners.isEmpty())
        return false;
    const QSet<quint64> ours = socketInodesOf(pid);
    return std::all_of(listeners.cbegin(), listeners.cend(),
                       [&ours](quint64 inode) { return ours.contains(inode); });
}

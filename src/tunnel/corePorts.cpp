// Reads the core's document for the program's own checks before a start.
#include "corePorts.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTcpServer>

namespace CorePorts {

namespace {

// A "host:port" or "[host]:port" address; port 0 when it is not one.
std::pair<QString, quint16> hostAndPort(const QString &address)
{
    // Splitting at the last colon leaves an IPv6 host's own colons alone: "[::1]:9090" splits at
    // index 5 into "[::1]" and 9090, and the brackets then come off to give "::1".
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    // Without a colon the index is -1 and the whole text is read as the port, so "9090" alone
    // would pass but for the test on colon, which also refuses an empty host such as ":9090".
    if (colon <= 0 || !ok || port == 0 || port > 65535)
        return {};
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, quint16(port)};
}

// Binds the address as the core will (address reuse on, so connections of an earlier run that
// linger do not count): only a listener of another program makes that fail.
bool isHeldByAnotherProgram(const QString &host, quint16 port)
{
    // Only a numeric address can be probed; text that QHostAddress cannot parse counts as not
    // held.
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    QTcpServer probe;
    // An application-wide proxy must not take over the listen, which has to test this machine's
    // own port.
    probe.setProxy(QNetworkProxy::NoProxy);
    // Other failures, such as a missing permission to bind, do not count as held. The probe closes
    // when it goes out of scope, which frees the port for the core.
    return !probe.listen(address, port)
        && probe.serverError() == QAbstractSocket::AddressInUseError;
}

} // namespace

QJsonObject documentAt(const QString &configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Malformed JSON gives a null document, whose object is empty, so callers see the same result
    // as for an unreadable file.
    return QJsonDocument::fromJson(file.readAll()).object();
}

ControlApi ControlApi::of(const QJsonObject &document)
{
    // A missing or wrongly typed level yields an empty object, so the chain needs no checks and
    // ends in port 0, which isKnown() reports as false.
    const QJsonObject clashApi = document.value(QLatin1StringView("experimental"))
                                     .toObject()
                                     .value(QLatin1StringView("clash_api"))
                                     .toObject();
    const auto [host, port] =
        hostAndPort(clashApi.value(QLatin1StringView("external_controller")).toString());
    return {host, port, clashApi.value(QLatin1StringView("secret")).toString().toUtf8()};
}

QByteArray ControlApi::request() const
{
    return "GET /version HTTP/1.1\r\nHost: " + host.toUtf8() + ':' + QByteArray::number(port)
        + "\r\nAuthorization: Bearer " + secret + "\r\nConnection: close\r\n\r\n";
}

QList<std::pair<QString, quint16>> listenAddressesOf(const QJsonObject &document)
{
    QList<std::pair<QString, quint16>> addresses;
    if (const ControlApi api = ControlApi::of(document); api.isKnown())
        addresses.append({api.host, api.port});
    for (const QJsonValue &inbound : document.value(QLatin1StringView("inbounds")).toArray()) {
        const QJsonObject fields = inbound.toObject();
        const QString host = fields.value(QLatin1StringView("listen")).toString();
        // A missing or non-numeric port becomes 0 and drops the inbound. The range is tested
        // before narrowing, since 65537 would otherwise turn into port 1.
        const int port = fields.value(QLatin1StringView("listen_port")).toInt();
        if (!host.isEmpty() && port > 0 && port <= 65535)
            addresses.append({host, quint16(port)});
    }
    return addresses;
}

QString endpointText(const QString &host, quint16 port)
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

std::optional<ConnectionFailure> portHeldFor(const QJsonObject &document)
{
    // The control API comes first in the list, so it is the one reported when several ports are
    // held.
    for (const auto &[host, port] : listenAddressesOf(document)) {
        if (isHeldByAnotherProgram(host, port))
            return ConnectionFailure::portHeld(host, port);
    }
    return std::nullopt;
}

} // namespace CorePorts

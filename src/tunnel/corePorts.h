// The core's document as the program reads it before a start: where the control API listens and
// the secret that guards it, the loopback addresses the core will listen on, and whether another
// program holds one of them.
#pragma once

#include "connectionFailure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace CorePorts {

// The document at configPath; empty when it cannot be read.
[[nodiscard]] QJsonObject documentAt(const QString &configPath);

// The control-API address and secret the document gives the core.
struct ControlApi
{
    QString host;
    quint16 port = 0;
    QByteArray secret;

    [[nodiscard]] bool isKnown() const { return port != 0; }

    [[nodiscard]] static ControlApi of(const QJsonObject &document);

    // The request the core answers with 200 once it takes the secret.
    [[nodiscard]] QByteArray request() const;
};

// The addresses the document has the core listen on (loopback in ours): its control API and the
// inbounds with a port of their own.
[[nodiscard]] QList<std::pair<QString, quint16>> listenAddressesOf(const QJsonObject &document);

// "host:port", an IPv6 host in brackets.
[[nodiscard]] QString endpointText(const QString &host, quint16 port);

// Why the core cannot take the ports the document names; none when nothing else holds them.
// The core would fail on a held port, and until it did, its control secret and node choice
// would reach the other program.
[[nodiscard]] std::optional<ConnectionFailure> portHeldFor(const QJsonObject &document);

} // namespace CorePorts

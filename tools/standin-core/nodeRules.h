#pragma once

#include <QJsonObject>
#include <QString>

// What the real core refuses when it builds one outbound at start: an unknown uTLS fingerprint,
// REALITY without uTLS or with a bad key or short id, a VLESS flow it does not have (and
// "xtls-rprx-vision" without TLS, which starts but fails every connection), an unknown Hysteria2
// obfuscation, a Shadowsocks method or plugin it does not have, and a 2022 password that is not
// keys of the method's length. The error text, empty when the outbound starts.
[[nodiscard]] QString nodeStartError(const QJsonObject &outbound);

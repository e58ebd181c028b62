#pragma once

#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

// The proxy protocols a share link can name.
enum class Protocol {
    Vless = 0,
    Vmess = 1,
    Shadowsocks = 2,
    Trojan = 3,
    Hysteria = 4,
    Hysteria2 = 5,
    Hy2 = 6,
    Unknown = 7,
};

// Turns one share link into one outbound object and its tag. On success it appends exactly one
// object to the outbounds and then its tag to the tags and returns true; on refusal it appends
// nothing and returns false.
using ShareLinkParser = bool (*)(QUrl &link, QJsonArray &outbounds, QList<QString> &tags);

extern const QMap<Protocol, QString> ProtocolName;
// Lower-case link scheme to protocol; the empty scheme is Unknown.
extern const QMap<QString, Protocol> SchemeToProtocol;
// Every protocol has an entry; Unknown's is null.
extern const QMap<Protocol, ShareLinkParser> ProtocolToParser;

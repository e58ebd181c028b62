#pragma once

#include "protocol.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

// The URL of one trimmed line of a node document, to hand to parseHandler. Parsed in tolerant
// mode, except that a legacy Shadowsocks link (ss://BASE64#tag) is decoded from the raw text and
// given in the user-info form: read as a URL, its base64 would be taken for a host name,
// lower-cased, cut at "/" or refused for its "=". A legacy link that does not decode to a node
// gives an empty URL, which every parser refuses.
[[nodiscard]] QUrl shareLinkUrl(const QString &line);

// The most characters a node's tag keeps. A tag names the node in the document, the logs, the
// interface and the settings: it is cut there and keeps no control character (a NUL or a line
// break would end a log line early or forge the next).
inline constexpr qsizetype MaxNodeTagLength = 128;

// Parses one link with the parser of its scheme (the text before "://", any letter case).
// Returns false, appending nothing, for unknown or refused schemes and for unusable links.
bool parseHandler(QUrl &url, QJsonArray &outbounds, QList<QString> &tags, const QString &scheme);

bool parseSS(QUrl &url, QJsonArray &outbounds, QList<QString> &tags);
// Hysteria, Hysteria2 and Hy2 links alike, always as a "hysteria2" outbound.
bool parseHysteria(QUrl &url, QJsonArray &outbounds, QList<QString> &tags);
bool parseVless(QUrl &url, QJsonArray &outbounds, QList<QString> &tags);
// Recognised but not supported: always false.
bool parseVmess(QUrl &url, QJsonArray &outbounds, QList<QString> &tags);
bool parseTrojan(QUrl &url, QJsonArray &outbounds, QList<QString> &tags);

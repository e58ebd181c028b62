#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// The tag of the selector in the connection's document. A node tagged so could never be chosen
// there, so the node store never offers one.
inline const QString SelectorTag = QStringLiteral("proxy");

// Builders of the sing-box configuration document. Every object serialises its members in key
// order (QJsonObject keeps them sorted), and callers write the document compact.

// The whole document, or an empty object when no tag names a usable node outbound.
// Copies the rule-set files out of the resources (see createRoute).
[[nodiscard]] QJsonObject buildConfig(const QJsonArray &outbounds, const QList<QString> &tags,
                                      const QString &clashApiAddress, const QString &clashSecret,
                                      const QString &selectorTag, bool tunEnabled);

// The same text as the compact serialisation of buildConfig's document (empty where that is
// empty), made without serialising the nodes again when outboundsText is the compact JSON array
// of outbounds and buildConfig would keep every node as it is.
[[nodiscard]] QByteArray buildConfigText(const QJsonArray &outbounds,
                                         const QByteArray &outboundsText,
                                         const QList<QString> &tags, const QString &clashApiAddress,
                                         const QString &clashSecret, const QString &selectorTag,
                                         bool tunEnabled);

[[nodiscard]] QJsonObject createLog();
[[nodiscard]] QJsonObject createDNS(const QString &detourTag);
[[nodiscard]] QJsonArray createInbounds(bool tun);
[[nodiscard]] QJsonObject createTun();
[[nodiscard]] QJsonObject createMixedProxy();

// The node outbounds (without "tcp_fast_open", a later node replacing an earlier one of the same
// tag in place), then the selector, the optional URL test and the direct outbound. Nodes without
// a tag or tagged like one of those built-in outbounds are left out, and the selector offers
// each remaining node's tag once, in the order of `tags`.
[[nodiscard]] QJsonArray createOutbounds(const QJsonArray &outbounds, const QList<QString> &tags,
                                         const QString &selectorTag, bool withUrlTest);
[[nodiscard]] QJsonObject createSelector(const QList<QString> &tags, const QString &tag);
[[nodiscard]] QJsonObject createUrlTest(const QList<QString> &tags, const QString &tag);
[[nodiscard]] QJsonObject createDirect();
[[nodiscard]] QJsonObject createExperimental(const QString &address, const QString &secret);

// The "route" section. Refreshes the rule-set files in the rules directory first; empty when they
// could not be copied whole.
[[nodiscard]] QJsonObject createRoute(const QString &selectorTag);

// Writes the document, already in compact text, to path, readable and writable by the owner only,
// replacing the file as a whole. False when it could not be written.
[[nodiscard]] bool writeConfigText(const QString &path, const QByteArray &document);
// The file a write of path fills before it is renamed over path: a kill between the two leaves
// it, with everything the document holds.
[[nodiscard]] QString partFilePath(const QString &path);

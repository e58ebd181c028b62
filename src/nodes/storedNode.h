#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The share link that gives this node outbound back through the link parsers; empty for an
// outbound no parser makes (another type, or one without tag, server or port).
[[nodiscard]] QString shareLinkOf(const QJsonObject &outbound);

// A node read back from storage, held to the rules of a fresh link: the outbound the link parsers
// make of its share link, or none when they refuse it. Members no link can carry are dropped.
[[nodiscard]] std::optional<QJsonObject> recheckedNode(const QJsonObject &stored);

#pragma once

#include "networkHandler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// Requests to the operator's backend, built the same way by every client.
namespace BackendRequest {

// A request on the direct instance carrying the session token as the whole "Authorization"
// value (the backend takes no scheme word).
[[nodiscard]] NetworkRequest authorized(const QUrl &url, const QString &token);

// The request body: compact JSON with the members in key order.
[[nodiscard]] QByteArray compactJson(const QJsonObject &object);

} // namespace BackendRequest

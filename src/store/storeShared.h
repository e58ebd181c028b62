#pragma once

#include "authHandler.h"

#include <QString>

// What the store's catalogue and its orders share.
namespace StoreShared {

inline const QString NotLoggedIn = QStringLiteral("Not logged in");

inline AuthHandler *auth()
{
    return AuthHandler::getInstance();
}

inline QString messageOr(const QString &msg, const QString &fallback)
{
    return msg.isEmpty() ? fallback : msg;
}

// The official site from the version document, without query, fragment and trailing "/"; empty
// while there is no usable web address.
QString normalizedPublicBaseUrl();

} // namespace StoreShared

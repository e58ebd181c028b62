#pragma once

#include <QLatin1StringView>
#include <QString>

// Reading the backend's answers the same way in every client.
namespace BackendReply {

// What a client reports when the backend no longer accepts the session.
inline constexpr QLatin1StringView AuthExpiredText{"Authentication expired, please log in again"};

// True when a "msg" says the session token was refused: it mentions "invalid access",
// "unauthorized" or "login" (in any case), or asks in Chinese to sign in first.
[[nodiscard]] bool looksLikeAuthFailureMessage(const QString &msg);

} // namespace BackendReply

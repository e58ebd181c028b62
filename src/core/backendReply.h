#pragma once

#include <QLatin1StringView>
#include <QString>

// Reading the backend's answers the same way in every client.
namespace BackendReply {

// What a client reports when the backend no longer accepts the session.
inline constexpr QLatin1StringView AuthExpiredText{"Authentication expired, please log in again"};

// What a failed request reports when its body is not the backend's JSON with a "msg" text (an
// error page, a plain text): the interface shows its generic failure for it.
inline constexpr QLatin1StringView UnreadableAnswerText{"Unexpected answer from the server"};

// The most of a backend text that reaches the interface, in characters.
inline constexpr qsizetype MaxShownMessageLength = 300;

// msg as the interface may show it: cut after MaxShownMessageLength characters (never inside a
// surrogate pair) and marked with an ellipsis.
[[nodiscard]] QString shownMessage(const QString &msg);

// True when a "msg" says the session token was refused: it mentions "invalid access",
// "unauthorized" or "login" (in any case), or asks in Chinese to sign in first.
[[nodiscard]] bool looksLikeAuthFailureMessage(const QString &msg);

} // namespace BackendReply

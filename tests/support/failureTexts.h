#pragma once

#include <QString>

// The texts the request layer gives its failures, pinned by the network error tests. The clients'
// tests use these names to check that a failure reaches the user unchanged, so a changed text is
// changed here and in those tests alone.
namespace FailureText {

inline const QString Unreachable = QStringLiteral("Unable to connect to server");
inline const QString ServerError = QStringLiteral("Server error, please try again later");
inline const QString TimedOut = QStringLiteral("Connection timed out");
inline const QString AuthExpired = QStringLiteral("Authentication expired, please log in again");
inline const QString UnreadableAnswer = QStringLiteral("Unexpected answer from the server");

} // namespace FailureText

#pragma once

#include "networkError.h"
#include "networkHandler.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// Requests to the operator's backend, built the same way by every client.
namespace BackendRequest {

// A request on the direct instance carrying the session token as the whole "Authorization"
// value (the backend takes no scheme word).
[[nodiscard]] NetworkRequest authorized(const QUrl &url, const QString &token);

// The request body: compact JSON with the members in key order.
[[nodiscard]] QByteArray compactJson(const QJsonObject &object);

// The session's answer to a refused token, given to then once the session has tried to renew
// itself: the token to repeat the request with, or "" when it could not be renewed.
using SessionRenewal = std::function<void(const QString &refusedToken,
                                          const std::function<void(const QString &renewed)> &then)>;

// The answer of a request: its envelope, or the failure.
struct Answer
{
    QJsonObject envelope;
    std::optional<NetworkError> error;
};

// PUT reads the answer as the others do (putJson).
enum class Verb { Get, Post, Put };

// Sends request and hands its answer to then from the main loop, while context lives.
void send(NetworkRequest request, Verb verb, QObject *context,
          const std::function<void(const Answer &)> &then);

// Whether an answer refused the session token it carried: HTTP 401 or 403, or a "msg" that says so.
[[nodiscard]] bool refusesSession(const Answer &answer);

// Which refusals a request is sent again after, once, with the renewed token.
enum class Repeat {
    // None: a request that must not reach the backend twice, or one whose refusal is reported.
    Never,
    // A refusal by "msg"; one by HTTP status is reported.
    AfterRefusingMessage,
    // Any refusal.
    AfterAnyRefusal
};

// The one way a client meets a refused session: renew, then repeat or report. Sends
// request(token) and hands its answer to then from the main loop, with the token it was last
// sent with, while context lives. An answer that refused the session waits first for renew to
// renew token, the token this request carried (never the current one, which another renewal may
// have replaced already); once renewed, a refusal that repeat covers sends the request again
// with the new token, and only once; otherwise then gets the refusal. What the renewal ends
// reaches nobody once the sign-in that sent the request has changed: an ended session has told
// the user already, and another sign-in's screens wait for nothing of this request.
void sendRenewing(const std::function<NetworkRequest(const QString &token)> &request, Verb verb,
                  const QString &token, Repeat repeat, const SessionRenewal &renew,
                  QObject *context,
                  const std::function<void(const Answer &, const QString &sentToken)> &then);

} // namespace BackendRequest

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
// itself: the token to repeat the request with, or "" when it could not be renewed (it has then
// ended).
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

// A request's answer refused refusedToken: once renew has renewed the session or given up (and
// ended it), then learns the renewed token ("" when there is none), while context lives and
// the sign-in that sent the request is still the current one. An ended session has told the
// user already, and another sign-in's screens wait for nothing of this request.
void afterRenewal(const SessionRenewal &renew, const QString &refusedToken, QObject *context,
                  const std::function<void(const QString &renewed)> &then);

// A GET built by request for token, its answer handed to then from the main loop with the token
// last sent, while context lives (the renewal may outlast it). When its "msg" says the token was
// refused and renew gives a new one, the GET is sent once more with it, and only once.
void sendRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                      const QString &token, const SessionRenewal &renew, QObject *context,
                      const std::function<void(const Answer &, const QString &sentToken)> &then);

} // namespace BackendRequest

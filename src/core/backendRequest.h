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

// Where an action waits for its request's answer: in a nested event loop before send() returns
// (the published synchronous operations), or not at all, the answer coming from the main loop
// (their Async forms, which the interface calls).
enum class Wait { Nested, MainLoop };

// Sends request and hands its answer to then: before returning when wait is Nested, else from
// the main loop while context lives.
void send(NetworkRequest request, Verb verb, Wait wait, QObject *context,
          const std::function<void(const Answer &)> &then);

// A GET built by request for token, its answer handed to then from the main loop with the token
// last sent, while context lives (the renewal may outlast it). When its "msg" says the token was
// refused and renew gives a new one, the GET is sent once more with it, and only once.
void sendRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                      const QString &token, const SessionRenewal &renew, QObject *context,
                      const std::function<void(const Answer &, const QString &sentToken)> &then);

// The same, waiting for the final envelope; token ends as the one last sent. Throws NetworkError
// as get() does.
[[nodiscard]] QJsonObject
getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request, QString &token,
                const SessionRenewal &renew);

} // namespace BackendRequest

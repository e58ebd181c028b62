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

// The session's answer to a refused token: the token to repeat the request with, or "" when the
// session could not be renewed (it has then ended).
using SessionRenewal = std::function<QString(const QString &refusedToken)>;

// The envelope of a GET built by request for token. When its "msg" says the token was refused and
// renew gives a new one, the GET is sent once more with it, and only once. token ends as the one
// last sent. Throws NetworkError as get() does.
[[nodiscard]] QJsonObject
getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request, QString &token,
                const SessionRenewal &renew);

// The same without waiting: the final envelope, or the failure with the token it was sent with,
// is handed over from the main loop; context ends the callbacks with it.
void getRenewingOnceAsync(
    const std::function<NetworkRequest(const QString &)> &request, const QString &token,
    const SessionRenewal &renew, QObject *context,
    const std::function<void(const QJsonObject &)> &onAnswer,
    const std::function<void(const NetworkError &, const QString &)> &onError);

// The answer of a request: its envelope, or the failure.
struct Answer
{
    QJsonObject envelope;
    std::optional<NetworkError> error;
};

enum class Verb { Get, Post };

// Where an action waits for its request's answer: in a nested event loop before send() returns
// (the published synchronous operations), or not at all, the answer coming from the main loop
// (their Async forms, which the interface calls).
enum class Wait { Nested, MainLoop };

// Sends request and hands its answer to then: before returning when wait is Nested, else from
// the main loop while context lives.
void send(NetworkRequest request, Verb verb, Wait wait, QObject *context,
          const std::function<void(const Answer &)> &then);

} // namespace BackendRequest

/*
 * Builds backend requests, turns success and failure alike into one Answer, and repeats a request
 * after its session was renewed. sendRenewing goes through send, judges the answer with
 * refusesSession and, on a refusal, waits for the renewal callback before it repeats or reports.
 */
#include "backendRequest.h"

#include "api.h"
#include "backendReply.h"
#include "sessionStamp.h"

#include <QJsonDocument>
#include <QPointer>

namespace BackendRequest {

NetworkRequest authorized(const QUrl &url, const QString &token)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).header(QByteArrayLiteral("Authorization"), token.toUtf8());
    return request;
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void send(NetworkRequest request, Verb verb, QObject *context,
          const std::function<void(const Answer &)> &then)
{
    const auto answered = [then](const QJsonDocument &document) {
        then({API::envelope(document), std::nullopt});
    };
    const auto failed = [then](const NetworkError &error) {
        then({QJsonObject(), error});
    };
    if (verb == Verb::Post)
        request.postAsync(context, answered, failed);
    else if (verb == Verb::Put)
        request.putAsync(context, answered, failed);
    else
        request.getAsync(context, answered, failed);
}

bool refusesSession(const Answer &answer)
{
    // With an error present only its HTTP status counts; its message is not searched for login
    // wording.
    if (answer.error)
        return answer.error->isAuthError();
    return !API::isSuccess(answer.envelope)
        && BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer.envelope));
}

namespace {

// With AfterRefusingMessage, a 401 carries an error and is not covered, while a refusal read from
// an envelope is.
bool repeatCovers(Repeat repeat, const Answer &refusal)
{
    return repeat == Repeat::AfterAnyRefusal
        || (repeat == Repeat::AfterRefusingMessage && !refusal.error);
}

} // namespace

void sendRenewing(const std::function<NetworkRequest(const QString &token)> &request, Verb verb,
                  const QString &token, Repeat repeat, const SessionRenewal &renew,
                  QObject *context,
                  const std::function<void(const Answer &, const QString &sentToken)> &then)
{
    // Taken before sending, so that both isCurrent checks below refer to the sign-in of that
    // moment.
    const SessionStamp session;
    send(request(token), verb, context, [=](const Answer &answer) {
        // A request sent without a session, or answered after the sign-in changed, has no
        // session of its own to renew.
        if (token.isEmpty() || !session.isCurrent() || !refusesSession(answer)) {
            then(answer, token);
            return;
        }
        // Nothing ties the renewal's callback to context, so its life is checked by hand before
        // context is used again.
        const QPointer<QObject> alive(context);
        renew(token, [=](const QString &renewed) {
            if (!alive || !session.isCurrent())
                return;
            // The renewal runs even for Repeat::Never; repeat decides only whether the request
            // goes out again.
            if (renewed.isEmpty() || !repeatCovers(repeat, answer)) {
                then(answer, token);
                return;
            }
            // Plain send, so a second refusal goes to then instead of starting another renewal.
            send(request(renewed), verb, context,
                 [then, renewed](const Answer &again) { then(again, renewed); });
        });
    });
}

} // namespace BackendRequest

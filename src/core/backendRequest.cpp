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

namespace {

bool refusesToken(const QJsonObject &answer)
{
    return !API::isSuccess(answer)
        && BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer));
}

} // namespace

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

void afterRenewal(const SessionRenewal &renew, const QString &refusedToken, QObject *context,
                  const std::function<void(const QString &renewed)> &then)
{
    const QPointer<QObject> alive(context);
    const SessionStamp session;
    renew(refusedToken, [alive, session, then](const QString &renewed) {
        if (alive && session.isCurrent())
            then(renewed);
    });
}

void sendRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                      const QString &token, const SessionRenewal &renew, QObject *context,
                      const std::function<void(const Answer &, const QString &sentToken)> &then)
{
    send(request(token), Verb::Get, context, [=](const Answer &answer) {
        if (answer.error || !refusesToken(answer.envelope)) {
            then(answer, token);
            return;
        }
        afterRenewal(renew, token, context, [=](const QString &renewed) {
            if (renewed.isEmpty()) {
                then(answer, token);
                return;
            }
            send(request(renewed), Verb::Get, context,
                 [then, renewed](const Answer &again) { then(again, renewed); });
        });
    });
}

} // namespace BackendRequest

#include "backendRequest.h"

#include "api.h"
#include "backendReply.h"

#include <QJsonDocument>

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

QJsonObject getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                            QString &token, const SessionRenewal &renew)
{
    const QJsonObject answer = API::envelope(request(token).get());
    if (!refusesToken(answer))
        return answer;
    const QString renewed = renew(token);
    if (renewed.isEmpty())
        return answer;
    token = renewed;
    return API::envelope(request(token).get());
}

void getRenewingOnceAsync(const std::function<NetworkRequest(const QString &)> &request,
                          const QString &token, const SessionRenewal &renew, QObject *context,
                          const std::function<void(const QJsonObject &)> &onAnswer,
                          const std::function<void(const NetworkError &, const QString &)> &onError)
{
    const auto failed = [onError, token](const NetworkError &error) {
        onError(error, token);
    };
    request(token).getAsync(
        context,
        [=](const QJsonDocument &document) {
            const QJsonObject answer = API::envelope(document);
            const QString renewed = refusesToken(answer) ? renew(token) : QString();
            if (renewed.isEmpty()) {
                onAnswer(answer);
                return;
            }
            request(renewed).getAsync(
                context, [onAnswer](const QJsonDocument &again) { onAnswer(API::envelope(again)); },
                [onError, renewed](const NetworkError &error) { onError(error, renewed); });
        },
        failed);
}

void send(NetworkRequest request, Verb verb, Wait wait, QObject *context,
          const std::function<void(const Answer &)> &then)
{
    if (wait == Wait::Nested) {
        Answer answer;
        try {
            answer.envelope = API::envelope(verb == Verb::Post ? request.post() : request.get());
        } catch (const NetworkError &error) {
            answer.error = error;
        }
        then(answer);
        return;
    }
    const auto answered = [then](const QJsonDocument &document) {
        then({API::envelope(document), std::nullopt});
    };
    const auto failed = [then](const NetworkError &error) {
        then({QJsonObject(), error});
    };
    if (verb == Verb::Post)
        request.postAsync(context, answered, failed);
    else
        request.getAsync(context, answered, failed);
}

} // namespace BackendRequest

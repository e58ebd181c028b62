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

QJsonObject getRenewingOnce(const std::function<NetworkRequest(const QString &)> &request,
                            QString &token, const SessionRenewal &renew)
{
    const QJsonObject answer = API::envelope(request(token).get());
    if (API::isSuccess(answer)
        || !BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer)))
        return answer;
    const QString renewed = renew(token);
    if (renewed.isEmpty())
        return answer;
    token = renewed;
    return API::envelope(request(token).get());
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

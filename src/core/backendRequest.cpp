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

} // namespace BackendRequest

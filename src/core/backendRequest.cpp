#include "backendRequest.h"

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

} // namespace BackendRequest

/*
 * Copies code, HTTP status and a message out of a reply, so the error can outlive it. The message
 * comes from the body when there is one, otherwise from Qt's error text with the address masked.
 * The predicates sort the failure by code or by status, and userMessage asks them in a fixed
 * order.
 */
#include "networkError.h"

#include "backendReply.h"
#include "log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The backend's error text, as much of it as the interface shows: the body's "msg" when it is a
// non-empty string. Any other body (an error page, megabytes of text) says nothing the user could
// read.
QByteArray messageFromBody(const QByteArray &body)
{
    // A body that is not JSON parses to a null document, and a "msg" that is not a string reads as
    // empty; both end in UnreadableAnswerText.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QString msg = document.object().value(QLatin1StringView("msg")).toString();
        if (!msg.isEmpty())
            return BackendReply::shownMessage(msg).toUtf8();
    }
    return QByteArray(BackendReply::UnreadableAnswerText.data(),
                      BackendReply::UnreadableAnswerText.size());
}

// Qt's text for a failed transfer names the whole URL, a subscription token included.
QByteArray replyErrorText(const QNetworkReply *reply)
{
    QString text = reply->errorString();
    const QUrl url = reply->url();
    const QString masked = redactedUrl(url);
    // The text may hold the URL in either form, so both are replaced. An empty form is skipped
    // because replacing an empty string would insert the mask throughout the text.
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded)}) {
        if (!form.isEmpty())
            text.replace(form, masked);
    }
    return text.toUtf8();
}

} // namespace

// Reading the body here consumes it. Without an HTTP answer the status attribute is invalid and
// converts to 0.
NetworkError::NetworkError(QNetworkReply *reply)
    : m_code(reply->error())
    , m_httpStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
{
    QByteArray body;
    if (reply->isOpen() && reply->isReadable())
        body = reply->readAll();
    m_message = body.isEmpty() ? replyErrorText(reply) : messageFromBody(body);
}

NetworkError::NetworkError(QNetworkReply::NetworkError code, const QString &message, int httpStatus)
    : m_code(code)
    , m_httpStatus(httpStatus)
    , m_message(message.toUtf8())
{ }

bool NetworkError::isConnectionError() const
{
    switch (m_code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

bool NetworkError::isTimeoutError() const
{
    // Qt ends a transfer that exceeds its transfer time-out with OperationCanceledError, the code
    // of any abort, so an aborted request counts as timed out too.
    return m_code == QNetworkReply::TimeoutError || m_code == QNetworkReply::OperationCanceledError;
}

bool NetworkError::isAuthError() const
{
    return m_httpStatus == 401 || m_httpStatus == 403;
}

bool NetworkError::isServerError() const
{
    return m_httpStatus >= 500 && m_httpStatus <= 599;
}

QString NetworkError::userMessage() const
{
    if (isAuthError())
        return QStringLiteral("Authentication expired, please log in again");
    if (isTimeoutError())
        return QStringLiteral("Connection timed out");
    // Asked before isServerError, so a connection closed by the server after status 502 reads as
    // "Unable to connect to server".
    if (isConnectionError())
        return QStringLiteral("Unable to connect to server");
    if (isServerError())
        return QStringLiteral("Server error, please try again later");
    return message();
}

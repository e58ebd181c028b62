#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

// Why a request failed: network error code, HTTP status (0 when none) and a message, with the
// short user text the clients show.
class NetworkError : public std::exception
{
public:
    explicit NetworkError(QNetworkReply *reply);
    NetworkError(QNetworkReply::NetworkError code, const QString &message, int httpStatus);

    [[nodiscard]] QNetworkReply::NetworkError errorCode() const { return m_code; }
    [[nodiscard]] int httpStatusCode() const { return m_httpStatus; }
    [[nodiscard]] QString message() const { return QString::fromUtf8(m_message); }
    [[nodiscard]] const char *what() const noexcept override { return m_message.constData(); }

    [[nodiscard]] bool isConnectionError() const;
    [[nodiscard]] bool isTimeoutError() const;
    [[nodiscard]] bool isAuthError() const;
    [[nodiscard]] bool isServerError() const;
    [[nodiscard]] QString userMessage() const;

private:
    QNetworkReply::NetworkError m_code = QNetworkReply::NoError;
    int m_httpStatus = 0;
    QByteArray m_message;
};

#pragma once

#include "accountRecords.h"
#include "backendRequest.h"

#include <QObject>
#include <QString>

#include <functional>

// The signed-in user's figures the backend keeps (balance, gift amount, invite code), fetched
// with the session's token; a refused token is renewed through the session and the fetch asked
// once more.
class UserInfo : public QObject
{
    Q_OBJECT

public:
    // currentToken: the session's token at the moment; renew: the session's renewal of a refused
    // token.
    UserInfo(std::function<QString()> currentToken, BackendRequest::SessionRenewal renew,
             QObject *parent = nullptr);

    [[nodiscard]] double balance() const { return m_balance; }
    [[nodiscard]] double giftAmount() const { return m_giftAmount; }
    [[nodiscard]] QString referCode() const { return m_referCode; }

    // Fetches the figures with the current token, one fetch a token at a time. afterRenewal:
    // this fetch follows a renewal that answered a refusal, so none follows it.
    void refresh(bool afterRenewal = false);
    void apply(const API::User &user);
    // The session ended: the figures are nobody's. The session tells of the change with its own
    // sign-out, so nothing is announced here.
    void clear();

signals:
    void balanceChanged();
    void giftAmountChanged();
    void referCodeChanged();
    // A fetch failed for another reason than a refused session.
    void fetchFailed(const QString &error);

private:
    void takeRefusal(const QString &refusedToken, bool afterRenewal);

    std::function<QString()> m_currentToken;
    BackendRequest::SessionRenewal m_renew;
    // The token of the fetch under way; empty while none is.
    QString m_fetchingWith;
    double m_balance = 0.0;
    double m_giftAmount = 0.0;
    QString m_referCode;
};

/*
 * Fetches the signed-in user's figures over the network and keeps the last good answer. refresh()
 * ties each request to the token it was sent with, and an answer counts only while that token is
 * still the current one. A success goes through apply(), which signals what changed; a refusal
 * goes through takeRefusal(), which asks for a new token and calls refresh() once more.
 */
#include "userInfo.h"

#include "apiEndpoints.h"
#include "log.h"

#include <QJsonDocument>

using namespace Qt::Literals::StringLiterals;

UserInfo::UserInfo(std::function<QString()> currentToken, BackendRequest::SessionRenewal renew,
                   QObject *parent)
    : QObject(parent)
    , m_currentToken(std::move(currentToken))
    , m_renew(std::move(renew))
{ }

void UserInfo::refresh(bool afterRenewal)
{
    const QString requestToken = m_currentToken();
    // Only a fetch with this same token blocks a new one; after a token change a second fetch may
    // start while the old one is still waiting.
    if (requestToken.isEmpty() || m_fetchingWith == requestToken)
        return;
    m_fetchingWith = requestToken;

    const QUrl url = ApiEndpoints::User::Info.url();
    Debugger() << "User info: calling " << redactedUrl(url);
    // A late answer to an older token must not clear the mark of the newer fetch, hence the
    // comparison.
    const auto fetchEnded = [this, requestToken] {
        if (m_fetchingWith == requestToken)
            m_fetchingWith.clear();
    };
    BackendRequest::authorized(url, requestToken)
        .getAsync(
            this,
            [this, requestToken, fetchEnded, afterRenewal](const QJsonDocument &document) {
                // The mark goes first, since the retry that a refusal may lead to passes through
                // the same guard in refresh().
                fetchEnded();
                // The session changed while the request was out, so these figures or this refusal
                // belong to a token no longer in use.
                if (requestToken != m_currentToken())
                    return;
                const QJsonObject answer = API::envelope(document);
                if (API::isSuccess(answer)) {
                    // A success without data leaves the present figures as they are.
                    if (answer.contains("data"_L1))
                        apply(API::fromJson<API::User>(API::dataOf(answer)));
                    return;
                }
                Debugger() << "User info: msg is not 'success'";
                // An answer that arrives but does not report success is handled as a refused
                // token, like an authentication error below.
                takeRefusal(requestToken, afterRenewal);
            },
            [this, requestToken, fetchEnded, afterRenewal](const NetworkError &error) {
                fetchEnded();
                if (requestToken != m_currentToken())
                    return;
                Debugger() << "User info error: " << error.message()
                           << " httpStatus: " << error.httpStatusCode();
                if (error.isAuthError())
                    takeRefusal(requestToken, afterRenewal);
                else
                    emit fetchFailed(error.message());
            });
}

void UserInfo::takeRefusal(const QString &refusedToken, bool afterRenewal)
{
    // A backend that accepts the password but keeps refusing the information would otherwise
    // have the client sign in for ever.
    if (afterRenewal) {
        Debugger() << "User info refused again after renewal; not retrying";
        return;
    }
    m_renew(refusedToken, [this](const QString &renewed) {
        // An empty token means the renewal gave none: the fetch ends there and the figures stay.
        if (!renewed.isEmpty())
            refresh(true);
    });
}

void UserInfo::apply(const API::User &user)
{
    // The backend counts in hundredths: 1234 becomes 12.34. Equal amounts divide to the same
    // double, so the exact comparison below signals real changes only.
    const double balance = user.balance / 100.0;
    const double giftAmount = user.gift_amount / 100.0;
    if (balance != m_balance) {
        m_balance = balance;
        emit balanceChanged();
    }
    if (giftAmount != m_giftAmount) {
        m_giftAmount = giftAmount;
        emit giftAmountChanged();
    }
    if (user.refer_code != m_referCode) {
        m_referCode = user.refer_code;
        emit referCodeChanged();
    }
}

void UserInfo::clear()
{
    // Forgetting the mark lets the next session fetch without waiting for the old answer.
    m_fetchingWith.clear();
    m_balance = 0.0;
    m_giftAmount = 0.0;
    m_referCode.clear();
}

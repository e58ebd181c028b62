#pragma once

#include "accountRecords.h"
#include "backendRequest.h"
#include "credentialStore.h"
#include "operationGate.h"
#include "sessionStamp.h"
#include "signInFlow.h"
#include "userInfo.h"

#include <QObject>
#include <QString>

#include <functional>

// The process-wide account session: the session token and the credentials it came from, the
// silent renewal of an expired token and the recovery contract of the backend clients. Sign-in,
// registration and password reset are the steps of its SignInFlow; the stored session is its
// CredentialStore; the user's balance and invite code are its UserInfo's.
class AuthHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isInitializing READ isInitializing NOTIFY isInitializingChanged)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY userEmailChanged)
    Q_PROPERTY(double userBalance READ userBalance NOTIFY userBalanceChanged)
    Q_PROPERTY(double userGiftAmount READ userGiftAmount NOTIFY userGiftAmountChanged)
    Q_PROPERTY(QString userReferCode READ userReferCode NOTIFY userReferCodeChanged)
    Q_PROPERTY(bool phoneRegistrationEnabled READ phoneRegistrationEnabled NOTIFY
                   registrationMethodsChanged)
    Q_PROPERTY(bool registrationMethodsLoaded READ registrationMethodsLoaded NOTIFY
                   registrationMethodsChanged)
    Q_PROPERTY(
        RegistrationState registrationState READ registrationState NOTIFY registrationStateChanged)
    Q_PROPERTY(PasswordResetState passwordResetState READ passwordResetState NOTIFY
                   passwordResetStateChanged)

public:
    enum class RegistrationState {
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Registering = 5,
        Completed = 6
    };
    Q_ENUM(RegistrationState)

    enum class PasswordResetState {
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Resetting = 5,
        Completed = 6
    };
    Q_ENUM(PasswordResetState)

    explicit AuthHandler(QObject *parent = nullptr);
    ~AuthHandler() override;

    static AuthHandler *getInstance();

    // The whole value of the "Authorization" header of every backend request (no scheme word).
    [[nodiscard]] QString authToken() const { return m_token; }
    [[nodiscard]] bool isLoggedIn() const { return !m_token.isEmpty(); }
    [[nodiscard]] bool isLoading() const { return m_flow->isLoading(); }
    [[nodiscard]] bool isInitializing() const { return m_isInitializing; }
    [[nodiscard]] QString userEmail() const { return m_accountName; }
    [[nodiscard]] double userBalance() const { return m_userInfo->balance(); }
    [[nodiscard]] double userGiftAmount() const { return m_userInfo->giftAmount(); }
    [[nodiscard]] QString userReferCode() const { return m_userInfo->referCode(); }
    [[nodiscard]] bool phoneRegistrationEnabled() const { return m_phoneRegistrationEnabled; }
    [[nodiscard]] bool registrationMethodsLoaded() const { return m_registrationMethodsLoaded; }
    [[nodiscard]] RegistrationState registrationState() const;
    [[nodiscard]] PasswordResetState passwordResetState() const;

    // Milliseconds since the epoch; tests replace the clock to let tokens run out.
    void setClock(std::function<qint64()> now);

    // At start, while a sign-out of an earlier run is still owed: the secrets of the signed-out
    // account leave the keyring, as at any sign-out, then its session leaves the settings file.
    void finishOwedSignOut();

    // The renewal of BackendRequest::sendRenewing: gives then the token to repeat the refused
    // request with, or "" when the session could not be renewed.
    void renewRefusedToken(const QString &refusedToken,
                           const std::function<void(const QString &)> &then);
    // renewRefusedToken of the process's session, as the backend clients hand it on.
    [[nodiscard]] static BackendRequest::SessionRenewal sessionRenewal()
    {
        return [](const QString &refused, const std::function<void(const QString &)> &then) {
            getInstance()->renewRefusedToken(refused, then);
        };
    }
    // recoverFromAuthFailure from the main loop: then learns whether to repeat the request, while
    // context lives. The session's own answer handlers use this form, the clients'
    // BackendRequest::sendRenewing with sessionRenewal().
    void recoverFromAuthFailureAsync(const QString &failedToken, QObject *context,
                                     const std::function<void(bool)> &then);

public slots:
    // Each step of sign-in, registration and password reset is sent by its Async form, which the
    // screens use: it returns at once, and the signals report the answer from the main loop. The
    // published synchronous form waits for the Async one's end and has reported before it
    // returns. One step runs at a time, by either form.
    bool login(const QString &email, const QString &password);
    void loginAsync(const QString &email, const QString &password);
    bool loginWithPhonePassword(const QString &telephone, const QString &password);
    void loginWithPhonePasswordAsync(const QString &telephone, const QString &password);
    void requestPhoneLoginCode(const QString &telephone, const QString &password);
    void sendPhoneLoginVerificationCode(const QString &telephone);
    bool loginWithPhoneCode(const QString &telephone, const QString &password, const QString &code);
    void logout();
    void sendVerificationCode(const QString &email);
    void sendVerificationCodeAsync(const QString &email);
    void sendPhoneVerificationCode(const QString &telephone);
    void sendPhoneVerificationCodeAsync(const QString &telephone);
    void verifyCode(const QString &email, const QString &code);
    void verifyCodeAsync(const QString &email, const QString &code);
    void verifyPhoneCode(const QString &telephone, const QString &code);
    void verifyPhoneCodeAsync(const QString &telephone, const QString &code);
    void registerAccount(const QString &email, const QString &password,
                         const QString &inviteCode = QString());
    void registerAccountAsync(const QString &email, const QString &password,
                              const QString &inviteCode = QString());
    void registerPhoneAccount(const QString &telephone, const QString &password,
                              const QString &inviteCode = QString());
    void registerPhoneAccountAsync(const QString &telephone, const QString &password,
                                   const QString &inviteCode = QString());
    // Leaving the form: the answer of a step still waiting is dropped.
    void resetRegistrationState();
    void sendPasswordResetCode(const QString &email);
    void sendPasswordResetCodeAsync(const QString &email);
    void sendPhonePasswordResetCode(const QString &telephone);
    void sendPhonePasswordResetCodeAsync(const QString &telephone);
    void verifyPasswordResetCode(const QString &email, const QString &code);
    void verifyPasswordResetCodeAsync(const QString &email, const QString &code);
    void verifyPhonePasswordResetCode(const QString &telephone, const QString &code);
    void verifyPhonePasswordResetCodeAsync(const QString &telephone, const QString &code);
    void resetPassword(const QString &email, const QString &password);
    void resetPasswordAsync(const QString &email, const QString &password);
    void resetPhonePassword(const QString &telephone, const QString &password);
    void resetPhonePasswordAsync(const QString &telephone, const QString &password);
    // Leaving the form: the answer of a step still waiting is dropped.
    void resetPasswordResetState();
    // Restores the stored session; the keyring may answer later, isInitializing holds till then.
    void initializeSession();
    bool validateToken();
    void refreshUserInfo();
    void ensureRegistrationMethodsLoaded();
    // Every client calls this when the backend refuses the session token (a "msg" that says so,
    // or HTTP 401/403). True when the caller should repeat its failed request once with
    // authToken(); when the session cannot be renewed it is ended here, once, for every client.
    bool recoverFromAuthFailure(const QString &failedToken = QString());

signals:
    void isLoggedInChanged();
    void isLoadingChanged();
    void isInitializingChanged();
    void userEmailChanged();
    void registrationStateChanged();
    void loginFailed(const QString &error);
    void loginSucceeded();
    void phoneLoginCodeSent();
    void phoneLoginCodeFailed(const QString &error);
    void verificationCodeSent();
    void verificationCodeFailed(const QString &error);
    void codeVerified();
    void codeVerificationFailed(const QString &error);
    void registrationSucceeded();
    void registrationFailed(const QString &error);
    void sessionRestored();
    void sessionExpired();
    void tokenValidationFailed(const QString &error);
    void userBalanceChanged();
    void userGiftAmountChanged();
    void userReferCodeChanged();
    void passwordResetStateChanged();
    void passwordResetCodeSent();
    void passwordResetCodeFailed(const QString &error);
    void passwordResetCodeVerified();
    void passwordResetCodeVerificationFailed(const QString &error);
    void passwordResetSucceeded();
    void passwordResetFailed(const QString &error);
    void registrationMethodsChanged();
    // The start could not reach the backend to renew the stored session: this run is signed out,
    // the account is kept whole for the next start. Just before its sessionExpired.
    void sessionKeptForNextStart();

private:
    using Answer = BackendRequest::Answer;
    using Flow = SignInFlow::Flow;

    void forwardFlowSignals();
    void adoptSession(const QString &token, const AccountIdentity &identity);
    void takeSignIn(const QString &token, const AccountIdentity &identity);
    void keepResetPassword(const AccountIdentity &identity);
    [[nodiscard]] bool isSignedInAs(const AccountIdentity &identity) const;
    [[nodiscard]] AccountIdentity savedIdentity() const;

    void setAuthToken(const QString &token);
    void saveCredentials();
    void adoptStoredCredentials(const StoredCredentials &stored);
    void adoptKeyringSecrets(const KeyringSecrets &secrets);
    void clearCredentials();
    void resetSessionState();
    [[nodiscard]] bool tokenIsExpired() const;
    [[nodiscard]] qint64 now() const;
    void applyGlobalConfig(const API::GlobalConfigData &data);
    void announceSignInChange(SessionStamp::Change change);
    void announceChangeNoStepMade(SessionStamp::Change change);
    void emitSignedOutChanges(SessionStamp::Change change);
    void signOutStoredAccount();
    void endExpiredSession();
    // How a sign-in with the saved password ended.
    enum class Renewal { Renewed, Refused, Unreachable, SessionChanged };
    enum class TokenCheck { Valid, Refused, Failed };

    // The rest of initializeSession, once the stored session is read.
    void resumeSession();
    void restoreSession();
    void endRestoreWithoutSession(Renewal renewal, bool hadToken);

    void renewWithSavedPassword(const std::function<void(Renewal)> &then);
    Renewal takeRenewalAnswer(const Answer &answer, const AccountIdentity &sentFor);
    void endRenewal(Renewal renewal);
    void checkCurrentToken(const std::function<void(TokenCheck)> &then);
    TokenCheck takeTokenCheckAnswer(const Answer &answer);
    void validateTokenAsync(const std::function<void(bool)> &then);

    CredentialStore *m_store;
    OperationGate m_renewal{QStringLiteral("The session's renewal")};
    QList<std::function<void(Renewal)>> m_renewalWaiters;
    SignInFlow *m_flow;
    UserInfo *m_userInfo;
    QString m_token;
    QString m_accountName;
    QString m_loginType;
    QString m_telephone;
    QString m_savedPassword;
    qint64 m_tokenExpiresAt = 0;
    std::function<qint64()> m_clock;
    bool m_isInitializing = false;
    bool m_registrationMethodsLoaded = false;
    bool m_registrationMethodsLoading = false;
    bool m_phoneRegistrationEnabled = false;
};

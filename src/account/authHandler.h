#pragma once

#include "accountRecords.h"
#include "backendRequest.h"
#include "network/networkError.h"
#include "sessionStamp.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class NetworkRequest;

// The token's "exp" claim in seconds since the epoch; 0 when the token carries none.
[[nodiscard]] qint64 jwtExpiresAt(const QString &token);

// The process-wide account session: the session token and the credentials it came from, the
// user's balance and invite code, sign-in, registration, password reset, the silent renewal of an
// expired token and the recovery contract of the backend clients.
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
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isInitializing() const { return m_isInitializing; }
    [[nodiscard]] QString userEmail() const { return m_accountName; }
    [[nodiscard]] double userBalance() const { return m_userBalance; }
    [[nodiscard]] double userGiftAmount() const { return m_userGiftAmount; }
    [[nodiscard]] QString userReferCode() const { return m_userReferCode; }
    [[nodiscard]] bool phoneRegistrationEnabled() const { return m_phoneRegistrationEnabled; }
    [[nodiscard]] bool registrationMethodsLoaded() const { return m_registrationMethodsLoaded; }
    [[nodiscard]] RegistrationState registrationState() const { return m_registrationState; }
    [[nodiscard]] PasswordResetState passwordResetState() const { return m_passwordResetState; }

    // Milliseconds since the epoch; tests replace the clock to let tokens run out.
    void setClock(std::function<qint64()> now);

    // recoverFromAuthFailure for BackendRequest::getRenewingOnce: the token to repeat the refused
    // request with, or "" when the session could not be renewed.
    [[nodiscard]] QString renewRefusedToken(const QString &refusedToken);

public slots:
    // Each step of sign-in, registration and password reset comes in two forms. The plain one
    // waits for the answer in a nested event loop and reports by signal before it returns; the
    // Async one, which the screens use, sends the request and returns at once, and the same
    // signals report the answer from the main loop. One step runs at a time, by either form.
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

private:
    using Answer = BackendRequest::Answer;
    using Wait = BackendRequest::Wait;

    // Which step counter a registration or password-reset operation moves.
    enum class Flow { Registration, PasswordReset };
    using Signal = void (AuthHandler::*)();
    using FailureSignal = void (AuthHandler::*)(const QString &);
    struct FlowSignals
    {
        Signal codeSent;
        FailureSignal codeFailed;
        Signal codeVerified;
        FailureSignal codeCheckFailed;
    };

    // One request a screen asks for: where it goes, the flow it moves (none for a sign-in), what
    // changes before it is sent, and how its answer ends it (true when the step succeeded).
    struct Step
    {
        QUrl url;
        QJsonObject body;
        QString signInLoginType;
        std::optional<Flow> flow;
        std::function<void()> begin;
        std::function<bool(const Answer &)> finish;
    };

    // Who a sign-in or registration signs in, as the stored credentials keep it.
    struct Identity
    {
        QString accountName;
        QString loginType;
        QString telephone;
        QString password;

        bool operator==(const Identity &) const = default;
    };

    [[nodiscard]] static NetworkRequest backendPost(const QUrl &url, const QJsonObject &body,
                                                    const QString &signInLoginType);
    Answer postJson(const QUrl &url, const QJsonObject &body, const QString &signInLoginType);
    Answer postStep(const QUrl &url, const QJsonObject &body, const QString &signInLoginType);
    [[nodiscard]] bool refusedWhileWaiting() const;
    // Both forms of a step: waiting for its answer (Nested), or sending it and returning.
    bool performStep(const Step &step, Wait wait);
    bool endStep(const Step &step, quint64 resetsAtStart, const Answer &answer);
    [[nodiscard]] quint64 resetsOf(std::optional<Flow> flow) const;
    void setLoading(bool loading);

    Step emailSignIn(const QString &email, const QString &password);
    Step phoneSignIn(const QString &telephone, const QString &password, const QString &code);
    bool finishSignIn(const Answer &answer, const Identity &identity, const QString &authErrorText);
    void adoptSession(const QString &token, const Identity &identity);
    [[nodiscard]] Identity savedIdentity() const;
    void reportPhoneLoginCodeAnswer(const QJsonObject &answer);

    [[nodiscard]] static FlowSignals signalsOf(Flow flow);
    [[nodiscard]] static int codeTypeOf(Flow flow);
    void setFlowState(Flow flow, int state);
    void emitFlowStateChanged(Flow flow);
    void beginFlowStep(Flow flow, int workingState);
    void failFlowStep(Flow flow, int failureState, FailureSignal failed, const NetworkError &error);
    void moveFlowTo(Flow flow, int state);
    Step codeRequest(Flow flow, const QUrl &url, const QJsonObject &body);
    Step emailCodeRequest(Flow flow, const QString &email);
    Step smsCodeRequest(Flow flow, const QString &telephone);
    Step codeCheck(Flow flow, const QString &method, const QString &account, const QString &code);
    Step emailCodeCheck(Flow flow, const QString &email, const QString &code);
    Step smsCodeCheck(Flow flow, const QString &telephone, const QString &code);
    Step emailRegistration(const QString &email, const QString &password,
                           const QString &inviteCode);
    Step phoneRegistration(const QString &telephone, const QString &password,
                           const QString &inviteCode);
    Step registration(const QUrl &url, QJsonObject body, const QString &inviteCode,
                      const Identity &identity);
    bool finishRegistration(const Answer &answer, const Identity &identity);
    Step emailPasswordReset(const QString &email, const QString &password);
    Step phonePasswordReset(const QString &telephone, const QString &password);
    Step passwordReset(const QUrl &url, const QJsonObject &body, const QString &signInLoginType,
                       const QString &password, std::function<bool()> isSignedInAccount);
    bool finishPasswordReset(const QString &msg, bool signedInAccount, const QString &password);

    void setAuthToken(const QString &token);
    void saveCredentials();
    // Reads the stored session, from the settings file and the keyring, then calls then.
    void loadCredentials(std::function<void()> then);
    void clearCredentials();
    void resetSessionState();
    [[nodiscard]] bool tokenIsExpired() const;
    [[nodiscard]] qint64 now() const;
    void applyUserInfo(const API::User &user);
    void applyGlobalConfig(const API::GlobalConfigData &data);
    void announceSignInChange();
    void emitSignedOutChanges();
    void endExpiredSession();
    // The rest of initializeSession, once the stored session is read.
    void resumeSession();

    bool reauthenticateWithSavedPassword(bool *rejected);
    bool validateCurrentToken(bool *authFailed);
    // afterRenewal: this fetch follows a sign-in that answered a refusal, so none follows it.
    void refreshUserInfoAsync(bool afterRenewal = false);
    void handleAsyncUserInfoAuthFailure(const QString &failedToken, bool afterRenewal);

    void loadRegistrationMethodsCache();
    void saveRegistrationMethodsCache();

    QString m_token;
    QString m_accountName;
    QString m_loginType;
    QString m_telephone;
    QString m_savedPassword;
    qint64 m_tokenExpiresAt = 0;
    std::function<qint64()> m_clock;
    bool m_isLoading = false;
    int m_stepsWaiting = 0;
    bool m_isInitializing = false;
    bool m_userInfoRefreshInFlight = false;
    bool m_registrationMethodsLoaded = false;
    bool m_registrationMethodsLoading = false;
    bool m_phoneRegistrationEnabled = false;
    QString m_inFlightRefreshToken;
    RegistrationState m_registrationState = RegistrationState::Idle;
    double m_userBalance = 0.0;
    double m_userGiftAmount = 0.0;
    QString m_userReferCode;
    QString m_verifiedRegistrationCode;
    quint64 m_registrationResets = 0;
    PasswordResetState m_passwordResetState = PasswordResetState::Idle;
    QString m_verifiedPasswordResetCode;
    quint64 m_passwordResetResets = 0;
};

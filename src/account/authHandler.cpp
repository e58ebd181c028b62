#include "authHandler.h"

#include "apiEndpoints.h"
#include "backendRequest.h"
#include "log.h"
#include "network/networkHandler.h"
#include "platform.h"
#include "secretStore.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto EmailLogin = "email"_L1;
constexpr auto MobileLogin = "mobile"_L1;
constexpr auto TelephoneAreaCode = "86"_L1;
constexpr auto ProductDomain = "Brelvix VPN"_L1;
constexpr int RegistrationCodeType = 1;
constexpr int PasswordResetCodeType = 2;

const QString AuthGroup = u"Auth"_s;

// A refusal's own text, or the fallback when the backend gave none (an empty "msg", or a
// "success" that did not deliver what the step needs).
QString failureText(const QString &msg, const QString &fallback)
{
    return msg.isEmpty() || API::isSuccessMsg(msg) ? fallback : msg;
}

QString telephoneAccountName(const QString &telephone)
{
    return "+86 "_L1 + telephone;
}

QJsonObject telephoneBody(const QString &telephone)
{
    return {{u"telephone"_s, telephone}, {u"telephone_area_code"_s, TelephoneAreaCode}};
}

QJsonObject smsCodeBody(const QString &telephone, int type)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"type"_s, type);
    return body;
}

QJsonObject emailCodeBody(const QString &email, int type)
{
    return {{u"email"_s, email}, {u"type"_s, type}};
}

QJsonObject codeCheckBody(const QString &method, const QString &account, const QString &code,
                          int type)
{
    return {{u"method"_s, method}, {u"account"_s, account}, {u"code"_s, code}, {u"type"_s, type}};
}

// Secrets are filed under the account they belong to, so an entry left behind by another
// account is never taken for this one.
QString tokenSecretKey(const QString &accountName)
{
    return "token:"_L1 + accountName;
}

QString passwordSecretKey(const QString &accountName)
{
    return "password:"_L1 + accountName;
}

// Hands done the secret under key ("" when there is none or no keyring answered), or "" at once
// when the secret is not wanted.
void readSecretIf(bool wanted, const QString &key, const QObject *context,
                  std::function<void(const QString &)> done)
{
    if (!wanted) {
        done(QString());
        return;
    }
    SecretStore::shared()->read(
        key, context, [done = std::move(done)](const SecretStore::ReadResult &result) {
            done(result.status == SecretStore::Status::Found ? result.value : QString());
        });
}

// The settings file keeps the token until the keyring holds it; then its copy goes, unless the
// file has moved on to another account or token meanwhile.
void dropFileTokenOnceStored(const QString &accountName, const QString &token)
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(AuthGroup);
    if (settings.value(u"email"_s).toString() != accountName
        || settings.value(u"token"_s).toString() != token)
        return;
    settings.remove(u"token"_s);
    settings.endGroup();
    AppSettings::sync(settings);
}

void storeTokenInKeyring(const QString &accountName, const QString &token, const QObject *context)
{
    SecretStore::shared()->write(tokenSecretKey(accountName), token, context,
                                 [accountName, token](bool stored) {
                                     if (stored)
                                         dropFileTokenOnceStored(accountName, token);
                                 });
}

void removeSecretsOf(const QString &accountName)
{
    if (accountName.isEmpty())
        return;
    SecretStore::shared()->remove(tokenSecretKey(accountName));
    SecretStore::shared()->remove(passwordSecretKey(accountName));
}

QString settingsStatusName(QSettings::Status status)
{
    switch (status) {
    case QSettings::NoError:
        return u"NoError"_s;
    case QSettings::AccessError:
        return u"AccessError"_s;
    case QSettings::FormatError:
        return u"FormatError"_s;
    }
    return u"Unknown"_s;
}

// Copies of the Auth group that older builds kept under another organisation name.
void clearLegacyAuthCredentialCopies()
{
    const QString application = QCoreApplication::applicationName();
    if (application.isEmpty())
        return;
    const QString current = QCoreApplication::organizationName();
    QStringList candidates;
    for (const QString &candidate :
         {QCoreApplication::organizationDomain(), u"com.brelvix.app"_s}) {
        if (!candidate.isEmpty() && candidate != current && !candidates.contains(candidate))
            candidates.append(candidate);
    }
    for (const QString &organisation : candidates) {
        QSettings legacy(QSettings::IniFormat, QSettings::UserScope, organisation, application);
        if (!QFile::exists(legacy.fileName()))
            continue;
        legacy.remove(AuthGroup);
        legacy.sync();
    }
}

QString describeExpiry(qint64 expiresAt)
{
    if (expiresAt <= 0)
        return u"(unknown)"_s;
    return QDateTime::fromSecsSinceEpoch(expiresAt).toString(Qt::ISODate);
}

} // namespace

qint64 jwtExpiresAt(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2)
        return 0;
    QByteArray payload = parts.at(1).toUtf8();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const QJsonDocument claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding));
    if (!claims.isObject())
        return 0;
    const QJsonValue exp = claims.object().value("exp"_L1);
    if (exp.isDouble()) {
        const double seconds = std::trunc(exp.toDouble());
        // Beyond the 64-bit range the claim cannot be a time; treat it as absent.
        if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
            return 0;
        return qint64(seconds);
    }
    if (exp.isString()) {
        bool ok = false;
        const qint64 seconds = exp.toString().toLongLong(&ok, 10);
        return ok ? seconds : 0;
    }
    return 0;
}

AuthHandler::AuthHandler(QObject *parent) : QObject(parent), m_loginType(EmailLogin)
{
    loadRegistrationMethodsCache();
}

AuthHandler::~AuthHandler() = default;

AuthHandler *AuthHandler::getInstance()
{
    static AuthHandler instance(nullptr);
    return &instance;
}

// --- requests -------------------------------------------------------------------------------

NetworkRequest AuthHandler::backendPost(const QUrl &url, const QJsonObject &body,
                                        const QString &signInLoginType)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).body(BackendRequest::compactJson(body));
    if (!signInLoginType.isEmpty()) {
        request.headers({{"X-Original-Forwarded-For", Platform::publicIpAddress().toUtf8()},
                         {"User-Agent", Platform::userAgent().toUtf8()},
                         {"Login-Type", signInLoginType.toUtf8()}});
    }
    return request;
}

AuthHandler::Answer AuthHandler::postJson(const QUrl &url, const QJsonObject &body,
                                          const QString &signInLoginType)
{
    Answer answer;
    BackendRequest::send(backendPost(url, body, signInLoginType), BackendRequest::Verb::Post,
                         Wait::Nested, this,
                         [&answer](const Answer &answered) { answer = answered; });
    return answer;
}

// A step the user asked for; the session's own renewal is no such step and may overlap one.
AuthHandler::Answer AuthHandler::postStep(const QUrl &url, const QJsonObject &body,
                                          const QString &signInLoginType)
{
    ++m_stepsWaiting;
    const auto waited = qScopeGuard([this] { --m_stepsWaiting; });
    return postJson(url, body, signInLoginType);
}

// One sign-in step at a time, whichever road asks (a second click, Enter in a field, another
// view): a step asked for while another waits for the server is refused before it changes state.
bool AuthHandler::refusedWhileWaiting() const
{
    if (m_stepsWaiting == 0)
        return false;
    Debugger() << "A sign-in step is still waiting for the server; the new one is refused";
    return true;
}

// The step's result when wait is Nested; an Async step reports by signal only.
bool AuthHandler::performStep(const Step &step, Wait wait)
{
    if (refusedWhileWaiting())
        return false;
    step.begin();
    ++m_stepsWaiting;
    const auto succeeded = std::make_shared<bool>(false);
    BackendRequest::send(
        backendPost(step.url, step.body, step.signInLoginType), BackendRequest::Verb::Post, wait,
        this, [this, step, succeeded, resets = resetsOf(step.flow)](const Answer &answer) {
            --m_stepsWaiting;
            *succeeded = endStep(step, resets, answer);
        });
    return *succeeded;
}

// A form the user left (reset) while its step waited gets no answer: the step only stops loading.
bool AuthHandler::endStep(const Step &step, quint64 resetsAtStart, const Answer &answer)
{
    if (resetsOf(step.flow) != resetsAtStart) {
        Debugger() << "The form was reset while its step waited; the answer is dropped";
        setLoading(false);
        return false;
    }
    return step.finish(answer);
}

quint64 AuthHandler::resetsOf(std::optional<Flow> flow) const
{
    if (!flow)
        return 0;
    return *flow == Flow::Registration ? m_registrationResets : m_passwordResetResets;
}

void AuthHandler::setLoading(bool loading)
{
    m_isLoading = loading;
    emit isLoadingChanged();
}

// --- sign-in --------------------------------------------------------------------------------

bool AuthHandler::login(const QString &email, const QString &password)
{
    return performStep(emailSignIn(email, password), Wait::Nested);
}

void AuthHandler::loginAsync(const QString &email, const QString &password)
{
    performStep(emailSignIn(email, password), Wait::MainLoop);
}

bool AuthHandler::loginWithPhonePassword(const QString &telephone, const QString &password)
{
    return loginWithPhoneCode(telephone, password, QString());
}

void AuthHandler::loginWithPhonePasswordAsync(const QString &telephone, const QString &password)
{
    performStep(phoneSignIn(telephone, password, QString()), Wait::MainLoop);
}

bool AuthHandler::loginWithPhoneCode(const QString &telephone, const QString &password,
                                     const QString &code)
{
    return performStep(phoneSignIn(telephone, password, code), Wait::Nested);
}

AuthHandler::Step AuthHandler::emailSignIn(const QString &email, const QString &password)
{
    const QJsonObject body{
        {u"email"_s, email}, {u"identifier"_s, email}, {u"password"_s, password}};
    const Identity identity{email, EmailLogin, QString(), password};
    return {ApiEndpoints::Auth::Login.url(),
            body,
            EmailLogin,
            std::nullopt,
            [this] { setLoading(true); },
            [this, identity](const Answer &answer) {
                return finishSignIn(answer, identity, u"Invalid email or password"_s);
            }};
}

AuthHandler::Step AuthHandler::phoneSignIn(const QString &telephone, const QString &password,
                                           const QString &code)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    body.insert(u"telephone_code"_s, code);
    if (!password.isEmpty())
        body.insert(u"password"_s, password);
    const Identity identity{telephoneAccountName(telephone), MobileLogin, telephone, password};
    // A refusal names what the user typed: a code, or else the number and its password.
    const QString refused =
        code.isEmpty() ? u"Invalid phone number or password"_s : u"Invalid verification code"_s;
    return {ApiEndpoints::Auth::LoginTelephone.url(),
            body,
            MobileLogin,
            std::nullopt,
            [this] { setLoading(true); },
            [this, identity, refused](const Answer &answer) {
                return finishSignIn(answer, identity, refused);
            }};
}

bool AuthHandler::finishSignIn(const Answer &answer, const Identity &identity,
                               const QString &authErrorText)
{
    setLoading(false);
    if (answer.error) {
        emit loginFailed(answer.error->isAuthError() ? authErrorText : answer.error->userMessage());
        return false;
    }
    const auto response = API::fromJson<API::LoginResponse>(answer.envelope);
    // A "success" without a token would leave the session signed out: it is no sign-in.
    if (!API::isSuccessMsg(response.msg) || response.token.isEmpty()) {
        emit loginFailed(failureText(response.msg, u"Login failed."_s));
        return false;
    }
    adoptSession(response.token, identity);
    saveCredentials();
    announceSignInChange();
    emit userEmailChanged();
    emit loginSucceeded();
    return true;
}

void AuthHandler::adoptSession(const QString &token, const Identity &identity)
{
    setAuthToken(token);
    m_accountName = identity.accountName;
    m_loginType = identity.loginType;
    m_telephone = identity.telephone;
    m_savedPassword = identity.password;
}

AuthHandler::Identity AuthHandler::savedIdentity() const
{
    return {m_accountName, m_loginType, m_telephone, m_savedPassword};
}

void AuthHandler::requestPhoneLoginCode(const QString &telephone, const QString &password)
{
    if (refusedWhileWaiting())
        return;
    const auto networkFailureText = [](const NetworkError &error) {
        return error.isAuthError() ? u"Invalid phone number or password"_s : error.userMessage();
    };
    setLoading(true);
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    body.insert(u"password"_s, password);
    const Answer check = postStep(ApiEndpoints::Auth::LoginTelephone.url(), body, MobileLogin);
    if (check.error) {
        setLoading(false);
        emit loginFailed(networkFailureText(*check.error));
        return;
    }
    const QString msg = API::fromJson<API::LoginResponse>(check.envelope).msg;
    if (!API::isSuccessMsg(msg)) {
        setLoading(false);
        const bool explains = msg.contains("not enabled"_L1, Qt::CaseInsensitive)
            || msg.contains("phone number"_L1, Qt::CaseInsensitive)
            || msg.contains("not exist"_L1, Qt::CaseInsensitive);
        emit loginFailed(explains ? msg : u"Invalid phone number or password"_s);
        return;
    }
    const Answer code = postStep(ApiEndpoints::Common::SendSmsCode.url(),
                                 smsCodeBody(telephone, PasswordResetCodeType), QString());
    setLoading(false);
    if (code.error) {
        emit loginFailed(networkFailureText(*code.error));
        return;
    }
    reportPhoneLoginCodeAnswer(code.envelope);
}

void AuthHandler::sendPhoneLoginVerificationCode(const QString &telephone)
{
    if (refusedWhileWaiting())
        return;
    setLoading(true);
    const Answer code = postStep(ApiEndpoints::Common::SendSmsCode.url(),
                                 smsCodeBody(telephone, PasswordResetCodeType), QString());
    setLoading(false);
    if (code.error) {
        emit phoneLoginCodeFailed(code.error->message());
        return;
    }
    reportPhoneLoginCodeAnswer(code.envelope);
}

void AuthHandler::reportPhoneLoginCodeAnswer(const QJsonObject &answer)
{
    const auto response = API::fromJson<API::SendCodeResponse>(answer);
    if (API::isSuccessMsg(response.msg) && response.status) {
        emit phoneLoginCodeSent();
        return;
    }
    emit phoneLoginCodeFailed(failureText(response.msg, u"Failed to send code"_s));
}

// --- registration and password reset --------------------------------------------------------

void AuthHandler::setFlowState(Flow flow, int state)
{
    if (flow == Flow::Registration)
        m_registrationState = RegistrationState(state);
    else
        m_passwordResetState = PasswordResetState(state);
}

void AuthHandler::emitFlowStateChanged(Flow flow)
{
    if (flow == Flow::Registration)
        emit registrationStateChanged();
    else
        emit passwordResetStateChanged();
}

void AuthHandler::beginFlowStep(Flow flow, int workingState)
{
    m_isLoading = true;
    setFlowState(flow, workingState);
    emit isLoadingChanged();
    emitFlowStateChanged(flow);
}

void AuthHandler::failFlowStep(Flow flow, int failureState, FailureSignal failed,
                               const NetworkError &error)
{
    m_isLoading = false;
    setFlowState(flow, failureState);
    emit isLoadingChanged();
    emitFlowStateChanged(flow);
    emit(this->*failed)(error.message());
}

void AuthHandler::moveFlowTo(Flow flow, int state)
{
    setFlowState(flow, state);
    emitFlowStateChanged(flow);
}

// The signals a code step of flow reports with.
AuthHandler::FlowSignals AuthHandler::signalsOf(Flow flow)
{
    if (flow == Flow::Registration) {
        return {&AuthHandler::verificationCodeSent, &AuthHandler::verificationCodeFailed,
                &AuthHandler::codeVerified, &AuthHandler::codeVerificationFailed};
    }
    return {&AuthHandler::passwordResetCodeSent, &AuthHandler::passwordResetCodeFailed,
            &AuthHandler::passwordResetCodeVerified,
            &AuthHandler::passwordResetCodeVerificationFailed};
}

int AuthHandler::codeTypeOf(Flow flow)
{
    return flow == Flow::Registration ? RegistrationCodeType : PasswordResetCodeType;
}

AuthHandler::Step AuthHandler::codeRequest(Flow flow, const QUrl &url, const QJsonObject &body)
{
    const FlowSignals reports = signalsOf(flow);
    return {
        url,
        body,
        QString(),
        flow,
        [this, flow] { beginFlowStep(flow, int(RegistrationState::SendingCode)); },
        [this, flow, reports](const Answer &answer) {
            if (answer.error) {
                failFlowStep(flow, int(RegistrationState::Idle), reports.codeFailed, *answer.error);
                return false;
            }
            const auto response = API::fromJson<API::SendCodeResponse>(answer.envelope);
            setLoading(false);
            if (API::isSuccessMsg(response.msg) && response.status) {
                moveFlowTo(flow, int(RegistrationState::CodeSent));
                emit(this->*reports.codeSent)();
                return true;
            }
            moveFlowTo(flow, int(RegistrationState::Idle));
            emit(this->*reports.codeFailed)(failureText(response.msg, u"Failed to send code"_s));
            return false;
        }};
}

AuthHandler::Step AuthHandler::emailCodeRequest(Flow flow, const QString &email)
{
    return codeRequest(flow, ApiEndpoints::Common::SendCode.url(),
                       emailCodeBody(email, codeTypeOf(flow)));
}

AuthHandler::Step AuthHandler::smsCodeRequest(Flow flow, const QString &telephone)
{
    return codeRequest(flow, ApiEndpoints::Common::SendSmsCode.url(),
                       smsCodeBody(telephone, codeTypeOf(flow)));
}

AuthHandler::Step AuthHandler::codeCheck(Flow flow, const QString &method, const QString &account,
                                         const QString &code)
{
    const FlowSignals reports = signalsOf(flow);
    return {ApiEndpoints::Common::CheckCode.url(),
            codeCheckBody(method, account, code, codeTypeOf(flow)),
            QString(),
            flow,
            [this, flow] { beginFlowStep(flow, int(RegistrationState::VerifyingCode)); },
            [this, flow, reports, code](const Answer &answer) {
                if (answer.error) {
                    failFlowStep(flow, int(RegistrationState::CodeSent), reports.codeCheckFailed,
                                 *answer.error);
                    return false;
                }
                const auto response = API::fromJson<API::CheckCodeResponse>(answer.envelope);
                setLoading(false);
                if (API::isSuccessMsg(response.msg) && response.status) {
                    if (flow == Flow::Registration)
                        m_verifiedRegistrationCode = code;
                    else
                        m_verifiedPasswordResetCode = code;
                    moveFlowTo(flow, int(RegistrationState::CodeVerified));
                    emit(this->*reports.codeVerified)();
                    return true;
                }
                moveFlowTo(flow, int(RegistrationState::CodeSent));
                emit(this->*reports.codeCheckFailed)(failureText(response.msg, u"Invalid code"_s));
                return false;
            }};
}

AuthHandler::Step AuthHandler::emailCodeCheck(Flow flow, const QString &email, const QString &code)
{
    return codeCheck(flow, EmailLogin, email, code);
}

AuthHandler::Step AuthHandler::smsCodeCheck(Flow flow, const QString &telephone,
                                            const QString &code)
{
    return codeCheck(flow, MobileLogin, TelephoneAreaCode + telephone, code);
}

void AuthHandler::sendVerificationCode(const QString &email)
{
    performStep(emailCodeRequest(Flow::Registration, email), Wait::Nested);
}

void AuthHandler::sendVerificationCodeAsync(const QString &email)
{
    performStep(emailCodeRequest(Flow::Registration, email), Wait::MainLoop);
}

void AuthHandler::sendPhoneVerificationCode(const QString &telephone)
{
    performStep(smsCodeRequest(Flow::Registration, telephone), Wait::Nested);
}

void AuthHandler::sendPhoneVerificationCodeAsync(const QString &telephone)
{
    performStep(smsCodeRequest(Flow::Registration, telephone), Wait::MainLoop);
}

void AuthHandler::sendPasswordResetCode(const QString &email)
{
    performStep(emailCodeRequest(Flow::PasswordReset, email), Wait::Nested);
}

void AuthHandler::sendPasswordResetCodeAsync(const QString &email)
{
    performStep(emailCodeRequest(Flow::PasswordReset, email), Wait::MainLoop);
}

void AuthHandler::sendPhonePasswordResetCode(const QString &telephone)
{
    performStep(smsCodeRequest(Flow::PasswordReset, telephone), Wait::Nested);
}

void AuthHandler::sendPhonePasswordResetCodeAsync(const QString &telephone)
{
    performStep(smsCodeRequest(Flow::PasswordReset, telephone), Wait::MainLoop);
}

void AuthHandler::verifyCode(const QString &email, const QString &code)
{
    performStep(emailCodeCheck(Flow::Registration, email, code), Wait::Nested);
}

void AuthHandler::verifyCodeAsync(const QString &email, const QString &code)
{
    performStep(emailCodeCheck(Flow::Registration, email, code), Wait::MainLoop);
}

void AuthHandler::verifyPhoneCode(const QString &telephone, const QString &code)
{
    performStep(smsCodeCheck(Flow::Registration, telephone, code), Wait::Nested);
}

void AuthHandler::verifyPhoneCodeAsync(const QString &telephone, const QString &code)
{
    performStep(smsCodeCheck(Flow::Registration, telephone, code), Wait::MainLoop);
}

void AuthHandler::verifyPasswordResetCode(const QString &email, const QString &code)
{
    performStep(emailCodeCheck(Flow::PasswordReset, email, code), Wait::Nested);
}

void AuthHandler::verifyPasswordResetCodeAsync(const QString &email, const QString &code)
{
    performStep(emailCodeCheck(Flow::PasswordReset, email, code), Wait::MainLoop);
}

void AuthHandler::verifyPhonePasswordResetCode(const QString &telephone, const QString &code)
{
    performStep(smsCodeCheck(Flow::PasswordReset, telephone, code), Wait::Nested);
}

void AuthHandler::verifyPhonePasswordResetCodeAsync(const QString &telephone, const QString &code)
{
    performStep(smsCodeCheck(Flow::PasswordReset, telephone, code), Wait::MainLoop);
}

void AuthHandler::registerAccount(const QString &email, const QString &password,
                                  const QString &inviteCode)
{
    performStep(emailRegistration(email, password, inviteCode), Wait::Nested);
}

void AuthHandler::registerAccountAsync(const QString &email, const QString &password,
                                       const QString &inviteCode)
{
    performStep(emailRegistration(email, password, inviteCode), Wait::MainLoop);
}

void AuthHandler::registerPhoneAccount(const QString &telephone, const QString &password,
                                       const QString &inviteCode)
{
    performStep(phoneRegistration(telephone, password, inviteCode), Wait::Nested);
}

void AuthHandler::registerPhoneAccountAsync(const QString &telephone, const QString &password,
                                            const QString &inviteCode)
{
    performStep(phoneRegistration(telephone, password, inviteCode), Wait::MainLoop);
}

AuthHandler::Step AuthHandler::emailRegistration(const QString &email, const QString &password,
                                                 const QString &inviteCode)
{
    const QJsonObject body{{u"email"_s, email}, {u"identifier"_s, email}};
    return registration(ApiEndpoints::Auth::Register.url(), body, inviteCode,
                        {email, EmailLogin, QString(), password});
}

AuthHandler::Step AuthHandler::phoneRegistration(const QString &telephone, const QString &password,
                                                 const QString &inviteCode)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    return registration(ApiEndpoints::Auth::RegisterTelephone.url(), body, inviteCode,
                        {telephoneAccountName(telephone), MobileLogin, telephone, password});
}

AuthHandler::Step AuthHandler::registration(const QUrl &url, QJsonObject body,
                                            const QString &inviteCode, const Identity &identity)
{
    body.insert(u"password"_s, identity.password);
    body.insert(u"domain"_s, ProductDomain);
    body.insert(u"code"_s, m_verifiedRegistrationCode);
    if (!inviteCode.isEmpty())
        body.insert(u"invite"_s, inviteCode);
    return {url,
            body,
            identity.loginType,
            Flow::Registration,
            [this] { beginFlowStep(Flow::Registration, int(RegistrationState::Registering)); },
            [this, identity](const Answer &answer) {
                return finishRegistration(answer, identity);
            }};
}

bool AuthHandler::finishRegistration(const Answer &answer, const Identity &identity)
{
    if (answer.error) {
        failFlowStep(Flow::Registration, int(RegistrationState::CodeVerified),
                     &AuthHandler::registrationFailed, *answer.error);
        return false;
    }
    const auto response = API::fromJson<API::LoginResponse>(answer.envelope);
    setLoading(false);
    if (!API::isSuccessMsg(response.msg)) {
        moveFlowTo(Flow::Registration, int(RegistrationState::CodeVerified));
        emit registrationFailed(failureText(response.msg, u"Registration failed"_s));
        return false;
    }
    // The account exists, but the answer signed nobody in: there is no session to keep, and
    // the user signs in with the new account (the screens lead there).
    if (response.token.isEmpty()) {
        moveFlowTo(Flow::Registration, int(RegistrationState::Completed));
        emit registrationSucceeded();
        return true;
    }
    adoptSession(response.token, identity);
    m_registrationState = RegistrationState::Completed;
    saveCredentials();
    emit registrationStateChanged();
    announceSignInChange();
    emit userEmailChanged();
    emit registrationSucceeded();
    return true;
}

void AuthHandler::resetPassword(const QString &email, const QString &password)
{
    performStep(emailPasswordReset(email, password), Wait::Nested);
}

void AuthHandler::resetPasswordAsync(const QString &email, const QString &password)
{
    performStep(emailPasswordReset(email, password), Wait::MainLoop);
}

void AuthHandler::resetPhonePassword(const QString &telephone, const QString &password)
{
    performStep(phonePasswordReset(telephone, password), Wait::Nested);
}

void AuthHandler::resetPhonePasswordAsync(const QString &telephone, const QString &password)
{
    performStep(phonePasswordReset(telephone, password), Wait::MainLoop);
}

AuthHandler::Step AuthHandler::emailPasswordReset(const QString &email, const QString &password)
{
    const QJsonObject body{{u"email"_s, email},
                           {u"identifier"_s, email},
                           {u"password"_s, password},
                           {u"code"_s, m_verifiedPasswordResetCode}};
    return passwordReset(
        ApiEndpoints::Auth::ResetPassword.url(), body, QString(), password, [this, email] {
            return isLoggedIn() && m_accountName.compare(email, Qt::CaseInsensitive) == 0;
        });
}

AuthHandler::Step AuthHandler::phonePasswordReset(const QString &telephone, const QString &password)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    body.insert(u"password"_s, password);
    body.insert(u"code"_s, m_verifiedPasswordResetCode);
    return passwordReset(
        ApiEndpoints::Auth::ResetTelephone.url(), body, MobileLogin, password, [this, telephone] {
            return isLoggedIn() && m_loginType == MobileLogin && m_telephone == telephone;
        });
}

// isSignedInAccount is asked once the answer is in: whether the reset account is the one signed in.
AuthHandler::Step AuthHandler::passwordReset(const QUrl &url, const QJsonObject &body,
                                             const QString &signInLoginType,
                                             const QString &password,
                                             std::function<bool()> isSignedInAccount)
{
    return {url,
            body,
            signInLoginType,
            Flow::PasswordReset,
            [this] { beginFlowStep(Flow::PasswordReset, int(PasswordResetState::Resetting)); },
            [this, password, isSignedInAccount](const Answer &answer) {
                if (answer.error) {
                    failFlowStep(Flow::PasswordReset, int(PasswordResetState::CodeVerified),
                                 &AuthHandler::passwordResetFailed, *answer.error);
                    return false;
                }
                setLoading(false);
                return finishPasswordReset(API::messageOf(answer.envelope), isSignedInAccount(),
                                           password);
            }};
}

bool AuthHandler::finishPasswordReset(const QString &msg, bool signedInAccount,
                                      const QString &password)
{
    if (!API::isSuccessMsg(msg)) {
        moveFlowTo(Flow::PasswordReset, int(PasswordResetState::CodeVerified));
        emit passwordResetFailed(failureText(msg, u"Failed to reset password"_s));
        return false;
    }
    // The renewal of an expired token needs the password the backend now accepts.
    if (signedInAccount) {
        m_savedPassword = password;
        saveCredentials();
    }
    moveFlowTo(Flow::PasswordReset, int(PasswordResetState::Completed));
    emit passwordResetSucceeded();
    return true;
}

void AuthHandler::resetRegistrationState()
{
    ++m_registrationResets;
    m_registrationState = RegistrationState::Idle;
    m_verifiedRegistrationCode.clear();
    emit registrationStateChanged();
}

void AuthHandler::resetPasswordResetState()
{
    ++m_passwordResetResets;
    m_passwordResetState = PasswordResetState::Idle;
    m_verifiedPasswordResetCode.clear();
    emit passwordResetStateChanged();
}

// --- stored session -------------------------------------------------------------------------

void AuthHandler::setAuthToken(const QString &token)
{
    m_token = token;
    m_tokenExpiresAt = jwtExpiresAt(token);
    Debugger() << "Auth token expiry: " << describeExpiry(m_tokenExpiresAt);
}

bool AuthHandler::tokenIsExpired() const
{
    return m_tokenExpiresAt > 0 && now() / 1000 >= m_tokenExpiresAt;
}

void AuthHandler::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 AuthHandler::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// The token and the password go to the keyring; the token stays in the owner-only settings file
// until the keyring holds it (for good where no keyring answers), the password is then kept for
// this run only.
void AuthHandler::saveCredentials()
{
    clearLegacyAuthCredentialCopies();
    QSettings settings = AppSettings::create();
    Debugger() << "Saving credentials to: " << settings.fileName();
    settings.beginGroup(AuthGroup);
    const QString previousAccount = settings.value(u"email"_s).toString();
    settings.setValue(u"email"_s, m_accountName);
    settings.setValue(u"loginType"_s, m_loginType);
    if (m_telephone.isEmpty())
        settings.remove(u"telephone"_s);
    else
        settings.setValue(u"telephone"_s, m_telephone);
    settings.setValue(u"tokenExpiresAt"_s, m_tokenExpiresAt);
    settings.setValue(u"token"_s, m_token);
    settings.remove(u"password"_s);
    settings.endGroup();
    AppSettings::sync(settings);
    Debugger() << "Credentials saved, status: " << settingsStatusName(settings.status());

    if (previousAccount != m_accountName)
        removeSecretsOf(previousAccount);
    if (m_accountName.isEmpty())
        return;
    storeTokenInKeyring(m_accountName, m_token, this);
    if (m_savedPassword.isEmpty())
        SecretStore::shared()->remove(passwordSecretKey(m_accountName));
    else
        SecretStore::shared()->write(passwordSecretKey(m_accountName), m_savedPassword);
}

void AuthHandler::loadCredentials(std::function<void()> then)
{
    QSettings settings = AppSettings::create();
    Debugger() << "Loading credentials from: " << settings.fileName();
    settings.beginGroup(AuthGroup);
    m_accountName = settings.value(u"email"_s).toString();
    m_loginType = settings.value(u"loginType"_s, QString(EmailLogin)).toString();
    m_telephone = settings.value(u"telephone"_s).toString();
    m_tokenExpiresAt = settings.value(u"tokenExpiresAt"_s, 0).toLongLong();
    const QString clearToken = settings.value(u"token"_s).toString();
    const bool hasClearPassword = settings.contains(u"password"_s);
    const QString clearPassword = settings.value(u"password"_s).toString();

    const QString account = m_accountName;
    // A token in the file is the newest one: an older build's, or one the keyring has not taken.
    m_token = clearToken;
    if (!clearToken.isEmpty() && !account.isEmpty())
        storeTokenInKeyring(account, clearToken, this);
    // Older builds kept the password in the clear: move it to the keyring and never leave it.
    m_savedPassword = clearPassword;
    if (hasClearPassword) {
        if (!clearPassword.isEmpty() && !account.isEmpty())
            SecretStore::shared()->write(passwordSecretKey(account), clearPassword);
        settings.remove(u"password"_s);
    }
    settings.endGroup();
    AppSettings::sync(settings);

    // Both reads start at once, so a keyring that never answers costs one time-out, not two. A
    // sign-in or sign-out before both answered makes this load stale: then is not called.
    struct Secrets
    {
        QString token;
        QString password;
        int waiting = 2;
    };
    const auto secrets = std::make_shared<Secrets>();
    const SessionStamp session;
    const bool tokenInKeyring = clearToken.isEmpty() && !account.isEmpty();
    const bool passwordInKeyring = !hasClearPassword && !account.isEmpty();
    const auto finish = [=, this] {
        if (--secrets->waiting > 0 || !session.isCurrent())
            return;
        if (tokenInKeyring)
            m_token = secrets->token;
        if (passwordInKeyring)
            m_savedPassword = secrets->password;
        if (!m_token.isEmpty() && m_tokenExpiresAt < 1)
            m_tokenExpiresAt = jwtExpiresAt(m_token);
        then();
    };
    readSecretIf(tokenInKeyring, tokenSecretKey(account), this,
                 [secrets, finish](const QString &token) {
                     secrets->token = token;
                     finish();
                 });
    readSecretIf(passwordInKeyring, passwordSecretKey(account), this,
                 [secrets, finish](const QString &password) {
                     secrets->password = password;
                     finish();
                 });
}

void AuthHandler::clearCredentials()
{
    Debugger() << "Clearing credentials";
    QSettings settings = AppSettings::create();
    const QString storedAccount = settings.value(AuthGroup + "/email"_L1).toString();
    settings.remove(AuthGroup);
    AppSettings::sync(settings);
    removeSecretsOf(storedAccount);
    if (m_accountName != storedAccount)
        removeSecretsOf(m_accountName);
    clearLegacyAuthCredentialCopies();
}

void AuthHandler::resetSessionState()
{
    m_token.clear();
    m_accountName.clear();
    m_telephone.clear();
    m_inFlightRefreshToken.clear();
    m_userReferCode.clear();
    m_loginType = EmailLogin;
    m_tokenExpiresAt = 0;
    m_userInfoRefreshInFlight = false;
    m_userBalance = 0.0;
    m_userGiftAmount = 0.0;
}

void AuthHandler::applyUserInfo(const API::User &user)
{
    const double balance = user.balance / 100.0;
    const double giftAmount = user.gift_amount / 100.0;
    if (balance != m_userBalance) {
        m_userBalance = balance;
        emit userBalanceChanged();
    }
    if (giftAmount != m_userGiftAmount) {
        m_userGiftAmount = giftAmount;
        emit userGiftAmountChanged();
    }
    if (user.refer_code != m_userReferCode) {
        m_userReferCode = user.refer_code;
        emit userReferCodeChanged();
    }
}

void AuthHandler::applyGlobalConfig(const API::GlobalConfigData &data)
{
    m_phoneRegistrationEnabled = data.mobile.enable;
}

void AuthHandler::logout()
{
    resetSessionState();
    m_savedPassword.clear();
    m_registrationState = RegistrationState::Idle;
    m_verifiedRegistrationCode.clear();
    clearCredentials();
    emitSignedOutChanges();
    emit registrationStateChanged();
}

void AuthHandler::announceSignInChange()
{
    SessionStamp::advance();
    // A sign-in or sign-out ends a session restore still waiting for the keyring.
    if (m_isInitializing) {
        m_isInitializing = false;
        emit isInitializingChanged();
    }
    emit isLoggedInChanged();
}

void AuthHandler::emitSignedOutChanges()
{
    announceSignInChange();
    emit userEmailChanged();
    emit userBalanceChanged();
    emit userGiftAmountChanged();
    emit userReferCodeChanged();
}

// --- session restore and renewal ------------------------------------------------------------

bool AuthHandler::reauthenticateWithSavedPassword(bool *rejected)
{
    if (rejected)
        *rejected = false;
    const bool mobile = m_loginType == MobileLogin;
    if (m_savedPassword.isEmpty() || (mobile && m_telephone.isEmpty())
        || (!mobile && m_accountName.isEmpty())) {
        Debugger() << "reauthenticate: missing saved credentials";
        return false;
    }
    QJsonObject body;
    QUrl url;
    if (mobile) {
        body = telephoneBody(m_telephone);
        body.insert(u"identifier"_s, m_telephone);
        url = ApiEndpoints::Auth::LoginTelephone.url();
    } else {
        body = {{u"email"_s, m_accountName}, {u"identifier"_s, m_accountName}};
        url = ApiEndpoints::Auth::Login.url();
    }
    body.insert(u"password"_s, m_savedPassword);

    Debugger() << "reauthenticate: calling login endpoint";
    const Identity sentFor = savedIdentity();
    const Answer answer = postJson(url, body, mobile ? MobileLogin : EmailLogin);
    // A logout or another sign-in while the request waited: the answer is for a session that is
    // gone, and taking its token would sign that session in again or mix it into the new one.
    if (savedIdentity() != sentFor) {
        Debugger() << "reauthenticate: session changed while waiting; answer dropped";
        return false;
    }
    if (answer.error) {
        Debugger() << "reauthenticate error: " << answer.error->message()
                   << " httpStatus: " << answer.error->httpStatusCode();
        if (answer.error->isAuthError()) {
            if (rejected)
                *rejected = true;
        } else {
            emit tokenValidationFailed(answer.error->message());
        }
        return false;
    }
    const auto response = API::fromJson<API::LoginResponse>(answer.envelope);
    if (API::isSuccessMsg(response.msg) && !response.token.isEmpty()) {
        setAuthToken(response.token);
        saveCredentials();
        Debugger() << "reauthenticate: token renewed";
        return true;
    }
    Debugger() << "reauthenticate: login rejected";
    if (rejected)
        *rejected = true;
    return false;
}

void AuthHandler::initializeSession()
{
    Debugger() << "initializeSession() called";
    m_isInitializing = true;
    emit isInitializingChanged();
    loadCredentials([this] { resumeSession(); });
}

void AuthHandler::resumeSession()
{
    Debugger() << "Token loaded: " << (m_token.isEmpty() ? "empty" : "exists");
    if (m_token.isEmpty()) {
        Debugger() << "No token found, emitting sessionExpired";
        bool rejected = false;
        if (!reauthenticateWithSavedPassword(&rejected)) {
            if (rejected) {
                m_savedPassword.clear();
                clearCredentials();
            }
            m_isInitializing = false;
            emit isInitializingChanged();
            emit sessionExpired();
            return;
        }
    }

    if (tokenIsExpired()) {
        Debugger() << "Stored token expired; re-authenticating";
        bool rejected = false;
        if (!reauthenticateWithSavedPassword(&rejected)) {
            resetSessionState();
            // Unreachable backend with a saved password: keep everything for the next start.
            if (rejected || m_savedPassword.isEmpty()) {
                m_savedPassword.clear();
                clearCredentials();
            }
            m_isInitializing = false;
            emit isInitializingChanged();
            emitSignedOutChanges();
            emit sessionExpired();
            return;
        }
    }

    Debugger() << "Restoring cached session";
    m_isInitializing = false;
    emit isInitializingChanged();
    announceSignInChange();
    emit userEmailChanged();
    emit sessionRestored();
}

bool AuthHandler::validateCurrentToken(bool *authFailed)
{
    if (authFailed)
        *authFailed = false;
    if (m_token.isEmpty()) {
        Debugger() << "validateToken: token is empty";
        return false;
    }
    const QUrl url = ApiEndpoints::User::Info.url();
    Debugger() << "validateToken: calling " << redactedUrl(url);
    QJsonObject answer;
    try {
        answer = API::envelope(BackendRequest::authorized(url, m_token).get());
    } catch (const NetworkError &error) {
        Debugger() << "validateToken error: " << error.message()
                   << " httpStatus: " << error.httpStatusCode();
        if (error.isAuthError()) {
            if (authFailed)
                *authFailed = true;
        } else {
            emit tokenValidationFailed(error.message());
        }
        return false;
    }
    if (!API::isSuccess(answer)) {
        Debugger() << "validateToken: msg is not 'success'";
        if (authFailed)
            *authFailed = true;
        return false;
    }
    if (answer.contains("data"_L1))
        applyUserInfo(API::fromJson<API::User>(API::dataOf(answer)));
    return true;
}

bool AuthHandler::validateToken()
{
    if (tokenIsExpired()) {
        Debugger() << "validateToken: token expired";
        return reauthenticateWithSavedPassword(nullptr);
    }
    bool authFailed = false;
    if (validateCurrentToken(&authFailed))
        return true;
    return authFailed && reauthenticateWithSavedPassword(nullptr);
}

void AuthHandler::refreshUserInfo()
{
    if (tokenIsExpired()) {
        Debugger() << "refreshUserInfo: token expired";
        const QString expiredToken = m_token;
        bool rejected = false;
        if (!reauthenticateWithSavedPassword(&rejected)) {
            // Unreachable backend: keep the session, a later call tries again. A session that
            // changed meanwhile is not this one to end.
            if ((!rejected && !m_savedPassword.isEmpty()) || m_token != expiredToken)
                return;
            endExpiredSession();
            return;
        }
    }
    refreshUserInfoAsync();
}

void AuthHandler::refreshUserInfoAsync(bool afterRenewal)
{
    const QString requestToken = m_token;
    if (requestToken.isEmpty())
        return;
    if (m_userInfoRefreshInFlight && m_inFlightRefreshToken == requestToken)
        return;
    m_userInfoRefreshInFlight = true;
    m_inFlightRefreshToken = requestToken;

    const QUrl url = ApiEndpoints::User::Info.url();
    Debugger() << "refreshUserInfoAsync: calling " << redactedUrl(url);
    const auto releaseInFlight = [this, requestToken] {
        if (m_inFlightRefreshToken == requestToken) {
            m_userInfoRefreshInFlight = false;
            m_inFlightRefreshToken.clear();
        }
    };
    BackendRequest::authorized(url, requestToken)
        .getAsync(
            this,
            [this, requestToken, releaseInFlight, afterRenewal](const QJsonDocument &document) {
                releaseInFlight();
                if (requestToken != m_token)
                    return;
                const QJsonObject answer = API::envelope(document);
                if (API::isSuccess(answer)) {
                    if (answer.contains("data"_L1))
                        applyUserInfo(API::fromJson<API::User>(API::dataOf(answer)));
                    return;
                }
                Debugger() << "refreshUserInfoAsync: msg is not 'success'";
                handleAsyncUserInfoAuthFailure(requestToken, afterRenewal);
            },
            [this, requestToken, releaseInFlight, afterRenewal](const NetworkError &error) {
                releaseInFlight();
                if (requestToken.isEmpty() || requestToken != m_token)
                    return;
                Debugger() << "refreshUserInfoAsync error: " << error.message()
                           << " httpStatus: " << error.httpStatusCode();
                if (error.isAuthError())
                    handleAsyncUserInfoAuthFailure(requestToken, afterRenewal);
                else
                    emit tokenValidationFailed(error.message());
            });
}

void AuthHandler::handleAsyncUserInfoAuthFailure(const QString &failedToken, bool afterRenewal)
{
    if (!failedToken.isEmpty() && failedToken != m_token) {
        Debugger() << "Async user info auth failure was for an older token";
        return;
    }
    // A backend that accepts the password but keeps refusing the information would otherwise
    // have the client sign in for ever.
    if (afterRenewal) {
        Debugger() << "User info refused again after renewal; not retrying";
        return;
    }
    if (recoverFromAuthFailure(failedToken))
        refreshUserInfoAsync(true);
}

void AuthHandler::endExpiredSession()
{
    resetSessionState();
    m_savedPassword.clear();
    clearCredentials();
    emitSignedOutChanges();
    emit sessionExpired();
}

QString AuthHandler::renewRefusedToken(const QString &refusedToken)
{
    return recoverFromAuthFailure(refusedToken) ? m_token : QString();
}

bool AuthHandler::recoverFromAuthFailure(const QString &failedToken)
{
    if (!failedToken.isEmpty() && failedToken != m_token) {
        Debugger() << "Auth failure was for an older token; using renewed token";
        return true;
    }
    if (failedToken.isEmpty() && m_token.isEmpty() && m_accountName.isEmpty())
        return false;
    Debugger() << "Recovering from auth failure with saved credentials";
    bool rejected = false;
    if (reauthenticateWithSavedPassword(&rejected))
        return true;
    // Refused with no password that signs in again: the session has ended, whichever request
    // found it. An unreachable backend keeps it for a later try; a session that changed while
    // the renewal waited is not this one to end.
    const bool unrecoverable = rejected || m_savedPassword.isEmpty();
    if (unrecoverable && isLoggedIn() && m_token == failedToken)
        endExpiredSession();
    return false;
}

// --- registration methods -------------------------------------------------------------------

void AuthHandler::loadRegistrationMethodsCache()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(u"RegistrationMethods"_s);
    if (settings.contains(u"phoneRegistrationEnabled"_s)) {
        m_phoneRegistrationEnabled = settings.value(u"phoneRegistrationEnabled"_s).toBool();
        m_registrationMethodsLoaded = true;
    }
    settings.endGroup();
}

void AuthHandler::saveRegistrationMethodsCache()
{
    QSettings settings = AppSettings::create();
    settings.beginGroup(u"RegistrationMethods"_s);
    settings.setValue(u"phoneRegistrationEnabled"_s, m_phoneRegistrationEnabled);
    settings.endGroup();
    AppSettings::sync(settings);
}

void AuthHandler::ensureRegistrationMethodsLoaded()
{
    if (m_registrationMethodsLoaded || m_registrationMethodsLoading)
        return;
    m_registrationMethodsLoading = true;
    NetworkHandler::getDirectInstance()
        ->request()
        .url(ApiEndpoints::Common::SiteConfig.url())
        .getAsync(
            this,
            [this](const QJsonDocument &document) {
                m_registrationMethodsLoading = false;
                const auto response =
                    API::fromJson<API::GlobalConfigResponse>(API::envelope(document));
                m_registrationMethodsLoaded = true;
                // A refused answer is not cached, so the next start asks again.
                if (API::isSuccessMsg(response.msg)) {
                    applyGlobalConfig(response.data);
                    saveRegistrationMethodsCache();
                }
                emit registrationMethodsChanged();
            },
            [this](const NetworkError &) {
                m_registrationMethodsLoaded = true;
                m_registrationMethodsLoading = false;
                emit registrationMethodsChanged();
            });
}

/*
 * Holds the signed-in session: token, expiry, account identity and saved password. Sign-in,
 * registration and reset steps go to m_flow, whose results return through takeSignIn and
 * keepResetPassword. At start, initializeSession loads the stored data and resumeSession either
 * restores it or renews the token first. Restores, token checks, user-info refreshes and refused
 * requests share renewWithSavedPassword, which sends one request and answers all its waiters.
 * Sign-in and logout change the fields first, then the store, and announce the change after both,
 * so listeners read the new state.
 */
#include "authHandler.h"

#include "apiEndpoints.h"
#include "backendRequest.h"
#include "log.h"
#include "network/networkHandler.h"
#include "operationGate.h"
#include "settingsWrites.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace {

// registrationState() and passwordResetState() cast the flow's stage straight to the public enums,
// so the numbers must agree. If Submitting or Completed moves in one enum only, the build stops
// here instead of screens showing a wrong state.
static_assert(int(AuthHandler::RegistrationState::Registering) == int(SignInFlow::Stage::Submitting)
              && int(AuthHandler::PasswordResetState::Resetting)
                  == int(SignInFlow::Stage::Submitting)
              && int(AuthHandler::RegistrationState::Completed) == int(SignInFlow::Stage::Completed)
              && int(AuthHandler::PasswordResetState::Completed)
                  == int(SignInFlow::Stage::Completed));

QString describeExpiry(qint64 expiresAt)
{
    // Expiry times are in seconds, unlike the milliseconds of now(). Zero or less means that no
    // expiry is known, and it must not be printed as a moment in 1970.
    if (expiresAt <= 0)
        return u"(unknown)"_s;
    return QDateTime::fromSecsSinceEpoch(expiresAt).toString(Qt::ISODate);
}

} // namespace

// UserInfo gets two callbacks instead of a copy of the token. The first reads m_token at the
// moment of the call, so a renewed token is picked up without telling UserInfo; the second passes
// a refused token to renewRefusedToken.
AuthHandler::AuthHandler(QObject *parent)
    : QObject(parent)
    , m_store(new CredentialStore(this))
    , m_flow(new SignInFlow(this))
    , m_userInfo(new UserInfo(
          [this] { return m_token; },
          [this](const QString &refused, const std::function<void(const QString &)> &then) {
              renewRefusedToken(refused, then);
          },
          this))
    , m_loginType(LoginType::Email)
{
    forwardFlowSignals();
    connect(m_userInfo, &UserInfo::balanceChanged, this, &AuthHandler::userBalanceChanged);
    connect(m_userInfo, &UserInfo::giftAmountChanged, this, &AuthHandler::userGiftAmountChanged);
    connect(m_userInfo, &UserInfo::referCodeChanged, this, &AuthHandler::userReferCodeChanged);
    connect(m_userInfo, &UserInfo::fetchFailed, this, &AuthHandler::tokenValidationFailed);
    connect(m_flow, &SignInFlow::signedIn, this, &AuthHandler::takeSignIn);
    connect(m_flow, &SignInFlow::passwordChanged, this, &AuthHandler::keepResetPassword);
    // A renewal whose request went unanswered still releases the requests that wait for it.
    connect(&m_renewal, &OperationGate::ended, this, [this](OperationGate::Ending ending) {
        // An answered request ends its ticket with Succeeded and then calls endRenewal with the
        // real result. Reacting to that ending as well could give the waiters Unreachable before
        // the result is known.
        if (ending == OperationGate::Ending::Dropped)
            endRenewal(Renewal::Unreachable);
    });
    // A cached value counts as loaded, so ensureRegistrationMethodsLoaded sends no request in this
    // run. With nothing cached, the first call to it asks the backend.
    if (const std::optional<bool> phone = CredentialStore::cachedPhoneRegistration()) {
        m_phoneRegistrationEnabled = *phone;
        m_registrationMethodsLoaded = true;
    }
}

AuthHandler::~AuthHandler() = default;

AuthHandler *AuthHandler::getInstance()
{
    // Built on the first call and destroyed at program exit. It has no parent, because a QObject
    // parent would try to delete an object that was not allocated with new.
    static AuthHandler instance(nullptr);
    return &instance;
}

// The flow's reports are the session's own signals for the screens.
void AuthHandler::forwardFlowSignals()
{
    connect(m_flow, &SignInFlow::isLoadingChanged, this, &AuthHandler::isLoadingChanged);
    // The signal is only a notice: listeners read the stage through registrationState(), which
    // asks the flow again. logout() emits the same signal itself.
    connect(m_flow, &SignInFlow::registrationStateChanged, this,
            &AuthHandler::registrationStateChanged);
    connect(m_flow, &SignInFlow::passwordResetStateChanged, this,
            &AuthHandler::passwordResetStateChanged);
    connect(m_flow, &SignInFlow::loginFailed, this, &AuthHandler::loginFailed);
    connect(m_flow, &SignInFlow::loginSucceeded, this, &AuthHandler::loginSucceeded);
    connect(m_flow, &SignInFlow::phoneLoginCodeSent, this, &AuthHandler::phoneLoginCodeSent);
    connect(m_flow, &SignInFlow::phoneLoginCodeFailed, this, &AuthHandler::phoneLoginCodeFailed);
    connect(m_flow, &SignInFlow::verificationCodeSent, this, &AuthHandler::verificationCodeSent);
    connect(m_flow, &SignInFlow::verificationCodeFailed, this,
            &AuthHandler::verificationCodeFailed);
    connect(m_flow, &SignInFlow::codeVerified, this, &AuthHandler::codeVerified);
    connect(m_flow, &SignInFlow::codeVerificationFailed, this,
            &AuthHandler::codeVerificationFailed);
    connect(m_flow, &SignInFlow::registrationSucceeded, this, &AuthHandler::registrationSucceeded);
    connect(m_flow, &SignInFlow::registrationFailed, this, &AuthHandler::registrationFailed);
    connect(m_flow, &SignInFlow::passwordResetCodeSent, this, &AuthHandler::passwordResetCodeSent);
    connect(m_flow, &SignInFlow::passwordResetCodeFailed, this,
            &AuthHandler::passwordResetCodeFailed);
    connect(m_flow, &SignInFlow::passwordResetCodeVerified, this,
            &AuthHandler::passwordResetCodeVerified);
    connect(m_flow, &SignInFlow::passwordResetCodeVerificationFailed, this,
            &AuthHandler::passwordResetCodeVerificationFailed);
    connect(m_flow, &SignInFlow::passwordResetSucceeded, this,
            &AuthHandler::passwordResetSucceeded);
    connect(m_flow, &SignInFlow::passwordResetFailed, this, &AuthHandler::passwordResetFailed);
}

AuthHandler::RegistrationState AuthHandler::registrationState() const
{
    // The stage is kept in the flow alone and not copied here, so the two cannot drift apart. The
    // cast relies on the static_assert at the top.
    return RegistrationState(m_flow->stageOf(Flow::Registration));
}

AuthHandler::PasswordResetState AuthHandler::passwordResetState() const
{
    return PasswordResetState(m_flow->stageOf(Flow::PasswordReset));
}

// --- the steps of the sign-in flow ----------------------------------------------------------

// Each published synchronous step is its asynchronous form run to its end.

bool AuthHandler::login(const QString &email, const QString &password)
{
    // Capturing by reference is fine here because runToEnd returns only after the step has ended,
    // so the arguments outlive it. An asynchronous form must not hand such references on.
    return runToEnd(m_flow->steps(), [&] { loginAsync(email, password); });
}

void AuthHandler::loginAsync(const QString &email, const QString &password)
{
    m_flow->loginWithEmail(email, password);
}

bool AuthHandler::loginWithPhonePassword(const QString &telephone, const QString &password)
{
    return runToEnd(m_flow->steps(), [&] { loginWithPhonePasswordAsync(telephone, password); });
}

void AuthHandler::loginWithPhonePasswordAsync(const QString &telephone, const QString &password)
{
    // The same flow step as loginWithPhoneCode, with no code given.
    m_flow->loginWithPhone(telephone, password, QString());
}

bool AuthHandler::loginWithPhoneCode(const QString &telephone, const QString &password,
                                     const QString &code)
{
    return runToEnd(m_flow->steps(), [&] { m_flow->loginWithPhone(telephone, password, code); });
}

void AuthHandler::requestPhoneLoginCode(const QString &telephone, const QString &password)
{
    // Nothing is returned. The outcome reaches the caller through phoneLoginCodeSent or
    // phoneLoginCodeFailed, forwarded from the flow.
    runToEnd(m_flow->steps(), [&] { m_flow->requestPhoneLoginCode(telephone, password); });
}

void AuthHandler::sendPhoneLoginVerificationCode(const QString &telephone)
{
    runToEnd(m_flow->steps(), [&] { m_flow->sendPhoneLoginCode(telephone); });
}

void AuthHandler::sendVerificationCode(const QString &email)
{
    runToEnd(m_flow->steps(), [&] { sendVerificationCodeAsync(email); });
}

void AuthHandler::sendVerificationCodeAsync(const QString &email)
{
    // The Flow argument decides which sequence the code belongs to. sendPasswordResetCodeAsync
    // makes the same call with Flow::PasswordReset, so swapping the value would advance the wrong
    // sequence.
    m_flow->sendEmailCode(Flow::Registration, email);
}

void AuthHandler::sendPhoneVerificationCode(const QString &telephone)
{
    runToEnd(m_flow->steps(), [&] { sendPhoneVerificationCodeAsync(telephone); });
}

void AuthHandler::sendPhoneVerificationCodeAsync(const QString &telephone)
{
    m_flow->sendSmsCode(Flow::Registration, telephone);
}

void AuthHandler::verifyCode(const QString &email, const QString &code)
{
    runToEnd(m_flow->steps(), [&] { verifyCodeAsync(email, code); });
}

void AuthHandler::verifyCodeAsync(const QString &email, const QString &code)
{
    m_flow->checkEmailCode(Flow::Registration, email, code);
}

void AuthHandler::verifyPhoneCode(const QString &telephone, const QString &code)
{
    runToEnd(m_flow->steps(), [&] { verifyPhoneCodeAsync(telephone, code); });
}

void AuthHandler::verifyPhoneCodeAsync(const QString &telephone, const QString &code)
{
    m_flow->checkSmsCode(Flow::Registration, telephone, code);
}

void AuthHandler::registerAccount(const QString &email, const QString &password,
                                  const QString &inviteCode)
{
    runToEnd(m_flow->steps(), [&] { registerAccountAsync(email, password, inviteCode); });
}

void AuthHandler::registerAccountAsync(const QString &email, const QString &password,
                                       const QString &inviteCode)
{
    m_flow->registerWithEmail(email, password, inviteCode);
}

void AuthHandler::registerPhoneAccount(const QString &telephone, const QString &password,
                                       const QString &inviteCode)
{
    runToEnd(m_flow->steps(), [&] { registerPhoneAccountAsync(telephone, password, inviteCode); });
}

void AuthHandler::registerPhoneAccountAsync(const QString &telephone, const QString &password,
                                            const QString &inviteCode)
{
    m_flow->registerWithPhone(telephone, password, inviteCode);
}

void AuthHandler::resetRegistrationState()
{
    // Leaves the registration sequence only; a password reset has its own stage and is left
    // through resetPasswordResetState().
    m_flow->leave(Flow::Registration);
}

void AuthHandler::sendPasswordResetCode(const QString &email)
{
    runToEnd(m_flow->steps(), [&] { sendPasswordResetCodeAsync(email); });
}

void AuthHandler::sendPasswordResetCodeAsync(const QString &email)
{
    m_flow->sendEmailCode(Flow::PasswordReset, email);
}

void AuthHandler::sendPhonePasswordResetCode(const QString &telephone)
{
    runToEnd(m_flow->steps(), [&] { sendPhonePasswordResetCodeAsync(telephone); });
}

void AuthHandler::sendPhonePasswordResetCodeAsync(const QString &telephone)
{
    m_flow->sendSmsCode(Flow::PasswordReset, telephone);
}

void AuthHandler::verifyPasswordResetCode(const QString &email, const QString &code)
{
    runToEnd(m_flow->steps(), [&] { verifyPasswordResetCodeAsync(email, code); });
}

void AuthHandler::verifyPasswordResetCodeAsync(const QString &email, const QString &code)
{
    m_flow->checkEmailCode(Flow::PasswordReset, email, code);
}

void AuthHandler::verifyPhonePasswordResetCode(const QString &telephone, const QString &code)
{
    runToEnd(m_flow->steps(), [&] { verifyPhonePasswordResetCodeAsync(telephone, code); });
}

void AuthHandler::verifyPhonePasswordResetCodeAsync(const QString &telephone, const QString &code)
{
    m_flow->checkSmsCode(Flow::PasswordReset, telephone, code);
}

void AuthHandler::resetPassword(const QString &email, const QString &password)
{
    runToEnd(m_flow->steps(), [&] { resetPasswordAsync(email, password); });
}

void AuthHandler::resetPasswordAsync(const QString &email, const QString &password)
{
    m_flow->resetEmailPassword(email, password);
}

void AuthHandler::resetPhonePassword(const QString &telephone, const QString &password)
{
    runToEnd(m_flow->steps(), [&] { resetPhonePasswordAsync(telephone, password); });
}

void AuthHandler::resetPhonePasswordAsync(const QString &telephone, const QString &password)
{
    m_flow->resetPhonePassword(telephone, password);
}

void AuthHandler::resetPasswordResetState()
{
    m_flow->leave(Flow::PasswordReset);
}

// --- what the flow's steps do to the session ------------------------------------------------

void AuthHandler::takeSignIn(const QString &token, const AccountIdentity &identity)
{
    // Has to be read before saveCredentials(), which stores the new account over the old one. With
    // "ann" stored and "bob" signing in, the change is SignedInInPlaceOfAnother; with nothing
    // stored, or "ann" again, it is SignedIn.
    const QString kept = CredentialStore::storedAccountName();
    adoptSession(token, identity);
    saveCredentials();
    // Calls announceSignInChange directly, because this slot runs as the result of a flow step.
    // Going through announceChangeNoStepMade would drop the very step that signed the user in.
    announceSignInChange(!kept.isEmpty() && !isSameAccount(kept, identity.accountName)
                             ? SessionStamp::Change::SignedInInPlaceOfAnother
                             : SessionStamp::Change::SignedIn);
    emit userEmailChanged();
}

void AuthHandler::adoptSession(const QString &token, const AccountIdentity &identity)
{
    // Uses setAuthToken rather than assigning m_token, so that the expiry changes together with
    // the token.
    setAuthToken(token);
    m_accountName = identity.accountName;
    m_loginType = identity.loginType;
    m_telephone = identity.telephone;
    m_savedPassword = identity.password;
}

AccountIdentity AuthHandler::savedIdentity() const
{
    // The values are matched by position, so their order must follow the members of
    // AccountIdentity. The result is a copy, which renewWithSavedPassword relies on to notice a
    // later change.
    return {m_accountName, m_loginType, m_telephone, m_savedPassword};
}

bool AuthHandler::isSignedInAs(const AccountIdentity &identity) const
{
    if (!isLoggedIn())
        return false;
    // Phone sessions are compared by number and the others by account name. A session that was not
    // signed in by phone never matches a phone identity, even if the names agree.
    if (identity.loginType == LoginType::Mobile)
        return m_loginType == LoginType::Mobile && m_telephone == identity.telephone;
    return isSameAccount(m_accountName, identity.accountName);
}

// The renewal of an expired token needs the password the backend now accepts.
void AuthHandler::keepResetPassword(const AccountIdentity &identity)
{
    // A password can be reset while signed out or for a different account. Keeping it then would
    // pair this session's account with a password that belongs to another, and the next renewal
    // would fail.
    if (!isSignedInAs(identity))
        return;
    m_savedPassword = identity.password;
    saveCredentials();
}

// --- stored session -------------------------------------------------------------------------

void AuthHandler::setAuthToken(const QString &token)
{
    m_token = token;
    // Token and expiry are set together, or tokenIsExpired would judge the new token by the old
    // one's time. The log line below gives only the expiry, not the token.
    m_tokenExpiresAt = jwtExpiresAt(token);
    Debugger() << "Auth token expiry: " << describeExpiry(m_tokenExpiresAt);
}

bool AuthHandler::tokenIsExpired() const
{
    // now() is in milliseconds and the expiry in seconds. With an expiry of 1000, a clock at
    // 999999 gives 999 and the token still counts; at 1000000 it gives 1000 and the token has
    // expired. An unknown expiry (0) never counts as expired, which leaves it to the backend to
    // refuse the token.
    return m_tokenExpiresAt > 0 && now() / 1000 >= m_tokenExpiresAt;
}

void AuthHandler::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 AuthHandler::now() const
{
    // A replacement clock must return milliseconds since the epoch. Setting an empty function
    // brings the system time back.
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void AuthHandler::saveCredentials()
{
    m_store->save({savedIdentity(), m_token, m_tokenExpiresAt});
}

void AuthHandler::adoptStoredCredentials(const StoredCredentials &stored)
{
    // Replaces the whole session in memory with the loaded one, including the stored expiry, which
    // is not worked out again from the token. The keyring secrets may arrive after this and are
    // laid over it.
    m_accountName = stored.identity.accountName;
    m_loginType = stored.identity.loginType;
    m_telephone = stored.identity.telephone;
    m_savedPassword = stored.identity.password;
    m_token = stored.token;
    m_tokenExpiresAt = stored.tokenExpiresAt;
}

void AuthHandler::adoptKeyringSecrets(const KeyringSecrets &secrets)
{
    // An unset secret leaves the value taken from the stored credentials, so a keyring that lacks
    // an entry does not wipe it.
    if (secrets.token)
        m_token = *secrets.token;
    if (secrets.password)
        m_savedPassword = *secrets.password;
    // Only a missing expiry is read from the token; a stored one above 0 stays. This must follow
    // the token assignment, or the expiry of the earlier value would be used.
    if (!m_token.isEmpty() && m_tokenExpiresAt < 1)
        m_tokenExpiresAt = jwtExpiresAt(m_token);
}

void AuthHandler::clearCredentials()
{
    m_store->clear(m_accountName);
}

void AuthHandler::resetSessionState()
{
    // Clears memory only and leaves both the store and m_savedPassword alone. A caller that means
    // to forget the account clears the password itself, while a restore that keeps the account for
    // the next start relies on it surviving.
    m_token.clear();
    m_accountName.clear();
    m_telephone.clear();
    m_loginType = LoginType::Email;
    m_tokenExpiresAt = 0;
    m_userInfo->clear();
}

void AuthHandler::applyGlobalConfig(const API::GlobalConfigData &data)
{
    m_phoneRegistrationEnabled = data.mobile.enable;
}

void AuthHandler::finishOwedSignOut()
{
    m_store->finishOwedSignOut();
}

void AuthHandler::logout()
{
    // The fields are emptied before signOutStoredAccount emits its signals, so a listener that
    // asks during the signal already sees a signed-out session.
    resetSessionState();
    m_savedPassword.clear();
    m_flow->forgetRegistration();
    signOutStoredAccount();
    // Emitted after the flow has forgotten the registration, so screens that now read
    // registrationState() get the new stage.
    emit registrationStateChanged();
}

// Every removal of a sign-out, the session's and those its followers make of the account's data,
// is recorded as one from the first to the last: a start after a cut anywhere between finishes
// it. A step that failed is owed on its own by the end.
void AuthHandler::signOutStoredAccount()
{
    auto *writes = SettingsWrites::getInstance();
    writes->beginSignOut();
    clearCredentials();
    // Must stay between beginSignOut and signOutEnded. A follower's removal is covered by the
    // record only if its slot runs during the emit, as it does with a direct connection.
    emitSignedOutChanges(SessionStamp::Change::SignedOut);
    writes->signOutEnded();
}

void AuthHandler::announceSignInChange(SessionStamp::Change change)
{
    // Advanced before any signal, so that a SessionStamp taken earlier is already out of date when
    // listeners run. resumeSession uses this to drop a renewal that a manual sign-in has
    // overtaken.
    SessionStamp::advance(change);
    // A sign-in or sign-out ends a session restore still waiting for the keyring.
    if (m_isInitializing) {
        // The flag is lowered before the signal. restoreSession and endRestoreWithoutSession have
        // lowered it already when they get here, so the signal is not sent twice.
        m_isInitializing = false;
        emit isInitializingChanged();
    }
    emit isLoggedInChanged();
}

// A sign-in change that no sign-in step made (a sign-out, an expiry, a restore): a step still
// waiting ends with the sign-in it belonged to.
void AuthHandler::announceChangeNoStepMade(SessionStamp::Change change)
{
    m_flow->dropWaitingStep();
    announceSignInChange(change);
}

void AuthHandler::emitSignedOutChanges(SessionStamp::Change change)
{
    // The sign-in change goes first, then the notices for the single values, so a listener of
    // those already finds the stamp advanced.
    announceChangeNoStepMade(change);
    emit userEmailChanged();
    emit userBalanceChanged();
    emit userGiftAmountChanged();
    emit userReferCodeChanged();
}

// --- session restore and renewal ------------------------------------------------------------

// One sign-in with the saved password at a time: a request refused meanwhile waits for the same
// one. An answer that never comes (its request dropped) ends it as unreachable.
void AuthHandler::renewWithSavedPassword(const std::function<void(Renewal)> &then)
{
    // The waiter is added before the size is tested: size 1 means that nobody was waiting and this
    // call must send the request. If three requests are refused together, the first call sends and
    // the other two return, and one answer serves all three.
    m_renewalWaiters.append(then);
    if (m_renewalWaiters.size() > 1)
        return;
    const bool mobile = m_loginType == LoginType::Mobile;
    // A phone sign-in needs the number, any other the account name, and both need the password.
    // Nothing is sent otherwise, and the waiters are called before this method returns. They get
    // Unreachable, so callers also test m_savedPassword to tell this case from a network failure.
    if (m_savedPassword.isEmpty() || (mobile && m_telephone.isEmpty())
        || (!mobile && m_accountName.isEmpty())) {
        Debugger() << "reauthenticate: missing saved credentials";
        endRenewal(Renewal::Unreachable);
        return;
    }
    Debugger() << "reauthenticate: calling login endpoint";
    // Dereferencing without a test relies on the gate being free: the waiter list lets only the
    // first caller through, and the ticket is ended before the waiters are released.
    const OperationGate::Ticket ticket = *m_renewal.tryStart();
    // A copy of the identity as it is sent. takeRenewalAnswer compares it with the identity held
    // when the answer arrives.
    const AccountIdentity sentFor = savedIdentity();
    BackendRequest::send(SignInFlow::passwordSignInRequest(sentFor), BackendRequest::Verb::Post,
                         this, [this, sentFor, ticket](const Answer &answer) {
                             // The order of these three steps matters. The new token is stored
                             // first, so waiters that read m_token get it; the ticket ends next,
                             // so a waiter may start another renewal; the waiters run last.
                             const Renewal renewal = takeRenewalAnswer(answer, sentFor);
                             ticket.end(OperationGate::Ending::Succeeded);
                             endRenewal(renewal);
                         });
}

AuthHandler::Renewal AuthHandler::takeRenewalAnswer(const Answer &answer,
                                                    const AccountIdentity &sentFor)
{
    // A logout or another sign-in while the request waited: the answer is for a session that is
    // gone, and taking its token would sign that session in again or mix it into the new one.
    if (savedIdentity() != sentFor) {
        Debugger() << "reauthenticate: session changed while waiting; answer dropped";
        return Renewal::SessionChanged;
    }
    if (answer.error) {
        Debugger() << "reauthenticate error: " << answer.error->message()
                   << " httpStatus: " << answer.error->httpStatusCode();
        // Only an authentication error means that the password was refused, which allows callers
        // to end the session. Other errors, such as a lost connection, are reported on screen and
        // count as Unreachable, so that a passing fault does not sign the user out.
        if (answer.error->isAuthError())
            return Renewal::Refused;
        emit tokenValidationFailed(answer.error->message());
        return Renewal::Unreachable;
    }
    const auto response = API::fromJson<API::LoginResponse>(answer.envelope);
    // Success without a token is not enough. LoginResponse leaves the token empty when it
    // contained control characters, and that answer ends as Refused below.
    if (API::isSuccessMsg(response.msg) && !response.token.isEmpty()) {
        setAuthToken(response.token);
        saveCredentials();
        Debugger() << "reauthenticate: token renewed";
        return Renewal::Renewed;
    }
    Debugger() << "reauthenticate: login rejected";
    return Renewal::Refused;
}

void AuthHandler::endRenewal(Renewal renewal)
{
    // The list is emptied before the waiters run, because a waiter may ask for another renewal. It
    // then finds an empty list and sends its own request; otherwise it would wait on a request
    // that has already ended, and the loop would walk a list being changed.
    const QList<std::function<void(Renewal)>> waiters = std::exchange(m_renewalWaiters, {});
    for (const auto &then : waiters)
        then(renewal);
}

void AuthHandler::initializeSession()
{
    Debugger() << "initializeSession() called";
    // Raised before loading, so the callbacks find it set whenever they run.
    m_isInitializing = true;
    emit isInitializingChanged();
    // The first callback takes the stored credentials and the second the keyring secrets. Only the
    // second resumes the session, since the token and the password may both come from the keyring.
    m_store->load([this](const StoredCredentials &stored) { adoptStoredCredentials(stored); },
                  [this](const KeyringSecrets &secrets) {
                      adoptKeyringSecrets(secrets);
                      resumeSession();
                  });
}

// A token that is missing or has run out is renewed first; a sign-in change meanwhile (the user
// signed in by hand) ends the restore.
void AuthHandler::resumeSession()
{
    Debugger() << "Token loaded: " << (m_token.isEmpty() ? "empty" : "exists");
    // A token with time left, or with an unknown expiry, is restored without asking the backend.
    // If the backend refuses it later, the request that finds out goes through
    // recoverFromAuthFailureAsync.
    if (!m_token.isEmpty() && !tokenIsExpired()) {
        restoreSession();
        return;
    }
    // Noted now, because a successful renewal replaces m_token before the callback runs.
    const bool hadToken = !m_token.isEmpty();
    Debugger() << (hadToken ? "Stored token expired; re-authenticating"
                            : "No token found; re-authenticating");
    const SessionStamp session;
    renewWithSavedPassword([this, hadToken, session](Renewal renewal) {
        if (!session.isCurrent())
            return;
        if (renewal == Renewal::Renewed)
            restoreSession();
        else
            endRestoreWithoutSession(renewal, hadToken);
    });
}

void AuthHandler::restoreSession()
{
    Debugger() << "Restoring cached session";
    // Lowered before the change is announced, so announceSignInChange does not emit
    // isInitializingChanged a second time. sessionRestored goes last, when the stamp and the other
    // notices are done.
    m_isInitializing = false;
    emit isInitializingChanged();
    announceChangeNoStepMade(SessionStamp::Change::Restored);
    emit userEmailChanged();
    emit sessionRestored();
}

// Refused, or no password to sign in with: the stored session is forgotten, a sign-out. An
// unreachable backend with a saved password keeps everything for the next start: this run is
// signed out, the account and its data stay, and the user is told why.
void AuthHandler::endRestoreWithoutSession(Renewal renewal, bool hadToken)
{
    // Refused gives forget. Unreachable with a saved password gives kept. Unreachable with a token
    // but no password gives forget, as nothing could ever renew it. With neither token nor
    // password, as on a first start, both are false and only the closing signals are sent.
    const bool forget = renewal == Renewal::Refused || (hadToken && m_savedPassword.isEmpty());
    // Both flags are worked out before the fields are cleared below, since each reads
    // m_savedPassword.
    const bool kept = !forget && !m_savedPassword.isEmpty();
    if (hadToken)
        resetSessionState();
    if (forget)
        m_savedPassword.clear();
    m_isInitializing = false;
    emit isInitializingChanged();
    // A stored session the backend refused is signed out, token or none: its data goes with it.
    if (forget)
        signOutStoredAccount();
    else if (hadToken)
        emitSignedOutChanges(SessionStamp::Change::KeptForNextStart);
    // In this case only memory was reset and the store was not cleared, so the next start can load
    // the account again. The reason is sent before sessionExpired, which follows in every case.
    if (kept)
        emit sessionKeptForNextStart();
    emit sessionExpired();
}

void AuthHandler::checkCurrentToken(const std::function<void(TokenCheck)> &then)
{
    // Failed rather than Refused, so validateTokenAsync reports false without trying the saved
    // password. The callback runs before this method returns.
    if (m_token.isEmpty()) {
        Debugger() << "validateToken: token is empty";
        then(TokenCheck::Failed);
        return;
    }
    const QUrl url = ApiEndpoints::User::Info.url();
    Debugger() << "validateToken: calling " << redactedUrl(url);
    BackendRequest::send(
        BackendRequest::authorized(url, m_token), BackendRequest::Verb::Get, this,
        [this, then](const Answer &answer) { then(takeTokenCheckAnswer(answer)); });
}

AuthHandler::TokenCheck AuthHandler::takeTokenCheckAnswer(const Answer &answer)
{
    if (answer.error) {
        Debugger() << "validateToken error: " << answer.error->message()
                   << " httpStatus: " << answer.error->httpStatusCode();
        if (answer.error->isAuthError())
            return TokenCheck::Refused;
        emit tokenValidationFailed(answer.error->message());
        return TokenCheck::Failed;
    }
    // A request that went through but whose message is not success counts as a refused token,
    // which makes validateTokenAsync try a renewal.
    if (!API::isSuccess(answer.envelope)) {
        Debugger() << "validateToken: msg is not 'success'";
        return TokenCheck::Refused;
    }
    // The check doubles as a refresh of the user record. Without "data" the record is left alone,
    // because applying an empty one would reset the balance to 0.
    if (answer.envelope.contains("data"_L1))
        m_userInfo->apply(API::fromJson<API::User>(API::dataOf(answer.envelope)));
    return TokenCheck::Valid;
}

void AuthHandler::validateTokenAsync(const std::function<void(bool)> &then)
{
    // Both ways into a renewal share this callback. Everything except Renewed, including
    // SessionChanged, is reported as false.
    const auto renewed = [then](Renewal renewal) {
        then(renewal == Renewal::Renewed);
    };
    if (tokenIsExpired()) {
        Debugger() << "validateToken: token expired";
        renewWithSavedPassword(renewed);
        return;
    }
    checkCurrentToken([this, then, renewed](TokenCheck check) {
        // At most one renewal follows a check, and the new token is not checked again. Failed goes
        // straight to the caller as false, since a sign-in would not help against an unreachable
        // backend.
        if (check == TokenCheck::Refused)
            renewWithSavedPassword(renewed);
        else
            then(check == TokenCheck::Valid);
    });
}

bool AuthHandler::validateToken()
{
    return runToEnd([this](const std::function<void(bool)> &done) { validateTokenAsync(done); });
}

void AuthHandler::refreshUserInfo()
{
    if (!tokenIsExpired()) {
        m_userInfo->refresh();
        return;
    }
    Debugger() << "refreshUserInfo: token expired";
    // Kept to recognise the session later: if m_token differs when the renewal ends, another
    // sign-in or a sign-out has taken place.
    const QString expiredToken = m_token;
    renewWithSavedPassword([this, expiredToken](Renewal renewal) {
        if (renewal == Renewal::Renewed) {
            m_userInfo->refresh();
            return;
        }
        // Unreachable backend: keep the session, a later call tries again. A session that
        // changed meanwhile is not this one to end.
        if ((renewal != Renewal::Refused && !m_savedPassword.isEmpty()) || m_token != expiredToken)
            return;
        // Reached only while the expired token is still the current one and either the password
        // was refused or none is saved. With a saved password and no connection the method has
        // already returned and the session stays.
        endExpiredSession();
    });
}

void AuthHandler::endExpiredSession()
{
    // Like logout, the fields are cleared before the signals go out, but the registration is left
    // alone, and sessionExpired tells the screens that the user did not ask for this.
    resetSessionState();
    m_savedPassword.clear();
    signOutStoredAccount();
    emit sessionExpired();
}

void AuthHandler::renewRefusedToken(const QString &refusedToken,
                                    const std::function<void(const QString &)> &then)
{
    // The token is read when the callback runs, after the renewal, so the caller gets the new one.
    // An empty string tells it not to repeat the request.
    recoverFromAuthFailureAsync(refusedToken, this,
                                [this, then](bool repeat) { then(repeat ? m_token : QString()); });
}

void AuthHandler::recoverFromAuthFailureAsync(const QString &failedToken, QObject *context,
                                              const std::function<void(bool)> &then)
{
    // QPointer turns null when the context is destroyed, and the answer is then dropped instead of
    // reaching a dead object. The renewal itself still runs to its end for the other waiters. The
    // context must not be null, or the callback is never called.
    const QPointer<QObject> alive(context);
    const auto report = [alive, then](bool repeat) {
        if (alive)
            then(repeat);
    };
    // Suppose two requests went out with token A. The first refusal renews it to B; the second
    // arrives later, still naming A, and is told to repeat with B without another sign-in.
    if (!failedToken.isEmpty() && failedToken != m_token) {
        Debugger() << "Auth failure was for an older token; using renewed token";
        report(true);
        return;
    }
    // No token was refused and no account is known, so there is nothing to renew and the caller
    // gets false at once.
    if (failedToken.isEmpty() && m_token.isEmpty() && m_accountName.isEmpty()) {
        report(false);
        return;
    }
    Debugger() << "Recovering from auth failure with saved credentials";
    renewWithSavedPassword([this, failedToken, report](Renewal renewal) {
        if (renewal == Renewal::Renewed) {
            report(true);
            return;
        }
        // Refused with no password that signs in again: the session has ended, whichever
        // request found it. An unreachable backend keeps it for a later try; a session that
        // changed while the renewal waited is not this one to end.
        const bool unrecoverable = renewal == Renewal::Refused || m_savedPassword.isEmpty();
        // The token comparison also guards against ending the session twice. When several waiters
        // share one refusal, the first clears m_token and the next no longer match, so
        // sessionExpired is emitted once.
        if (unrecoverable && isLoggedIn() && m_token == failedToken)
            endExpiredSession();
        // Reported after the session has ended, so the caller already sees the signed-out state.
        report(false);
    });
}

bool AuthHandler::recoverFromAuthFailure(const QString &failedToken)
{
    // This object serves as the context, so the callback that ends the wait is not lost when some
    // other object is destroyed.
    return runToEnd([this, failedToken](const std::function<void(bool)> &done) {
        recoverFromAuthFailureAsync(failedToken, this, done);
    });
}

// --- registration methods -------------------------------------------------------------------

void AuthHandler::ensureRegistrationMethodsLoaded()
{
    // The loading flag keeps a second call from sending another request while the first is under
    // way, and the loaded flag does so afterwards.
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
                // Set for a refused answer too, so the backend is asked once per run and screens
                // do not wait for ever.
                m_registrationMethodsLoaded = true;
                // A refused answer is not cached, so the next start asks again.
                if (API::isSuccessMsg(response.msg)) {
                    applyGlobalConfig(response.data);
                    // Written after applyGlobalConfig, so the cache receives the value just taken
                    // from the answer. The constructor reads it at the next start.
                    CredentialStore::cachePhoneRegistration(m_phoneRegistrationEnabled);
                }
                emit registrationMethodsChanged();
            },
            [this](const NetworkError &) {
                // A failed request also counts as loaded: the phone setting keeps its current
                // value and the signal lets waiting screens go on. Nothing is cached, so the next
                // start asks again.
                m_registrationMethodsLoaded = true;
                m_registrationMethodsLoading = false;
                emit registrationMethodsChanged();
            });
}

/*
 * Runs the account steps against the backend: sign-in by e-mail or phone, sending and checking
 * codes, registration and password reset. Most public calls build a Step (URL, body, optional
 * flow, begin and finish callbacks), which performStep sends under the single gate m_steps before
 * finish turns the answer into stage changes and signals; the phone login code steps take their
 * ticket directly. Registration and password reset each keep a stage, a verified code and a reset
 * counter, and a code has to be confirmed before the submit step can carry it. Sign-ins and new
 * passwords are handed on through signedIn and passwordChanged.
 */
#include "signInFlow.h"

#include "accountRecords.h"
#include "apiEndpoints.h"
#include "log.h"
#include "network/networkHandler.h"
#include "platform.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto TelephoneAreaCode = "86"_L1;
constexpr auto ProductDomain = "Brelvix VPN"_L1;
constexpr int RegistrationCodeType = 1;
constexpr int PasswordResetCodeType = 2;

// A refusal's own text, or the fallback when the backend gave none (an empty "msg", or a
// "success" that did not deliver what the step needs).
QString failureText(const QString &msg, const QString &fallback)
{
    // The || binds tighter than the ?:, so both an empty text and a success text select the
    // fallback. Without the second test a user could be shown "success" as the reason for a
    // failure.
    return msg.isEmpty() || API::isSuccessMsg(msg) ? fallback : msg;
}

QString phoneSignInFailureText(const NetworkError &error)
{
    return error.isAuthError() ? u"Invalid phone number or password"_s : error.userMessage();
}

// This spaced form with a plus is the account name kept in the identity: "5550100" becomes "+86
// 5550100". Requests carry the bare number and the area code as separate fields instead.
QString telephoneAccountName(const QString &telephone)
{
    return "+86 "_L1 + telephone;
}

// The telephone stays empty for an e-mail account; the fields are filled by position, so their
// order must follow AccountIdentity.
AccountIdentity emailIdentity(const QString &email, const QString &password)
{
    return {email, LoginType::Email, QString(), password};
}

AccountIdentity phoneIdentity(const QString &telephone, const QString &password)
{
    return {telephoneAccountName(telephone), LoginType::Mobile, telephone, password};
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

// The body of a password sign-in of telephone, also the password check of the two-step sign-in.
QJsonObject phonePasswordBody(const QString &telephone, const QString &password)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    body.insert(u"password"_s, password);
    return body;
}

} // namespace

// One gate serves sign-in, registration and password reset alike, so a code request waiting in one
// form also blocks a submit in another. The gate is a child of this object and goes with it.
SignInFlow::SignInFlow(QObject *parent)
    : QObject(parent)
    , m_steps(new OperationGate(u"A sign-in step"_s, this))
{
    m_steps->setObjectName(u"signInSteps"_s);
}

SignInFlow::Stage SignInFlow::stageOf(Flow flow) const
{
    return flow == Flow::Registration ? m_registrationStage : m_passwordResetStage;
}

// --- requests -------------------------------------------------------------------------------

NetworkRequest SignInFlow::backendPost(const QUrl &url, const QJsonObject &body,
                                       const QString &signInLoginType)
{
    NetworkRequest request = NetworkHandler::getDirectInstance()->request();
    request.url(url).body(BackendRequest::compactJson(body));
    // An empty login type marks a request that is not a sign-in, such as sending or checking a
    // code, and leaves these three headers off.
    if (!signInLoginType.isEmpty()) {
        request.headers({{"X-Original-Forwarded-For", Platform::publicIpAddress().toUtf8()},
                         {"User-Agent", Platform::userAgent().toUtf8()},
                         {"Login-Type", signInLoginType.toUtf8()}});
    }
    return request;
}

// Builds the request without sending it, so the gate, the loading flag and the signals stay
// untouched. The e-mail form uses the account name as address and identifier; the mobile form
// needs the bare telephone, because its account name carries the "+86 " prefix.
NetworkRequest SignInFlow::passwordSignInRequest(const AccountIdentity &identity)
{
    if (identity.loginType == LoginType::Mobile) {
        return backendPost(ApiEndpoints::Auth::LoginTelephone.url(),
                           phonePasswordBody(identity.telephone, identity.password),
                           LoginType::Mobile);
    }
    const QJsonObject body{{u"email"_s, identity.accountName},
                           {u"identifier"_s, identity.accountName},
                           {u"password"_s, identity.password}};
    return backendPost(ApiEndpoints::Auth::Login.url(), body, LoginType::Email);
}

void SignInFlow::post(const QUrl &url, const QJsonObject &body, const QString &signInLoginType,
                      const std::function<void(const Answer &)> &then)
{
    BackendRequest::send(backendPost(url, body, signInLoginType), BackendRequest::Verb::Post, this,
                         then);
}

// One sign-in step at a time, whichever road asks (a second click, Enter in a field, another
// view): a step asked for while another waits for the server is refused before it changes state.
void SignInFlow::performStep(const Step &step)
{
    // A refused step returns here before begin has run, so the loading flag and the stage still
    // describe the step that is waiting.
    const std::optional<Ticket> ticket = startStep(step.flow);
    if (!ticket)
        return;
    // Taken before begin moves the stage, because showDropped returns the form to this stage. The
    // callback holds its own copy, since m_waitingStep is overwritten when a later step starts.
    const StepStart start = m_waitingStep;
    step.begin();
    post(step.url, step.body, step.signInLoginType,
         [this, step, ticket = *ticket, start](const Answer &answer) {
             if (droppedAnswer(ticket, start))
                 return;
             // The ticket is ended after finish has emitted its signals, so the step still holds
             // the gate while directly connected receivers run.
             const bool succeeded = step.finish(answer);
             ticket.end(succeeded ? OperationGate::Ending::Succeeded
                                  : OperationGate::Ending::Failed);
         });
}

// For a step outside both flows this is a default StepStart. Its resets must equal the 0 that
// resetsOf gives for no flow, or droppedAnswer would take each plain sign-in for a form that was
// left.
SignInFlow::StepStart SignInFlow::startOf(std::optional<Flow> flow) const
{
    if (!flow)
        return {};
    return {flow, resetsOf(flow), stageOf(*flow)};
}

std::optional<SignInFlow::Ticket> SignInFlow::startStep(std::optional<Flow> flow)
{
    std::optional<Ticket> ticket = m_steps->tryStart();
    // Recorded only when the gate let the step in; a refused attempt must not replace the snapshot
    // of the step that is still running.
    if (ticket)
        m_waitingStep = startOf(flow);
    return ticket;
}

// A form the user left or a sign-in change while the step waited: the answer belongs to a moment
// that has passed (taking a sign-in's token after a sign-out would sign the session in again).
bool SignInFlow::droppedAnswer(const Ticket &ticket, const StepStart &start)
{
    // Dropped at the sign-in change, which told the screens; the step after it may be waiting.
    if (ticket.hasEnded())
        return true;
    // The counter tells a form that was left from one that is still open, even if the user has
    // come back to it since. A registration step begun at count 3 is stale once leave has raised
    // the count to 4, whatever stage the form shows by then.
    const bool formLeft = resetsOf(start.flow) != start.resets;
    if (ticket.sessionIsCurrent() && !formLeft)
        return false;
    Debugger() << "The form was left or the sign-in changed while the step waited; the answer "
                  "is dropped";
    showDropped(start);
    ticket.end(OperationGate::Ending::Dropped);
    return true;
}

// Ends the running step without waiting for its answer. Once dropRunning has ended the ticket, the
// late answer stops at the hasEnded check in droppedAnswer and cannot clear the loading flag of a
// newer step.
void SignInFlow::dropWaitingStep()
{
    if (!m_steps->isBusy())
        return;
    Debugger() << "The sign-in changed while a step waited; the step is dropped";
    showDropped(m_waitingStep);
    m_steps->dropRunning();
}

// The step stops loading; a form still open goes back to where the step found it.
void SignInFlow::showDropped(const StepStart &start)
{
    setLoading(false);
    // A code check that began at CodeSent and moved to VerifyingCode goes back to CodeSent. If the
    // counter has moved on, the form was reset meanwhile, and putting the old stage back would
    // undo that reset.
    if (start.flow && resetsOf(start.flow) == start.resets)
        moveFlowTo(*start.flow, start.stage);
}

quint64 SignInFlow::resetsOf(std::optional<Flow> flow) const
{
    if (!flow)
        return 0;
    return *flow == Flow::Registration ? m_registrationResets : m_passwordResetResets;
}

void SignInFlow::setLoading(bool loading)
{
    m_isLoading = loading;
    emit isLoadingChanged();
}

// --- sign-in --------------------------------------------------------------------------------

void SignInFlow::loginWithEmail(const QString &email, const QString &password)
{
    performStep(emailSignIn(email, password));
}

void SignInFlow::loginWithPhone(const QString &telephone, const QString &password,
                                const QString &code)
{
    performStep(phoneSignIn(telephone, password, code));
}

// The step names no flow, so failing or dropping it moves no form's stage. The identity, with the
// password as typed at the call, travels in the finish callback and reaches the session through
// signedIn.
SignInFlow::Step SignInFlow::emailSignIn(const QString &email, const QString &password)
{
    const QJsonObject body{
        {u"email"_s, email}, {u"identifier"_s, email}, {u"password"_s, password}};
    const AccountIdentity identity = emailIdentity(email, password);
    return {ApiEndpoints::Auth::Login.url(),
            body,
            LoginType::Email,
            std::nullopt,
            [this] { setLoading(true); },
            [this, identity](const Answer &answer) {
                return finishSignIn(answer, identity, u"Invalid email or password"_s);
            }};
}

// Serves sign-in by password, by code, or by both. The code field is sent even when empty, while
// the password field is left out when there is none; in that case the identity handed to signedIn
// carries an empty password too.
SignInFlow::Step SignInFlow::phoneSignIn(const QString &telephone, const QString &password,
                                         const QString &code)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    body.insert(u"telephone_code"_s, code);
    if (!password.isEmpty())
        body.insert(u"password"_s, password);
    const AccountIdentity identity = phoneIdentity(telephone, password);
    // A refusal names what the user typed: a code, or else the number and its password.
    const QString refused =
        code.isEmpty() ? u"Invalid phone number or password"_s : u"Invalid verification code"_s;
    return {ApiEndpoints::Auth::LoginTelephone.url(),
            body,
            LoginType::Mobile,
            std::nullopt,
            [this] { setLoading(true); },
            [this, identity, refused](const Answer &answer) {
                return finishSignIn(answer, identity, refused);
            }};
}

// Shared end of the e-mail and phone sign-ins. authErrorText replaces the error's own message only
// for an authentication error; other request errors show their user message. The return value
// tells performStep how to end the ticket.
bool SignInFlow::finishSignIn(const Answer &answer, const AccountIdentity &identity,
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
    // Emitted before loginSucceeded, so a directly connected receiver has the token by the time
    // the success is announced.
    emit signedIn(response.token, identity);
    emit loginSucceeded();
    return true;
}

// Two requests under one ticket: first the password check, then the SMS code. It calls post itself
// because performStep would end the ticket after the first answer and let another step in between
// the two. The loading flag stays on until the second answer or a failure.
void SignInFlow::requestPhoneLoginCode(const QString &telephone, const QString &password)
{
    const std::optional<Ticket> ticket = startStep();
    if (!ticket)
        return;
    setLoading(true);
    post(ApiEndpoints::Auth::LoginTelephone.url(), phonePasswordBody(telephone, password),
         LoginType::Mobile, [this, ticket = *ticket, telephone](const Answer &answer) {
             if (!droppedAnswer(ticket, StepStart()))
                 checkPhonePassword(ticket, telephone, answer);
         });
}

// The password check's answer: the login code is asked for only when the password was taken.
void SignInFlow::checkPhonePassword(const Ticket &ticket, const QString &telephone,
                                    const Answer &answer)
{
    // Each path through this method must either end the ticket here or pass it on to
    // sendLoginCode; a path that did neither would leave the step unfinished.
    const auto fail = [&](const QString &text) {
        setLoading(false);
        emit loginFailed(text);
        ticket.end(OperationGate::Ending::Failed);
    };
    if (answer.error)
        return fail(phoneSignInFailureText(*answer.error));
    // Only the message is read. A token in this answer is not used, since the user is signed in by
    // the later step that carries the code.
    const QString msg = API::fromJson<API::LoginResponse>(answer.envelope).msg;
    if (!API::isSuccessMsg(msg)) {
        // The backend's text is shown only when it says something about the number or account:
        // "Phone login not enabled" passes through, whereas "wrong password" or an empty text
        // becomes the fixed sentence.
        const bool explains = msg.contains("not enabled"_L1, Qt::CaseInsensitive)
            || msg.contains("phone number"_L1, Qt::CaseInsensitive)
            || msg.contains("not exist"_L1, Qt::CaseInsensitive);
        return fail(explains ? msg : u"Invalid phone number or password"_s);
    }
    // Only a failed request comes back through this callback as loginFailed. An answer that
    // arrives but refuses the code is reported as phoneLoginCodeFailed by
    // reportPhoneLoginCodeAnswer.
    sendLoginCode(ticket, telephone, [this](const NetworkError &error) {
        emit loginFailed(phoneSignInFailureText(error));
    });
}

// Asks for the code without a password check, so a failed request is reported as
// phoneLoginCodeFailed, the same signal a refusal uses.
void SignInFlow::sendPhoneLoginCode(const QString &telephone)
{
    const std::optional<Ticket> ticket = startStep();
    if (!ticket)
        return;
    setLoading(true);
    sendLoginCode(*ticket, telephone, [this](const NetworkError &error) {
        emit phoneLoginCodeFailed(error.message());
    });
}

// The SMS login code, under the ticket of the step that asks for it; a request that fails
// reports through failed.
void SignInFlow::sendLoginCode(const Ticket &ticket, const QString &telephone,
                               const std::function<void(const NetworkError &)> &failed)
{
    // The login code is requested with type 2, the number the password reset codes also use.
    post(ApiEndpoints::Common::SendSmsCode.url(), smsCodeBody(telephone, PasswordResetCodeType),
         QString(), [this, ticket, failed](const Answer &answer) {
             // Checked again for this second request: the sign-in may have changed after the
             // password check was accepted.
             if (droppedAnswer(ticket, StepStart()))
                 return;
             setLoading(false);
             bool sent = false;
             if (answer.error)
                 failed(*answer.error);
             else
                 sent = reportPhoneLoginCodeAnswer(answer.envelope);
             ticket.end(sent ? OperationGate::Ending::Succeeded : OperationGate::Ending::Failed);
         });
}

// Both the message and the status must agree. A "success" with a false status counts as a failure,
// and failureText then supplies "Failed to send code" rather than the word "success".
bool SignInFlow::reportPhoneLoginCodeAnswer(const QJsonObject &answer)
{
    const auto response = API::fromJson<API::SendCodeResponse>(answer);
    if (API::isSuccessMsg(response.msg) && response.status) {
        emit phoneLoginCodeSent();
        return true;
    }
    emit phoneLoginCodeFailed(failureText(response.msg, u"Failed to send code"_s));
    return false;
}

// --- registration and password reset --------------------------------------------------------

void SignInFlow::setStage(Flow flow, Stage stage)
{
    if (flow == Flow::Registration)
        m_registrationStage = stage;
    else
        m_passwordResetStage = stage;
}

void SignInFlow::emitStageChanged(Flow flow)
{
    if (flow == Flow::Registration)
        emit registrationStateChanged();
    else
        emit passwordResetStateChanged();
}

// Both values are set before either signal goes out, so a receiver of isLoadingChanged already
// reads the new stage and never sees a loading form at its old one.
void SignInFlow::beginFlowStep(Flow flow, Stage working)
{
    m_isLoading = true;
    setStage(flow, working);
    emit isLoadingChanged();
    emitStageChanged(flow);
}

// Serves both flows: failure is the stage from which the user can try again, and failed points to
// the signal to emit. As in beginFlowStep, the state is complete before the first signal, and the
// error text comes last, when the form is usable again.
void SignInFlow::failFlowStep(Flow flow, Stage failure, FailureSignal failed,
                              const NetworkError &error)
{
    m_isLoading = false;
    setStage(flow, failure);
    emit isLoadingChanged();
    emitStageChanged(flow);
    emit(this->*failed)(error.message());
}

void SignInFlow::moveFlowTo(Flow flow, Stage stage)
{
    setStage(flow, stage);
    emitStageChanged(flow);
}

// The signals a code step of flow reports with.
SignInFlow::FlowSignals SignInFlow::signalsOf(Flow flow)
{
    // The entries are matched by position: code sent, sending failed, code verified, check failed.
    // Both branches must keep that order, or a step would report the wrong outcome.
    if (flow == Flow::Registration) {
        return {&SignInFlow::verificationCodeSent, &SignInFlow::verificationCodeFailed,
                &SignInFlow::codeVerified, &SignInFlow::codeVerificationFailed};
    }
    return {&SignInFlow::passwordResetCodeSent, &SignInFlow::passwordResetCodeFailed,
            &SignInFlow::passwordResetCodeVerified,
            &SignInFlow::passwordResetCodeVerificationFailed};
}

// Sending and checking both take the type from here, so a code is checked under the type it was
// requested with: 1 for registration, 2 for a password reset.
int SignInFlow::codeTypeOf(Flow flow)
{
    return flow == Flow::Registration ? RegistrationCodeType : PasswordResetCodeType;
}

// Moves the form to SendingCode, then to CodeSent on success or Idle on failure. A failed resend
// therefore also ends at Idle, while a dropped one returns to the stage it started from.
SignInFlow::Step SignInFlow::codeRequest(Flow flow, const QUrl &url, const QJsonObject &body)
{
    const FlowSignals reports = signalsOf(flow);
    return {url,
            body,
            QString(),
            flow,
            [this, flow] { beginFlowStep(flow, Stage::SendingCode); },
            [this, flow, reports](const Answer &answer) {
                if (answer.error) {
                    failFlowStep(flow, Stage::Idle, reports.codeFailed, *answer.error);
                    return false;
                }
                const auto response = API::fromJson<API::SendCodeResponse>(answer.envelope);
                setLoading(false);
                if (API::isSuccessMsg(response.msg) && response.status) {
                    moveFlowTo(flow, Stage::CodeSent);
                    emit(this->*reports.codeSent)();
                    return true;
                }
                moveFlowTo(flow, Stage::Idle);
                emit(this->*reports.codeFailed)(
                    failureText(response.msg, u"Failed to send code"_s));
                return false;
            }};
}

void SignInFlow::sendEmailCode(Flow flow, const QString &email)
{
    performStep(codeRequest(flow, ApiEndpoints::Common::SendCode.url(),
                            emailCodeBody(email, codeTypeOf(flow))));
}

void SignInFlow::sendSmsCode(Flow flow, const QString &telephone)
{
    performStep(codeRequest(flow, ApiEndpoints::Common::SendSmsCode.url(),
                            smsCodeBody(telephone, codeTypeOf(flow))));
}

// The callback captures the code that was sent, so the one kept is the one the backend confirmed,
// even if the input field has changed since. A failure returns to CodeSent, where another code can
// be tried without requesting a new message.
SignInFlow::Step SignInFlow::codeCheck(Flow flow, const QString &method, const QString &account,
                                       const QString &code)
{
    const FlowSignals reports = signalsOf(flow);
    return {ApiEndpoints::Common::CheckCode.url(),
            codeCheckBody(method, account, code, codeTypeOf(flow)),
            QString(),
            flow,
            [this, flow] { beginFlowStep(flow, Stage::VerifyingCode); },
            [this, flow, reports, code](const Answer &answer) {
                if (answer.error) {
                    failFlowStep(flow, Stage::CodeSent, reports.codeCheckFailed, *answer.error);
                    return false;
                }
                const auto response = API::fromJson<API::CheckCodeResponse>(answer.envelope);
                setLoading(false);
                if (API::isSuccessMsg(response.msg) && response.status) {
                    // Stored before the stage changes: a form that sees CodeVerified can rely on
                    // the code being there for the submit step. Each flow has its own field, so
                    // confirming a reset code leaves the registration code alone.
                    if (flow == Flow::Registration)
                        m_verifiedRegistrationCode = code;
                    else
                        m_verifiedPasswordResetCode = code;
                    moveFlowTo(flow, Stage::CodeVerified);
                    emit(this->*reports.codeVerified)();
                    return true;
                }
                moveFlowTo(flow, Stage::CodeSent);
                emit(this->*reports.codeCheckFailed)(failureText(response.msg, u"Invalid code"_s));
                return false;
            }};
}

void SignInFlow::checkEmailCode(Flow flow, const QString &email, const QString &code)
{
    performStep(codeCheck(flow, LoginType::Email, email, code));
}

void SignInFlow::checkSmsCode(Flow flow, const QString &telephone, const QString &code)
{
    // The check wants the area code and number run together, without plus or space: "5550100" is
    // checked as "865550100", unlike the "+86 5550100" of the account name.
    performStep(codeCheck(flow, LoginType::Mobile, TelephoneAreaCode + telephone, code));
}

void SignInFlow::registerWithEmail(const QString &email, const QString &password,
                                   const QString &inviteCode)
{
    const QJsonObject body{{u"email"_s, email}, {u"identifier"_s, email}};
    performStep(registration(ApiEndpoints::Auth::Register.url(), body, inviteCode,
                             emailIdentity(email, password)));
}

void SignInFlow::registerWithPhone(const QString &telephone, const QString &password,
                                   const QString &inviteCode)
{
    QJsonObject body = telephoneBody(telephone);
    body.insert(u"identifier"_s, telephone);
    performStep(registration(ApiEndpoints::Auth::RegisterTelephone.url(), body, inviteCode,
                             phoneIdentity(telephone, password)));
}

// Adds the fields both kinds of registration share; body is taken by value so that it can be
// extended here. The verified code is read while the step is built, so it must be confirmed before
// this call, and a later leave does not alter a body already made.
SignInFlow::Step SignInFlow::registration(const QUrl &url, QJsonObject body,
                                          const QString &inviteCode,
                                          const AccountIdentity &identity)
{
    body.insert(u"password"_s, identity.password);
    body.insert(u"domain"_s, ProductDomain);
    body.insert(u"code"_s, m_verifiedRegistrationCode);
    // Without an invitation the field is left out altogether, not sent empty.
    if (!inviteCode.isEmpty())
        body.insert(u"invite"_s, inviteCode);
    return {url,
            body,
            identity.loginType,
            Flow::Registration,
            [this] { beginFlowStep(Flow::Registration, Stage::Submitting); },
            [this, identity](const Answer &answer) {
                return finishRegistration(answer, identity);
            }};
}

// A refusal or failed request returns the form to CodeVerified and keeps the verified code, so the
// user can submit again without a new code. Success has two forms: with a token the user is signed
// in, without one only the account was created.
bool SignInFlow::finishRegistration(const Answer &answer, const AccountIdentity &identity)
{
    if (answer.error) {
        failFlowStep(Flow::Registration, Stage::CodeVerified, &SignInFlow::registrationFailed,
                     *answer.error);
        return false;
    }
    const auto response = API::fromJson<API::LoginResponse>(answer.envelope);
    setLoading(false);
    if (!API::isSuccessMsg(response.msg)) {
        moveFlowTo(Flow::Registration, Stage::CodeVerified);
        emit registrationFailed(failureText(response.msg, u"Registration failed"_s));
        return false;
    }
    // The account exists, but the answer signed nobody in: there is no session to keep, and
    // the user signs in with the new account (the screens lead there).
    if (response.token.isEmpty()) {
        moveFlowTo(Flow::Registration, Stage::Completed);
        emit registrationSucceeded();
        return true;
    }
    // The form is completed before signedIn goes out, so whatever reacts to the new session finds
    // the registration finished and not still submitting.
    moveFlowTo(Flow::Registration, Stage::Completed);
    emit signedIn(response.token, identity);
    emit registrationSucceeded();
    return true;
}

// The code kept by the last successful check goes into the body as it is built, so checkEmailCode
// must have succeeded for this form first.
void SignInFlow::resetEmailPassword(const QString &email, const QString &password)
{
    const QJsonObject body{{u"email"_s, email},
                           {u"identifier"_s, email},
                           {u"password"_s, password},
                           {u"code"_s, m_verifiedPasswordResetCode}};
    performStep(passwordReset(ApiEndpoints::Auth::ResetPassword.url(), body,
                              emailIdentity(email, password)));
}

void SignInFlow::resetPhonePassword(const QString &telephone, const QString &password)
{
    // Starts from the same body as a phone sign-in, with the new password in the password field,
    // and adds only the verified code.
    QJsonObject body = phonePasswordBody(telephone, password);
    body.insert(u"code"_s, m_verifiedPasswordResetCode);
    performStep(passwordReset(ApiEndpoints::Auth::ResetTelephone.url(), body,
                              phoneIdentity(telephone, password)));
}

// The e-mail reset sends no sign-in headers, the telephone one does.
SignInFlow::Step SignInFlow::passwordReset(const QUrl &url, const QJsonObject &body,
                                           const AccountIdentity &identity)
{
    const QString signInLoginType =
        identity.loginType == LoginType::Mobile ? identity.loginType : QString();
    return {url,
            body,
            signInLoginType,
            Flow::PasswordReset,
            [this] { beginFlowStep(Flow::PasswordReset, Stage::Submitting); },
            [this, identity](const Answer &answer) {
                // A failed request and a refusal both lead back to CodeVerified, but by different
                // ways: failFlowStep sets everything at once here, while finishPasswordReset
                // handles the answer's message after the loading flag is cleared.
                if (answer.error) {
                    failFlowStep(Flow::PasswordReset, Stage::CodeVerified,
                                 &SignInFlow::passwordResetFailed, *answer.error);
                    return false;
                }
                setLoading(false);
                return finishPasswordReset(API::messageOf(answer.envelope), identity);
            }};
}

// Only the message of the answer counts. A reset signs nobody in: no token is read, and the new
// password is handed on through passwordChanged, ahead of the stage change and the success signal.
bool SignInFlow::finishPasswordReset(const QString &msg, const AccountIdentity &identity)
{
    if (!API::isSuccessMsg(msg)) {
        moveFlowTo(Flow::PasswordReset, Stage::CodeVerified);
        emit passwordResetFailed(failureText(msg, u"Failed to reset password"_s));
        return false;
    }
    // The renewal of an expired token needs the password the backend now accepts.
    emit passwordChanged(identity);
    moveFlowTo(Flow::PasswordReset, Stage::Completed);
    emit passwordResetSucceeded();
    return true;
}

// Raising the counter makes a waiting step's answer stale, and clearing the code stops it from
// being used by a later visit to the form. The waiting request is not ended here: it keeps the
// gate and the loading flag until its answer arrives and droppedAnswer discards it.
void SignInFlow::leave(Flow flow)
{
    if (flow == Flow::Registration) {
        ++m_registrationResets;
        m_verifiedRegistrationCode.clear();
    } else {
        ++m_passwordResetResets;
        m_verifiedPasswordResetCode.clear();
    }
    moveFlowTo(flow, Stage::Idle);
}

// Resets registration as leave does, but silently: registrationStateChanged is not emitted, so
// views following the stage are not told from here. The counter still has to rise, or a waiting
// registration answer would be applied to the forgotten form.
void SignInFlow::forgetRegistration()
{
    ++m_registrationResets;
    m_registrationStage = Stage::Idle;
    m_verifiedRegistrationCode.clear();
}

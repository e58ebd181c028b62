#pragma once

#include "backendRequest.h"
#include "credentialStore.h"
#include "network/networkError.h"
#include "operationGate.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class NetworkRequest;

// The steps a user takes to get a session: sign-in by e-mail or telephone, the three steps of
// registration and of password reset with their step counters. It keeps no session: a step that
// signs in hands the token to whoever listens to signedIn. Each step sends its request and returns;
// its signals report the answer from the main loop. One step runs at a time, through steps().
class SignInFlow : public QObject
{
    Q_OBJECT

public:
    // The step counter of registration and of password reset (the session publishes it under
    // its own enumerations, with these values).
    enum class Stage {
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Submitting = 5,
        Completed = 6
    };
    enum class Flow { Registration, PasswordReset };

    explicit SignInFlow(QObject *parent = nullptr);

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] Stage stageOf(Flow flow) const;
    // The gate of every step: a step asked for while another waits is refused. A step ends
    // Dropped when its form was left or the sign-in changed before its answer came.
    [[nodiscard]] OperationGate &steps() { return *m_steps; }

    // A password sign-in of identity, as the session's renewal sends it.
    [[nodiscard]] static NetworkRequest passwordSignInRequest(const AccountIdentity &identity);

    void loginWithEmail(const QString &email, const QString &password);
    void loginWithPhone(const QString &telephone, const QString &password, const QString &code);
    // The password check of the two-step telephone sign-in, then its SMS login code.
    void requestPhoneLoginCode(const QString &telephone, const QString &password);
    void sendPhoneLoginCode(const QString &telephone);
    void sendEmailCode(Flow flow, const QString &email);
    void sendSmsCode(Flow flow, const QString &telephone);
    void checkEmailCode(Flow flow, const QString &email, const QString &code);
    void checkSmsCode(Flow flow, const QString &telephone, const QString &code);
    void registerWithEmail(const QString &email, const QString &password,
                           const QString &inviteCode);
    void registerWithPhone(const QString &telephone, const QString &password,
                           const QString &inviteCode);
    void resetEmailPassword(const QString &email, const QString &password);
    void resetPhonePassword(const QString &telephone, const QString &password);
    // Leaving the form: the answer of a step still waiting is dropped.
    void leave(Flow flow);
    // The registration forgets its progress and drops a step still waiting (a sign-out); the
    // caller tells the screens.
    void forgetRegistration();
    // A sign-in change that no step made (a sign-out, an expiry, a restore): the step still
    // waiting belongs to the sign-in that ended. It ends Dropped now, so the next step need not
    // wait for its answer, which then changes nothing.
    void dropWaitingStep();

signals:
    void isLoadingChanged();
    void registrationStateChanged();
    void passwordResetStateChanged();
    // A step signed identity in with token; the session takes it before the step reports.
    void signedIn(const QString &token, const AccountIdentity &identity);
    // The backend took identity's new password; the session keeps it when identity is signed in.
    void passwordChanged(const AccountIdentity &identity);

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
    void passwordResetCodeSent();
    void passwordResetCodeFailed(const QString &error);
    void passwordResetCodeVerified();
    void passwordResetCodeVerificationFailed(const QString &error);
    void passwordResetSucceeded();
    void passwordResetFailed(const QString &error);

private:
    using Answer = BackendRequest::Answer;
    using Ticket = OperationGate::Ticket;
    using Signal = void (SignInFlow::*)();
    using FailureSignal = void (SignInFlow::*)(const QString &);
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

    [[nodiscard]] static NetworkRequest backendPost(const QUrl &url, const QJsonObject &body,
                                                    const QString &signInLoginType);
    void post(const QUrl &url, const QJsonObject &body, const QString &signInLoginType,
              const std::function<void(const Answer &)> &then);
    // Where a step's flow stood when the step began.
    struct StepStart
    {
        std::optional<Flow> flow;
        quint64 resets = 0;
        Stage stage = Stage::Idle;
    };
    [[nodiscard]] StepStart startOf(std::optional<Flow> flow) const;
    // The gate's ticket for a step of flow (none for a sign-in), or none while another waits.
    [[nodiscard]] std::optional<Ticket> startStep(std::optional<Flow> flow = std::nullopt);
    void performStep(const Step &step);
    [[nodiscard]] bool droppedAnswer(const Ticket &ticket, const StepStart &start);
    void showDropped(const StepStart &start);
    [[nodiscard]] quint64 resetsOf(std::optional<Flow> flow) const;
    void setLoading(bool loading);

    Step emailSignIn(const QString &email, const QString &password);
    Step phoneSignIn(const QString &telephone, const QString &password, const QString &code);
    bool finishSignIn(const Answer &answer, const AccountIdentity &identity,
                      const QString &authErrorText);
    void checkPhonePassword(const Ticket &ticket, const QString &telephone, const Answer &answer);
    void sendLoginCode(const Ticket &ticket, const QString &telephone,
                       const std::function<void(const NetworkError &)> &failed);
    bool reportPhoneLoginCodeAnswer(const QJsonObject &answer);

    [[nodiscard]] static FlowSignals signalsOf(Flow flow);
    [[nodiscard]] static int codeTypeOf(Flow flow);
    void setStage(Flow flow, Stage stage);
    void emitStageChanged(Flow flow);
    void beginFlowStep(Flow flow, Stage working);
    void failFlowStep(Flow flow, Stage failure, FailureSignal failed, const NetworkError &error);
    void moveFlowTo(Flow flow, Stage stage);
    Step codeRequest(Flow flow, const QUrl &url, const QJsonObject &body);
    Step codeCheck(Flow flow, const QString &method, const QString &account, const QString &code);
    Step registration(const QUrl &url, QJsonObject body, const QString &inviteCode,
                      const AccountIdentity &identity);
    bool finishRegistration(const Answer &answer, const AccountIdentity &identity);
    Step passwordReset(const QUrl &url, const QJsonObject &body, const AccountIdentity &identity);
    bool finishPasswordReset(const QString &msg, const AccountIdentity &identity);

    OperationGate *m_steps = nullptr;
    StepStart m_waitingStep;
    bool m_isLoading = false;
    Stage m_registrationStage = Stage::Idle;
    QString m_verifiedRegistrationCode;
    quint64 m_registrationResets = 0;
    Stage m_passwordResetStage = Stage::Idle;
    QString m_verifiedPasswordResetCode;
    quint64 m_passwordResetResets = 0;
};

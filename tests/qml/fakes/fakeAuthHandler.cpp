/*
 * Fills the table that decides which signals an authentication call ends in. Shared outcomes pair
 * a success signal with a failure signal, and the email and phone variants of a step use the same
 * pair. Entries for the Async names are derived from those of their plain twins. The whole table
 * goes over in one setOutcomes call, keyed by the names that the slots pass to invoke.
 */
#include "fakeAuthHandler.h"

FakeAuthHandler::FakeAuthHandler(QObject *parent) : FakeObject(parent)
{
    // Fields are filled by position: success signals, failure signal, property values, and a
    // result that only recoverFromAuthFailure gives. No property is listed here, so this entry
    // does not itself turn isLoggedIn on.
    const Outcome signIn{{QStringLiteral("loginSucceeded")}, QStringLiteral("loginFailed"), {}, {}};
    const Outcome registrationCode{
        {QStringLiteral("verificationCodeSent")}, QStringLiteral("verificationCodeFailed"), {}, {}};
    const Outcome registrationCheck{
        {QStringLiteral("codeVerified")}, QStringLiteral("codeVerificationFailed"), {}, {}};
    const Outcome registration{
        {QStringLiteral("registrationSucceeded")}, QStringLiteral("registrationFailed"), {}, {}};
    // Password reset has signal names of its own, so a listener for verificationCodeSent does not
    // react to a reset code.
    const Outcome resetCode{{QStringLiteral("passwordResetCodeSent")},
                            QStringLiteral("passwordResetCodeFailed"),
                            {},
                            {}};
    const Outcome resetCheck{{QStringLiteral("passwordResetCodeVerified")},
                             QStringLiteral("passwordResetCodeVerificationFailed"),
                             {},
                             {}};
    const Outcome reset{
        {QStringLiteral("passwordResetSucceeded")}, QStringLiteral("passwordResetFailed"), {}, {}};
    // Serves sendPhoneLoginVerificationCode alone, because requestPhoneLoginCode shares the
    // success signal but not the failure signal.
    const Outcome phoneCode{
        {QStringLiteral("phoneLoginCodeSent")}, QStringLiteral("phoneLoginCodeFailed"), {}, {}};
    // Takes the outcome by value, so the flag lands on a copy: later(signIn) serves loginAsync
    // while signIn stays unflagged for login.
    const auto later = [](Outcome outcome) {
        outcome.answersLater = true;
        return outcome;
    };
    // Four slots have no entry here: resetRegistrationState, resetPasswordResetState,
    // refreshUserInfo and ensureRegistrationMethodsLoaded. Only logout carries property values.
    setOutcomes({
        {QStringLiteral("login"), signIn},
        {QStringLiteral("loginAsync"), later(signIn)},
        {QStringLiteral("loginWithPhonePassword"), signIn},
        {QStringLiteral("loginWithPhonePasswordAsync"), later(signIn)},
        {QStringLiteral("loginWithPhoneCode"), signIn},
        // The password check fails as a sign-in; the code itself as a phone code.
        {QStringLiteral("requestPhoneLoginCode"),
         {{QStringLiteral("phoneLoginCodeSent")}, QStringLiteral("loginFailed"), {}, {}}},
        {QStringLiteral("sendPhoneLoginVerificationCode"), phoneCode},
        {QStringLiteral("sendVerificationCode"), registrationCode},
        {QStringLiteral("sendVerificationCodeAsync"), later(registrationCode)},
        {QStringLiteral("sendPhoneVerificationCode"), registrationCode},
        {QStringLiteral("sendPhoneVerificationCodeAsync"), later(registrationCode)},
        {QStringLiteral("verifyCode"), registrationCheck},
        {QStringLiteral("verifyCodeAsync"), later(registrationCheck)},
        {QStringLiteral("verifyPhoneCode"), registrationCheck},
        {QStringLiteral("verifyPhoneCodeAsync"), later(registrationCheck)},
        {QStringLiteral("registerAccount"), registration},
        {QStringLiteral("registerAccountAsync"), later(registration)},
        {QStringLiteral("registerPhoneAccount"), registration},
        {QStringLiteral("registerPhoneAccountAsync"), later(registration)},
        {QStringLiteral("sendPasswordResetCode"), resetCode},
        {QStringLiteral("sendPasswordResetCodeAsync"), later(resetCode)},
        {QStringLiteral("sendPhonePasswordResetCode"), resetCode},
        {QStringLiteral("sendPhonePasswordResetCodeAsync"), later(resetCode)},
        {QStringLiteral("verifyPasswordResetCode"), resetCheck},
        {QStringLiteral("verifyPasswordResetCodeAsync"), later(resetCheck)},
        {QStringLiteral("verifyPhonePasswordResetCode"), resetCheck},
        {QStringLiteral("verifyPhonePasswordResetCodeAsync"), later(resetCheck)},
        {QStringLiteral("resetPassword"), reset},
        {QStringLiteral("resetPasswordAsync"), later(reset)},
        {QStringLiteral("resetPhonePassword"), reset},
        {QStringLiteral("resetPhonePasswordAsync"), later(reset)},
        {QStringLiteral("logout"),
         {{},
          {},
          {{QStringLiteral("isLoggedIn"), false}, {QStringLiteral("userEmail"), QString()}},
          {}}},
        // Without a stored session the real one ends silently.
        {QStringLiteral("initializeSession"), {{}, QStringLiteral("sessionExpired"), {}, {}}},
        {QStringLiteral("validateToken"), {{}, QStringLiteral("tokenValidationFailed"), {}, {}}},
        {QStringLiteral("recoverFromAuthFailure"), {{}, {}, {}, false}},
    });
}

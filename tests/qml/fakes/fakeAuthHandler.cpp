#include "fakeAuthHandler.h"

FakeAuthHandler::FakeAuthHandler(QObject *parent) : FakeObject(parent)
{
    const Outcome signIn{{QStringLiteral("loginSucceeded")}, QStringLiteral("loginFailed"), {}, {}};
    const Outcome registrationCode{
        {QStringLiteral("verificationCodeSent")}, QStringLiteral("verificationCodeFailed"), {}, {}};
    const Outcome registrationCheck{
        {QStringLiteral("codeVerified")}, QStringLiteral("codeVerificationFailed"), {}, {}};
    const Outcome registration{
        {QStringLiteral("registrationSucceeded")}, QStringLiteral("registrationFailed"), {}, {}};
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
    const Outcome phoneCode{
        {QStringLiteral("phoneLoginCodeSent")}, QStringLiteral("phoneLoginCodeFailed"), {}, {}};
    setOutcomes({
        {QStringLiteral("login"), signIn},
        {QStringLiteral("loginWithPhonePassword"), signIn},
        {QStringLiteral("loginWithPhoneCode"), signIn},
        // The password check fails as a sign-in; the code itself as a phone code.
        {QStringLiteral("requestPhoneLoginCode"),
         {{QStringLiteral("phoneLoginCodeSent")}, QStringLiteral("loginFailed"), {}, {}}},
        {QStringLiteral("sendPhoneLoginVerificationCode"), phoneCode},
        {QStringLiteral("sendVerificationCode"), registrationCode},
        {QStringLiteral("sendPhoneVerificationCode"), registrationCode},
        {QStringLiteral("verifyCode"), registrationCheck},
        {QStringLiteral("verifyPhoneCode"), registrationCheck},
        {QStringLiteral("registerAccount"), registration},
        {QStringLiteral("registerPhoneAccount"), registration},
        {QStringLiteral("sendPasswordResetCode"), resetCode},
        {QStringLiteral("sendPhonePasswordResetCode"), resetCode},
        {QStringLiteral("verifyPasswordResetCode"), resetCheck},
        {QStringLiteral("verifyPhonePasswordResetCode"), resetCheck},
        {QStringLiteral("resetPassword"), reset},
        {QStringLiteral("resetPhonePassword"), reset},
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

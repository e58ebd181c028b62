#include "authHandler.h"
#include "metaDescription.h"
#include "testMain.h"
#include "versionChecker.h"

#include <QMetaEnum>

using namespace Qt::Literals::StringLiterals;

// QML reaches the account session and the version gate by name only, and the screens are tested
// against stand-ins with the same names: a renamed property, signal or slot here would compile and
// pass those tests while the real screens silently lose it. These tables are that contract.

class TestSessionInterface : public QObject
{
    Q_OBJECT

private slots:
    void authHandler();
    void stepCounters();
    void versionChecker();
};

// No property is writable: the screens never assign to them. The Async forms of the steps are
// held to the screens' stand-in by the fake-contract test.
void TestSessionInterface::authHandler()
{
    QStringList members = describeMembers(AuthHandler::staticMetaObject);
    members.removeIf([](const QString &member) { return member.contains("Async("_L1); });
    QCOMPARE(
        members,
        (QStringList{
            "property bool isLoggedIn NOTIFY isLoggedInChanged",
            "property bool isLoading NOTIFY isLoadingChanged",
            "property bool isInitializing NOTIFY isInitializingChanged",
            "property QString userEmail NOTIFY userEmailChanged",
            "property double userBalance NOTIFY userBalanceChanged",
            "property double userGiftAmount NOTIFY userGiftAmountChanged",
            "property QString userReferCode NOTIFY userReferCodeChanged",
            "property bool phoneRegistrationEnabled NOTIFY registrationMethodsChanged",
            "property bool registrationMethodsLoaded NOTIFY registrationMethodsChanged",
            "property RegistrationState registrationState NOTIFY registrationStateChanged",
            "property PasswordResetState passwordResetState NOTIFY passwordResetStateChanged",
            "signal public void isLoggedInChanged()",
            "signal public void isLoadingChanged()",
            "signal public void isInitializingChanged()",
            "signal public void userEmailChanged()",
            "signal public void registrationStateChanged()",
            "signal public void loginFailed(QString error)",
            "signal public void loginSucceeded()",
            "signal public void phoneLoginCodeSent()",
            "signal public void phoneLoginCodeFailed(QString error)",
            "signal public void verificationCodeSent()",
            "signal public void verificationCodeFailed(QString error)",
            "signal public void codeVerified()",
            "signal public void codeVerificationFailed(QString error)",
            "signal public void registrationSucceeded()",
            "signal public void registrationFailed(QString error)",
            "signal public void sessionRestored()",
            "signal public void sessionExpired()",
            "signal public void tokenValidationFailed(QString error)",
            "signal public void userBalanceChanged()",
            "signal public void userGiftAmountChanged()",
            "signal public void userReferCodeChanged()",
            "signal public void passwordResetStateChanged()",
            "signal public void passwordResetCodeSent()",
            "signal public void passwordResetCodeFailed(QString error)",
            "signal public void passwordResetCodeVerified()",
            "signal public void passwordResetCodeVerificationFailed(QString error)",
            "signal public void passwordResetSucceeded()",
            "signal public void passwordResetFailed(QString error)",
            "signal public void registrationMethodsChanged()",
            "slot public bool login(QString email, QString password)",
            "slot public bool loginWithPhonePassword(QString telephone, QString password)",
            "slot public void requestPhoneLoginCode(QString telephone, QString password)",
            "slot public void sendPhoneLoginVerificationCode(QString telephone)",
            "slot public bool loginWithPhoneCode(QString telephone, QString password, QString "
            "code)",
            "slot public void logout()",
            "slot public void sendVerificationCode(QString email)",
            "slot public void sendPhoneVerificationCode(QString telephone)",
            "slot public void verifyCode(QString email, QString code)",
            "slot public void verifyPhoneCode(QString telephone, QString code)",
            "slot public void registerAccount(QString email, QString password, QString inviteCode)",
            "slot public void registerAccount(QString email, QString password) [default arguments]",
            "slot public void registerPhoneAccount(QString telephone, QString password, QString "
            "inviteCode)",
            "slot public void registerPhoneAccount(QString telephone, QString password) [default "
            "arguments]",
            "slot public void resetRegistrationState()",
            "slot public void sendPasswordResetCode(QString email)",
            "slot public void sendPhonePasswordResetCode(QString telephone)",
            "slot public void verifyPasswordResetCode(QString email, QString code)",
            "slot public void verifyPhonePasswordResetCode(QString telephone, QString code)",
            "slot public void resetPassword(QString email, QString password)",
            "slot public void resetPhonePassword(QString telephone, QString password)",
            "slot public void resetPasswordResetState()",
            "slot public void initializeSession()",
            "slot public bool validateToken()",
            "slot public void refreshUserInfo()",
            "slot public void ensureRegistrationMethodsLoaded()",
            "slot public bool recoverFromAuthFailure(QString failedToken)",
            "slot public bool recoverFromAuthFailure() [default arguments]",
            "enum RegistrationState {Idle=0, SendingCode=1, CodeSent=2, VerifyingCode=3, "
            "CodeVerified=4, Registering=5, Completed=6}",
            "enum PasswordResetState {Idle=0, SendingCode=1, CodeSent=2, VerifyingCode=3, "
            "CodeVerified=4, Resetting=5, Completed=6}",
        }));
}

// The screens compare both counters with the integers 0 to 6.
void TestSessionInterface::stepCounters()
{
    const auto keys = [](const QMetaEnum &counter) {
        QStringList names;
        for (int value = 0; value <= 6; ++value)
            names.append(QString::fromLatin1(counter.valueToKey(value)));
        return names;
    };
    QCOMPARE(keys(QMetaEnum::fromType<AuthHandler::RegistrationState>()),
             (QStringList{"Idle", "SendingCode", "CodeSent", "VerifyingCode", "CodeVerified",
                          "Registering", "Completed"}));
    QCOMPARE(keys(QMetaEnum::fromType<AuthHandler::PasswordResetState>()),
             (QStringList{"Idle", "SendingCode", "CodeSent", "VerifyingCode", "CodeVerified",
                          "Resetting", "Completed"}));
}

void TestSessionInterface::versionChecker()
{
    QCOMPARE(describeMembers(VersionChecker::staticMetaObject),
             (QStringList{
                 "property bool isChecking NOTIFY isCheckingChanged",
                 "property bool checked NOTIFY checkedChanged",
                 "property bool updateRequired NOTIFY updateRequiredChanged",
                 "property bool canUseApp NOTIFY canUseAppChanged",
                 "property QString currentVersion CONSTANT",
                 "property QString minimumVersion NOTIFY minimumVersionChanged",
                 "property QString updateUrl NOTIFY updateUrlChanged",
                 "property QString errorMessage NOTIFY errorMessageChanged",
                 "signal public void isCheckingChanged()",
                 "signal public void checkedChanged()",
                 "signal public void updateRequiredChanged()",
                 "signal public void canUseAppChanged()",
                 "signal public void minimumVersionChanged()",
                 "signal public void updateUrlChanged()",
                 "signal public void errorMessageChanged()",
                 "slot public void checkMinimumSupportedVersion()",
                 "slot public void exitApplication() const",
             }));
}

BRELVIX_TEST_MAIN(TestSessionInterface)
#include "tst_sessionInterface.moc"

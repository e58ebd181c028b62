#include "authHandler.h"
#include "testMain.h"
#include "versionChecker.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>

// QML reaches the account session and the version gate by name only, and the screens are tested
// against stand-ins with the same names: a renamed property, signal or slot here would compile and
// pass those tests while the real screens silently lose it. These tables are that contract.

namespace {

using PropertyTable = QList<QStringList>; // name, type, notify signal ("" when constant)

QStringList declaredMethods(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    QStringList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() == type && method.access() == QMetaMethod::Public)
            signatures.append(QString::fromLatin1(method.methodSignature()));
    }
    signatures.sort();
    return signatures;
}

// Every property is read-only: the screens never assign to them.
bool anyWritable(const QMetaObject &meta)
{
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (meta.property(i).isWritable())
            return true;
    }
    return false;
}

PropertyTable declaredProperties(const QMetaObject &meta)
{
    PropertyTable properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        properties.append(
            {QString::fromLatin1(property.name()), QString::fromLatin1(property.typeName()),
             property.isConstant() ? QString()
                                   : QString::fromLatin1(property.notifySignal().name())});
    }
    std::sort(properties.begin(), properties.end());
    return properties;
}

QStringList sortedNames(QStringList list)
{
    list.sort();
    return list;
}

PropertyTable sortedRows(PropertyTable table)
{
    std::sort(table.begin(), table.end());
    return table;
}

} // namespace

class TestSessionInterface : public QObject
{
    Q_OBJECT

private slots:
    void authHandler();
    void stepCounters();
    void versionChecker();
};

void TestSessionInterface::authHandler()
{
    const QMetaObject &meta = AuthHandler::staticMetaObject;
    QVERIFY(!anyWritable(meta));
    QCOMPARE(
        declaredProperties(meta),
        sortedRows(PropertyTable{
            {"isLoggedIn", "bool", "isLoggedInChanged"},
            {"isLoading", "bool", "isLoadingChanged"},
            {"isInitializing", "bool", "isInitializingChanged"},
            {"userEmail", "QString", "userEmailChanged"},
            {"userBalance", "double", "userBalanceChanged"},
            {"userGiftAmount", "double", "userGiftAmountChanged"},
            {"userReferCode", "QString", "userReferCodeChanged"},
            {"phoneRegistrationEnabled", "bool", "registrationMethodsChanged"},
            {"registrationMethodsLoaded", "bool", "registrationMethodsChanged"},
            {"registrationState", "AuthHandler::RegistrationState", "registrationStateChanged"},
            {"passwordResetState", "AuthHandler::PasswordResetState", "passwordResetStateChanged"},
        }));

    QCOMPARE(declaredMethods(meta, QMetaMethod::Signal),
             sortedNames({"isLoggedInChanged()",
                          "isLoadingChanged()",
                          "isInitializingChanged()",
                          "userEmailChanged()",
                          "registrationStateChanged()",
                          "loginFailed(QString)",
                          "loginSucceeded()",
                          "phoneLoginCodeSent()",
                          "phoneLoginCodeFailed(QString)",
                          "verificationCodeSent()",
                          "verificationCodeFailed(QString)",
                          "codeVerified()",
                          "codeVerificationFailed(QString)",
                          "registrationSucceeded()",
                          "registrationFailed(QString)",
                          "sessionRestored()",
                          "sessionExpired()",
                          "tokenValidationFailed(QString)",
                          "userBalanceChanged()",
                          "userGiftAmountChanged()",
                          "userReferCodeChanged()",
                          "passwordResetStateChanged()",
                          "passwordResetCodeSent()",
                          "passwordResetCodeFailed(QString)",
                          "passwordResetCodeVerified()",
                          "passwordResetCodeVerificationFailed(QString)",
                          "passwordResetSucceeded()",
                          "passwordResetFailed(QString)",
                          "registrationMethodsChanged()"}));

    // A defaulted argument lists the slot a second time without it.
    QCOMPARE(declaredMethods(meta, QMetaMethod::Slot),
             sortedNames({"login(QString,QString)",
                          "loginWithPhonePassword(QString,QString)",
                          "requestPhoneLoginCode(QString,QString)",
                          "sendPhoneLoginVerificationCode(QString)",
                          "loginWithPhoneCode(QString,QString,QString)",
                          "logout()",
                          "sendVerificationCode(QString)",
                          "sendPhoneVerificationCode(QString)",
                          "verifyCode(QString,QString)",
                          "verifyPhoneCode(QString,QString)",
                          "registerAccount(QString,QString,QString)",
                          "registerAccount(QString,QString)",
                          "registerPhoneAccount(QString,QString,QString)",
                          "registerPhoneAccount(QString,QString)",
                          "resetRegistrationState()",
                          "sendPasswordResetCode(QString)",
                          "sendPhonePasswordResetCode(QString)",
                          "verifyPasswordResetCode(QString,QString)",
                          "verifyPhonePasswordResetCode(QString,QString)",
                          "resetPassword(QString,QString)",
                          "resetPhonePassword(QString,QString)",
                          "resetPasswordResetState()",
                          "initializeSession()",
                          "validateToken()",
                          "refreshUserInfo()",
                          "ensureRegistrationMethodsLoaded()",
                          "recoverFromAuthFailure(QString)",
                          "recoverFromAuthFailure()"}));

    const auto returnType = [&](const char *signature) {
        return QMetaType(meta.method(meta.indexOfSlot(signature)).returnType()).name();
    };
    for (const char *boolSlot :
         {"login(QString,QString)", "loginWithPhonePassword(QString,QString)",
          "loginWithPhoneCode(QString,QString,QString)", "validateToken()",
          "recoverFromAuthFailure(QString)"})
        QCOMPARE(returnType(boolSlot), "bool");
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
    const QMetaObject &meta = VersionChecker::staticMetaObject;
    QVERIFY(!anyWritable(meta));
    QCOMPARE(declaredProperties(meta),
             sortedRows(PropertyTable{
                 {"isChecking", "bool", "isCheckingChanged"},
                 {"checked", "bool", "checkedChanged"},
                 {"updateRequired", "bool", "updateRequiredChanged"},
                 {"canUseApp", "bool", "canUseAppChanged"},
                 {"currentVersion", "QString", ""},
                 {"minimumVersion", "QString", "minimumVersionChanged"},
                 {"updateUrl", "QString", "updateUrlChanged"},
                 {"errorMessage", "QString", "errorMessageChanged"},
             }));
    QCOMPARE(declaredMethods(meta, QMetaMethod::Signal),
             sortedNames({"isCheckingChanged()", "checkedChanged()", "updateRequiredChanged()",
                          "canUseAppChanged()", "minimumVersionChanged()", "updateUrlChanged()",
                          "errorMessageChanged()"}));
    QCOMPARE(declaredMethods(meta, QMetaMethod::Slot),
             sortedNames({"checkMinimumSupportedVersion()", "exitApplication()"}));
}

BRELVIX_TEST_MAIN(TestSessionInterface)
#include "tst_sessionInterface.moc"

/*
 * Presents the properties, slots and signals of an authentication handler to QML without doing any
 * sign-in work. Property reads look up values by name, and every slot forwards its own name and
 * arguments to invoke. The outcomes registered in the constructor under those names tell which
 * signals belong to which call. Slots that return bool give the caller an answer directly; the
 * others show their result only through signals and properties.
 */
#pragma once

#include "fakeObject.h"

// Stands in for AuthHandler ("auth").
class FakeAuthHandler : public FakeObject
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
    // The numbers are part of the contract, because registrationState() casts a plain int to this
    // type: a value of 4 reads as CodeVerified. Inserting a stage in the middle would shift the
    // meaning of the values after it.
    enum class RegistrationState {
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Registering = 5,
        Completed = 6
    };
    // Puts the enumerator names into the meta-object, so Qt can print a state by name in debug
    // output and failed comparisons.
    Q_ENUM(RegistrationState)

    enum class PasswordResetState {
        // Numbered like RegistrationState except that 5 is Resetting here. Both are scoped enums,
        // so C++ code can't compare one with the other by mistake.
        Idle = 0,
        SendingCode = 1,
        CodeSent = 2,
        VerifyingCode = 3,
        CodeVerified = 4,
        Resetting = 5,
        Completed = 6
    };
    Q_ENUM(PasswordResetState)

    explicit FakeAuthHandler(QObject *parent = nullptr);

    // Each name given to the macro must equal the READ name of a property above, since the code
    // moc generates calls that method. The two state properties are written out by hand below
    // because they need a cast from int.
    FAKE_READ(bool, isLoggedIn)
    FAKE_READ(bool, isLoading)
    FAKE_READ(bool, isInitializing)
    FAKE_READ(QString, userEmail)
    FAKE_READ(double, userBalance)
    FAKE_READ(double, userGiftAmount)
    FAKE_READ(QString, userReferCode)
    FAKE_READ(bool, phoneRegistrationEnabled)
    FAKE_READ(bool, registrationMethodsLoaded)
    [[nodiscard]] RegistrationState registrationState() const
    {
        // The key is typed by hand and has to match the property name. The cast checks no range,
        // so 7 would yield a state without an enumerator.
        return RegistrationState(value<int>(QStringLiteral("registrationState")));
    }
    [[nodiscard]] PasswordResetState passwordResetState() const
    {
        // A value of 2 comes back as CodeSent; as above, the int is converted unchecked.
        return PasswordResetState(value<int>(QStringLiteral("passwordResetState")));
    }

public slots:
    bool login(const QString &email, const QString &password)
    {
        // Inside this method __func__ is the bare name login, which is the key in the
        // constructor's table. Moving the call into a lambda or a shared helper would pass that
        // function's name instead and miss the entry.
        return invoke<bool>(__func__, {email, password});
    }
    // Returns nothing, so the caller learns the result from loginSucceeded or loginFailed. Its
    // entry is the one for login with answersLater set.
    void loginAsync(const QString &email, const QString &password)
    {
        invoke(__func__, {email, password});
    }
    bool loginWithPhonePassword(const QString &telephone, const QString &password)
    {
        return invoke<bool>(__func__, {telephone, password});
    }
    void loginWithPhonePasswordAsync(const QString &telephone, const QString &password)
    {
        invoke(__func__, {telephone, password});
    }
    // Takes the password as well as the number, and a failure is reported through loginFailed, not
    // phoneLoginCodeFailed.
    void requestPhoneLoginCode(const QString &telephone, const QString &password)
    {
        invoke(__func__, {telephone, password});
    }
    void sendPhoneLoginVerificationCode(const QString &telephone) { invoke(__func__, {telephone}); }
    // The one sign-in slot with a bool result that has no Async twin.
    bool loginWithPhoneCode(const QString &telephone, const QString &password, const QString &code)
    {
        return invoke<bool>(__func__, {telephone, password, code});
    }
    // Its entry names no signals, only new values: isLoggedIn false and an empty userEmail.
    void logout() { invoke(__func__, {}); }
    void sendVerificationCode(const QString &email) { invoke(__func__, {email}); }
    void sendVerificationCodeAsync(const QString &email) { invoke(__func__, {email}); }
    void sendPhoneVerificationCode(const QString &telephone) { invoke(__func__, {telephone}); }
    void sendPhoneVerificationCodeAsync(const QString &telephone) { invoke(__func__, {telephone}); }
    void verifyCode(const QString &email, const QString &code) { invoke(__func__, {email, code}); }
    void verifyCodeAsync(const QString &email, const QString &code)
    {
        invoke(__func__, {email, code});
    }
    void verifyPhoneCode(const QString &telephone, const QString &code)
    {
        invoke(__func__, {telephone, code});
    }
    void verifyPhoneCodeAsync(const QString &telephone, const QString &code)
    {
        invoke(__func__, {telephone, code});
    }
    // The invite code is optional, yet invoke gets three arguments either way: a call with two
    // passes a null QString as the third.
    void registerAccount(const QString &email, const QString &password,
                         const QString &inviteCode = QString())
    {
        invoke(__func__, {email, password, inviteCode});
    }
    void registerAccountAsync(const QString &email, const QString &password,
                              const QString &inviteCode = QString())
    {
        invoke(__func__, {email, password, inviteCode});
    }
    void registerPhoneAccount(const QString &telephone, const QString &password,
                              const QString &inviteCode = QString())
    {
        invoke(__func__, {telephone, password, inviteCode});
    }
    void registerPhoneAccountAsync(const QString &telephone, const QString &password,
                                   const QString &inviteCode = QString())
    {
        invoke(__func__, {telephone, password, inviteCode});
    }
    void resetRegistrationState() { invoke(__func__, {}); }
    void sendPasswordResetCode(const QString &email) { invoke(__func__, {email}); }
    void sendPasswordResetCodeAsync(const QString &email) { invoke(__func__, {email}); }
    void sendPhonePasswordResetCode(const QString &telephone) { invoke(__func__, {telephone}); }
    void sendPhonePasswordResetCodeAsync(const QString &telephone)
    {
        invoke(__func__, {telephone});
    }
    void verifyPasswordResetCode(const QString &email, const QString &code)
    {
        invoke(__func__, {email, code});
    }
    void verifyPasswordResetCodeAsync(const QString &email, const QString &code)
    {
        invoke(__func__, {email, code});
    }
    void verifyPhonePasswordResetCode(const QString &telephone, const QString &code)
    {
        invoke(__func__, {telephone, code});
    }
    void verifyPhonePasswordResetCodeAsync(const QString &telephone, const QString &code)
    {
        invoke(__func__, {telephone, code});
    }
    void resetPassword(const QString &email, const QString &password)
    {
        invoke(__func__, {email, password});
    }
    void resetPasswordAsync(const QString &email, const QString &password)
    {
        invoke(__func__, {email, password});
    }
    void resetPhonePassword(const QString &telephone, const QString &password)
    {
        invoke(__func__, {telephone, password});
    }
    void resetPhonePasswordAsync(const QString &telephone, const QString &password)
    {
        invoke(__func__, {telephone, password});
    }
    void resetPasswordResetState() { invoke(__func__, {}); }
    // The table pairs this with sessionExpired and no success signal, so sessionRestored does not
    // come from that entry.
    void initializeSession() { invoke(__func__, {}); }
    bool validateToken() { return invoke<bool>(__func__, {}); }
    void refreshUserInfo() { invoke(__func__, {}); }
    void ensureRegistrationMethodsLoaded() { invoke(__func__, {}); }
    // The entry for this name holds false as its result and names no signals, so a refused
    // recovery is announced by nothing but the return value.
    bool recoverFromAuthFailure(const QString &failedToken = QString())
    {
        return invoke<bool>(__func__, {failedToken});
    }

signals:
    // The constructor's table refers to signals by string, so renaming one here causes no compile
    // error there; both places must change together.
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
    // Stands in the failure place of the initializeSession entry but, unlike the other failure
    // signals in the table, takes no error text.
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
    // Shared by phoneRegistrationEnabled and registrationMethodsLoaded, so a change to either
    // makes QML read both again.
    void registrationMethodsChanged();
    // Named by no entry in the constructor's table and by no property, so no registered outcome
    // leads to it.
    void sessionKeptForNextStart();
};

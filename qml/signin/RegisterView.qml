import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "signInRules.js" as Rules

Rectangle {
    id: registerView

    property bool active: false
    property string registrationMode: "email"
    readonly property bool phoneMode: registrationMode === "phone"
    property string pendingEmail: ""
    property string pendingPhone: ""
    property alias resendCooldown: codeStep.resendCooldown
    readonly property int resendCooldownSeconds: 60
    property alias resendTickInterval: codeStep.resendTickInterval
    property bool passwordsVisible: false
    property bool initialized: false
    readonly property int minPasswordLength: Rules.minPasswordLength
    readonly property int maxPasswordLength: Rules.maxPasswordLength

    // The numbers of AuthHandler::RegistrationState, which QML cannot name.
    readonly property int stateIdle: 0
    readonly property int stateSendingCode: 1
    readonly property int stateCodeSent: 2
    readonly property int stateVerifyingCode: 3
    readonly property int stateCodeVerified: 4
    readonly property int stateRegistering: 5
    readonly property int stateCompleted: 6

    readonly property color shellColor: Theme.authShellColor
    readonly property color accentColor: Theme.authAccentColor
    readonly property color accentDarkColor: Theme.authAccentStrongColor
    readonly property color accentHoverColor: Theme.authAccentHoverColor
    readonly property color accentPressedColor: Theme.authAccentPressedColor
    readonly property color textColor: Theme.authTextColor
    readonly property color mutedTextColor: Theme.authMutedTextColor
    readonly property color fieldBorderColor: Theme.authFieldBorderColor
    readonly property color fieldFillColor: Theme.authFieldFillColor
    readonly property color fieldDisabledFillColor: Theme.authFieldDisabledFillColor
    readonly property color placeholderColor: Theme.authPlaceholderColor
    readonly property color dividerColor: Theme.authDividerColor
    readonly property color errorBackgroundColor: Theme.authErrorBackgroundColor
    readonly property color errorBorderColor: Theme.authErrorBorderColor
    readonly property color errorTextColor: Theme.authErrorTextColor
    readonly property color disabledButtonColor: Theme.authButtonDisabledColor
    readonly property color buttonTextColor: Theme.authButtonTextColor
    readonly property int labelFontSize: 13
    readonly property int bodyFontSize: 15
    readonly property int metaFontSize: 12

    readonly property int registrationState: auth.registrationState

    signal navigateToLogin()
    // The account was created but nobody signed in: the login screen, with this contact.
    signal navigateToLoginWithContact(string mode, string contact)

    color: "transparent"

    function clearErrors() {
        errorBox.text = ""
    }

    function showError(text) {
        errorBox.text = text
    }

    function validChinaPhone(phone) {
        return Rules.validChinaPhone(phone)
    }

    function pendingContactLabel() {
        return Rules.contactLabel(phoneMode, pendingPhone, pendingEmail)
    }

    function passwordLengthValid() { return Rules.passwordLengthValid(passwordStep.passwordField.text) }
    function passwordHasLetter() { return Rules.passwordHasLetter(passwordStep.passwordField.text) }
    function passwordHasNumber() { return Rules.passwordHasNumber(passwordStep.passwordField.text) }
    function passwordHasValidCharacters() {
        return Rules.passwordHasValidCharacters(passwordStep.passwordField.text)
    }
    function passwordMeetsRequirements() {
        return Rules.passwordMeetsRequirements(passwordStep.passwordField.text)
    }

    function resetFields() {
        pendingEmail = ""
        pendingPhone = ""
        resendCooldown = 0
        passwordsVisible = false
        contactStep.clear()
        codeStep.codeField.text = ""
        passwordStep.clear()
        clearErrors()
    }

    function resetForm() {
        auth.resetRegistrationState()
        registrationMode = "email"
        resetFields()
    }

    function switchRegistrationMode(mode) {
        auth.resetRegistrationState()
        registrationMode = mode
        resetFields()
    }

    function sendRegistrationCode() {
        clearErrors()
        var checked = Rules.checkedContact(phoneMode, contactStep.emailText, contactStep.phoneText, true)
        if (checked.errorKey) {
            showError(Translations.t(checked.errorKey))
            return
        }
        if (phoneMode) {
            pendingPhone = checked.contact
            auth.sendPhoneVerificationCodeAsync(checked.contact)
        } else {
            pendingEmail = checked.contact
            auth.sendVerificationCodeAsync(checked.contact)
        }
    }

    function resendRegistrationCode() {
        if (phoneMode)
            auth.sendPhoneVerificationCodeAsync(pendingPhone)
        else
            auth.sendVerificationCodeAsync(pendingEmail)
    }

    function verifyRegistrationCode() {
        clearErrors()
        if (phoneMode)
            auth.verifyPhoneCodeAsync(pendingPhone, codeStep.codeField.text)
        else
            auth.verifyCodeAsync(pendingEmail, codeStep.codeField.text)
    }

    function createAccount() {
        clearErrors()
        var password = passwordStep.passwordField.text
        var invite = passwordStep.inviteCodeField.text
        if (phoneMode)
            auth.registerPhoneAccountAsync(pendingPhone, password, invite)
        else
            auth.registerAccountAsync(pendingEmail, password, invite)
    }

    onActiveChanged: {
        if (initialized)
            resetForm()
    }

    Component.onCompleted: {
        initialized = true
        if (active)
            resetForm()
    }

    Connections {
        target: auth
        function onVerificationCodeFailed(error) { registerView.showError(Translations.translateError(error)) }
        function onCodeVerificationFailed(error) { registerView.showError(Translations.translateError(error)) }
        function onRegistrationFailed(error) { registerView.showError(Translations.translateError(error)) }
        function onVerificationCodeSent() {
            registerView.clearErrors()
            registerView.resendCooldown = registerView.resendCooldownSeconds
            codeStep.takeKeyboard()
        }
        function onCodeVerified() {
            registerView.clearErrors()
            passwordStep.takeKeyboard()
        }
        function onRegistrationSucceeded() {
            // The account is created; its password has no business staying in the form.
            registerView.passwordsVisible = false
            passwordStep.passwordField.text = ""
            passwordStep.confirmPasswordField.text = ""
            if (!auth.isLoggedIn && registerView.active)
                registerView.navigateToLoginWithContact(
                    registerView.registrationMode,
                    registerView.phoneMode ? registerView.pendingPhone : registerView.pendingEmail)
        }
        function onRegistrationMethodsChanged() {
            if (!auth.phoneRegistrationEnabled && registerView.phoneMode)
                registerView.switchRegistrationMode("email")
        }
    }

    AuthShell {
        maximumHeight: 620

        AuthContactStep {
            id: contactStep
            objectName: "contactStep"
            visible: registerView.registrationState === registerView.stateIdle
                     || registerView.registrationState === registerView.stateSendingCode
            phoneMode: registerView.phoneMode
            // The flag of China before "+86" (the regional-indicator pair has no glyph here).
            phoneFlag: "qrc:/flags/cn.png"
            phonePrefix: "+86"
            onSendRequested: registerView.sendRegistrationCode()
            onEdited: registerView.clearErrors()
        }

        AuthCodeStep {
            id: codeStep
            objectName: "codeStep"
            visible: registerView.registrationState === registerView.stateCodeSent
                     || registerView.registrationState === registerView.stateVerifyingCode
            contactLabel: Rules.contactLabel(registerView.phoneMode, registerView.pendingPhone,
                                             registerView.pendingEmail)
            onVerifyRequested: registerView.verifyRegistrationCode()
            onResendRequested: registerView.resendRegistrationCode()
            onEdited: registerView.clearErrors()
        }

        AuthPasswordStep {
            id: passwordStep
            objectName: "passwordStep"
            visible: registerView.registrationState === registerView.stateCodeVerified
                     || registerView.registrationState === registerView.stateRegistering
            passwordLabel: Translations.t("password")
            withInviteCode: true
            revealed: registerView.passwordsVisible
            buttonObjectName: "createButton"
            buttonText: auth.isLoading ? Translations.t("creating_account") : Translations.t("create_account")
            onRevealToggled: registerView.passwordsVisible = !registerView.passwordsVisible
            onSubmitRequested: registerView.createAccount()
            onEdited: registerView.clearErrors()
        }

        AuthNoticeBox {
            id: errorBox
            objectName: "errorBox"
            textObjectName: "errorText"
            visible: text.length > 0
        }

        AuthDivider {}

        AuthLinkButton {
            objectName: "switchRegisterMethodButton"
            visible: auth.phoneRegistrationEnabled
            disabledTextColor: registerView.mutedTextColor
            text: registerView.phoneMode ? Translations.t("register_with_email")
                                         : Translations.t("register_with_phone")
            onClicked: {
                registerView.switchRegistrationMode(registerView.phoneMode ? "email" : "phone")
                contactStep.takeKeyboard()
            }
        }

        AuthLinkButton {
            objectName: "loginLinkButton"
            text: Translations.t("have_account")
            onClicked: {
                auth.resetRegistrationState()
                registerView.navigateToLogin()
            }
        }
    }
}

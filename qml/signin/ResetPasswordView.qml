import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "signInRules.js" as Rules

Rectangle {
    id: resetView

    property bool active: false
    property string resetMode: "email"
    readonly property bool phoneMode: resetMode === "phone"
    property string pendingEmail: ""
    property string pendingPhone: ""
    property alias resendCooldown: codeStep.resendCooldown
    readonly property int resendCooldownSeconds: 60
    property alias resendTickInterval: codeStep.resendTickInterval
    property bool passwordsVisible: false
    property bool initialized: false
    readonly property int minPasswordLength: Rules.minPasswordLength
    readonly property int maxPasswordLength: Rules.maxPasswordLength
    readonly property int metaFontSize: 12
    readonly property int labelFontSize: 13
    readonly property int bodyFontSize: 15

    // The numbers of AuthHandler::PasswordResetState, which QML cannot name.
    readonly property int stateIdle: 0
    readonly property int stateSendingCode: 1
    readonly property int stateCodeSent: 2
    readonly property int stateVerifyingCode: 3
    readonly property int stateCodeVerified: 4
    readonly property int stateResetting: 5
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
    readonly property color successBackgroundColor: Theme.authSuccessBackgroundColor
    readonly property color successBorderColor: Theme.authSuccessBorderColor
    readonly property color successTextColor: Theme.authSuccessTextColor
    readonly property color disabledButtonColor: Theme.authButtonDisabledColor
    readonly property color buttonTextColor: Theme.authButtonTextColor

    readonly property int resetState: auth.passwordResetState

    signal navigateToLogin()
    signal resetModeChangeRequested(string mode)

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

    function clearPasswords() {
        passwordsVisible = false
        passwordStep.clear()
    }

    function resetFields() {
        pendingEmail = ""
        pendingPhone = ""
        resendCooldown = 0
        contactStep.clear()
        codeStep.codeField.text = ""
        clearPasswords()
        clearErrors()
    }

    function resetForm() {
        auth.resetPasswordResetState()
        resetFields()
    }

    function switchResetMode(mode) {
        resetModeChangeRequested(mode)
    }

    function sendResetCode() {
        clearErrors()
        var checked = Rules.checkedContact(phoneMode, contactStep.emailText, contactStep.phoneText, false)
        if (checked.errorKey) {
            showError(Translations.t(checked.errorKey))
            return
        }
        if (phoneMode) {
            pendingPhone = checked.contact
            auth.sendPhonePasswordResetCodeAsync(checked.contact)
        } else {
            pendingEmail = checked.contact
            auth.sendPasswordResetCodeAsync(checked.contact)
        }
    }

    function resendResetCode() {
        if (phoneMode)
            auth.sendPhonePasswordResetCodeAsync(pendingPhone)
        else
            auth.sendPasswordResetCodeAsync(pendingEmail)
    }

    function verifyResetCode() {
        clearErrors()
        if (phoneMode)
            auth.verifyPhonePasswordResetCodeAsync(pendingPhone, codeStep.codeField.text)
        else
            auth.verifyPasswordResetCodeAsync(pendingEmail, codeStep.codeField.text)
    }

    function submitResetPassword() {
        clearErrors()
        if (phoneMode)
            auth.resetPhonePasswordAsync(pendingPhone, passwordStep.passwordField.text)
        else
            auth.resetPasswordAsync(pendingEmail, passwordStep.passwordField.text)
    }

    onActiveChanged: {
        if (initialized)
            resetForm()
    }

    onResetModeChanged: {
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
        function onPasswordResetCodeSent() {
            resetView.clearErrors()
            resetView.resendCooldown = resetView.resendCooldownSeconds
            codeStep.takeKeyboard()
        }
        function onPasswordResetCodeFailed(error) { resetView.showError(Translations.translateError(error)) }
        function onPasswordResetCodeVerified() {
            resetView.clearErrors()
            passwordStep.takeKeyboard()
        }
        function onPasswordResetCodeVerificationFailed(error) {
            resetView.showError(Translations.translateError(error))
        }
        function onPasswordResetFailed(error) { resetView.showError(Translations.translateError(error)) }
        function onPasswordResetSucceeded() {
            resetView.clearErrors()
            // The new password is set; it does not wait in the hidden fields.
            resetView.clearPasswords()
        }
    }

    AuthShell {
        maximumHeight: 560

        AuthContactStep {
            id: contactStep
            objectName: "contactStep"
            visible: resetView.resetState === resetView.stateIdle
                     || resetView.resetState === resetView.stateSendingCode
            phoneMode: resetView.phoneMode
            phonePrefix: "CN +86"
            onSendRequested: resetView.sendResetCode()
            onEdited: resetView.clearErrors()
        }

        AuthCodeStep {
            id: codeStep
            objectName: "codeStep"
            visible: resetView.resetState === resetView.stateCodeSent
                     || resetView.resetState === resetView.stateVerifyingCode
            contactLabel: Rules.contactLabel(resetView.phoneMode, resetView.pendingPhone,
                                             resetView.pendingEmail)
            onVerifyRequested: resetView.verifyResetCode()
            onResendRequested: resetView.resendResetCode()
            onEdited: resetView.clearErrors()
        }

        AuthPasswordStep {
            id: passwordStep
            objectName: "passwordStep"
            visible: resetView.resetState === resetView.stateCodeVerified
                     || resetView.resetState === resetView.stateResetting
            passwordLabel: Translations.t("new_password")
            withInviteCode: false
            revealed: resetView.passwordsVisible
            buttonObjectName: "resetButton"
            buttonText: auth.isLoading ? Translations.t("resetting_password") : Translations.t("reset_password")
            onRevealToggled: resetView.passwordsVisible = !resetView.passwordsVisible
            onSubmitRequested: resetView.submitResetPassword()
            onEdited: resetView.clearErrors()
        }

        AuthNoticeBox {
            objectName: "successBox"
            textObjectName: "successText"
            success: true
            visible: resetView.resetState === resetView.stateCompleted
            text: Translations.t("password_reset_success")
        }

        AuthNoticeBox {
            id: errorBox
            objectName: "errorBox"
            textObjectName: "errorText"
            visible: text.length > 0
        }

        AuthDivider {}

        AuthLinkButton {
            objectName: "switchResetMethodButton"
            visible: resetView.resetState !== resetView.stateCompleted
                     && (auth.phoneRegistrationEnabled || resetView.phoneMode)
            text: resetView.phoneMode ? Translations.t("reset_with_email") : Translations.t("reset_with_phone")
            onClicked: {
                resetView.switchResetMode(resetView.phoneMode ? "email" : "phone")
                contactStep.takeKeyboard()
            }
        }

        AuthLinkButton {
            objectName: "loginLinkButton"
            text: Translations.t("back_to_login")
            onClicked: {
                auth.resetPasswordResetState()
                resetView.navigateToLogin()
            }
        }
    }
}

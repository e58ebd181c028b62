import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "signInRules.js" as Rules

Rectangle {
    id: loginView

    property string loginMode: "email"
    readonly property bool phoneMode: loginMode === "phone"
    property bool passwordVisible: false
    readonly property int labelFontSize: 13
    readonly property int bodyFontSize: 15

    readonly property color shellColor: Theme.authShellColor
    readonly property color accentColor: Theme.authAccentColor
    readonly property color accentDarkColor: Theme.authAccentStrongColor
    readonly property color accentHoverColor: Theme.authAccentHoverColor
    readonly property color accentPressedColor: Theme.authAccentPressedColor
    readonly property color textColor: Theme.authTextColor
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

    signal navigateToRegister()
    signal navigateToResetPassword(string mode)

    color: "transparent"

    function validChinaPhone(phone) {
        return Rules.validChinaPhone(phone)
    }

    function clearErrors() {
        errorBox.text = ""
    }

    function clearPassword() {
        passwordField.text = ""
        passwordVisible = false
    }

    function resetForm(clearEmail) {
        if (clearEmail)
            contactFields.emailText = ""
        loginMode = "email"
        contactFields.phoneText = ""
        clearPassword()
        clearErrors()
    }

    // A new account that still has to sign in: its contact is filled in, the password is next.
    function fillContact(mode, contact) {
        switchLoginMode(mode === "phone" ? "phone" : "email")
        if (phoneMode)
            contactFields.phoneText = contact
        else
            contactFields.emailText = contact
        passwordField.forceActiveFocus()
    }

    function switchLoginMode(mode) {
        loginMode = mode
        contactFields.phoneText = ""
        clearPassword()
        clearErrors()
    }

    function submitLogin() {
        clearErrors()
        var request = Rules.loginRequest(phoneMode, contactFields.emailText, contactFields.phoneText,
                                         passwordField.text)
        if (request.errorKey) {
            errorBox.text = Translations.t(request.errorKey)
            return
        }
        if (request.slot === "loginAsync")
            auth.loginAsync(request.args[0], request.args[1])
        else
            auth.loginWithPhonePasswordAsync(request.args[0], request.args[1])
    }

    onVisibleChanged: {
        if (visible && !auth.isLoggedIn)
            resetForm(true)
        else if (!visible)
            clearPassword() // a typed password does not outlive the visit
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (!auth.isLoggedIn)
                loginView.resetForm(true)
        }
        function onLoginSucceeded() {
            loginView.resetForm(false)
        }
        function onLoginFailed(error) {
            errorBox.text = Translations.translateSignInError(error, loginView.phoneMode)
        }
    }

    AuthShell {
        maximumHeight: 560

        AuthContactFields {
            id: contactFields
            phoneMode: loginView.phoneMode
            onEdited: loginView.clearErrors()
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8

            AuthFieldLabel { text: Translations.t("password") }

            AuthPasswordField {
                id: passwordField
                objectName: "passwordField"
                placeholderText: Translations.t("password")
                revealed: loginView.passwordVisible
                onRevealToggled: loginView.passwordVisible = !loginView.passwordVisible
                onTextEdited: loginView.clearErrors()
                onAccepted: if (loginButton.enabled) loginView.submitLogin()
            }

            Item {
                objectName: "forgotPasswordRow"
                Layout.fillWidth: true
                implicitHeight: forgotLink.implicitHeight

                // The whole row answers a click; Tab reaches it as it does every other link.
                AbstractButton {
                    id: forgotButton
                    objectName: "forgotPasswordArea"
                    anchors.fill: parent
                    focusPolicy: Qt.StrongFocus
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    contentItem: Item {
                        Text {
                            id: forgotLink
                            objectName: "forgotLink"
                            anchors.right: parent.right
                            text: Translations.t("forgot_password")
                            color: loginView.accentDarkColor
                            font.pixelSize: loginView.labelFontSize
                            font.weight: Theme.bodyFontWeight
                            FocusRing { control: forgotButton }
                        }
                    }
                    onClicked: loginView.navigateToResetPassword(loginView.phoneMode ? "phone" : "email")
                }
            }
        }

        AuthNoticeBox {
            id: errorBox
            objectName: "errorBox"
            textObjectName: "errorText"
            visible: text.length > 0
        }

        AuthPrimaryButton {
            id: loginButton
            objectName: "loginButton"
            enabled: Rules.loginButtonEnabled(loginView.phoneMode, contactFields.emailText,
                                              contactFields.phoneText, passwordField.text, auth.isLoading)
            text: auth.isLoading ? Translations.t("logging_in") : Translations.t("login")
            onClicked: loginView.submitLogin()
        }

        AuthDivider {}

        AuthLinkButton {
            objectName: "switchLoginMethodButton"
            text: loginView.phoneMode ? Translations.t("login_with_email") : Translations.t("login_with_phone")
            onClicked: {
                loginView.switchLoginMode(loginView.phoneMode ? "email" : "phone")
                contactFields.takeKeyboard()
            }
        }

        AuthLinkButton {
            objectName: "registerLinkButton"
            text: Translations.t("no_account")
            onClicked: loginView.navigateToRegister()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "signInRules.js" as Rules

// Third step of registration and reset: a password that meets the rules, its confirmation and,
// for registration, an optional invite code.
ColumnLayout {
    id: step

    property string passwordLabel: Translations.t("password")
    property bool withInviteCode: false
    property bool revealed: false
    property string buttonObjectName: ""
    property string buttonText: ""
    property alias passwordField: passwordField
    property alias confirmPasswordField: confirmPasswordField
    property alias inviteCodeField: inviteCodeField
    readonly property bool canSubmit: Rules.passwordPairAcceptable(passwordField.text,
                                                                   confirmPasswordField.text,
                                                                   auth.isLoading)
    signal submitRequested()
    signal revealToggled()
    signal edited()

    function clear() {
        passwordField.text = ""
        confirmPasswordField.text = ""
        inviteCodeField.text = ""
    }

    // The step has come up: the password is typed at once, without a click first. A hidden
    // field would swallow the typing.
    function takeKeyboard() {
        if (visible)
            passwordField.forceActiveFocus()
    }

    Layout.fillWidth: true
    spacing: 8

    component ChecklistRow: RowLayout {
        property bool met: false
        property string label: ""
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "mark"
            Layout.minimumWidth: 12
            horizontalAlignment: Text.AlignHCenter
            text: parent.met ? "\u2713" : "\u25CB"
            color: parent.met ? Theme.authAccentStrongColor : Theme.authMutedTextColor
            font.pixelSize: 13
            font.weight: Theme.emphasisFontWeight
        }

        Text {
            Layout.fillWidth: true
            text: parent.label
            color: parent.met ? Theme.authTextColor : Theme.authMutedTextColor
            font.pixelSize: 12
            font.weight: Theme.bodyFontWeight
            wrapMode: Text.WordWrap
        }
    }

    component PasswordInput: AuthPasswordField {
        revealed: step.revealed
        maximumLength: Rules.maxPasswordLength
        validator: RegularExpressionValidator {
            regularExpression: /^[A-Za-z0-9!@#$%^&*()_+\-=\[\]{};':"\\|,.<>\/?~]*$/
        }
        onRevealToggled: step.revealToggled()
        onTextEdited: step.edited()
    }

    AuthFieldLabel { text: step.passwordLabel }

    PasswordInput {
        id: passwordField
        objectName: "passwordField"
        placeholderText: step.passwordLabel
    }

    ColumnLayout {
        objectName: "passwordChecklist"
        Layout.fillWidth: true
        Layout.leftMargin: 2
        Layout.topMargin: 2
        Layout.bottomMargin: 4
        spacing: 5

        ChecklistRow {
            objectName: "lengthRule"
            met: Rules.passwordLengthValid(passwordField.text)
            label: Translations.t("password_requirement_length")
                   .arg(Rules.minPasswordLength).arg(Rules.maxPasswordLength)
        }
        ChecklistRow {
            objectName: "letterRule"
            met: Rules.passwordHasLetter(passwordField.text)
            label: Translations.t("password_requirement_letter")
        }
        ChecklistRow {
            objectName: "numberRule"
            met: Rules.passwordHasNumber(passwordField.text)
            label: Translations.t("password_requirement_number")
        }
    }

    AuthFieldLabel { text: Translations.t("confirm_password") }

    PasswordInput {
        id: confirmPasswordField
        objectName: "confirmPasswordField"
        placeholderText: Translations.t("confirm_password")
        onAccepted: if (step.canSubmit) step.submitRequested()
    }

    AuthFieldLabel {
        visible: step.withInviteCode
        text: Translations.t("invite_code_optional")
    }

    AuthTextField {
        id: inviteCodeField
        objectName: "inviteCodeField"
        visible: step.withInviteCode
        placeholderText: Translations.t("invite_code_optional")
        onTextEdited: step.edited()
    }

    AuthNoticeBox {
        objectName: "passwordMatchBox"
        textObjectName: "passwordMatchError"
        visible: Rules.passwordsMismatch(passwordField.text, confirmPasswordField.text)
        text: Translations.t("passwords_no_match")
    }

    AuthPrimaryButton {
        objectName: step.buttonObjectName
        Layout.topMargin: 10
        enabled: step.canSubmit
        text: step.buttonText
        onClicked: step.submitRequested()
    }
}

import QtQuick
import QtQuick.Layouts
import appclient
import "signInRules.js" as Rules

// First step of registration and reset: an e-mail address or a mobile number, and the send button.
ColumnLayout {
    id: step

    property bool phoneMode: false
    property string phonePrefix: "CN +86"
    property url phoneFlag: ""
    property alias emailField: emailField
    property alias phoneInput: phoneInput
    readonly property string emailText: emailField.text
    readonly property string phoneText: phoneInput.text
    signal sendRequested()
    signal edited()

    function clear() {
        emailField.text = ""
        phoneInput.text = ""
    }

    // The way of contact changed: its field takes typing at once, the hidden one would swallow it.
    function takeKeyboard() {
        if (!visible)
            return
        if (phoneMode)
            phoneInput.field.forceActiveFocus()
        else
            emailField.forceActiveFocus()
    }

    // Enter in the field does what the button does, and only while the button would.
    function submitFromKeyboard() {
        if (sendCodeButton.enabled)
            sendRequested()
    }

    Layout.fillWidth: true
    spacing: 8

    AuthFieldLabel {
        text: step.phoneMode ? Translations.t("phone_number") : Translations.t("email")
    }

    AuthTextField {
        id: emailField
        objectName: "emailField"
        visible: !step.phoneMode
        placeholderText: Translations.t("email")
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextEdited: step.edited()
        onAccepted: step.submitFromKeyboard()
    }

    AuthPhoneInput {
        id: phoneInput
        objectName: "phoneInput"
        visible: step.phoneMode
        prefixText: step.phonePrefix
        flagSource: step.phoneFlag
        onEdited: step.edited()
        onAccepted: step.submitFromKeyboard()
    }

    AuthPrimaryButton {
        id: sendCodeButton
        objectName: "sendCodeButton"
        Layout.topMargin: 10
        enabled: Rules.sendCodeEnabled(step.phoneMode, emailField.text, phoneInput.text, auth.isLoading)
        text: auth.isLoading ? Translations.t("sending") : Translations.t("send_verification_code")
        onClicked: step.sendRequested()
    }
}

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
    readonly property alias emailText: contactFields.emailText
    readonly property alias phoneText: contactFields.phoneText
    signal sendRequested()
    signal edited()

    function clear() {
        contactFields.emailText = ""
        contactFields.phoneText = ""
    }

    function takeKeyboard() {
        contactFields.takeKeyboard()
    }

    // Enter in the field does what the button does, and only while the button would.
    function submitFromKeyboard() {
        if (sendCodeButton.enabled)
            sendRequested()
    }

    Layout.fillWidth: true
    spacing: 8

    AuthContactFields {
        id: contactFields
        phoneMode: step.phoneMode
        phonePrefix: step.phonePrefix
        phoneFlag: step.phoneFlag
        onEdited: step.edited()
        onAccepted: step.submitFromKeyboard()
    }

    AuthPrimaryButton {
        id: sendCodeButton
        objectName: "sendCodeButton"
        Layout.topMargin: 10
        enabled: Rules.sendCodeEnabled(step.phoneMode, step.emailText, step.phoneText, auth.isLoading)
        text: auth.isLoading ? Translations.t("sending") : Translations.t("send_verification_code")
        onClicked: step.sendRequested()
    }
}

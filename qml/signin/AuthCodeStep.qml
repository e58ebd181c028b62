import QtQuick
import QtQuick.Layouts
import appclient

// Second step of registration and reset: the code that was sent, with a held-back resend link.
ColumnLayout {
    id: step

    property string contactLabel: ""
    property int resendCooldown: 0
    property alias resendTickInterval: resendTimer.interval
    property alias codeField: codeField
    signal verifyRequested()
    signal resendRequested()
    signal edited()

    // The step has come up: the code is typed at once, without a click first. A hidden field
    // would swallow the typing.
    function takeKeyboard() {
        if (visible)
            codeField.forceActiveFocus()
    }

    Layout.fillWidth: true
    spacing: 14

    Timer {
        id: resendTimer
        interval: 1000
        repeat: true
        running: step.resendCooldown > 0
        onTriggered: step.resendCooldown = Math.max(0, step.resendCooldown - 1)
    }

    Text {
        objectName: "codeSentLine"
        Layout.fillWidth: true
        text: Translations.t("enter_code_sent_to") + " " + step.contactLabel
        color: Theme.authMutedTextColor
        font.pixelSize: 13
        font.weight: Font.Normal
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
    }

    AuthTextField {
        id: codeField
        objectName: "codeField"
        placeholderText: Translations.t("verification_code")
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                          | Qt.ImhNoAutoUppercase
        maximumLength: 6
        onTextEdited: step.edited()
        onAccepted: if (verifyButton.enabled) step.verifyRequested()
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: resendLink.implicitHeight

        PressArea {
            id: resendLink
            objectName: "resendLink"
            readonly property bool active: step.resendCooldown === 0 && !auth.isLoading
            anchors.right: parent.right
            implicitWidth: implicitContentWidth
            implicitHeight: implicitContentHeight
            // Waiting, it is no control at all: neither the pointer nor Tab stops at it.
            enabled: active
            // A click leaves the keyboard in the code field, with the typing; Tab reaches the link.
            focusPolicy: Qt.TabFocus
            text: step.resendCooldown > 0
                  ? Translations.t("resend_in").arg(step.resendCooldown)
                  : Translations.t("resend_code")
            onClicked: step.resendRequested()

            contentItem: Text {
                objectName: "resendText"
                text: resendLink.text
                color: resendLink.active ? Theme.authAccentStrongColor : Theme.authMutedTextColor
                font.pixelSize: 13
                font.weight: Theme.bodyFontWeight
            }
        }
    }

    AuthPrimaryButton {
        id: verifyButton
        objectName: "verifyButton"
        enabled: codeField.text.length > 0 && !auth.isLoading
        text: auth.isLoading ? Translations.t("verifying") : Translations.t("confirm")
        onClicked: step.verifyRequested()
    }
}

import QtQuick
import QtQuick.Layouts
import appclient

// The way of contact of a sign-in form: its label and the e-mail field or the mobile number,
// whichever the mode shows.
ColumnLayout {
    id: contact

    property bool phoneMode: false
    property string phonePrefix: "CN +86"
    property url phoneFlag: ""
    property alias emailText: emailField.text
    property alias phoneText: phoneInput.text
    signal edited()
    signal accepted()

    // The way of contact changed: its field takes typing at once, the hidden one would swallow it.
    function takeKeyboard() {
        if (!visible)
            return
        if (phoneMode)
            phoneInput.field.forceActiveFocus()
        else
            emailField.forceActiveFocus()
    }

    Layout.fillWidth: true
    spacing: 8

    AuthFieldLabel {
        text: contact.phoneMode ? Translations.t("phone_number") : Translations.t("email")
    }

    AuthTextField {
        id: emailField
        objectName: "emailField"
        visible: !contact.phoneMode
        placeholderText: Translations.t("email")
        inputMethodHints: Qt.ImhEmailCharactersOnly
        onTextEdited: contact.edited()
        onAccepted: contact.accepted()
    }

    AuthPhoneInput {
        id: phoneInput
        objectName: "phoneInput"
        visible: contact.phoneMode
        prefixText: contact.phonePrefix
        flagSource: contact.phoneFlag
        onEdited: contact.edited()
        onAccepted: contact.accepted()
    }
}

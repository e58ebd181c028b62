import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// Asks for the administrator password where the application must collect it itself. Every way
// of closing it other than a successful submit counts as a cancel.
Dialog {
    id: root

    property string errorMessage: ""

    signal submitRequested(string password)
    signal cancelled()

    // A failed attempt: the error under the field, the field emptied and focused again.
    function showFailure(text) {
        errorMessage = text
        passwordField.text = ""
        passwordField.forceActiveFocus()
    }

    function submit() {
        if (passwordField.text === "")
            return
        submitRequested(passwordField.text)
    }

    title: Translations.t("admin_privileges_required")
    modal: true
    anchors.centerIn: parent
    width: 400
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    property bool closingAccepted: false
    onAboutToShow: {
        closingAccepted = false
        passwordField.text = ""
        errorMessage = ""
    }
    onOpened: passwordField.forceActiveFocus()

    KeyboardHandBack { target: root }
    onClosed: {
        passwordField.text = ""
        if (!closingAccepted)
            cancelled()
    }

    function closeAccepted() {
        closingAccepted = true
        close()
    }

    contentItem: ColumnLayout {
        spacing: 10

        Label {
            Layout.fillWidth: true
            text: Translations.t("privilege_explanation")
            wrapMode: Text.WordWrap
        }
        TextField {
            id: passwordField
            objectName: "passwordField"
            Layout.fillWidth: true
            placeholderText: Translations.t("enter_password")
            echoMode: TextInput.Password
            onAccepted: root.submit()
        }
        Label {
            objectName: "elevationError"
            Layout.fillWidth: true
            visible: root.errorMessage !== ""
            text: root.errorMessage
            color: "red"
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10
            Button {
                objectName: "elevationCancelButton"
                text: Translations.t("cancel")
                onClicked: root.close()
            }
            Button {
                objectName: "submitButton"
                text: Translations.t("submit")
                highlighted: true
                enabled: passwordField.text !== ""
                onClicked: root.submit()
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import appclient

// A masked field with an eye toggle. `revealed` belongs to the screen, which may share it
// between two fields; the toggle only asks for the flip.
AuthTextField {
    id: field

    property bool revealed: false
    signal revealToggled()

    echoMode: revealed ? TextInput.Normal : TextInput.Password
    rightPadding: 48
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                      | Qt.ImhHiddenText

    AppIcon {
        width: 18
        height: 18
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        source: field.revealed ? "qrc:/icons/eye.svg" : "qrc:/icons/eye-off.svg"
        tint: Theme.authPlaceholderColor
    }

    PressArea {
        objectName: field.objectName + "Toggle"
        width: 32
        height: 32
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        radius: 8
        // A click leaves the keyboard in the field, with the typing; Tab reaches the eye.
        focusPolicy: Qt.TabFocus
        enabled: field.enabled && !field.readOnly
        onClicked: field.revealToggled()
    }
}

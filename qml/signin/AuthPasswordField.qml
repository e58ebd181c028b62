import QtQuick
import QtQuick.Controls
import appclient

// A masked field with an eye toggle. `revealed` belongs to the screen, which may share it
// between two fields; the toggle only asks for the flip.
//
// The eye follows its field in the order of Tab, yet Tab typed in the field goes on past it, so
// "password, Tab, confirmation" types where the user means; Shift+Tab from the control after
// the field rings the eye.
AuthTextField {
    id: field

    property bool revealed: false
    signal revealToggled()

    echoMode: revealed ? TextInput.Normal : TextInput.Password
    rightPadding: 48
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                      | Qt.ImhHiddenText

    Keys.onTabPressed: (event) => {
        var next = eye.nextItemInFocusChain(true)
        event.accepted = !!next && next !== field
        if (event.accepted)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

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
        id: eye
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
        // A key the eye leaves would go on to its field, the eye's parent, and type there unseen.
        // Tab moves on from the eye and Escape goes to the page; every other key stops here.
        Keys.priority: Keys.AfterItem
        Keys.onPressed: (event) => {
            event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
                             && event.key !== Qt.Key_Escape
        }
    }
}

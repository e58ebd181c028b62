import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// Return and keypad Enter press the button that has the keyboard as Space does, also inside a
// form or a notice that answers Return itself; a field keeps its own Return.
Item {
    id: root
    width: 400
    height: 300

    property var pressed: []

    Item {
        id: form
        anchors.fill: parent
        // As the notice and the sign-in forms answer Enter around their buttons.
        Keys.onReturnPressed: root.pressed.push("form")
        Keys.onEnterPressed: root.pressed.push("form")

        Column {
            spacing: 8
            Button {
                id: button
                text: "OK"
                onClicked: root.pressed.push("button")
            }
            RouteSelectorButton {
                id: routeButton
                text: "Route"
                onClicked: root.pressed.push("route")
            }
            TextField {
                id: field
                onAccepted: root.pressed.push("field")
            }
        }
    }

    TestCase {
        name: "ButtonKeys"
        when: windowShown

        function init() {
            root.pressed = []
        }

        function test_keyPressesTheFocusedControl_data() {
            return [
                { tag: "Return, a button", control: button, key: Qt.Key_Return, pressed: ["button"] },
                { tag: "keypad Enter, a button", control: button, key: Qt.Key_Enter,
                  modifiers: Qt.KeypadModifier, pressed: ["button"] },
                { tag: "Return, the route button", control: routeButton, key: Qt.Key_Return,
                  pressed: ["route"] },
                { tag: "Space, the route button", control: routeButton, key: Qt.Key_Space,
                  pressed: ["route"] },
                { tag: "Return with Ctrl, a button", control: button, key: Qt.Key_Return,
                  modifiers: Qt.ControlModifier, pressed: ["form"] },
                // The field answers and lets the key on, as Qt's fields do; nothing types a space.
                { tag: "Return, a field", control: field, key: Qt.Key_Return, pressed: ["field", "form"] }
            ]
        }

        function test_keyPressesTheFocusedControl(data) {
            data.control.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key, data.modifiers || Qt.NoModifier)
            compare(root.pressed, data.pressed)
            compare(field.text, "")
        }

        // Down while the key is down, pressed once it comes up, as with Space.
        function test_buttonShowsItselfDownUntilTheKeyComesUp() {
            button.forceActiveFocus(Qt.TabFocusReason)
            keyPress(Qt.Key_Return)
            verify(button.down)
            compare(root.pressed, [])
            keyRelease(Qt.Key_Return)
            verify(!button.down)
            compare(root.pressed, ["button"])
        }
    }
}

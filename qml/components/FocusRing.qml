import QtQuick
import appclient

// The ring drawn around a control while it holds the keyboard's focus (reached by Tab, not by a
// click), so a user who works the keyboard sees which control Space or Enter presses. A child of
// the control; it follows the corners of the control's background.
Rectangle {
    id: ring

    property Item control: parent
    // Drawn around the control; inside its edge where a clipping view would cut it off.
    property bool outside: true
    readonly property int gap: 2

    objectName: "focusRing"
    readonly property bool isFocusRing: true
    anchors.fill: parent
    anchors.margins: outside ? -(gap + border.width) : 0
    z: 10
    visible: !!control && control.visualFocus === true && control.enabled
    radius: (control && control.background && control.background.radius !== undefined
             ? control.background.radius : 0) + (outside ? gap + border.width : 0)
    color: "transparent"
    border.width: 2
    border.color: Theme.accentColor

    // The one place that decides whether the keyboard came to the control by Tab. A control
    // disabled for a moment (a reload), or in a window another window took the keyboard from for
    // a while (a payment page in the browser), gets the keyboard back from Qt without the reason
    // Tab gave it: it keeps Tab's reason, and its ring, until the keyboard goes elsewhere or a
    // click takes it. So does a control the hand-back gives the keyboard with its ring, also
    // before its window had it (a notice told as the window opens): reachedByKeyboard.
    property bool reachedByTab: false

    function reachedByKeyboard() {
        reachedByTab = true
        var held = ring.control
        if (held && held.activeFocus && !keyboardReason(held.focusReason))
            held.focusReason = Qt.TabFocusReason
    }

    function keyboardReason(reason) {
        return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
                || reason === Qt.ShortcutFocusReason
    }

    function follow() {
        var held = ring.control
        if (!held)
            return
        if (held.activeFocus) {
            if (keyboardReason(held.focusReason))
                reachedByTab = true
            else if (reachedByTab && (held.focusReason === Qt.ActiveWindowFocusReason
                                      || held.focusReason === Qt.OtherFocusReason))
                held.focusReason = Qt.TabFocusReason
            else
                reachedByTab = false
        } else if (held.focus && keyboardReason(held.focusReason)) {
            reachedByTab = true
        } else if (held.enabled && held.focusReason !== Qt.ActiveWindowFocusReason) {
            reachedByTab = false
        }
    }

    Connections {
        target: ring.control
        function onActiveFocusChanged() { ring.follow() }
        function onFocusReasonChanged() { ring.follow() }
    }
}

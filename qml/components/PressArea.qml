import QtQuick
import QtQuick.Controls
import appclient

// The press area of a control drawn by items of its own (a round power button, a picker row):
// the pointer and the keyboard press it alike, Tab reaching it with a ring that follows the
// control's corners, Space and Return pressing it.
AbstractButton {
    id: area

    // The corners of the drawn control, for the ring.
    property real radius: 0
    // Drawn around the control, or inside its edge where a clipping view would cut it off.
    property bool ringOutside: true

    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    HoverHandler { cursorShape: area.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
    FocusRing { outside: area.ringOutside }

    background: Item {
        readonly property real radius: area.radius
    }
}

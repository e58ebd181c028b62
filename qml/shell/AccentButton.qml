import QtQuick
import QtQuick.Controls
import appclient

// The accent-filled button of the main window's cards.
Button {
    id: button

    property bool pointerHovered: false
    property bool pointingCursor: true
    property bool hoverFillsStrong: true

    hoverEnabled: true
    implicitHeight: 44

    HoverHandler {
        cursorShape: button.pointingCursor ? Qt.PointingHandCursor : Qt.ArrowCursor
        onHoveredChanged: button.pointerHovered = hovered
    }

    FocusRing {}

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: button.down || (button.pointerHovered && button.hoverFillsStrong)
               ? Theme.accentStrongColor : Theme.accentColor
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Text {
        text: button.text
        color: Theme.textOnAccentColor
        font.pixelSize: Theme.bodyFontSize
        font.weight: Theme.emphasisFontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}

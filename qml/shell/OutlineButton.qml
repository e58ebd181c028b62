import QtQuick
import QtQuick.Controls
import appclient

// The outlined button of the version blocker, filling with the accent while pointed at.
Button {
    id: button

    property bool pointerHovered: false

    hoverEnabled: true
    implicitHeight: 42

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
        onHoveredChanged: button.pointerHovered = hovered
    }

    FocusRing {}

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: button.down ? Theme.accentStrongColor
             : button.pointerHovered ? Theme.accentColor : Theme.hoverBackgroundColor
        border.width: 1
        border.color: button.down || button.pointerHovered ? Theme.accentColor : Theme.dividerColor
        Behavior on color { ColorAnimation { duration: 120 } }
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }

    contentItem: Text {
        text: button.text
        color: button.down || button.pointerHovered ? Theme.textOnAccentColor
                                                    : Theme.accentColor
        font.pixelSize: Theme.bodyFontSize
        font.weight: Theme.emphasisFontWeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        Behavior on color { ColorAnimation { duration: 120 } }
    }
}

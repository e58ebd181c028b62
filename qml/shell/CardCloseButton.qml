import QtQuick
import appclient

// The close cross in the header of the main window's dialogs, for the pointer and the keyboard.
PressArea {
    id: closeButton

    property int iconSize: 22

    implicitWidth: 40
    implicitHeight: 40
    radius: Theme.menuItemRadius

    background: Rectangle {
        radius: closeButton.radius
        color: closeButton.down ? Theme.activeBackgroundColor
             : closeButton.hovered ? Theme.hoverBackgroundColor : "transparent"
        Behavior on color { ColorAnimation { duration: 120 } }
    }

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            width: closeButton.iconSize
            height: closeButton.iconSize
            source: "qrc:/icons/close.svg"
            tint: Theme.iconColor
        }
    }
}

import QtQuick
import appclient

// The close cross in the header of the main window's dialogs.
Item {
    id: closeButton

    signal clicked()

    implicitWidth: 40
    implicitHeight: 40

    Rectangle {
        anchors.fill: parent
        radius: Theme.menuItemRadius
        color: mouseArea.pressed ? Theme.activeBackgroundColor
             : mouseArea.containsMouse ? Theme.hoverBackgroundColor : "transparent"
    }

    AppIcon {
        anchors.centerIn: parent
        source: "qrc:/icons/close.svg"
        tint: Theme.iconColor
    }

    MouseArea {
        id: mouseArea
        objectName: closeButton.objectName + "Area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: closeButton.clicked()
    }
}

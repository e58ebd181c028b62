import QtQuick
import appclient

// The radio mark of a store row: an accent disc with a check while on, an empty ring otherwise.
Rectangle {
    id: mark

    property bool on: false
    property int checkSize: 13

    implicitWidth: 24
    implicitHeight: 24
    radius: 12
    border.width: 1.5
    // The dark theme's accent is too light for the white check: the disc takes a deeper blue.
    readonly property color discColor: Theme.darkMode ? "#4195ff" : Theme.accentColor

    color: on ? discColor : "transparent"
    border.color: on ? discColor : Theme.dividerColor

    AppIcon {
        objectName: "selectionCheck"
        anchors.centerIn: parent
        width: mark.checkSize
        height: mark.checkSize
        visible: mark.on
        source: "qrc:/icons/check.svg"
        // White in both themes: the check sits on the accent disc, not on a button.
        tint: "white"
    }
}

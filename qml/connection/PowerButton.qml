import QtQuick
import appclient

// The round power button with its tap pulse. The hover scale lives on this item and the pulse
// dips an inner item, so the scale binding survives every pulse and keeps following the pointer.
// Tab reaches it; Space and Return press it.
Item {
    id: root

    property color softColor
    readonly property alias hovered: pressArea.hovered
    readonly property real restScale: pressArea.hovered ? 1.08 : 1.0
    readonly property bool pulsing: pulseAnim.running
    property alias mouseAreaObjectName: pressArea.objectName

    signal pressed()

    function pulse() {
        pulseAnim.restart()
    }

    // A page left mid-pulse (a sign-out right after the press) is deleted later than its scripts
    // stop being valid; the pulse must not run them in between.
    Component.onDestruction: pulseAnim.stop()

    width: 132
    height: 132
    scale: restScale
    Behavior on scale {
        NumberAnimation { duration: 140; easing.type: Easing.OutBack }
    }

    Item {
        id: pressBody
        anchors.fill: parent

        Rectangle {
            id: tapRing
            anchors.centerIn: parent
            width: 132
            height: 132
            radius: 66
            color: "transparent"
            border.width: 2
            border.color: root.softColor
            opacity: 0.0
            scale: 0.86
        }

        Rectangle {
            id: tapFlash
            anchors.centerIn: parent
            width: 132
            height: 132
            radius: 66
            color: root.softColor
            opacity: 0.0
            scale: 0.78
        }

        AppIcon {
            anchors.centerIn: parent
            width: 64
            height: 64
            source: "qrc:/icons/connect.svg"
            tint: "white"
        }

        PressArea {
            id: pressArea
            anchors.fill: parent
            radius: width / 2
            onClicked: root.pressed()
        }
    }

    SequentialAnimation {
        id: pulseAnim
        // The dip is relative to the resting scale at the pulse's start, so the product of both
        // scales reaches 0.92 and returns to that resting scale.
        property real dipScale: 0.92 / root.restScale

        ParallelAnimation {
            NumberAnimation { target: tapRing; property: "opacity"; from: 0.95; to: 0.0; duration: 620; easing.type: Easing.OutCubic }
            NumberAnimation { target: tapRing; property: "scale"; from: 0.78; to: 1.42; duration: 620; easing.type: Easing.OutCubic }
            SequentialAnimation {
                ScriptAction { script: pulseAnim.dipScale = 0.92 / root.restScale }
                NumberAnimation { target: pressBody; property: "scale"; to: pulseAnim.dipScale; duration: 90; easing.type: Easing.OutCubic }
                NumberAnimation { target: pressBody; property: "scale"; to: 1.0; duration: 260; easing.type: Easing.OutBack }
            }
            SequentialAnimation {
                ParallelAnimation {
                    NumberAnimation { target: tapFlash; property: "opacity"; from: 0.0; to: 0.52; duration: 80; easing.type: Easing.OutCubic }
                    NumberAnimation { target: tapFlash; property: "scale"; from: 0.78; to: 1.04; duration: 120; easing.type: Easing.OutCubic }
                }
                ParallelAnimation {
                    NumberAnimation { target: tapFlash; property: "opacity"; to: 0.0; duration: 420; easing.type: Easing.OutCubic }
                    NumberAnimation { target: tapFlash; property: "scale"; to: 1.22; duration: 420; easing.type: Easing.OutCubic }
                }
            }
        }
        ScriptAction {
            script: {
                tapRing.opacity = 0.0
                tapRing.scale = 0.86
                tapFlash.opacity = 0.0
                tapFlash.scale = 0.78
                pressBody.scale = 1.0
            }
        }
    }
}

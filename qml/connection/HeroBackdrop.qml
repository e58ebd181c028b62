import QtQuick
import QtQuick.Window
import appclient

// The slowly drifting cloud of translucent blobs behind a power button. The motion is held while
// nobody can see it (hidden, covered by its host's say, or the window hidden or minimised), since
// every step of it redraws the window, and goes on from where it stopped.
Item {
    id: root

    property bool connected: false
    // The host's word that nothing covers the backdrop.
    property bool uncovered: true
    readonly property bool moving: uncovered && visible && Window.visibility !== Window.Hidden
                                   && Window.visibility !== Window.Minimized
    property color accentSoftColor
    property color accentShadowColor
    property color successSoftColor
    property color successShadowColor

    property real driftA: 0.0
    property real driftB: 0.0
    property real breathe: 0.0

    width: 252
    height: 252

    component Drift: SequentialAnimation {
        id: drift
        property Item host
        property string name
        property int half
        loops: Animation.Infinite
        running: true
        paused: !drift.host.moving
        NumberAnimation { target: drift.host; property: drift.name; from: 0.0; to: 1.0; duration: drift.half; easing.type: Easing.InOutSine }
        NumberAnimation { target: drift.host; property: drift.name; from: 1.0; to: 0.0; duration: drift.half; easing.type: Easing.InOutSine }
    }

    Drift { host: root; name: "driftA"; half: 2200 }
    Drift { host: root; name: "driftB"; half: 2800 }
    Drift { host: root; name: "breathe"; half: 1800 }

    Rectangle {
        width: 230 + 10 * root.breathe
        height: width
        radius: width / 2
        anchors.centerIn: parent
        color: root.connected ? Theme.successColor : Theme.accentColor
        opacity: root.connected ? 0.14 : 0.10
    }
    Rectangle {
        width: 214
        height: 186
        radius: 93
        x: 22 + 14 * root.driftA
        y: 34 - 8 * root.breathe
        rotation: 18
        color: root.connected ? root.successSoftColor : root.accentSoftColor
        opacity: 0.24
    }
    Rectangle {
        width: 196
        height: 220
        radius: 98
        x: 16 - 18 * root.driftB
        y: 20 + 10 * root.driftA
        rotation: -20
        color: root.connected ? root.successShadowColor : root.accentShadowColor
        opacity: root.connected ? 0.18 : 0.16
    }
    Rectangle {
        width: 188
        height: 188
        radius: 94
        x: 32 - 10 * root.breathe
        y: 30 + 8 * root.driftB
        color: root.connected ? Theme.successColor : Theme.accentColor
        opacity: root.connected ? 0.12 : 0.09
    }
}

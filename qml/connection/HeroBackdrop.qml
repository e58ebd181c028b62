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

    // How long the cloud has moved, in ms. Each value swings from 0 to 1 and back, every half
    // over its own time, eased in and out along a sine.
    property real motionMs: 0
    readonly property real driftA: swing(2200)
    readonly property real driftB: swing(2800)
    readonly property real breathe: swing(1800)

    function swing(halfMs) {
        var phase = (motionMs % (2 * halfMs)) / halfMs
        var along = phase <= 1 ? phase : 2 - phase
        return (1 - Math.cos(Math.PI * along)) / 2
    }

    width: 252
    height: 252

    // Thirty steps a second instead of one per frame: the fastest blob moves a third of a pixel
    // between two, and every step repaints the whole cloud, which costs the software renderer
    // dearly. Steps follow the wall clock, so slow frames do not slow the motion.
    Timer {
        id: motionClock
        property double lastStep: 0
        interval: 33
        repeat: true
        running: root.moving
        // A held cloud goes on from where it stood, not from where the clock is now.
        onRunningChanged: lastStep = 0
        onTriggered: {
            var now = Date.now()
            if (lastStep > 0)
                root.motionMs += now - lastStep
            lastStep = now
        }
    }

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

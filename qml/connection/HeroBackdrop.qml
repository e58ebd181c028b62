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

    // Ten steps a second instead of one per frame: the fastest blob moves about a pixel between
    // two, and every step redraws the window (all of it with OpenGL), which a software renderer
    // pays for dearly. Steps follow the wall clock, so slow frames do not slow the motion.
    Timer {
        id: motionClock
        property double lastStep: 0
        interval: 100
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

    // One soft shape, drawn once into a texture of its own; the motion moves and scales that
    // texture, so a step of it redraws no shape (costly with the software renderer) and only a
    // change of colour or size draws the shape again.
    component Blob: Item {
        id: blob
        property real shapeWidth
        property real shapeHeight
        property real shapeRotation: 0
        property color fill
        // Where the shape's centre stands in the backdrop.
        property real centreX
        property real centreY
        readonly property real turn: shapeRotation * Math.PI / 180

        // Room for the turned shape and its smoothed edge.
        width: Math.ceil(Math.abs(shapeWidth * Math.cos(turn)) + Math.abs(shapeHeight * Math.sin(turn))) + 2
        height: Math.ceil(Math.abs(shapeWidth * Math.sin(turn)) + Math.abs(shapeHeight * Math.cos(turn))) + 2
        x: centreX - width / 2
        y: centreY - height / 2
        layer.enabled: true
        layer.smooth: true

        Rectangle {
            anchors.centerIn: parent
            width: blob.shapeWidth
            height: blob.shapeHeight
            radius: Math.min(width, height) / 2
            rotation: blob.shapeRotation
            antialiasing: true
            color: blob.fill
        }
    }

    // The halo breathes between 230 and 240 px across: its texture is drawn at the larger size.
    Blob {
        shapeWidth: 240
        shapeHeight: 240
        centreX: root.width / 2
        centreY: root.height / 2
        scale: (230 + 10 * root.breathe) / 240
        fill: root.connected ? Theme.successColor : Theme.accentColor
        opacity: root.connected ? 0.14 : 0.10
    }
    Blob {
        shapeWidth: 214
        shapeHeight: 186
        shapeRotation: 18
        centreX: 22 + 14 * root.driftA + 107
        centreY: 34 - 8 * root.breathe + 93
        fill: root.connected ? root.successSoftColor : root.accentSoftColor
        opacity: 0.24
    }
    Blob {
        shapeWidth: 196
        shapeHeight: 220
        shapeRotation: -20
        centreX: 16 - 18 * root.driftB + 98
        centreY: 20 + 10 * root.driftA + 110
        fill: root.connected ? root.successShadowColor : root.accentShadowColor
        opacity: root.connected ? 0.18 : 0.16
    }
    Blob {
        shapeWidth: 188
        shapeHeight: 188
        centreX: 32 - 10 * root.breathe + 94
        centreY: 30 + 8 * root.driftB + 94
        fill: root.connected ? Theme.successColor : Theme.accentColor
        opacity: root.connected ? 0.12 : 0.09
    }
}

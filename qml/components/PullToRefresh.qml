import QtQuick
import appclient

// Pull-down-to-refresh over a scrolling view: a round indicator follows the pull,
// and a drag that pulled far enough asks for a refresh when it ends.
Item {
    id: pullToRefresh

    property var targetFlickable: null
    property bool refreshing: false
    property real minimumTriggerDistance: 72

    readonly property real triggerDistance: Math.max(minimumTriggerDistance, height / 6)
    readonly property real restingContentY: numberOrZero(targetFlickable ? targetFlickable.originY : 0)
    readonly property real pullDistance: targetFlickable
        ? Math.max(0, restingContentY - numberOrZero(targetFlickable.contentY)) : 0
    readonly property real progress: Math.min(1, pullDistance / triggerDistance)
    readonly property real indicatorTopOffset: 10 + progress * 28

    property bool pulledDuringDrag: false
    property bool triggerArmed: false

    signal refreshRequested()

    anchors.fill: parent
    z: 70
    visible: enabled && !refreshing && pullDistance > 2
    opacity: enabled ? 1 : 0

    function numberOrZero(value) {
        return (typeof value === "number" && !isNaN(value)) ? value : 0
    }

    function targetDragging() {
        return !!(targetFlickable && targetFlickable.dragging)
    }

    function configureTarget() {
        if (!targetFlickable)
            return
        try {
            targetFlickable.boundsBehavior = Flickable.DragOverBounds
        } catch (error) {
            // Not a flickable: it is watched all the same.
        }
    }

    function handleDraggingChanged() {
        if (!enabled || !targetFlickable) {
            pulledDuringDrag = false
            return
        }
        if (targetDragging()) {
            pulledDuringDrag = pullDistance > 0
            triggerArmed = progress >= 1
            return
        }
        if (pulledDuringDrag && !refreshing && triggerArmed)
            refreshRequested()
        pulledDuringDrag = false
        triggerArmed = false
    }

    function handleContentYChanged() {
        if (enabled && targetFlickable && targetDragging()) {
            pulledDuringDrag = pullDistance > 0
            if (progress >= 1)
                triggerArmed = true
        }
        iconCanvas.requestPaint()
    }

    Component.onCompleted: configureTarget()
    onTargetFlickableChanged: Qt.callLater(configureTarget)
    onProgressChanged: iconCanvas.requestPaint()
    onRefreshingChanged: iconCanvas.requestPaint()

    Connections {
        target: pullToRefresh.targetFlickable
        ignoreUnknownSignals: true
        function onDraggingChanged() { pullToRefresh.handleDraggingChanged() }
        function onContentYChanged() { pullToRefresh.handleContentYChanged() }
    }

    Item {
        id: indicator
        objectName: "pullIndicator"
        width: 44
        height: 44
        anchors.horizontalCenter: parent.horizontalCenter
        y: pullToRefresh.indicatorTopOffset
        opacity: 0.45 + 0.55 * pullToRefresh.progress
        scale: 0.90 + 0.10 * pullToRefresh.progress

        // During a drag the indicator follows the pull directly.
        Behavior on y {
            enabled: !pullToRefresh.targetDragging()
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
        Behavior on opacity {
            NumberAnimation { duration: 120 }
        }
        Behavior on scale {
            NumberAnimation { duration: 120 }
        }

        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 2
            radius: width / 2
            color: "#000000"
            opacity: Theme.darkMode ? 0.24 : 0.12
        }

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.elevatedSurfaceColor
            border.width: 1
            border.color: Theme.hairlineColor
        }

        Canvas {
            id: iconCanvas
            anchors.fill: parent
            antialiasing: true

            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.clearRect(0, 0, width, height)
                var progress = pullToRefresh.progress
                var centreX = width / 2
                var centreY = height / 2
                var radius = Math.min(width, height) / 2 - 11
                var start = -Math.PI / 2
                var end = start + 2 * Math.PI * Math.max(0.08, progress) * 0.94
                ctx.lineWidth = 3
                ctx.lineCap = "round"

                ctx.globalAlpha = 0.58
                ctx.strokeStyle = Theme.dividerColor
                ctx.beginPath()
                ctx.arc(centreX, centreY, radius, 0, 2 * Math.PI, false)
                ctx.stroke()

                ctx.globalAlpha = 0.35 + 0.65 * progress
                ctx.strokeStyle = Theme.accentColor
                ctx.beginPath()
                ctx.arc(centreX, centreY, radius, start, end, false)
                ctx.stroke()
            }
        }
    }
}

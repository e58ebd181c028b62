import QtQuick
import QtQuick.Shapes
import appclient

// The hero of the subscription card: backdrop, corona, progress ring, power button and status
// line. It owns the connect sweep and the reconnect flash; while either runs it shows the idle
// look and "connecting", and the outcome shows only once the ring has closed and the service has
// answered. While the system asks for administrator rights the line says so.
Item {
    id: root

    property bool activeSubscription: false
    property bool awaitingElevation: false
    property string routeLabel: ""
    property color accentSoftColor
    property color accentShadowColor
    property color successSoftColor
    property color successShadowColor
    // Nothing covers the hero (see HeroBackdrop.uncovered).
    property bool backdropUncovered: true

    property bool connectInProgress: false
    property bool frozenConnectionState: false
    property bool reconnectInProgress: false
    // The service still waits for the core this card connects, after the sweep has ended.
    property bool serviceConnecting: false
    readonly property bool busy: connectInProgress || reconnectInProgress || serviceConnecting
    readonly property bool displayedConnected: connectInProgress ? frozenConnectionState
                                             : reconnectInProgress ? false
                                             : activeSubscription
    readonly property string statusText: awaitingElevation ? Translations.t("elevation_waiting_status")
                                       : busy ? Translations.t("connecting_status")
                                       : displayedConnected ? Translations.t("connected_status_with_route").arg(routeLabel)
                                       : Translations.t("tap_connect")
    readonly property real sweepDeg: ring.sweepDeg
    readonly property bool sweepRunning: powerProgressAnim.running
    readonly property bool flashRunning: reconnectFlashAnim.running
    readonly property color softColor: displayedConnected ? successSoftColor : accentSoftColor

    signal powerPressed()

    function startConnectProgressAnimation() {
        if (busy)
            return
        frozenConnectionState = false
        reconnectInProgress = false
        connectInProgress = true
        powerProgressAnim.restart()
    }

    // Restarts the flash from 0 every time; a running connect sweep is stopped first so only
    // one animation drives the ring.
    function startReconnectFlash() {
        powerProgressAnim.stop()
        reconnectFlashAnim.restart()
    }

    function pulse() {
        powerButton.pulse()
    }

    implicitHeight: 300

    HeroBackdrop {
        objectName: "heroBackdrop"
        anchors.centerIn: parent
        uncovered: root.backdropUncovered
        connected: root.displayedConnected
        accentSoftColor: root.accentSoftColor
        accentShadowColor: root.accentShadowColor
        successSoftColor: root.successSoftColor
        successShadowColor: root.successShadowColor
    }

    Item {
        id: powerHeroContent
        anchors.fill: parent
        anchors.margins: 8

        Item {
            id: powerCluster
            width: 214
            height: 214
            anchors.centerIn: parent

            Rectangle {
                id: powerCorona
                anchors.centerIn: parent
                width: 200
                height: 200
                radius: 100
                color: root.softColor
                opacity: 0.30
            }

            Shape {
                id: ring
                objectName: "powerProgressRing"
                property real sweepDeg: 0
                anchors.centerIn: parent
                width: 214
                height: 214
                antialiasing: true
                layer.enabled: visible
                layer.samples: 4
                visible: root.busy || sweepDeg > 0

                ShapePath {
                    strokeColor: Theme.successColor
                    strokeWidth: 4
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin
                    PathAngleArc {
                        centerX: 107
                        centerY: 107
                        radiusX: 102
                        radiusY: 102
                        startAngle: -90
                        sweepAngle: ring.sweepDeg
                    }
                }
            }

            PowerButton {
                id: powerButton
                objectName: "powerButton"
                mouseAreaObjectName: "powerMouseArea"
                anchors.centerIn: parent
                softColor: root.softColor
                onPressed: root.powerPressed()
            }
        }

        Column {
            anchors.top: powerCluster.bottom
            anchors.topMargin: 18
            anchors.horizontalCenter: parent.horizontalCenter
            width: powerHeroContent.width
            spacing: 8

            Text {
                objectName: "heroStatusText"
                textFormat: Text.PlainText
                width: parent.width
                text: root.statusText
                color: Theme.textColor
                font.pixelSize: 18
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                // A status wider than a narrow window ("Connected - VIP High-Speed Route") takes a
                // smaller size and stays whole; the hero keeps its height.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                elide: Text.ElideRight
            }
        }
    }

    SequentialAnimation {
        id: powerProgressAnim
        PropertyAction { target: ring; property: "sweepDeg"; value: 0 }
        NumberAnimation { target: ring; property: "sweepDeg"; from: 0; to: 360; duration: 1500; easing.type: Easing.InOutCubic }
        PropertyAction { target: root; property: "connectInProgress"; value: false }
        PauseAnimation { duration: 200 }
        NumberAnimation { target: ring; property: "sweepDeg"; to: 0; duration: 220; easing.type: Easing.OutCubic }
    }

    SequentialAnimation {
        id: reconnectFlashAnim
        ScriptAction {
            script: {
                root.connectInProgress = false
                root.frozenConnectionState = false
                root.reconnectInProgress = true
                ring.sweepDeg = 0
            }
        }
        NumberAnimation { target: ring; property: "sweepDeg"; from: 0; to: 360; duration: 1500; easing.type: Easing.InOutCubic }
        PropertyAction { target: root; property: "reconnectInProgress"; value: false }
        NumberAnimation { target: ring; property: "sweepDeg"; to: 0; duration: 180; easing.type: Easing.OutCubic }
    }
}

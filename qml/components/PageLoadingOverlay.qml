import QtQuick
import QtQuick.Controls
import appclient
import "popupLayer.js" as PopupLayer

// Veils the whole window content while something loads and holds back the mouse
// and the keyboard: while shown, the layer holds the active focus and eats every key,
// and it gives the keyboard back through its KeyboardHandBack when it hides.
Item {
    id: pageLoadingOverlay

    property bool active: false
    property color backgroundColor: Theme.contentBackgroundColor
    property bool coverWindow: true
    readonly property Item overlayParent: coverWindow && Window.window ? Window.window.contentItem : parent

    z: 95

    FocusScope {
        id: overlayLayer
        objectName: "overlayLayer"

        // What gets the keyboard when the veil lifts.
        readonly property alias handBack: veilHandBack
        readonly property bool isLoadingOverlayLayer: true

        parent: pageLoadingOverlay.overlayParent
        anchors.fill: parent
        z: pageLoadingOverlay.z
        visible: pageLoadingOverlay.active

        onVisibleChanged: visible ? takeFocus() : veilHandBack.giveBack()
        // An overlay that starts shown (the start-up one) sees no change of visibility.
        Component.onCompleted: if (visible) takeFocus()

        // An open pop-up (a notice) keeps the keyboard whenever the veil comes: it lies above, and
        // gives it to the veil as it closes.
        function takeFocus() {
            if (PopupLayer.popupOpen(pageLoadingOverlay.Overlay.overlay))
                return
            veilHandBack.take()
            overlayLayer.forceActiveFocus()
        }

        // Holds the keyboard until it lifts (what is given back meanwhile is kept by its
        // hand-back); an open pop-up keeps it till it closes.
        function holdKeyboard() {
            if (!overlayLayer.activeFocus && !PopupLayer.popupOpen(pageLoadingOverlay.Overlay.overlay))
                overlayLayer.forceActiveFocus()
        }

        KeyboardHandBack {
            id: veilHandBack
            region: overlayLayer
        }

        Keys.onPressed: function(event) { event.accepted = true }
        Keys.onReleased: function(event) { event.accepted = true }
        Keys.onShortcutOverride: function(event) { event.accepted = true }

        Rectangle {
            anchors.fill: parent
            color: pageLoadingOverlay.backgroundColor
            opacity: Theme.darkMode ? 0.56 : 0.62
        }

        MouseArea {
            objectName: "overlayInputGuard"
            anchors.fill: parent
            enabled: overlayLayer.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        BusyIndicator {
            anchors.centerIn: parent
            implicitWidth: 72
            implicitHeight: 72
            running: overlayLayer.visible
            // The style draws its dots in palette.dark, which vanishes on the dark veil.
            palette.dark: Theme.iconColor
        }
    }
}

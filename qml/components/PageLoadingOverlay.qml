import QtQuick
import QtQuick.Controls
import appclient
import "popupLayer.js" as PopupLayer

// Veils the whole window content while something loads and holds back the mouse
// and the keyboard: while shown, the layer holds the active focus and eats every key,
// and it gives the focus back when it hides.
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

        // The item that had the focus before this layer took it.
        property var focusBefore: null
        // That item when Tab had brought the keyboard to it: it gets it back with its ring.
        property var ringBefore: null
        readonly property bool isLoadingOverlayLayer: true

        parent: pageLoadingOverlay.overlayParent
        anchors.fill: parent
        z: pageLoadingOverlay.z
        visible: pageLoadingOverlay.active

        onVisibleChanged: visible ? takeFocus() : returnFocus()
        // An overlay that starts shown (the start-up one) sees no change of visibility.
        Component.onCompleted: if (visible) takeFocus()

        // An open pop-up (a notice) keeps the keyboard whenever the veil comes: it lies above.
        function takeFocus() {
            if (PopupLayer.popupOpen(pageLoadingOverlay.Overlay.overlay))
                return
            var holder = pageLoadingOverlay.Window.activeFocusItem
            overlayLayer.focusBefore = holder
            overlayLayer.ringBefore = holder && holder.visualFocus === true ? holder : null
            overlayLayer.forceActiveFocus()
        }

        // Overlays may hide in any order: one that hides while a later one holds the focus
        // hands that one the item to give the focus back to. With no such item left, the focus
        // goes back to the window, since a hidden layer would still hold it and eat every key.
        function returnFocus() {
            var holder = pageLoadingOverlay.Window.activeFocusItem
            var before = overlayLayer.focusBefore
            if (overlayLayer.activeFocus) {
                if (before && before !== pageLoadingOverlay.Window.contentItem && before.visible
                        && before.enabled)
                    before.forceActiveFocus(before === overlayLayer.ringBefore ? Qt.TabFocusReason
                                                                               : Qt.OtherFocusReason)
                else
                    overlayLayer.focus = false
            } else if (holder && holder.isLoadingOverlayLayer && holder.focusBefore === overlayLayer) {
                holder.focusBefore = before
                holder.ringBefore = overlayLayer.ringBefore
            }
            overlayLayer.focusBefore = null
            overlayLayer.ringBefore = null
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

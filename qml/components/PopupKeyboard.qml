import QtQuick

// Hands the keyboard back when a pop-up (its target) closes: to the control that had it when the
// pop-up opened, a row or a button of the page beneath, with its ring when Tab had brought the
// keyboard there. Qt leaves the keyboard with nobody when a pop-up closes; a control gone, hidden
// or disabled by then (a menu opened over the page) gets nothing, nor does one whose keyboard went
// elsewhere meanwhile.
Connections {
    id: keeper

    property Item opener: null
    property bool openerRing: false

    function window() {
        return target && target.parent ? target.parent.Window.window : null
    }

    function onAboutToShow() {
        var shown = window()
        var holder = shown ? shown.activeFocusItem : null
        opener = holder && holder !== shown.contentItem ? holder : null
        openerRing = !!opener && opener.visualFocus === true
    }

    function onClosed() {
        var control = opener
        opener = null
        var shown = window()
        if (!control || !shown)
            return
        // A page's loading veil that came up as the pop-up went holds the keyboard for the page:
        // it gives it to the control when it lifts.
        var holder = shown.activeFocusItem
        if (holder && holder.isLoadingOverlayLayer) {
            holder.focusBefore = control
            holder.ringBefore = openerRing ? control : null
            return
        }
        if (holder !== shown.contentItem)
            return
        if (control.visible && control.enabled)
            control.forceActiveFocus(openerRing ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }
}

import QtQuick
import "../shell/ShellRules.js" as ShellRules

// The one rule that keeps a control in sight in a scrolling view: when the keyboard moves to a
// control inside the view (Tab, or the keyboard given back to it) or a field takes typing, the
// view scrolls the least that shows it whole, ring and all. A pointer's press on a control moves
// nothing, so the row pressed stays under the pointer. A control that shows its ring stays in
// sight as well when the view changes size (the window resized), its rows laid out anew.
// show() brings an item into sight whatever moved it (a notice that appeared).
Connections {
    id: follower

    property Flickable view: null
    // Room for the focus ring drawn around the control.
    property int margin: 6
    // Room kept above it as well (a field's label).
    property int labelRoom: 0

    target: view ? view.Window.window : null

    function onActiveFocusItemChanged() {
        // The view may go before its follower as the two are destroyed.
        if (!view)
            return
        var item = view.Window.activeFocusItem
        if (item && view.visible && keyboardMoved(item))
            show(item)
    }

    // The view's size and the rows it holds are settled once the layouts have run, so the ringed
    // control is looked for after them; a view the user is scrolling is left to the user.
    property Connections viewFollower: Connections {
        target: follower.view
        enabled: follower.enabled
        function onWidthChanged() { Qt.callLater(follower.keepRingInSight) }
        function onHeightChanged() { Qt.callLater(follower.keepRingInSight) }
    }

    function keepRingInSight() {
        if (!view || !view.visible || view.moving)
            return
        var item = view.Window.activeFocusItem
        if (item && item.visualFocus === true)
            show(item)
    }

    function holds(item) {
        return !!item && !!view && ShellRules.isInside(item, view.contentItem)
    }

    function keyboardMoved(item) {
        return !!item && (item.focusReason !== Qt.MouseFocusReason
                          || (item.readOnly === false && item.cursorPosition !== undefined))
    }

    // Scrolls the least that shows item whole, in a view shownHeight tall (its height by
    // default); nothing when it lies outside the view.
    function show(item, shownHeight) {
        if (!holds(item))
            return
        var shown = shownHeight === undefined ? view.height : shownHeight
        var itemTop = item.mapToItem(view.contentItem, 0, 0).y
        var top = itemTop - margin - labelRoom
        var bottom = itemTop + item.height + margin
        if (top < view.contentY)
            view.contentY = Math.max(view.originY, top)
        else if (bottom > view.contentY + shown)
            view.contentY = Math.max(view.originY,
                                     Math.min(bottom, view.originY + view.contentHeight) - shown)
    }
}

import QtQuick

// Keeps the control that takes the keyboard inside a scrolling view in sight, ring and all: when
// Tab moves the keyboard to a control below or above the fold, the view scrolls the least that
// shows it.
Connections {
    id: follower

    property Flickable view: null
    // Room for the focus ring drawn around the control.
    property int margin: 6

    target: view ? view.Window.window : null

    function onActiveFocusItemChanged() {
        var item = view.Window.activeFocusItem
        if (!item || !view.visible || !lies(item))
            return
        var top = item.mapToItem(view.contentItem, 0, 0).y - margin
        var bottom = top + item.height + 2 * margin
        if (top < view.contentY)
            view.contentY = Math.max(view.originY, top)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(bottom, view.originY + view.contentHeight) - view.height
    }

    function lies(item) {
        for (var node = item.parent; node; node = node.parent) {
            if (node === view.contentItem)
                return true
        }
        return false
    }
}

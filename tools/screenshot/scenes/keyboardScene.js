.pragma library

// Gives the named control inside root the keyboard as Tab does, once the scene is laid out, so
// the picture shows its focus ring.
function tabTo(root, objectName) {
    Qt.callLater(function () {
        var control = find(root, objectName)
        if (control)
            control.forceActiveFocus(Qt.TabFocusReason)
    })
}

function find(item, objectName) {
    if (item.objectName === objectName)
        return item
    for (var i = 0; i < item.children.length; ++i) {
        var found = find(item.children[i], objectName)
        if (found)
            return found
    }
    return null
}

.pragma library

// Whether a pop-up is open in the window's pop-up layer (Overlay.overlay). An open pop-up holds
// the keyboard, also one opened before the window could give it the keyboard (at the start,
// under the start-up veil), which Qt then only marks to take it; one that is closing has let it
// go already, though it shows while it slides away.
function popupOpen(layer) {
    if (!layer)
        return false
    for (var i = 0; i < layer.children.length; ++i) {
        if (layer.children[i].visible && layer.children[i].focus)
            return true
    }
    return false
}

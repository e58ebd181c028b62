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

// The hand-backs of the pop-ups there are, so the one of a pop-up that holds the keyboard can be
// found from the item that has it.
var handBacks = []

function addHandBack(handBack) {
    handBacks.push(handBack)
}

function removeHandBack(handBack) {
    handBacks = handBacks.filter(function (each) { return each !== handBack })
}

// The hand-back of the open pop-up item lies in; null when it lies in none.
function handBackHolding(item) {
    for (var i = 0; i < handBacks.length; ++i) {
        if (handBacks[i].holds() && handBacks[i].inRegion(item))
            return handBacks[i]
    }
    return null
}

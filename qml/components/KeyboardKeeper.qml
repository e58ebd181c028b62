import QtQuick
import "../shell/ShellRules.js" as ShellRules

// The one hand-back of the keyboard. Whatever takes it for a while (a notice, a dialog, a drawer,
// the picker, the payment's cover, a loading veil, the menu) remembers here what had it and
// whether Tab had brought it there, and gives it back here when it goes:
// - a field gets it as it had it, since typing needs no ring;
// - a control Tab had brought it to gets it with its ring;
// - any other control never gets it to act unseen: the region around it (the page, the menu, the
//   picker; see KeyboardHolder) holds the keyboard in front of it, and the first Tab rings it;
//   a control with no such region around it (one inside a pop-up) gets it with its ring.
// A control rebuilt meanwhile (a list that reloaded) is found again by its name. A loading veil
// up at that moment keeps what is given back until it lifts. Nothing is given back once the user
// took the keyboard elsewhere meanwhile, nor to a control gone, hidden or disabled: the keyboard
// then stays with nobody, and the shown page holds it (MainView). A control disabled for the
// moment gets it once it takes input again.
// A pop-up as target is taken from as it opens and given back as it starts to close.
Connections {
    id: keeper

    // What holds the keyboard while it is up; a pop-up target's own item by default.
    property Item region: target && target.contentItem ? target.contentItem.parent : null
    // What the keyboard goes back to, whether with its ring, and the name it is found by again
    // should it be rebuilt meanwhile.
    property Item control: null
    property bool ring: false
    property string controlName: ""
    // From take to giveBack.
    property bool holding: false

    // What disabled a control for the moment (the page beneath the cover, the menu or the picker
    // that is going): the control has the keyboard once that takes input again.
    property Item enabling: null
    property var whenEnabled: null

    ignoreUnknownSignals: true

    function onAboutToShow() { take() }
    function onAboutToHide() { giveBack() }

    function window() {
        return region ? region.Window.window : null
    }

    function keep(item, withRing, name) {
        control = item
        ring = withRing === true
        controlName = name !== undefined ? name : nameOf(item)
    }

    // Remembers what has the keyboard now, unless it is with nobody, already in the region, or
    // with a control hidden meanwhile (Qt leaves it there).
    function take() {
        holding = true
        var shown = window()
        var holder = shown ? shown.activeFocusItem : null
        if (!holder || holder === shown.contentItem || inRegion(holder) || !holder.visible)
            keep(null)
        else
            keepWhatHolds(holder)
    }

    // What holder stands for: a control and whether it shows its ring, the control a region's
    // holder waits at, or what a veil keeps for later.
    function keepWhatHolds(holder) {
        if (holder.isLoadingOverlayLayer)
            keep(holder.keeper.control, holder.keeper.ring, holder.keeper.controlName)
        else if (holder.isKeyboardHolder)
            keep(holder.waitsAt || holder)
        else
            keep(holder, holder.visualFocus === true)
    }

    // Gives back what take remembered, unless the keyboard went elsewhere meanwhile: it is still in
    // the region, or fell back from it to a scope around it (the window itself at the least), or
    // a veil that came up meanwhile holds it and takes what is given back.
    function giveBack() {
        if (!holding)
            return
        holding = false
        var item = control
        var withRing = ring
        var name = controlName
        keep(null)
        var shown = window()
        var holder = shown ? shown.activeFocusItem : null
        if (holder && !inRegion(holder) && !ShellRules.isInside(region, holder)
                && !holder.isLoadingOverlayLayer)
            return
        giveTo(item, withRing, name)
        // A region that hid keeps the keyboard still and would take every key.
        if (region && region.activeFocus)
            region.focus = false
    }

    // Gives item (or, gone, the control named name) the keyboard by the rules above, through a
    // veil that is up.
    function giveTo(item, withRing, name) {
        var veil = shownVeil()
        if (veil && veil !== region) {
            veil.holdFor(item, withRing, name)
            return
        }
        if (!onScreen(item))
            item = controlNamed(name)
        stopWaiting()
        if (!onScreen(item))
            return
        if (!item.enabled) {
            giveOnceEnabled(item, withRing)
            return
        }
        if (item.isKeyboardHolder) {
            item.hold(null)
            return
        }
        if (withRing) {
            giveWithRing(item)
            return
        }
        if (isField(item)) {
            item.forceActiveFocus()
            return
        }
        var holder = holderAround(item)
        if (holder)
            holder.hold(item)
        else
            giveWithRing(item)
    }

    // Gives item the keyboard once it takes input again, unless the keyboard went elsewhere
    // meanwhile. Heard from the outermost item that disables it, which tells last, once the
    // scopes beneath have settled whom they give the keyboard to.
    function giveOnceEnabled(item, withRing) {
        var shown = window()
        var holderThen = shown ? shown.activeFocusItem : null
        enabling = item
        for (var node = item.parent; node && !node.enabled; node = node.parent)
            enabling = node
        var disabler = enabling
        whenEnabled = function () {
            if (!item.enabled)
                return
            stopWaiting()
            // Qt itself may have given a control of what took input again the keyboard it had
            // before: that is no user's doing.
            var holder = shown.activeFocusItem
            if (!holder || holder === holderThen || holder === shown.contentItem
                    || ShellRules.isInside(item, holder) || ShellRules.isInside(holder, disabler))
                giveTo(item, withRing)
        }
        enabling.enabledChanged.connect(whenEnabled)
    }

    function stopWaiting() {
        if (enabling && whenEnabled)
            enabling.enabledChanged.disconnect(whenEnabled)
        enabling = null
        whenEnabled = null
    }

    // Gives item the keyboard with its ring, also when it has it already without one (a pop-up's
    // default answer, which Qt gave it as the pop-up opened).
    function giveWithRing(item) {
        if (!item.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
        // Also while the window does not have the keyboard yet, which Qt gives later with a reason
        // of its own.
        if (item.focusReason !== undefined)
            item.focusReason = Qt.TabFocusReason
    }

    // Runs change (a list that rebuilds its rows) and gives the keyboard back to what had it,
    // should the change have moved it.
    function keepThrough(change) {
        var shown = window()
        var before = shown ? shown.activeFocusItem : null
        if (!before || before === shown.contentItem) {
            change()
            return
        }
        keepWhatHolds(before)
        var item = control
        var withRing = ring
        var name = controlName
        keep(null)
        change()
        if (shown.activeFocusItem !== before)
            giveTo(item, withRing, name)
    }

    // Whether item is on screen: visible, and still in the window (a row its list dropped is not).
    function onScreen(item) {
        var inWindow = window()
        return !!item && item.visible && !!inWindow && ShellRules.isInside(item, inWindow.contentItem)
    }

    function inRegion(item) {
        return !!region && (item === region || ShellRules.isInside(item, region))
    }

    function isField(item) {
        return item.readOnly === false && item.cursorPosition !== undefined
    }

    function holderAround(item) {
        for (var node = item.parent; node; node = node.parent) {
            if (node.keyboardHolder)
                return node.keyboardHolder
        }
        return null
    }

    // The name of item, else of the item around it (a row around its press area).
    function nameOf(item) {
        if (!item)
            return ""
        return item.objectName !== "" || !item.parent ? item.objectName : item.parent.objectName
    }

    // The one shown item of that name in the window, or the control it holds; null when there is
    // none, or more than one.
    function controlNamed(name) {
        var shown = window()
        if (!shown || !name)
            return null
        var found = []
        var search = function (item) {
            if (found.length > 1)
                return
            if (item.objectName === name && item.visible)
                found.push(item)
            for (var i = 0; i < item.children.length; ++i)
                search(item.children[i])
        }
        search(shown.contentItem)
        if (found.length !== 1 || !onScreen(found[0]))
            return null
        var named = found[0]
        if (named.activeFocusOnTab)
            return named
        var inside = named.nextItemInFocusChain(true)
        return inside && ShellRules.isInside(inside, named) ? inside : null
    }

    // The topmost loading veil up over the window.
    function shownVeil() {
        var shown = window()
        var layers = shown ? shown.contentItem.children : []
        var top = null
        for (var i = 0; i < layers.length; ++i) {
            var layer = layers[i]
            if (layer.isLoadingOverlayLayer && layer.visible && (!top || layer.z >= top.z))
                top = layer
        }
        return top
    }
}

import QtQuick
import QtQuick.Controls
import "../shell/ShellRules.js" as ShellRules
import "popupLayer.js" as PopupLayer

// The one hand-back of the keyboard. Whatever takes it for a while (a notice, a dialog, a drawer,
// the picker, the payment's cover, a loading veil, the menu) remembers here what had it and
// whether Tab had brought it there, and gives it back here when it goes:
// - a field gets it as it had it, since typing needs no ring;
// - a control Tab had brought it to gets it with its ring;
// - any other control never gets it to act unseen: the region around it (the page, the menu, the
//   picker; see KeyboardWaitPoint) holds the keyboard in front of it, and the first Tab rings it;
//   a control with no such region around it (one inside a pop-up) gets it with its ring.
// A control rebuilt meanwhile (a list that reloaded) is found again by its name among the shown
// items of the region it was in. A loading veil up at that moment keeps what is given back until
// it lifts, and so does a pop-up that holds the keyboard when a control disabled for the moment
// takes input again. Nothing is given back once the user took the keyboard elsewhere meanwhile,
// nor to a control gone or hidden: the keyboard then stays with nobody, and the shown page holds
// it (MainView).
// A pop-up as target is taken from as it opens and given back as it starts to close; closed, it
// forgets which of its controls had the keyboard, so it opens again as it did the first time.
// Its state is its own: other files use the functions below.
Item {
    id: handBack

    // The pop-up served.
    property QtObject target: null
    // What holds the keyboard while it is up; a pop-up target's own item by default.
    property Item region: target && target.contentItem ? target.contentItem.parent : null
    // A control disabled for the moment waits to get the keyboard once it takes input again.
    readonly property bool waitsForEnabled: kept.enabling !== null
    readonly property bool isKeyboardHandBack: true

    visible: false
    width: 0
    height: 0

    Component.onCompleted: if (target) PopupLayer.addHandBack(handBack)
    Component.onDestruction: PopupLayer.removeHandBack(handBack)

    Connections {
        target: handBack.target
        ignoreUnknownSignals: true
        function onAboutToShow() { handBack.take() }
        function onAboutToHide() {
            handBack.giveBack()
            handBack.forgetPopupFocus()
        }
    }

    QtObject {
        id: kept
        // What the keyboard goes back to: { control, ring, name, within, ordinal } (markOf).
        property var mark: null
        // From take to giveBack.
        property bool holding: false
        // What disabled a control for the moment (the page beneath the cover, the menu or the
        // picker that is going): the control has the keyboard once that takes input again.
        property Item enabling: null
        property var whenEnabled: null
        // What in the pop-up had its focus before it first opened.
        property var popupStartFocus: null
    }

    // Remembers what has the keyboard now, unless it is with nobody, already in the region, or
    // with a control hidden meanwhile (Qt leaves it there).
    function take() {
        rememberPopupFocus()
        kept.holding = true
        var holder = focusHolder()
        var shown = window()
        if (!holder || holder === shown.contentItem || inRegion(holder) || !holder.visible)
            kept.mark = null
        else
            kept.mark = markOfHolder(holder)
    }

    // Gives back what take remembered, unless the keyboard went elsewhere meanwhile: it is still in
    // the region, or fell back from it to a scope around it (the window itself at the least), or
    // a veil that came up meanwhile holds it and takes what is given back.
    function giveBack() {
        if (!kept.holding)
            return
        kept.holding = false
        var mark = kept.mark
        kept.mark = null
        var holder = focusHolder()
        if (holder && !inRegion(holder) && !ShellRules.isInside(region, holder)
                && !holder.isLoadingOverlayLayer)
            return
        giveMark(mark)
        // A region that hid keeps the keyboard still and would take every key.
        if (region && region.activeFocus)
            region.focus = false
    }

    // Gives item the keyboard by the rules above: with its ring if withRing.
    function giveTo(item, withRing) {
        giveMark(markOf(item, withRing))
    }

    // Holds mark (what another hand-back gives back) until this one gives back; a veil that comes
    // up or a pop-up open at that moment keeps it so.
    function keepFor(mark) {
        kept.holding = true
        kept.mark = mark
    }

    // What this hand-back will give back; null for nothing.
    function pendingMark() {
        return kept.holding ? kept.mark : null
    }

    // From take to giveBack.
    function holds() {
        return kept.holding
    }

    // Gives item the keyboard with its ring, also when it has it already without one (a pop-up's
    // default answer, which Qt gave it as the pop-up opened).
    function giveWithRing(item) {
        if (!item.activeFocus)
            item.forceActiveFocus(Qt.TabFocusReason)
        var ring = ringOf(item)
        if (ring)
            ring.reachedByKeyboard()
    }

    // Runs change (a list that rebuilds its rows) and gives the keyboard back to what had it,
    // should the change have moved it.
    function keepThrough(change) {
        var before = focusHolder()
        if (!before || before === window().contentItem) {
            change()
            return
        }
        var mark = markOfHolder(before)
        change()
        if (focusHolder() !== before)
            giveMark(mark)
    }

    function stopWaiting() {
        if (kept.enabling && kept.whenEnabled)
            kept.enabling.enabledChanged.disconnect(kept.whenEnabled)
        kept.enabling = null
        kept.whenEnabled = null
    }

    function inRegion(item) {
        return !!region && !!item && (item === region || ShellRules.isInside(item, region))
    }

    function isField(item) {
        return item.readOnly === false && item.cursorPosition !== undefined
    }

    // The inner workings -----------------------------------------------------------------------

    function window() {
        return region ? region.Window.window : null
    }

    function focusHolder() {
        var shown = window()
        return shown ? shown.activeFocusItem : null
    }

    // A control, whether it shows its ring, and where to find it again by its name should it be
    // rebuilt: the region it was in, and its place among the shown items of that name there.
    function markOf(item, withRing) {
        if (!item)
            return null
        var name = nameOf(item)
        var within = regionAround(item)
        var named = item.objectName === name ? item : item.parent
        return { control: item, ring: withRing === true, name: name, within: within,
                 ordinal: name ? shownNamed(within, name).indexOf(named) : -1 }
    }

    // What holder stands for: a control and whether it shows its ring, the control a region's
    // wait point waits at, or what a veil keeps for later.
    function markOfHolder(holder) {
        if (holder.isLoadingOverlayLayer)
            return holder.handBack.pendingMark()
        if (holder.isKeyboardWaitPoint)
            return markOf(holder.waitsAt || holder, false)
        return markOf(holder, holder.visualFocus === true)
    }

    // Gives mark's control (or, gone, the one found again by its name) the keyboard, through a
    // veil that is up.
    function giveMark(mark) {
        if (!mark)
            return
        var veil = shownVeil()
        if (veil && veil !== region) {
            veil.handBack.keepFor(mark)
            veil.holdKeyboard()
            return
        }
        var item = onScreen(mark.control) ? mark.control : controlFoundAgain(mark)
        stopWaiting()
        if (!onScreen(item))
            return
        if (!item.enabled) {
            giveOnceEnabled(item, mark.ring)
            return
        }
        if (item.isKeyboardWaitPoint) {
            item.hold(null)
            return
        }
        if (mark.ring) {
            giveWithRing(item)
            return
        }
        if (isField(item)) {
            item.forceActiveFocus()
            return
        }
        var waitPoint = waitPointAround(item)
        if (waitPoint)
            waitPoint.hold(item)
        else
            giveWithRing(item)
    }

    // Gives item the keyboard once it takes input again, unless the keyboard went elsewhere
    // meanwhile; a pop-up that holds it then keeps it for item until it closes. Heard from the
    // outermost item that disables it, which tells last, once the scopes beneath have settled
    // whom they give the keyboard to.
    function giveOnceEnabled(item, withRing) {
        var holderThen = focusHolder()
        var disabler = item
        for (var node = item.parent; node && !node.enabled; node = node.parent)
            disabler = node
        kept.enabling = disabler
        kept.whenEnabled = function () {
            if (!item.enabled)
                return
            stopWaiting()
            // A pop-up opened meanwhile holds the keyboard: it gives item the keyboard as it
            // closes, unless it came from a control Tab had reached.
            var holder = focusHolder()
            var popupHandBack = holder ? PopupLayer.handBackHolding(holder) : null
            if (popupHandBack) {
                var pending = popupHandBack.pendingMark()
                if (!pending || !pending.ring)
                    popupHandBack.keepFor(markOf(item, withRing))
                return
            }
            // Qt itself may have given a control of what took input again the keyboard it had
            // before: that is no user's doing.
            if (!holder || holder === holderThen || holder === window().contentItem
                    || ShellRules.isInside(item, holder) || ShellRules.isInside(holder, disabler))
                giveTo(item, withRing)
        }
        disabler.enabledChanged.connect(kept.whenEnabled)
    }

    // Whether item is on screen: visible, and still in the window (a row its list dropped is not).
    function onScreen(item) {
        var shown = window()
        return !!item && item.visible && !!shown && ShellRules.isInside(item, shown.contentItem)
    }

    function waitPointAround(item) {
        for (var node = item.parent; node; node = node.parent) {
            if (node.keyboardWaitPoint)
                return node.keyboardWaitPoint
        }
        return null
    }

    // The region a control lies in (the page, the menu, the picker, a pop-up), else the window.
    function regionAround(item) {
        for (var node = item.parent; node; node = node.parent) {
            if (node.keyboardWaitPoint || (node.parent && node.parent === handBack.Overlay.overlay))
                return node
        }
        var shown = window()
        return shown ? shown.contentItem : null
    }

    // The name of item, else of the item around it (a row around its press area).
    function nameOf(item) {
        return item.objectName !== "" || !item.parent ? item.objectName : item.parent.objectName
    }

    // The shown items of that name within an item, in the order they stand.
    function shownNamed(within, name) {
        var found = []
        var search = function (item) {
            if (!item.visible)
                return
            if (item.objectName === name)
                found.push(item)
            for (var i = 0; i < item.children.length; ++i)
                search(item.children[i])
        }
        if (within)
            search(within)
        return found
    }

    // The control rebuilt in place of mark's: the shown item of its name in its region that
    // stands where it stood, or the control that item holds; null when there is none.
    function controlFoundAgain(mark) {
        if (!mark.name || !onScreen(mark.within))
            return null
        var found = shownNamed(mark.within, mark.name)
        var named = found.length === 1 ? found[0] : found[mark.ordinal]
        if (!named || !onScreen(named))
            return null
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

    // The ring a control draws (FocusRing), which decides whether Tab brought it the keyboard.
    function ringOf(item) {
        for (var i = 0; i < item.children.length; ++i) {
            if (item.children[i].isFocusRing)
                return item.children[i]
        }
        return null
    }

    // A pop-up remembers which of its controls had the keyboard and gives it that control, ring
    // or not, as it opens again: what it had before it first opened has it again instead.
    function rememberPopupFocus() {
        if (!target || kept.popupStartFocus !== null)
            return
        kept.popupStartFocus = focusedWithin(region)
    }

    function forgetPopupFocus() {
        if (!target || kept.popupStartFocus === null || (region && region.activeFocus))
            return
        var focused = focusedWithin(region)
        for (var i = 0; i < focused.length; ++i) {
            if (kept.popupStartFocus.indexOf(focused[i]) < 0)
                focused[i].focus = false
        }
        for (var j = 0; j < kept.popupStartFocus.length; ++j)
            kept.popupStartFocus[j].focus = true
    }

    function focusedWithin(item) {
        var found = []
        var search = function (node) {
            if (node !== item && node.focus)
                found.push(node)
            for (var i = 0; i < node.children.length; ++i)
                search(node.children[i])
        }
        if (item)
            search(item)
        return found
    }
}

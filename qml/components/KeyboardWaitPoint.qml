import QtQuick
import "../shell/ShellRules.js" as ShellRules

// Holds a region's keyboard (the page, the menu, the picker) while none of its controls shows a
// ring, so no key acts on a control the user cannot see: the keyboard waits in front of a
// control, or of a region's first control, and the first Tab rings that control; Backtab rings
// the one before it. A region names its holder as its keyboardWaitPoint; KeyboardHandBack finds it
// there. Keys other than Tab pass on to the region (Escape closes a menu).
Item {
    id: holder

    readonly property bool isKeyboardWaitPoint: true
    // The control the first Tab rings, or an item whose first control it rings; null: the control
    // after the holder. Kept while the holder is without the keyboard for a while (another window
    // had it), and set anew by every hold.
    property Item waitsAt: null

    function hold(target) {
        waitsAt = target
        forceActiveFocus()
    }

    function usable(item) {
        return !!item && item.visible && item.enabled
    }

    // The control Tab (forward) or Backtab rings from here.
    function nextControl(forward) {
        var at = usable(waitsAt) ? waitsAt : null
        if (!at)
            return holder.nextItemInFocusChain(forward)
        if (!forward || at.activeFocusOnTab)
            return forward ? at : at.nextItemInFocusChain(false)
        var first = at.nextItemInFocusChain(true)
        return first && ShellRules.isInside(first, at) ? first : holder.nextItemInFocusChain(true)
    }

    function ringNext(event, forward) {
        var next = nextControl(forward)
        event.accepted = !!next && next !== holder
        if (event.accepted)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    width: 0
    height: 0
    Keys.onTabPressed: (event) => ringNext(event, true)
    Keys.onBacktabPressed: (event) => ringNext(event, false)
}

.pragma library

// Whether what a screen shows fits its window: every control lies inside the window, or inside
// a scrolling area that lies inside the window and can bring it into view. Shared by the
// interface tests of every screen.

function sceneRect(item) {
    var corner = item.mapToItem(null, 0, 0)
    return Qt.rect(corner.x, corner.y, item.width, item.height)
}

// Half a pixel of slack for fractional layouts.
function within(inner, outer) {
    return inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5
        && inner.x + inner.width <= outer.x + outer.width + 0.5
        && inner.y + inner.height <= outer.y + outer.height + 0.5
}

// The window's rectangle: the size of the root item, which the window sizes to itself.
function windowRect(item) {
    var root = item
    while (root.parent)
        root = root.parent
    return Qt.rect(0, 0, root.width, root.height)
}

// A control is what the user reads or handles: anything with a font (texts, fields, buttons)
// and every mouse area.
function isControl(item) {
    return item.font !== undefined || item.pressAndHoldInterval !== undefined
}

// Where a control shows: a left-aligned text shows its glyphs only, however wide its box.
function shownRect(item) {
    var rect = sceneRect(item)
    var plainText = item.elide !== undefined && item.cursorPosition === undefined
    if (plainText && item.horizontalAlignment === 1 /* Text.AlignLeft */)
        rect.width = Math.min(item.width, item.contentWidth)
    return rect
}

function isFlickable(item) {
    return item.contentY !== undefined && item.contentHeight !== undefined
        && item.flickableDirection !== undefined
}

function scrollingAncestor(item) {
    for (var parent = item.parent; parent; parent = parent.parent) {
        if (isFlickable(parent))
            return parent
    }
    return null
}

// What a scrolling area can show of its content, in the content's coordinates.
function contentRange(flickable) {
    return Qt.rect(flickable.originX - flickable.leftMargin, flickable.originY - flickable.topMargin,
                   Math.max(flickable.contentWidth, flickable.width) + flickable.leftMargin + flickable.rightMargin,
                   Math.max(flickable.contentHeight, flickable.height) + flickable.topMargin + flickable.bottomMargin)
}

function describe(item, rect) {
    var name = item.objectName || String(item).replace(/\(0x[0-9a-f]+\)/, "")
    if (item.text !== undefined && item.text !== "")
        name += " \"" + String(item.text).slice(0, 24) + "\""
    return name + " at " + Math.round(rect.x) + "," + Math.round(rect.y) + " "
        + Math.round(rect.width) + "x" + Math.round(rect.height)
}

// The shown controls of tree that the user cannot see whole in the window, even by scrolling;
// an empty list when everything fits. window: the window's rectangle (default: tree's window).
function unreachableControls(tree, window) {
    var bounds = window !== undefined ? window : windowRect(tree)
    var found = []
    var visit = function (item) {
        if (!item.visible || item.opacity === 0)
            return
        if (item.width > 0 && item.height > 0 && isControl(item)) {
            var rect = shownRect(item)
            var flickable = scrollingAncestor(item)
            var reachable
            if (!flickable) {
                reachable = within(rect, bounds)
            } else {
                var area = sceneRect(flickable)
                var inContent = item.mapToItem(flickable.contentItem, 0, 0)
                // Across, it must lie inside the area; along the scroll, inside its content, and
                // the area itself inside the window.
                reachable = within(area, bounds)
                    && within(Qt.rect(inContent.x, inContent.y, rect.width, rect.height), contentRange(flickable))
                    && (flickable.contentWidth > flickable.width + 0.5
                        || (rect.x >= area.x - 0.5 && rect.x + rect.width <= area.x + area.width + 0.5))
            }
            if (!reachable)
                found.push(describe(item, rect))
        }
        for (var i = 0; i < item.children.length; ++i)
            visit(item.children[i])
    }
    visit(tree)
    return found
}

// What a scrolling area shows, cut to the window.
function shownArea(scroller) {
    var area = sceneRect(scroller)
    var window = windowRect(scroller)
    var top = Math.max(window.y, area.y)
    var bottom = Math.min(window.y + window.height, area.y + area.height)
    return Qt.rect(area.x, top, area.width, bottom - top)
}

// Turns the wheel over the scrolling area, as a user does, until the item is in full view or
// the area scrolls no further. testCase: the TestCase that turns the wheel.
function wheelTo(testCase, scroller, item) {
    for (var turns = 0; turns < 60; ++turns) {
        var shown = shownArea(scroller)
        var rect = sceneRect(item)
        if (within(rect, shown))
            return
        var before = scroller.contentY
        testCase.mouseWheel(scroller, scroller.width / 2, scroller.height / 2, 0,
                            rect.y < shown.y ? 120 : -120)
        testCase.tryVerify(function () { return !scroller.moving })
        if (scroller.contentY === before)
            return
    }
}

// The shown texts of tree that are cut short (elided, or stopped at their last line), but those
// named in userTexts: what the user or the backend wrote (an address, a title) may elide, a
// figure or a label never. An empty list when every text shows whole.
function cutTexts(tree, userTexts) {
    var allowed = userTexts === undefined ? [] : userTexts
    var found = []
    var visit = function (item) {
        if (!item.visible || item.opacity === 0)
            return
        if (item.truncated === true && item.width > 0 && allowed.indexOf(item.objectName) < 0)
            found.push(describe(item, sceneRect(item)))
        for (var i = 0; i < item.children.length; ++i)
            visit(item.children[i])
    }
    visit(tree)
    return found
}

// The clipping item that cuts part of item off, or null when nothing does.
function clipperOf(item) {
    var rect = sceneRect(item)
    for (var parent = item.parent; parent; parent = parent.parent) {
        if (parent.clip && !within(rect, sceneRect(parent)))
            return parent
    }
    return null
}

.pragma library

// The longest text of the backend a box shows whole. Past it the box shows the start and the end
// around an ellipsis: nobody reads further, and laying out megabytes would stall the window.
// Copying still takes the whole text.
const longestShownText = 512

function elidedMiddle(text) {
    var whole = (text === undefined || text === null) ? "" : String(text)
    if (whole.length <= longestShownText)
        return whole
    var half = longestShownText / 2
    return whole.substring(0, half) + "\u2026" + whole.substring(whole.length - half)
}

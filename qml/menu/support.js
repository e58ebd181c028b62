.pragma library

// Pure rules of the support, announcement and official-site screens.

const closedStatus = 4
// The page's own tab value for every ticket that is not closed.
const pendingFilter = -2

function ticketStatusKey(status) {
    if (status === 1 || status === 2)
        return "status_pending"
    if (status === closedStatus)
        return "status_closed"
    return "loading"
}

function backendTicketStatus(statusFilter) {
    return statusFilter === closedStatus ? closedStatus : -1
}

function ticketMatchesFilter(ticket, statusFilter) {
    const status = ticket ? ticket.status : undefined
    if (statusFilter === pendingFilter)
        return status !== closedStatus
    return status === statusFilter
}

function trimmed(text) {
    return String(text === undefined || text === null ? "" : text).trim()
}

function canSubmitTicket(title, content) {
    return trimmed(title).length > 0 && trimmed(content).length > 0
}

// The conversation of a ticket detail: its own text first, as the user's message, then the
// replies in the service's order.
function conversation(detail, follows) {
    const messages = []
    const opening = detail ? detail.content : undefined
    if (typeof opening === "string" && opening.length > 0)
        messages.push({ "is_admin": false, "type": 1, "content": opening })
    for (let i = 0; follows && i < follows.length; ++i)
        messages.push(follows[i])
    return messages
}

// Whether two conversations hold the same messages, sender, kind and content alike.
function sameConversation(first, second) {
    if (!first || !second || first.length !== second.length)
        return false
    for (let i = 0; i < first.length; ++i) {
        const a = first[i] || {}
        const b = second[i] || {}
        if ((a.is_admin === true) !== (b.is_admin === true) || Number(a.type) !== Number(b.type)
                || String(a.content) !== String(b.content))
            return false
    }
    return true
}

function isImageMessage(message) {
    return Number(message ? message.type : 0) === 2
}

function maxBubbleWidth(listWidth) {
    return Math.max(140, 0.78 * listWidth)
}

function imageBubbleWidth(listWidth) {
    return Math.min(maxBubbleWidth(listWidth), 360)
}

function imageBubbleHeight(bubbleWidth) {
    return Math.min(300, Math.max(180, 0.72 * bubbleWidth))
}

function announcementTitle(item, index, fallbackWord) {
    if (item && item.title !== undefined && item.title !== null) {
        const title = String(item.title).trim()
        if (title.length > 0)
            return title
    }
    return fallbackWord + " " + (index + 1)
}

// The official site, only when it is a web address; anything else counts as absent so it is
// neither opened nor encoded.
function officialUrl(raw) {
    const url = trimmed(raw)
    return /^https?:\/\/[^\s\/?#]+/i.test(url) ? url : ""
}

function displayOfficialUrl(url) {
    let text = url
    if (text.indexOf("https://") === 0)
        text = text.substring(8)
    else if (text.indexOf("http://") === 0)
        text = text.substring(7)
    while (text.length > 1 && text.charAt(text.length - 1) === "/")
        text = text.substring(0, text.length - 1)
    return text
}

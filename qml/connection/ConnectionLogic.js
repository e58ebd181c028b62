.pragma library
.import "../components/usage.js" as Usage

// Pure rules of the connection page: figures, colours, route texts and the decisions of its
// controls. Texts are returned as catalogue keys (with their arguments) so the page translates
// them and the tests read them without a catalogue.

var dayMs = 24 * 60 * 60 * 1000
var utcPlus8Ms = 8 * 60 * 60 * 1000
var trafficUnits = ["B", "KB", "MB", "GB", "TB"]

function numberOf(value) {
    var n = Number(value)
    return isFinite(n) ? n : 0
}

function formatTrafficBytes(bytes, zeroAsGb) {
    var value = Math.max(0, numberOf(bytes))
    if (value === 0 && zeroAsGb === true)
        return "0 GB"
    var unit = 0
    while (value >= 1024 && unit < trafficUnits.length - 1) {
        value /= 1024
        ++unit
    }
    var decimals = (value >= 100 || unit === 0) ? 0 : 1
    return value.toFixed(decimals) + " " + trafficUnits[unit]
}

// The light track and the three warning shades are page literals; the first band is the accent.
function trafficProgressColor(ratio, accentColor) {
    if (ratio < 0.6)
        return accentColor
    if (ratio < 0.82)
        return "#d97757"
    if (ratio < 0.94)
        return "#c15c4a"
    return "#a9473a"
}

function trafficTotal(data) {
    return Math.max(0, numberOf(data ? data.traffic : 0))
}

function trafficUsed(data) {
    if (!data)
        return 0
    return Math.max(0, numberOf(data.download)) + Math.max(0, numberOf(data.upload))
}

function trafficRatio(data) {
    var total = trafficTotal(data)
    if (total <= 0)
        return 0
    return Math.min(1, trafficUsed(data) / total)
}

// Whole percent left, by the one byte-based rule the menu's plan card uses too.
function remainingPercent(data) {
    return Usage.remainingPercent(trafficTotal(data), trafficUsed(data))
}

function resetDays(data, nowMs) {
    var reset = numberOf(data ? data.reset_time : 0)
    if (reset <= 0)
        return -1
    return Math.max(0, Math.ceil((reset - nowMs) / dayMs))
}

function padDatePart(value) {
    return value < 10 ? "0" + value : String(value)
}

// Expiry in fixed UTC+8, the same on every machine; "" without an expiry.
function expiryDateTime(timestamp) {
    var value = numberOf(timestamp)
    if (value <= 0)
        return ""
    var d = new Date(value + utcPlus8Ms)
    return d.getUTCFullYear() + "-" + padDatePart(d.getUTCMonth() + 1) + "-"
            + padDatePart(d.getUTCDate()) + " " + padDatePart(d.getUTCHours()) + ":"
            + padDatePart(d.getUTCMinutes()) + " UTC+8"
}

function connectedRouteLabelKey(tier, tag) {
    var upper = String(tag || "").toUpperCase()
    if (tier === "free" || upper.indexOf("FREE") >= 0)
        return "auto_free_route"
    if (upper.indexOf("VIP") >= 0)
        return "vip_premium_route"
    return "vip_standard_route"
}

// {key, args} of the wait before the next free-plan claim.
function claimWait(seconds) {
    var remaining = Math.max(0, numberOf(seconds))
    var totalMinutes = Math.max(1, Math.ceil(remaining / 60))
    var hours = Math.floor(totalMinutes / 60)
    var minutes = totalMinutes % 60
    if (hours > 0 && minutes === 0)
        return { key: "free_plan_claim_wait_hours_only", args: [hours] }
    if (hours > 0)
        return { key: "free_plan_claim_wait_hours", args: [hours, minutes] }
    return { key: "free_plan_claim_wait_minutes", args: [minutes] }
}

// What a press on the card's power button does:
// "login", "ignore", "disconnect", "noTraffic", "noRoute" or "connect".
// A tunnel that is up is always taken down, also when the session ended meanwhile.
function powerPressAction(s) {
    if (!s.loggedIn && !s.tunnelUp)
        return "login"
    if (s.busy)
        return "ignore"
    if (s.tunnelUp && (s.activeSubscription || !s.loggedIn))
        return "disconnect"
    if (!s.loggedIn)
        return "login"
    if (s.hasRemainingTraffic === false)
        return "noTraffic"
    if (!s.routeAvailable || !s.url)
        return "noRoute"
    return "connect"
}

// What a press on the empty state's power button does: it disconnects a tunnel left up after a
// sign-out, else it leads to sign-in or the store ("disconnect", "ignore", "login", "store").
function emptyPowerPressAction(s) {
    if (s.tunnelUp)
        return "disconnect"
    return emptyStateAction(s)
}

function emptyStateAction(s) {
    if (s.loading)
        return "ignore"
    return s.loggedIn ? "store" : "login"
}

// The icon of the route selector: "shuffle", "flag", "globe" or "pin".
function routeIcon(isAuto, selectedCluster, flagPath) {
    if (isAuto)
        return "shuffle"
    if (selectedCluster !== "" && flagPath !== "")
        return "flag"
    return selectedCluster !== "" ? "globe" : "pin"
}

// What a click on a picker row does before a node is drawn:
// "vipPrompt", "differentSubscription", "close", "noTraffic" or "draw".
function pickerChoiceAction(s) {
    if (s.locked)
        return "vipPrompt"
    if (s.tunnelUp && s.connectedUrl !== s.pickerUrl)
        return "differentSubscription"
    if (s.marked)
        return "close"
    if (s.hasRemainingTraffic === false)
        return "noTraffic"
    return "draw"
}

// After a node was drawn: "noRoute", "switch" (live, while connected) or "start".
function pickerDrawnAction(tag, tunnelUp) {
    if (!tag)
        return "noRoute"
    return tunnelUp ? "switch" : "start"
}

// The picker's rows in model order, with a header before each run of one section.
function pickerRows(nodes) {
    var rows = []
    var previous = null
    for (var i = 0; i < (nodes ? nodes.length : 0); ++i) {
        var node = nodes[i] || {}
        var section = node.section === undefined ? "" : String(node.section)
        if (section !== previous) {
            rows.push({ header: true, section: section, node: null })
            previous = section
        }
        rows.push({ header: false, section: section, node: node })
    }
    return rows
}

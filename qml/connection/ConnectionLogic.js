.pragma library
.import "../components/usage.js" as Usage

// Pure rules of the connection page: route texts and the decisions of its controls (the plan
// figures are in components/usage.js). Texts are returned as catalogue keys (with their
// arguments) so the page translates them and the tests read them without a catalogue.

function urlOf(subscription) {
    return subscription && subscription.url ? String(subscription.url) : ""
}

// The index of the subscription with this address in the handler's list, or -1.
function subscriptionIndexForUrl(handler, url) {
    if (!url)
        return -1
    for (var i = 0; i < handler.subscriptionCount; ++i) {
        if (urlOf(handler.getSubscription(i)) === url)
            return i
    }
    return -1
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
    var remaining = Math.max(0, Usage.numberOf(seconds))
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
// sign-out, else does what the state's other controls do ("disconnect", "ignore", "retry",
// "login", "store").
function emptyPowerPressAction(s) {
    if (s.tunnelUp)
        return "disconnect"
    return emptyStateAction(s)
}

// Plans that could not be fetched are fetched again: the user may well hold one.
function emptyStateAction(s) {
    if (s.loading)
        return "ignore"
    if (s.loggedIn && s.plansUnavailable)
        return "retry"
    return s.loggedIn ? "store" : "login"
}

// The catalogue key of why the plans could not be fetched, from the failure's kind.
function plansUnavailableReasonKey(failureKind) {
    return failureKind === "connection" ? "plans_not_loaded_connection" : "plans_not_loaded_other"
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

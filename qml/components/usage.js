.pragma library

// The plan figures that the connection page and the menu both show, so the two always agree:
// traffic allowance and use, the share left, the usage colour, the days to the next reset and
// the expiry. Every function takes a user subscription map (missing keys count as 0).
// Dates are shown in UTC+8 whatever the computer's zone, since the operator's plans are sold
// and reset on that clock.

const dayMs = 24 * 60 * 60 * 1000
const utcPlus8Ms = 8 * 60 * 60 * 1000
const byteUnits = ["B", "KB", "MB", "GB", "TB"]

// Every figure of the screens is read through this: missing, null, empty and non-numeric values
// all count as 0.
function numberOf(value) {
    const n = Number(value)
    return isFinite(n) ? n : 0
}

function trafficTotal(subscription) {
    return Math.max(0, numberOf(subscription ? subscription.traffic : 0))
}

// A plan without an allowance (traffic 0) has no usage to show: its traffic is unlimited.
function hasAllowance(subscription) {
    return trafficTotal(subscription) > 0
}

function trafficUsed(subscription) {
    if (!subscription)
        return 0
    return Math.max(0, numberOf(subscription.download)) + Math.max(0, numberOf(subscription.upload))
}

function trafficRemaining(subscription) {
    return Math.max(0, trafficTotal(subscription) - trafficUsed(subscription))
}

function trafficRatio(subscription) {
    const total = trafficTotal(subscription)
    if (total <= 0)
        return 0
    return Math.min(1, trafficUsed(subscription) / total)
}

// Whole percent left, byte-based: floor((total - used) * 100 / total), but never 0 while a byte
// remains. No allowance gives 0.
function remainingPercent(subscription) {
    const total = trafficTotal(subscription)
    if (total <= 0)
        return 0
    const remaining = trafficRemaining(subscription)
    const percent = Math.floor(remaining * 100 / total)
    return percent === 0 && remaining > 0 ? 1 : percent
}

// The bar turns warmer as the allowance runs out; the same warnings in both themes.
function progressColor(ratio, accentColor) {
    if (ratio < 0.6)
        return accentColor
    if (ratio < 0.82)
        return "#d97757"
    if (ratio < 0.94)
        return "#c15c4a"
    return "#a9473a"
}

// Steps of 1024; one decimal below 100 of a unit (an exact half goes up), none for bytes. The
// unit is chosen before rounding, so just under 1 MB reads "1024 KB".
function formatTrafficBytes(bytes, zeroAsGb) {
    let value = Math.max(0, numberOf(bytes))
    if (value === 0 && zeroAsGb === true)
        return "0 GB"
    let unit = 0
    while (value >= 1024 && unit < byteUnits.length - 1) {
        value /= 1024
        ++unit
    }
    const decimals = unit === 0 || value >= 100 ? 0 : 1
    const factor = decimals === 0 ? 1 : 10
    return (Math.round(value * factor) / factor).toFixed(decimals) + " " + byteUnits[unit]
}

// Used against total ("47.3 GB / 300 GB"): a narrow card wraps the line after the slash, never
// between a figure and its unit.
function trafficFigures(usedBytes, totalBytes) {
    return formatTrafficBytes(usedBytes, true).replace(" ", "\u00a0") + " / "
        + formatTrafficBytes(totalBytes, true).replace(" ", "\u00a0")
}

// Whole days until the reset, a started day counting as one; -1 when there is none.
function resetDays(subscription, nowMs) {
    const reset = numberOf(subscription ? subscription.reset_time : 0)
    if (reset <= 0)
        return -1
    return Math.max(0, Math.ceil((reset - nowMs) / dayMs))
}

function padDatePart(value) {
    return value < 10 ? "0" + value : String(value)
}

// Between the date, the time and the zone: a line that wraps keeps them together.
const noBreakSpace = "\u00a0"

// "2026-01-01 08:00 UTC+8", seconds dropped, the blanks no-break spaces; "" without an expiry.
function expiryDateTime(timestamp) {
    const value = numberOf(timestamp)
    if (value <= 0)
        return ""
    const d = new Date(value + utcPlus8Ms)
    return d.getUTCFullYear() + "-" + padDatePart(d.getUTCMonth() + 1) + "-"
            + padDatePart(d.getUTCDate()) + noBreakSpace + padDatePart(d.getUTCHours()) + ":"
            + padDatePart(d.getUTCMinutes()) + noBreakSpace + "UTC+8"
}

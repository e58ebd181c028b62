.pragma library
.import "../components/usage.js" as Usage

// Formatters of the menu's plan and traffic card. Dates are shown in UTC+8 whatever the
// computer's zone, since the operator's plans are sold and reset on that clock.

const utcPlus8Ms = 8 * 60 * 60 * 1000
const dayMs = 86400000

function padDatePart(value) {
    return value < 10 ? "0" + value : String(value)
}

function formatDate(timestamp) {
    const ms = Number(timestamp) || 0
    if (ms <= 0)
        return ""
    const d = new Date(ms + utcPlus8Ms)
    return d.getUTCFullYear() + "-" + padDatePart(d.getUTCMonth() + 1) + "-"
            + padDatePart(d.getUTCDate()) + " " + padDatePart(d.getUTCHours()) + ":"
            + padDatePart(d.getUTCMinutes()) + " UTC+8"
}

// Whole days until the reset, a started day counting as one; -1 when there is none.
function resetDaysRemaining(resetTime, nowMs) {
    const reset = Number(resetTime) || 0
    if (reset <= 0)
        return -1
    return Math.max(0, Math.ceil((reset - nowMs) / dayMs))
}

function totalBytes(subscription) {
    return Math.max(0, Number(subscription ? subscription.traffic : 0) || 0)
}

function usedBytes(subscription) {
    if (!subscription)
        return 0
    return Math.max(0, Number(subscription.download) || 0) + Math.max(0, Number(subscription.upload) || 0)
}

function remainingBytes(subscription) {
    return Math.max(0, totalBytes(subscription) - usedBytes(subscription))
}

function usageRatio(subscription) {
    const total = totalBytes(subscription)
    if (total <= 0)
        return 0
    return Math.min(1, usedBytes(subscription) / total)
}

function remainingPercent(subscription) {
    return Usage.remainingPercent(totalBytes(subscription), usedBytes(subscription))
}

// The bar turns warmer as the allowance runs out; the same warnings in both themes.
function progressColor(ratio, normalColor) {
    if (ratio >= 0.94)
        return "#a9473a"
    if (ratio >= 0.82)
        return "#c15c4a"
    if (ratio >= 0.6)
        return "#d97757"
    return normalColor
}

const byteUnits = ["B", "KB", "MB", "GB", "TB"]

function formatTrafficBytes(bytes, zeroAsGb) {
    let value = Math.max(0, Number(bytes) || 0)
    if (value === 0 && zeroAsGb === true)
        return "0 GB"
    let unit = 0
    while (value >= 1024 && unit < byteUnits.length - 1) {
        value /= 1024
        ++unit
    }
    const decimals = unit === 0 || value >= 100 ? 0 : 1
    const factor = decimals === 0 ? 1 : 10
    const rounded = Math.round(value * factor) / factor
    return rounded.toFixed(decimals) + " " + byteUnits[unit]
}

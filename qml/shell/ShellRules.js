.pragma library

// Pure rules of the main window and the navigation view, kept apart so tests call them directly.

// The greater of minimum and min(preferred, maximum): the minimum wins when the limits cross.
function fittedWindowSize(preferred, minimum, maximum) {
    return Math.max(minimum, Math.min(preferred, maximum))
}

// A stored size is used only when it lies inside the limits; anything else gives the fallback.
function sanitizedWindowSize(value, fallback, minimum, maximum) {
    var number = Number(value)
    if (!isFinite(number) || number < minimum || number > maximum)
        return fallback
    return Math.floor(number + 0.5)
}

// The height the screen really offers: the smallest positive report of the platform, so a window
// never asks for more than the screen it is on. With no report the preferred height stands.
function availableHeight(desktopAvailableHeight, screenHeight, preferredHeight) {
    var candidates = [Number(desktopAvailableHeight) || 0, Number(screenHeight) || 0]
        .filter(function (value) { return value > 0 })
    return candidates.length > 0 ? Math.min.apply(null, candidates) : preferredHeight
}

// The largest height a window may take: the available height, within [minimum, maximum].
function maximumHeight(available, minimum, maximum) {
    return Math.max(minimum, Math.min(maximum, available))
}

// Maximizing fills the screen's free area: a window whose limits keep it smaller than that in
// either direction cannot maximize.
function canMaximize(maximumWidth, maximumHeight, availableWidth, availableHeight) {
    return availableWidth > 0 && availableHeight > 0
        && maximumWidth >= availableWidth && maximumHeight >= availableHeight
}

// Only web addresses leave the program; anything else counts as absent.
function isWebUrl(value) {
    if (value === undefined || value === null)
        return false
    var text = String(value).trim()
    return /^https?:\/\/[^\s\/?#]+/i.test(text)
}

function announcementTitle(item, fallback) {
    if (!item || item.title === undefined || item.title === null)
        return fallback
    var title = String(item.title).trim()
    return title.length > 0 ? title : fallback
}

function normalizedBaseUrl(url) {
    var text = (url === undefined || url === null) ? "" : String(url)
    while (text.length > 0 && text.charAt(text.length - 1) === "/")
        text = text.substring(0, text.length - 1)
    return text
}

// A legal page of the official site: the suffix goes on the base's path, so a query or a fragment
// of the base stays after it instead of swallowing it. Non-web bases, and those the URL parser
// refuses (it throws, which would break the binding that asks), give "".
function legalPageUrl(base, suffix) {
    var text = normalizedBaseUrl(base)
    if (!isWebUrl(text))
        return ""
    try {
        var url = new URL(text)
        url.pathname = normalizedBaseUrl(url.pathname) + suffix
        return url.toString()
    } catch (error) {
        return ""
    }
}

// Whether item lies inside ancestor, as a descendant of it in the item tree.
function isInside(item, ancestor) {
    for (var current = item ? item.parent : null; current; current = current.parent) {
        if (current === ancestor)
            return true
    }
    return false
}

const authPageTitleKeys = { "login": "login", "register": "create_account",
                            "reset": "reset_password" }

// The header's title key: the sign-in page shown, else the current section's.
function headerTitleKey(authPage, sectionTitleKey) {
    if (authPageTitleKeys.hasOwnProperty(authPage))
        return authPageTitleKeys[authPage]
    return sectionTitleKey || ""
}

// What a request to close the window leads to: "close" (let it close), "exit", "tray" or "ask".
function closeRequestAction(trayAvailable, exitRequested, updateRequired, closeBehavior) {
    if (!trayAvailable)
        return "close"
    if (exitRequested || updateRequired || closeBehavior === "exit")
        return "exit"
    if (closeBehavior === "tray")
        return "tray"
    return "ask"
}

// Single-shot delay of the connected subscription's expiry check. An expiry that has passed and
// was checked already is looked at again only at the idle period, so failing refreshes do not
// turn into a fetch every second.
function expiryCheckDelay(expireTime, now, alreadyHandled, idleMs) {
    if (!(expireTime > 0))
        return -1
    if (alreadyHandled && expireTime <= now)
        return idleMs
    return Math.min(Math.max(1000, expireTime - now + 1000), 2147483647)
}

// The settings group of the stored sign-in, whose removal the settings may owe.
var accountSettingsGroup = "Auth"

// The owed removal of a signed-out account's node documents, which the database kept.
var storedDocumentsRemoval = "StoredDocuments"

// The owed removal of a signed-out account's core document, told as its subscription data.
var coreDocumentRemoval = "CoreDocument"

// The catalogue key of a failed write's text: the prefix and the failure's cause.
function failureKey(prefix, cause) {
    var suffixes = { "diskFull": "disk_full", "readOnly": "read_only" }
    return prefix + (suffixes[String(cause).replace(/(NotRecorded|ThisSession)$/, "")] || "unknown")
}

// The catalogue key of a failed settings write's text: a settings file the app may not read, or a
// folder in its place, is named as such; any other cause as failureKey tells it.
function settingsNotSavedKey(cause) {
    var fileCauses = { "unreadable": "unreadable", "notAFile": "not_a_file" }
    var base = String(cause).replace(/(NotRecorded|ThisSession)$/, "")
    return fileCauses[base] ? "settings_not_saved_" + fileCauses[base]
                            : failureKey("settings_not_saved_", cause)
}

// The text of a removal a sign-out could not write. When no folder took its record either
// ("readOnlyNotRecorded"), the text says that the next start does not know of it; when only the
// runtime folder did ("readOnlyThisSession"), that only a start in this desktop session does.
function removalNotWrittenKey(prefix, cause) {
    var key = failureKey(prefix, cause)
    if (/NotRecorded$/.test(String(cause)))
        return key + "_not_recorded"
    if (/ThisSession$/.test(String(cause)))
        return key + "_this_session"
    return key
}

.pragma library

// The rules of the text catalogue, free of any QML object so that tests call them directly:
// language codes, the start-up choice of language, the lookup chain and the recognition of
// failure texts. The Translations singleton holds the state and the settings stores.

var languageCodes = ["en", "zh", "zh-Hant"]

// Texts and phrases are looked up only among a table's own entries, so that keys such as
// "constructor" or "__proto__" never reach the object prototype.
function ownText(table, key) {
    if (!table || !Object.prototype.hasOwnProperty.call(table, key))
        return ""
    var text = table[key]
    return typeof text === "string" ? text : ""
}

function normalizeLanguageCode(code) {
    if (code === undefined || code === null)
        return ""
    var text = String(code)
    return languageCodes.indexOf(text) >= 0 ? text : ""
}

function isChineseCode(code) {
    return code === "zh" || code.indexOf("zh-") === 0
}

function boolSettingValue(value) {
    return value === true || value === "true" || value === 1 || value === "1"
}

// The language of a locale name such as "zh_TW" or "en_US"; anything not Chinese is English.
function languageOfLocaleName(localeName) {
    var name = String(localeName || "").replace("_", "-").toLowerCase()
    if (name.indexOf("zh") !== 0)
        return "en"
    var traditional = ["tw", "hk", "mo", "hant"].some(function (marker) {
        return name.indexOf(marker) >= 0
    })
    return traditional ? "zh-Hant" : "zh"
}

// The language at start-up from what the INI file and the legacy store hold, else the system's.
// A valid code in the INI file wins over the legacy store; a Chinese code without the marker is
// a choice made before the marker existed, while an "en" without it was only the old default.
function startupLanguage(stored, legacy, systemLanguage) {
    var language = normalizeLanguageCode(stored.language)
    var marker = boolSettingValue(stored.preferenceSaved)
    var legacyLanguage = normalizeLanguageCode(legacy.language)
    if (language === "" && legacyLanguage !== "") {
        language = legacyLanguage
        marker = boolSettingValue(legacy.preferenceSaved)
    }
    var hasPreference = language !== "" && (marker || language !== "en")
    return {
        "language": hasPreference ? language : systemLanguage,
        "hasPreference": hasPreference
    }
}

// The tables tried for a language, most specific first; English ends every chain.
function tableChain(language, tables) {
    if (language === "zh")
        return [tables.zh, tables.en]
    if (language === "zh-Hant")
        return [tables.zhHant, tables.zh, tables.en]
    return [tables.en]
}

// Chinese may break a line between any two characters, so a sentence could leave its last one or
// two characters alone on a line of their own. The last characters of a text that ends a Chinese
// sentence are bound with word joiners, where no line breaks, and go to the last line together.
var wordJoiner = "\u2060"
var sentenceEnd = /[\u3002\uff01\uff1f]$/
var boundEndLength = 4

function isHan(code) {
    return (code >= 0x3400 && code <= 0x4dbf) || (code >= 0x4e00 && code <= 0x9fff)
        || (code >= 0xf900 && code <= 0xfaff)
}

function sentenceEndKeptTogether(text) {
    if (!sentenceEnd.test(text))
        return text
    var start = text.length - 1
    while (start > 0 && text.length - start < boundEndLength && isHan(text.charCodeAt(start - 1)))
        --start
    if (text.length - start < 3)
        return text
    return text.substring(0, start) + text.substring(start).split("").join(wordJoiner)
}

// The first non-empty text of the key along the chain, else the key itself.
function lookup(chain, key) {
    var name = String(key)
    for (var i = 0; i < chain.length; ++i) {
        var text = ownText(chain[i], name)
        if (text !== "")
            return text
    }
    return name
}

// White space of the failure texts: the ASCII controls, the Unicode space separators (the
// ideographic space among them), the no-break spaces and the line and paragraph separators.
var blanks = "\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff"
var blankRuns = new RegExp("[" + blanks + "]+", "g")
var outerBlanks = new RegExp("^[" + blanks + "]+|[" + blanks + "]+$", "g")
var trailingMark = /[.!?;:\u3002\uff01\uff1f\uff1b\uff1a]$/

function trimmedBlanks(text) {
    return text.replace(outerBlanks, "")
}

function normalizedErrorPhrase(raw) {
    var text = raw === undefined || raw === null ? "" : String(raw)
    text = trimmedBlanks(text).toLowerCase().replace(blankRuns, " ")
    while (trailingMark.test(text))
        text = trimmedBlanks(text.slice(0, -1))
    return text
}

// Normalised failure texts and the catalogue key of each. Rows with a backend object's own text
// change together with that text.
var errorPhrases = {
    "user does not exist": "error_user_not_found",
    "user not found": "error_user_not_found",
    "user not exist": "error_user_not_found",
    "user telephone not exist": "error_user_not_found",
    "user telephone exist": "error_user_not_found",
    "user does not found": "error_user_not_found",
    "invalid email or password": "error_invalid_credentials",
    "invalid phone number or password": "error_invalid_phone_credentials",
    "invalid credentials": "error_invalid_credentials",
    "user password error": "error_invalid_credentials",
    "password error": "error_invalid_credentials",
    "wrong password": "error_invalid_credentials",
    "incorrect password": "error_invalid_credentials",
    "email or password error": "error_invalid_credentials",
    "account or password error": "error_invalid_credentials",
    "username or password error": "error_invalid_credentials",
    "user email error": "error_invalid_credentials",
    "email is a required field": "error_email_required",
    "invalid email": "error_invalid_email",
    "email format error": "error_invalid_email",
    "email is invalid": "error_invalid_email",
    "password is a required field": "error_password_required",
    "code is a required field": "error_code_required",
    "invalid code": "error_invalid_code",
    "code error": "error_invalid_code",
    "invalid verification code": "error_invalid_code",
    "verification code is invalid": "error_invalid_code",
    "verification code expired": "error_code_expired",
    "code expired": "error_code_expired",
    "email already exists": "error_email_taken",
    "email already registered": "error_email_taken",
    "user already exists": "error_email_taken",
    "telephone already exists": "error_phone_taken",
    "telephone exist": "error_phone_taken",
    "telephone already registered": "error_phone_taken",
    "mobile already bind": "error_phone_taken",
    "mobile not bind": "error_user_not_found",
    "telephone number error": "error_invalid_phone",
    "invalid phone number": "error_invalid_phone",
    "sms login is not enabled": "error_phone_auth_disabled",
    "telephone login is not enabled": "error_phone_auth_disabled",
    "failed to send code": "error_send_code_failed",
    "failed to send verification code": "error_send_code_failed",
    "failed to reset password": "error_reset_password_failed",
    "login failed": "error_login_failed",
    "registration failed": "error_register_failed",
    "authentication required": "error_auth_required",
    "not logged in": "error_auth_required",
    "authentication expired, please log in again": "error_auth_expired",
    "connection timed out": "error_timeout",
    "unable to connect to server": "error_connection",
    "server error, please try again later": "error_server",
    "unexpected answer from the server": "error_unknown",
    "too many requests": "error_rate_limited",
    "failed to fetch current subscriptions": "error_fetch_failed",
    "failed to fetch site config": "error_fetch_failed",
    "failed to fetch subscriptions": "error_fetch_failed",
    "failed to fetch payment methods": "error_fetch_failed",
    "failed to fetch ticket detail": "error_fetch_failed",
    "failed to fetch subscription config": "error_fetch_failed",
    "failed to calculate order": "error_order_failed",
    "failed to create order": "error_order_failed",
    "failed to checkout": "error_order_failed",
    "missing order number": "error_order_failed",
    "another order is still being placed": "error_order_busy",
    "no checkout url in response": "error_checkout_url_missing",
    "failed to create ticket": "error_ticket_failed",
    "failed to create reply": "error_ticket_failed",
    "failed to close ticket": "error_ticket_failed",
    "failed to read ticket image": "ticket_image_read_failed",
    "unsupported ticket image format": "ticket_image_format_unsupported",
    "failed to convert ticket image": "ticket_image_conversion_failed",
    "ticket image exceeds maximum size": "ticket_image_too_large",
    "failed to upload ticket image": "ticket_image_upload_failed",
    "ticket image must be a local file": "ticket_image_local_file_required",
    "ticket image is too large": "ticket_image_file_too_large",
    "app update url is unavailable": "error_update_url_unavailable",
    "feature not enabled": "free_plan_claim_unavailable",
    "invalid access": "error_auth_expired",
    "请先登录": "error_auth_expired",
    "请先登陆": "error_auth_expired",
    "coupon does not exist": "coupon_invalid",
    "coupon not found": "coupon_invalid",
    "invalid coupon": "coupon_invalid",
    "balance payment method is unavailable": "balance_payment_unavailable",
    "success": "error_unknown"
}

// The backend answers a telephone login with these words followed by details of its own.
var userNotFoundPrefixes = ["user telephone exist", "user telephone not exist"]

// The catalogue key of a failure text, or "" when the text is not recognised. A text with
// nothing left after normalisation says no more than an empty one: both are the unknown error.
function errorKeyOf(raw) {
    if (raw === undefined || raw === null || raw === "")
        return "error_unknown"
    var phrase = normalizedErrorPhrase(raw)
    if (phrase === "")
        return "error_unknown"
    var prefixed = userNotFoundPrefixes.some(function (prefix) {
        return phrase.indexOf(prefix) === 0
    })
    if (prefixed)
        return "error_user_not_found"
    return ownText(errorPhrases, phrase)
}

// The notices of the connection failures the service tells apart, by the kind its failure record
// carries: the title and text keys, and the record's values the text names, in order.
var generalConnectionFailure = {
    "title": "vpn_connection_failed_title", "text": "vpn_connection_failed_message", "values": []
}
var connectionFailureNotices = {
    "PortHeld": { "title": "vpn_connection_failed_title", "text": "vpn_port_in_use_message",
                  "values": ["port"] },
    "PortUnchecked": { "title": "vpn_connection_failed_title", "text": "vpn_port_unchecked_message",
                       "values": ["port", "reason"] },
    "LastCoreRunning": { "title": "vpn_still_running_title", "text": "vpn_still_running_message",
                         "values": [] },
    "CoreMissing": { "title": "vpn_connection_failed_title", "text": "vpn_core_missing_message",
                     "values": [] },
    "CoreSilent": { "title": "vpn_connection_failed_title", "text": "vpn_core_silent_message",
                    "values": [] },
    "OutOfResources": { "title": "vpn_connection_failed_title", "text": "vpn_out_of_resources_message",
                        "values": [] }
}

function hasValue(value) {
    return value !== undefined && value !== null && String(value) !== ""
}

// The notice of a failure record: { title, text, values }, the general one for any other kind,
// or for a record without the values its kind names (connecting again is all it can offer).
function connectionFailureNotice(failure) {
    var kind = failure && typeof failure.kind === "string" ? failure.kind : ""
    var notice = Object.prototype.hasOwnProperty.call(connectionFailureNotices, kind)
            ? connectionFailureNotices[kind] : generalConnectionFailure
    var values = notice.values.map(function (name) { return failure[name] })
    if (!values.every(hasValue))
        notice = generalConnectionFailure
    return {
        "title": notice.title,
        "text": notice.text,
        "values": notice === generalConnectionFailure ? [] : values.map(String)
    }
}

// A refused sign-in names what the user signed in with: on a telephone sign-in the backend's
// e-mail wording of a wrong password is the telephone's.
function signInErrorKeyOf(raw, phoneMode) {
    var key = errorKeyOf(raw)
    return phoneMode && key === "error_invalid_credentials" ? "error_invalid_phone_credentials" : key
}

// How a failure is shown, by its catalogue key: "session" (the sign-in expired), "connection"
// (timeout or no server) or "other".
function failureKind(errorKey) {
    if (errorKey === "error_auth_expired")
        return "session"
    if (errorKey === "error_timeout" || errorKey === "error_connection")
        return "connection"
    // Refused before it started, while another order was being placed: nothing failed.
    if (errorKey === "error_order_busy")
        return "refused"
    return "other"
}

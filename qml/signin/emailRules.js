.pragma library

// Rules for e-mail addresses typed on the sign-in screens. The backend checks again; these keep
// obvious typos from costing a round trip.

var whiteSpace = /\s/

function normalizedEmail(email) {
    return String(email === undefined || email === null ? "" : email).trim()
}

function validLocalPart(local) {
    if (local.length < 1 || local.length > 64)
        return false
    if (local.charAt(0) === "." || local.charAt(local.length - 1) === "." || local.indexOf("..") >= 0)
        return false
    return /^[A-Za-z0-9.!#$%&'*+\/=?^_{|}~-]+$/.test(local)
}

function validDomainLabel(label) {
    return label.length >= 1 && label.length <= 63
        && label.charAt(0) !== "-" && label.charAt(label.length - 1) !== "-"
}

function validDomain(domain) {
    if (domain.length < 1 || domain.length > 253)
        return false
    if (domain.indexOf(".") < 0 || domain.indexOf("..") >= 0 || !/^[A-Za-z0-9.-]+$/.test(domain))
        return false
    var labels = domain.split(".")
    for (var i = 0; i < labels.length; ++i) {
        if (!validDomainLabel(labels[i]))
            return false
    }
    return /^[A-Za-z]{2,63}$/.test(labels[labels.length - 1])
}

function validEmailAddress(email) {
    var value = normalizedEmail(email)
    if (value.length < 6 || value.length > 254 || whiteSpace.test(value))
        return false
    var pieces = value.split("@")
    if (pieces.length !== 2)
        return false
    return validLocalPart(pieces[0]) && validDomain(pieces[1].toLowerCase())
}

// Registration refuses sub-addressed and dotted local parts: one mailbox, one account.
function registerEmailAliasAllowed(email) {
    var value = normalizedEmail(email)
    var at = value.indexOf("@")
    var local = at >= 0 ? value.substring(0, at) : value
    return local.indexOf("+") < 0 && local.indexOf(".") < 0
}

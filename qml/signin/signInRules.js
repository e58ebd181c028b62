.pragma library
.import "emailRules.js" as EmailRules

// Rules and request plans shared by the login, registration and password-reset screens.

var minPasswordLength = 8
var maxPasswordLength = 64
var passwordCharacters = /^[A-Za-z0-9!@#$%^&*()_+\-=\[\]{};':"\\|,.<>\/?~]+$/

function validChinaPhone(phone) {
    return /^1[3-9][0-9]{9}$/.test(String(phone))
}

function passwordLengthValid(password) {
    return password.length >= minPasswordLength && password.length <= maxPasswordLength
}

function passwordHasLetter(password) {
    return /[A-Za-z]/.test(password)
}

function passwordHasNumber(password) {
    return /[0-9]/.test(password)
}

function passwordHasValidCharacters(password) {
    return passwordCharacters.test(password)
}

function passwordMeetsRequirements(password) {
    return passwordLengthValid(password) && passwordHasLetter(password)
        && passwordHasNumber(password) && passwordHasValidCharacters(password)
}

// The button of a password step: rules met, confirmation equal, nothing running.
function passwordPairAcceptable(password, confirmation, loading) {
    return !loading && passwordMeetsRequirements(password) && password === confirmation
}

function passwordsMismatch(password, confirmation) {
    return confirmation.length > 0 && confirmation !== password
}

function contactLabel(phoneMode, phone, email) {
    return phoneMode ? "+86 " + phone : email
}

function loginButtonEnabled(phoneMode, emailText, phoneText, password, loading) {
    if (loading || password.length === 0)
        return false
    return phoneMode ? validChinaPhone(phoneText) : emailText.length > 0
}

function sendCodeEnabled(phoneMode, emailText, phoneText, loading) {
    return !loading && (phoneMode ? validChinaPhone(phoneText) : emailText.length > 0)
}

// What a contact step may send: {errorKey} when the contact is refused, else {contact}.
// The e-mail goes out trimmed but with its letter case as typed.
function checkedContact(phoneMode, emailText, phoneText, refuseAliases) {
    if (phoneMode)
        return validChinaPhone(phoneText) ? { contact: phoneText } : { errorKey: "error_invalid_phone" }
    var email = EmailRules.normalizedEmail(emailText)
    if (!EmailRules.validEmailAddress(email))
        return { errorKey: "error_invalid_email" }
    if (refuseAliases && !EmailRules.registerEmailAliasAllowed(email))
        return { errorKey: "error_email_alias_not_allowed" }
    return { contact: email }
}

// The sign-in request of the login screen: {errorKey} or {slot, args}. Nothing is sent without
// a password, whatever guards the button.
function loginRequest(phoneMode, emailText, phoneText, password) {
    var checked = checkedContact(phoneMode, emailText, phoneText, false)
    if (checked.errorKey)
        return checked
    if (password.length === 0)
        return { errorKey: "error_password_required" }
    return { slot: phoneMode ? "loginWithPhonePasswordAsync" : "loginAsync", args: [checked.contact, password] }
}

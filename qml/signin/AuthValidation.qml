pragma Singleton
import QtQml
import "emailRules.js" as EmailRules

QtObject {
    function normalizedEmail(email) { return EmailRules.normalizedEmail(email) }
    function validEmailAddress(email) { return EmailRules.validEmailAddress(email) }
    function registerEmailAliasAllowed(email) { return EmailRules.registerEmailAliasAllowed(email) }
}

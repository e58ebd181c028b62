.pragma library

// The navigation view's page keys, each to be given the stand-in.
var keys = ["subscriptionsPage", "storePage", "ticketPage", "rewardPage", "languagePage",
            "announcementPage", "websitePage", "loginView", "registerView", "resetPasswordView",
            "menuPage"]

function all(component) {
    var map = {}
    keys.forEach(function (key) { map[key] = component })
    return map
}

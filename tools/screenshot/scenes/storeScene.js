.pragma library
.import "../../../tests/qml/store/storeFixture.js" as Fixture

// Shared set-up of the store and rewards scenes: a signed-in demo user with a loaded store.

var previews = {
    "11,1,3": { price: 20, amount: 20 },
    "11,3,3": { price: 60, amount: 54 },
    "12,1,3": { price: 180, amount: 162 }
}

function setUpStore(auth, store, subscribeHandler) {
    auth.set("isLoggedIn", true)
    auth.set("userEmail", "demo@brelvix.test")
    auth.set("userBalance", 50)
    auth.set("userReferCode", "BRX7K2")
    for (var key in previews) {
        var ids = key.split(",").map(Number)
        store.script("getOrderPreview", { when: ids, result: previews[key] })
    }
    Fixture.loadStore(store)
    store.set("hasBalancePaymentMethod", true)
    store.set("orderPreviewRevision", 1)
    Fixture.giveSubscription(subscribeHandler)
}

// The pages' inner objects are reached by objectName, through items and their other data.
function find(root, name) {
    if (!root)
        return null
    if (root.objectName === name)
        return root
    var lists = [root.children, root.data, root.contentItem ? [root.contentItem] : []]
    for (var l = 0; l < lists.length; ++l) {
        var list = lists[l]
        if (!list)
            continue
        for (var i = 0; i < list.length; ++i) {
            if (list[i] === root)
                continue
            var found = find(list[i], name)
            if (found)
                return found
        }
    }
    return null
}

// A grab takes the second frame: popups are shown without their opening animation.
function openWithoutTransition(popup) {
    popup.enter = null
    popup.exit = null
    popup.open()
    if (popup.position !== undefined)
        popup.position = 1
}

// Switches once the window is up (the header lays out its title then), and hands the view on.
function showSection(window, section, then) {
    Qt.callLater(function () {
        var view = find(window.contentItem, "mainContent")
        view.currentSection = section
        if (then)
            then(view)
    })
}

// Stand-ins for every page of the navigation view but the real ones named.
function standInsExcept(standIn, realPages) {
    var pages = {}
    var keys = ["subscriptionsPage", "storePage", "ticketPage", "rewardPage", "languagePage",
                "announcementPage", "websitePage", "loginView", "registerView", "resetPasswordView",
                "menuPage"]
    keys.forEach(function (key) {
        if (realPages.indexOf(key) < 0)
            pages[key] = standIn
    })
    return pages
}

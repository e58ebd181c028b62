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
        Fixture.holdPrice(store, ids, previews[key])
    }
    Fixture.loadStore(store)
    store.set("hasBalancePaymentMethod", true)
    store.set("orderPreviewRevision", 1)
    Fixture.giveSubscription(subscribeHandler)
}

// The demo backend's catalogue: three monthly plans, a card, Alipay with a 1 % fee and WeChat
// Pay, each row priced with the card as the demo backend prices it.
var demoPlans = [
    { id: 2, name: "Standard", unit_price: 19.9, unit_time: "Month", discount: [{ quantity: 3 }, { quantity: 12 }],
      replacement: 5, traffic: 107374182400, reset_cycle: 1, device_limit: 3 },
    { id: 3, name: "Premium", unit_price: 29.9, unit_time: "Month",
      discount: [{ quantity: 3 }, { quantity: 6 }, { quantity: 12 }],
      replacement: 9.9, traffic: 322122547200, reset_cycle: 1, device_limit: 5 },
    { id: 4, name: "Unlimited", unit_price: 49.9, unit_time: "Month", discount: [{ quantity: 12 }],
      replacement: 0, traffic: 0, reset_cycle: 0, device_limit: 8 }
]
var demoMethods = [
    { id: 2, name: "Card (demo)", platform: "stripe", icon_url: "" },
    { id: 3, name: "Alipay (demo)", platform: "alipay", icon_url: "" },
    { id: 4, name: "WeChat Pay (demo)", platform: "wxpay", icon_url: "" }
]
var demoDiscountPercent = { "2:3": 5, "2:12": 15, "3:3": 5, "3:6": 10, "3:12": 20, "4:12": 20 }

function setUpDemoCatalogue(auth, store, subscribeHandler) {
    auth.set("isLoggedIn", true)
    auth.set("userEmail", "demo@brelvix.test")
    demoPlans.forEach(function (plan) {
        [1, 3, 6, 12].forEach(function (quantity) {
            var price = Math.round(plan.unit_price * 100) * quantity
            var percent = demoDiscountPercent[plan.id + ":" + quantity] || 0
            var amount = price - Math.floor(price * percent / 100)
            Fixture.holdPrice(store, [plan.id, quantity, 2], { price: price / 100, amount: amount / 100 })
        })
    })
    Fixture.loadStore(store, demoPlans, demoMethods)
    store.set("orderPreviewRevision", 1)
    Fixture.giveSubscription(subscribeHandler, { id: 501, subscribe_id: 3, replacement: 9.9, can_reset_traffic: true })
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

// Accepts the no-refund notice with its button, as a user does; the drawer that opens then shows
// at once.
function acceptNoRefund(page) {
    var drawer = find(page, "purchaseDrawer")
    drawer.enter = null
    drawer.exit = null
    find(page, "noRefundUnderstandButton").clicked()
    drawer.position = 1
}

// Switches once the window has drawn its first frame, as a user does (the header lays out its
// title then), and hands the view on. Frames are counted on the GUI thread.
function showSection(window, section, then) {
    var frames = 0
    var switchOnce = function () {
        frames += 1
        if (frames < 2) {
            window.requestUpdate()
            return
        }
        window.afterAnimating.disconnect(switchOnce)
        var view = find(window.contentItem, "mainContent")
        view.currentSection = section
        if (then)
            then(view)
    }
    window.afterAnimating.connect(switchOnce)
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

// The catalogue row of that demo plan (by id) and quantity.
function planOption(page, planId, quantity) {
    var planIndex = demoPlans.findIndex(function (plan) { return plan.id === planId })
    return page.catalogPlanOptions.find(function (option) {
        return option.subscribe_index === planIndex && option.quantity === quantity
    })
}

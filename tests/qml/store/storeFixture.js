.pragma library

// A small store: one monthly plan with a quarterly option, one yearly plan, two payment methods.
var plans = [
    { id: 11, name: "Standard", unit_price: 20, unit_time: "month", discount: [{ quantity: 3 }],
      replacement: 30, traffic: 107374182400, reset_cycle: 1, device_limit: 3 },
    { id: 12, name: "Yearly", unit_price: 180, unit_time: "year", discount: [],
      replacement: 0, traffic: 0, reset_cycle: 0, device_limit: 0 }
]
var methods = [
    { id: 3, name: "Alipay", platform: "alipay", icon_url: "" },
    { id: 4, name: "Card", platform: "stripe", icon_url: "" }
]

function names(list) {
    return list.map(function (entry) { return entry.name })
}

// Scripts the getters first: setting a list notifies, and the pages read the maps at once.
function loadStore(store, storePlans, storeMethods) {
    var p = storePlans === undefined ? plans : storePlans
    var m = storeMethods === undefined ? methods : storeMethods
    for (var i = 0; i < p.length; ++i)
        store.script("getSubscription", { when: [i], result: p[i] })
    for (var j = 0; j < m.length; ++j)
        store.script("getPaymentMethod", { when: [j], result: m[j] })
    store.set("currencySymbol", "")
    store.set("subscriptionNames", names(p))
    store.set("paymentMethodNames", names(m))
    store.set("hasStoreData", true)
}

function signIn(auth) {
    auth.set("isLoggedIn", true)
}

// The user's first subscription, bought from plan 11, which allows a traffic reset.
function giveSubscription(subscribeHandler, subscription) {
    var sub = subscription === undefined
            ? { id: 501, subscribe_id: 11, replacement: 30, can_reset_traffic: true }
            : subscription
    subscribeHandler.script("getSubscription", { when: [0], result: sub })
    subscribeHandler.set("subscriptionCount", 1)
}

// The five figures of a price as the store's cache gives them.
function previewMap(figures) {
    return { price: figures.price, amount: figures.amount, discount: figures.discount || 0,
             coupon_discount: figures.coupon_discount || 0, fee_amount: figures.fee_amount || 0 }
}

// The store holds the price of these arguments (plan, quantity, payment, coupon).
function holdPrice(store, args, figures) {
    store.script("getOrderPreview", { when: args, result: previewMap(figures) })
}

// The answer to a price asked for: the store caches it and raises its revision, as the real
// cache does, so that every price binding reads the prices again.
function answerPrice(store, args, figures) {
    holdPrice(store, args, figures)
    store.set("orderPreviewRevision", store.orderPreviewRevision + 1)
}

function failPrice(store, args, error) {
    store.orderPreviewFailed(args[0], args[1], args[2], args[3], error)
}

function scriptOrder(store, method, orderNo) {
    store.script(method, { emit: [["orderCreated", orderNo]] })
}

function scriptCheckout(store, checkoutUrl, type, payUrl, qr, scheme) {
    store.script("checkoutOrderAsync", { emit: [["checkoutReady", checkoutUrl, type, payUrl, qr, scheme]] })
}

// Orders and checkouts answer from the event loop: waits until the store has answered them all,
// as long as harness.patienceMs (a library script cannot read the harness itself).
function awaitAnswers(testCase, store) {
    testCase.tryVerify(function () { return store.pendingAnswers() === 0 }, 30000, "the store never answered")
}

import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture

// How the store page loads its data: the deferred first load, the veil over the window, the
// pull-down and the failures of a load. Each row walks the page through steps and checks it
// after each one.
TestCase {
    id: testCase
    name: "StoreLoading"
    when: windowShown
    visible: true
    width: 420
    height: 720

    Component {
        id: pageComponent
        StorePage {
            width: testCase.width
            height: testCase.height
        }
    }

    property var page: null

    // Checks after a step, each only where given: veil (the loading overlay shows), loads and
    // reloads (calls of ensureStoreData and refreshStoreData so far), scheduled (a first load
    // waits for its timer), pulling (a pull-down runs), pullable (the pull-down can be used),
    // error (the page's error line), flash (the page's flash shows).
    function test_loading_data() {
        var fetchFailed = "Failed to fetch site config"
        var unreachable = "Unable to connect to server"
        return [
            { tag: "first load waits, then loads", steps: [
                  ["enter", { veil: true, scheduled: true, loads: 0 }],
                  ["timerEnds", { veil: true, scheduled: false, loads: 1 }],
                  ["loaded", { veil: false, loads: 1, reloads: 0, error: "", pullable: true }]] },
            { tag: "menu opened before the first load", steps: [
                  ["enter", { veil: true, scheduled: true }],
                  ["openMenu", { veil: false, scheduled: false, loads: 0 }],
                  ["closeMenu", { veil: true, scheduled: true, loads: 0 }],
                  ["timerEnds", { loads: 1 }]] },
            { tag: "data already held", held: true, steps: [
                  ["enter", { veil: false, scheduled: false, loads: 0, reloads: 0, pullable: true }],
                  ["loading", { veil: false }]] },
            { tag: "signed out", signedOut: true, steps: [
                  ["enter", { veil: false, scheduled: false, loads: 0, error: "" }]] },
            { tag: "pull-down ends with the plans", held: true, steps: [
                  ["enter", {}],
                  ["pull", { veil: true, pulling: true, reloads: 1, pullable: false }],
                  ["plansArrive", { veil: false, pulling: false, pullable: true }]] },
            { tag: "pull-down over a load already running", held: true, steps: [
                  ["enter", {}],
                  ["loading", { veil: false }],
                  ["pull", { veil: true, pulling: true }],
                  ["methodsArrive", { veil: false, pulling: false }]] },
            { tag: "no veil over a payment", held: true, steps: [
                  ["enter", {}],
                  ["paymentShown", {}],
                  // A paid order makes the held data stale and reloads it.
                  ["stale", {}],
                  ["loading", { veil: false }],
                  ["paymentClosed", { veil: true }]] },
            { tag: "pull-down ends with the end of the load", held: true, steps: [
                  ["enter", {}],
                  ["pull", { pulling: true }],
                  ["loadEnds", { veil: false, pulling: false }]] },
            { tag: "pull-down ends when the page is left", held: true, steps: [
                  ["enter", {}],
                  ["pull", { pulling: true }],
                  ["openMenu", { veil: false, pulling: false }]] },
            { tag: "pull-down refused", held: true, refused: true, steps: [
                  ["enter", {}],
                  ["pull", { veil: false, pulling: false, reloads: 1 }]] },
            { tag: "first load fails", steps: [
                  ["enter", {}],
                  ["timerEnds", { veil: true }],
                  ["fails:" + fetchFailed, { error: "error_fetch_failed" }],
                  ["loadEnds", { veil: false, error: "error_fetch_failed", pullable: true }],
                  ["pull", { veil: true, reloads: 1 }]] },
            { tag: "first load cannot reach the server", steps: [
                  ["enter", {}],
                  ["timerEnds", { veil: true }],
                  ["fails:" + unreachable, { error: "plans_not_loaded_connection", flash: false }],
                  ["loadEnds", { veil: false, error: "plans_not_loaded_connection", pullable: true }],
                  ["plansArrive", { error: "" }]] },
            { tag: "data held when the server cannot be reached", held: true, steps: [
                  ["enter", {}],
                  ["pull", { pulling: true }],
                  ["fails:" + unreachable, { pulling: false, error: "", flash: true }]] },
            { tag: "pull-down fails", held: true, steps: [
                  ["enter", {}],
                  ["pull", { pulling: true }],
                  ["fails:" + fetchFailed, { veil: false, pulling: false, error: "error_fetch_failed" }]] },
            { tag: "a failure while hidden leaves no trace", steps: [
                  ["fails:" + fetchFailed, { error: "" }]] }
        ]
    }

    function test_loading(row) {
        harness.reset()
        if (!row.signedOut)
            Fixture.signIn(auth)
        if (row.held)
            Fixture.loadStore(store)
        // Like the real store, a load that starts is shown as loading.
        store.script("ensureStoreData", { set: { isLoading: true } })
        store.script("refreshStoreData", row.refused ? { result: false } : { set: { isLoading: true } })
        page = createTemporaryObject(pageComponent, testCase)
        for (var i = 0; i < row.steps.length; ++i) {
            var step = row.steps[i]
            run(step[0])
            check(step[0], step[1])
        }
    }

    function run(step) {
        var timer = findChild(page, "deferredStoreRefreshTimer")
        if (step === "enter") {
            page.active = true
        } else if (step === "openMenu") {
            page.menuOpen = true
            page.active = false
        } else if (step === "closeMenu") {
            page.menuOpen = false
            page.active = true
        } else if (step === "timerEnds") {
            verify(timer.running)
            tryCompare(timer, "running", false)
        } else if (step === "loading") {
            store.set("isLoading", true)
        } else if (step === "loaded") {
            store.set("isLoading", false)
            Fixture.loadStore(store)
        } else if (step === "plansArrive") {
            store.subscriptionsChanged()
        } else if (step === "methodsArrive") {
            store.paymentMethodsChanged()
        } else if (step === "stale") {
            store.set("hasStoreData", false)
        } else if (step === "paymentShown") {
            page.checkout.showPaymentOverlay("waiting", "")
        } else if (step === "paymentClosed") {
            page.checkout.resetPaymentOverlay()
        } else if (step === "loadEnds") {
            store.set("isLoading", false)
            store.storeDataChanged()
        } else if (step === "pull") {
            findChild(page, "storePullToRefresh").refreshRequested()
            // The reload starts on the next turn of the event loop.
            wait(0)
        } else if (step.indexOf("fails:") === 0) {
            store.operationFailed(step.substring("fails:".length), 0)
        } else {
            fail("unknown step " + step)
        }
    }

    function check(step, expected) {
        if (expected.veil !== undefined) {
            compare(page.showingPageLoading, expected.veil, step + ": veil")
            compare(findChild(page, "storeLoadingOverlay").active, expected.veil, step + ": overlay")
        }
        if (expected.loads !== undefined)
            compare(store.callCount("ensureStoreData"), expected.loads, step + ": loads")
        if (expected.reloads !== undefined)
            compare(store.callCount("refreshStoreData"), expected.reloads, step + ": reloads")
        if (expected.scheduled !== undefined) {
            compare(page.pendingPageRefresh, expected.scheduled, step + ": scheduled")
            compare(findChild(page, "deferredStoreRefreshTimer").running, expected.scheduled, step + ": timer")
        }
        if (expected.pulling !== undefined)
            compare(page.manualRefreshInProgress, expected.pulling, step + ": pulling")
        if (expected.pullable !== undefined)
            compare(findChild(page, "storePullToRefresh").enabled, expected.pullable, step + ": pullable")
        if (expected.flash !== undefined)
            compare(findChild(page, "storeFlash").active, expected.flash, step + ": flash")
        if (expected.error !== undefined) {
            var line = findChild(page, "storeErrorText")
            compare(line.text, expected.error === "" ? "" : Translations.t(expected.error), step + ": error")
            compare(line.visible, expected.error !== "", step + ": error shown")
        }
    }
}

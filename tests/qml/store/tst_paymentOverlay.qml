import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture

// The payment overlay's states and its order-status polling, stepped by hand.
TestCase {
    id: testCase
    name: "PaymentOverlay"
    when: windowShown
    width: 420
    height: 720

    Component {
        id: pageComponent
        StorePage {
            width: testCase.width
            height: testCase.height
            checkout.paymentPollIntervalMs: 3600000
        }
    }

    property var page: null

    function init() {
        harness.reset()
        Fixture.signIn(auth)
        page = createTemporaryObject(pageComponent, testCase)
        Fixture.loadStore(store)
        page.active = true
        // Into "waiting" for ORD-1, the way a checkout gets there: one poll already made.
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        page.selectPlanItem(page.catalogPlanOptions[0])
        page.proceedAfterNoRefundConfirmation()
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-1")
        Fixture.scriptCheckout(store, "https://pay.example/c", "url", "", "", "")
        page.submitCheckout()
        Fixture.awaitAnswers(testCase, store)
        compare(page.checkout.paymentState, "waiting")
    }

    function pollTimer() { return page.checkout.paymentPollTimer }

    function test_hundredPollsThenTimeout() {
        for (var i = 1; i < page.checkout.paymentPollMaxAttempts; ++i)
            page.checkout.pollPaymentStatus()
        compare(page.checkout.paymentPollAttempts, 100)
        compare(page.checkout.paymentState, "waiting")
        page.checkout.pollPaymentStatus()
        compare(page.checkout.paymentState, "timeout")
        compare(store.callCount("fetchOrderStatus"), 100)
        verify(!pollTimer().running)
        // A late answer that reports the order paid still counts.
        store.orderStatusUpdated("ORD-1", 5)
        compare(page.checkout.paymentState, "success")
        compare(store.callCount("refreshStoreData"), 1)
    }

    function test_statusAnswers_data() {
        return [
            { tag: "paid", order: "ORD-1", status: 2, state: "success" },
            { tag: "paid 5", order: "ORD-1", status: 5, state: "success" },
            { tag: "failed 3", order: "ORD-1", status: 3, state: "failed" },
            { tag: "cancelled 4", order: "ORD-1", status: 4, state: "failed" },
            { tag: "pending", order: "ORD-1", status: 1, state: "waiting" },
            { tag: "another order", order: "ORD-2", status: 2, state: "waiting" }
        ]
    }
    function test_statusAnswers(row) {
        page.checkout.paymentStatusDetail = "Busy"
        store.orderStatusUpdated(row.order, row.status)
        compare(page.checkout.paymentState, row.state)
        compare(page.checkout.paymentStatusDetail, row.order === "ORD-1" ? "" : "Busy")
        compare(pollTimer().running, row.state === "waiting")
        compare(page.checkout.paymentOverlayMessage(),
                row.state === "failed" ? Translations.t("payment_failed_message")
                : row.state === "waiting" && row.order !== "ORD-1" ? "Busy"
                : row.state === "waiting" ? Translations.t("payment_waiting_message")
                : Translations.t("payment_success_message"))
    }

    function test_statusFailures_data() {
        return [
            { tag: "ordinary", error: "Order not found", open: true, detail: "Order not found", running: true },
            { tag: "expired session", error: "Authentication expired, please log in again", open: false, detail: "", running: false },
            { tag: "timeout", error: "Connection timed out", open: false, detail: "", running: false },
            { tag: "another order", order: "ORD-2", error: "Order not found", open: true, detail: "", running: true }
        ]
    }
    function test_statusFailures(row) {
        store.orderStatusFailed(row.order === undefined ? "ORD-1" : row.order, row.error)
        compare(page.paymentOverlayOpen, row.open)
        compare(page.checkout.paymentStatusDetail, row.detail)
        compare(pollTimer().running, row.running)
        // A flash closes the overlay but keeps the order and the count.
        compare(page.checkout.paymentOrderNo, "ORD-1")
        compare(page.checkout.paymentPollAttempts, 1)
    }

    function test_menuPausesPolling() {
        page.menuOpen = true
        page.active = false
        verify(!pollTimer().running)
        verify(page.paymentOverlayOpen)
        page.checkout.pollPaymentStatus()
        compare(page.checkout.paymentPollAttempts, 1)
        page.menuOpen = false
        verify(!pollTimer().running)
        page.active = true
        verify(pollTimer().running)
        // Activation with the overlay open neither clears the selection nor reloads the store.
        compare(page.selectedSubIndex, 0)
        compare(store.callCount("ensureStoreData"), 0)
        page.checkout.pollPaymentStatus()
        compare(page.checkout.paymentPollAttempts, 2)
    }

    function test_buttonsCloseAndDropTheRequest() {
        page.checkout.returnToStoreFromPayment()
        verify(!page.paymentOverlayOpen)
        compare(page.checkout.paymentState, "idle")
        compare(store.callCount("cancelOrderStatusPolling"), 1)
        compare(page.selectedSubIndex, 0)
        store.orderStatusUpdated("ORD-1", 2)
        compare(page.checkout.paymentState, "idle")
    }

    // A sign-out never leaves a payment of that account polling under the next one.
    function test_signOutResetsOverlay() {
        auth.set("isLoggedIn", false)
        page.active = false
        verify(!page.paymentOverlayOpen)
        compare(page.checkout.paymentOrderNo, "")
        compare(page.checkout.paymentState, "idle")
        verify(store.callCount("cancelOrderStatusPolling") >= 1)
        auth.set("isLoggedIn", true)
        page.active = true
        page.checkout.pollPaymentStatus()
        compare(store.callCount("fetchOrderStatus"), 1)
    }

    function test_overlayCoversTheWindow() {
        var overlay = findChild(page, "paymentOverlay")
        verify(overlay.visible)
        compare(overlay.parent, testCase.Window.window.contentItem)
        compare(overlay.z, 110)
        compare(overlay.width, testCase.Window.window.contentItem.width)
    }

    // The payment holds the keyboard over the page, none of its buttons pressed unseen: the
    // first Tab rings its button and Tab keeps to it; once paid, its one answer, OK, has the
    // keyboard with its ring, and Return presses it.
    function test_keyboardKeepsToThePaymentsButtons() {
        var overlay = findChild(page, "paymentOverlay")
        var holder = overlay.Window.activeFocusItem
        verify(isInside(holder, overlay) && !holder.activeFocusOnTab,
               "the payment holds the keyboard; it is on " + holder)
        keyClick(Qt.Key_Tab)
        var back = findChild(overlay, "paymentReturnButton")
        verify(back.activeFocus, "the first Tab reaches Return to Store")
        verify(findChild(back, "focusRing").visible, "Return to Store shows its ring")
        keyClick(Qt.Key_Tab)
        verify(back.activeFocus, "Tab stays on the payment's one button")
        store.orderStatusUpdated("ORD-1", 5)
        compare(page.checkout.paymentState, "success")
        var ok = findChild(overlay, "paymentOkButton")
        tryVerify(function () { return !back.visible })
        verify(ok.activeFocus, "the paid payment's OK has the keyboard; it is on "
               + overlay.Window.activeFocusItem)
        verify(findChild(ok, "focusRing").visible, "OK shows its ring")
        keyClick(Qt.Key_Return)
        verify(!overlay.visible, "Return pressed OK")
    }

    Component { id: noticeComponent; MessageDialog {} }

    // A notice over the payment (the subscription changed) that closes after the payment ended
    // gives the keyboard to the cover's one answer, OK, ring and all.
    function test_noticeClosedAfterThePaymentEndedGivesOkTheKeyboard() {
        var overlay = findChild(page, "paymentOverlay")
        var notice = createTemporaryObject(noticeComponent, testCase)
        notice.present("Subscription updated", "Your available subscription changed.")
        tryCompare(notice, "opened", true)
        store.orderStatusUpdated("ORD-1", 2)
        compare(page.checkout.paymentState, "success")
        keyClick(Qt.Key_Return)
        tryCompare(notice, "visible", false)
        var ok = findChild(overlay, "paymentOkButton")
        verify(ok.activeFocus && findChild(ok, "focusRing").visible,
               "OK has the keyboard, ring and all; it is on " + overlay.Window.activeFocusItem)
        keyClick(Qt.Key_Return)
        verify(!overlay.visible, "Return pressed OK")
    }

    function isInside(item, ancestor) {
        for (var node = item; node; node = node.parent) {
            if (node === ancestor)
                return true
        }
        return false
    }

    function test_inactiveClosedOverlayResets() {
        page.checkout.paymentOverlayOpen = false
        page.active = false
        compare(page.checkout.paymentState, "idle")
        page.active = true
        page.checkout.paymentState = "failed"
        page.active = false
        compare(page.checkout.paymentState, "failed")
    }
}

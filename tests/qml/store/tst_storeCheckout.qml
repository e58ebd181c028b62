import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture
import "qrc:/appclient/store/StoreHelpers.js" as Rules

// The buying road of the store page against a fake store: orders answer inside their calls,
// prices later, as the store's cache answers them.
TestCase {
    id: testCase
    name: "StoreCheckout"
    when: windowShown
    visible: true
    width: 420
    height: 720

    Component {
        id: pageComponent
        StorePage {
            width: testCase.width
            height: testCase.height
            // Polls are driven by the tests, never by the clock.
            checkout.paymentPollIntervalMs: 3600000
        }
    }

    property var page: null
    property var drawer: null

    function init() {
        harness.reset()
        Fixture.signIn(auth)
        page = createTemporaryObject(pageComponent, testCase)
        drawer = findChild(page, "purchaseDrawer")
        Fixture.loadStore(store)
        page.active = true
    }

    function choosePlanRow(row) {
        page.selectPlanItem(page.catalogPlanOptions[row])
        page.proceedAfterNoRefundConfirmation()
    }

    function test_catalogueFromStore() {
        compare(page.catalogPlanOptions.map(function (r) { return r.quantity }), [1, 3, 1])
        // Two plans: each row and the drawer's header name the plan with the period.
        compare(findChild(findChild(page, "planRow2"), "planTitle").text, "Yearly")
        compare(findChild(findChild(page, "planRow2"), "planSubLabel").text, "1 yr · ¥0.49 / day")
        page.selectPlanItem(page.catalogPlanOptions[1])
        compare(drawer.planTitle, "Standard · " + Translations.t("plan_quarter_card"))
        compare(page.selectedPaymentIndex, 0)
        compare(page.catalogPreviewPaymentIndex, 0)
        // Each row asks for its price with the first payment method (the store drops repeats).
        var asked = store.calls("fetchOrderPreview").map(function (c) { return c.args.join(",") })
        compare(asked.filter(function (a, i) { return asked.indexOf(a) === i }), ["11,1,3,", "11,3,3,", "12,1,3,"])
        compare(page.displayCurrencySymbol, "¥")
    }

    function test_previewPricesRows() {
        store.script("getOrderPreview", { when: [11, 3, 3], result: { price: 60, amount: 50.4 } })
        store.set("orderPreviewRevision", 1)
        var row = page.catalogPlanOptions[1]
        compare(page.displayPriceForPlanItem(row), 50.4)
        compare(page.originalPriceForPlanItem(row), 60)
        verify(page.hasBackendDiscountForPlanItem(row))
        compare(page.planSubLabel(row), Translations.t("plan_quarter_card") + " · ¥0.56 / day")
        // Before its preview a row shows unit price × quantity, nothing struck out.
        verify(!page.hasBackendDiscountForPlanItem(page.catalogPlanOptions[0]))
        compare(page.displayPriceForPlanItem(page.catalogPlanOptions[0]), 20)
    }

    function test_purchaseWithCouponPaysThePreviewedPrice() {
        choosePlanRow(1)
        compare(store.lastArgs("fetchOrderPreview"), [11, 3, 3, ""])
        tryCompare(drawer, "opened", true)
        verify(!drawer.submitEnabled)
        Fixture.answerPrice(store, [11, 3, 3, ""], { price: 60, amount: 60 })
        compare(drawer.displayedAmount, 60)

        var couponField = findChild(drawer.contentItem, "couponField")
        couponField.text = "DEMO10"
        drawer.couponApplyRequested(couponField.text)
        compare(store.lastArgs("fetchOrderPreview"), [11, 3, 3, "DEMO10"])
        compare(page.checkout.appliedCoupon, "")
        Fixture.answerPrice(store, [11, 3, 3, "DEMO10"], { price: 60, amount: 54, coupon_discount: 6 })
        compare(page.checkout.appliedCoupon, "DEMO10")
        compare(drawer.displayedAmount, 54)
        compare(drawer.displayedDiscount, 6)
        verify(drawer.hasBreakdownRows)

        Fixture.scriptOrder(store, "createOrderAsync", "ORD-1")
        Fixture.scriptCheckout(store, "https://pay.example/c/ORD-1", "url", "", "", "")
        drawer.submitRequested()
        // The order answers later; until then the purchase is under way and Purchase does nothing.
        verify(page.checkout.purchaseInProgress)
        compare(page.checkout.paymentState, "preparing")
        page.submitCheckout()
        Fixture.awaitAnswers(testCase, store)
        compare(store.callCount("createOrderAsync"), 1)
        compare(store.lastArgs("createOrderAsync"), [11, 3, 3, "DEMO10"])
        compare(store.lastArgs("checkoutOrderAsync"), ["ORD-1", ""])
        compare(page.checkout.paymentState, "waiting")
        verify(page.paymentOverlayOpen)
        verify(!page.checkout.purchaseInProgress)
        compare(harness.openedUrls, ["https://pay.example/c/ORD-1"])
        compare(store.lastArgs("fetchOrderStatus"), ["ORD-1"])
        compare(page.checkout.paymentPollAttempts, 1)

        store.orderStatusUpdated("ORD-1", 2)
        compare(page.checkout.paymentState, "success")
        compare(auth.callCount("refreshUserInfo"), 1)
        compare(subscribeHandler.callCount("fetchNodes"), 1)
        compare(store.callCount("refreshStoreData"), 1)
        // What was bought is done with: no row stays chosen and no coupon stays filled in.
        compare(page.selectedSubIndex, -1)
        verify(!findChild(page, "planRow1").selected)
        compare(page.checkout.appliedCoupon, "")
        compare(couponField.text, "")
    }

    // The connection page's "Reset traffic" lands on the reset offer, chosen; only for the
    // subscription the offer is for, and only while the page is shown.
    function test_resetShortcutChoosesTheOffer_data() {
        return [
            { tag: "the offer's subscription", id: 501, active: true, chosen: true },
            { tag: "another subscription", id: 502, active: true, chosen: false },
            { tag: "page not shown", id: 501, active: false, chosen: false }
        ]
    }
    function test_resetShortcutChoosesTheOffer(row) {
        Fixture.giveSubscription(subscribeHandler)
        page.selectPlanItem(page.catalogPlanOptions[1])
        var dialog = findChild(page, "noRefundDialog")
        dialog.close()
        tryCompare(dialog, "visible", false)
        page.active = row.active
        page.selectResetTrafficOffer(row.id)
        compare(page.resetTrafficMode, row.chosen)
        compare(findChild(page, "resetTrafficMark").on, row.chosen)
        if (!row.chosen)
            return
        compare(page.selectedSubIndex, -1)
        verify(!findChild(page, "noRefundDialog").opened)
        // From there the offer is bought as if it had been clicked, once laid out above the plans.
        var offer = findChild(page, "resetTrafficMouse")
        tryVerify(function () {
            return offer.mapToItem(page, 0, offer.height).y <= findChild(page, "planRow0").mapToItem(page, 0, 0).y
        })
        mouseClick(offer)
        compare(page.pendingCheckoutMode, "reset")
    }

    // The line under the plan list describes the plan chosen and no other; with nothing chosen,
    // only a lone plan.
    function test_lineUnderThePlansDescribesTheChosenPlan_data() {
        return [
            { tag: "several plans, none chosen", row: -1 },
            { tag: "second plan chosen", row: 2, plan: 1 },
            { tag: "first plan chosen", row: 0, plan: 0 },
            { tag: "traffic reset chosen after a plan", row: 2, reset: true },
            { tag: "a lone plan, none chosen", lone: true, row: -1, plan: 0 }
        ]
    }
    function test_lineUnderThePlansDescribesTheChosenPlan(row) {
        if (row.lone)
            Fixture.loadStore(store, [Fixture.plans[0]])
        if (row.row >= 0) {
            page.selectPlanItem(page.catalogPlanOptions[row.row])
            var dialog = findChild(page, "noRefundDialog")
            dialog.close()
            tryCompare(dialog, "visible", false)
        }
        if (row.reset) {
            Fixture.giveSubscription(subscribeHandler)
            page.selectResetTrafficOffer(501)
            verify(page.resetTrafficMode)
        }
        var line = findChild(page, "planCapacitySummary")
        var expected = row.plan === undefined ? ""
                     : Rules.planCapacityLabel(Fixture.plans[row.plan],
                                               function (key) { return Translations.t(key) })
        verify(row.plan === undefined || expected !== "")
        compare(line.text, expected)
        compare(line.visible, expected !== "")
    }

    // The drawer's total is the price of the method chosen now: switching asks for that method's
    // price unless the store holds it, Purchase waits for it, and the order is made for what was
    // shown.
    // The cards keep clear of the scroll bar, which shows only while something is past the fold:
    // the space after the last line does not count.
    function test_contentClearOfTheBar_data() {
        return [
            { tag: "tall page", height: 720, bar: false },
            { tag: "short page", height: 200, bar: true },
            { tag: "fits but for the trailing space", height: -1, bar: false }
        ]
    }
    function test_contentClearOfTheBar(row) {
        var view = findChild(page, "storeScroll")
        var bar = findChild(page, "storeScrollBar")
        var card = findChild(page, "plansCard")
        var note = findChild(page, "noRefundShort")
        tryVerify(function () { return note.visible && note.y > 0 })
        page.height = row.height > 0 ? row.height : note.mapToItem(view.contentItem, 0, note.height).y + 8
        waitForRendering(page)
        compare(bar.visible, row.bar)
        var right = card.mapToItem(view, card.width, 0).x
        if (row.bar)
            verify(right <= bar.x, "card ends at " + right + ", bar starts at " + bar.x)
        else
            compare(right, view.width)
    }

    function test_totalFollowsPaymentMethod() {
        choosePlanRow(0)
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 20, amount: 20.2, fee_amount: 0.2 })
        compare(totalShown(), "¥20.20")
        verify(drawer.submitEnabled)
        // A method whose price cannot be had shows no total and cannot be ordered.
        drawer.paymentSelected(1)
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 4, ""])
        compare(totalShown(), "—")
        verify(!drawer.submitEnabled)
        Fixture.failPrice(store, [11, 1, 4, ""], "Plan sold out")
        compare(totalShown(), "—")
        compare(drawer.planSubtitle, "—")
        verify(!drawer.submitEnabled)
        var asked = store.callCount("fetchOrderPreview")
        drawer.paymentSelected(0)
        compare(store.callCount("fetchOrderPreview"), asked)
        compare(totalShown(), "¥20.20")
        drawer.paymentSelected(1)
        compare(store.callCount("fetchOrderPreview"), asked + 1)
        Fixture.answerPrice(store, [11, 1, 4, ""], { price: 20, amount: 20 })
        compare(totalShown(), "¥20.00")
        compare(drawer.planSubtitle, "¥20.00")

        drawer.couponApplyRequested("DEMO10")
        Fixture.answerPrice(store, [11, 1, 4, "DEMO10"], { price: 20, amount: 18, coupon_discount: 2 })
        compare(totalShown(), "¥18.00")
        drawer.paymentSelected(0)
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 3, "DEMO10"])
        Fixture.answerPrice(store, [11, 1, 3, "DEMO10"], { price: 20, amount: 18.18, coupon_discount: 2,
                                                          fee_amount: 0.18 })
        compare(totalShown(), "¥18.18")
        asked = store.callCount("fetchOrderPreview")
        drawer.paymentSelected(1)
        compare(store.callCount("fetchOrderPreview"), asked)
        compare(totalShown(), "¥18.00")
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-5")
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        compare(store.lastArgs("createOrderAsync"), [11, 1, 4, "DEMO10"])
    }

    // The chosen row shows the held price: the coupon taken off, with the struck-out price
    // before it, and without the fee of the method chosen in the drawer, which shows in the drawer
    // only. Closing the drawer keeps it; choosing another row returns that row to its own price.
    function test_chosenRowShowsTheHeldPrice_data() {
        return [
            { tag: "the rows' method, a fee", method: 0, coupon: "", args: [11, 1, 3, ""],
              figures: { price: 20, amount: 20.2, fee_amount: 0.2 }, total: "¥20.20", row: "¥20.00", struck: "" },
            { tag: "another method, a fee", method: 1, coupon: "", args: [11, 1, 4, ""],
              figures: { price: 20, amount: 20.6, fee_amount: 0.6 }, total: "¥20.60", row: "¥20.00", struck: "" },
            { tag: "a coupon", method: 0, coupon: "DEMO10", args: [11, 1, 3, "DEMO10"],
              figures: { price: 20, amount: 18, coupon_discount: 2 }, total: "¥18.00", row: "¥18.00",
              struck: "¥20.00" },
            { tag: "a coupon and a fee", method: 1, coupon: "DEMO10", args: [11, 1, 4, "DEMO10"],
              figures: { price: 20, amount: 18.18, coupon_discount: 2, fee_amount: 0.18 },
              total: "¥18.18", row: "¥18.00", struck: "¥20.00" }
        ]
    }
    function test_chosenRowShowsTheHeldPrice(row) {
        choosePlanRow(0)
        drawer.paymentSelected(row.method)
        if (row.coupon !== "") {
            Fixture.answerPrice(store, [11, 1, row.args[2], ""], { price: 20, amount: 20 })
            drawer.couponApplyRequested(row.coupon)
        }
        Fixture.answerPrice(store, row.args, row.figures)
        compare(page.checkout.appliedCoupon, row.coupon)
        compare(totalShown(), row.total)
        drawer.close()
        tryCompare(drawer, "visible", false)
        const planRow = findChild(page, "planRow0")
        const struck = findChild(planRow, "planOriginalPrice")
        compare(findChild(planRow, "planPrice").text, row.row)
        compare(struck.visible, row.struck !== "")
        if (row.struck !== "")
            compare(struck.text, row.struck)

        page.selectPlanItem(page.catalogPlanOptions[1])
        compare(findChild(planRow, "planPrice").text, "¥20.00")
        verify(!struck.visible, "the row left has nothing struck out")
    }

    // A method chosen while another one's price runs gets its own price once that one answered.
    function test_methodChosenDuringAPreview() {
        choosePlanRow(0)
        drawer.paymentSelected(1)
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 3, ""])
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 20, amount: 20.2 })
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 4, ""])
        compare(totalShown(), "—")
        Fixture.answerPrice(store, [11, 1, 4, ""], { price: 20, amount: 20 })
        compare(totalShown(), "¥20.00")
    }

    // The clicked row's method is withdrawn by a store reload while its price is asked for: the
    // click has long returned, the late answer is for no method on screen, and the method chosen
    // now is priced on its own.
    function test_methodListResetDuringThePreview() {
        choosePlanRow(0)
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 20, amount: 20.2 })
        tryCompare(drawer, "opened", true)
        var row = findChild(drawer.contentItem, "paymentRow1")
        mouseClick(row)
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 4, ""])
        verify(page.checkout.previewLoading)

        Fixture.loadStore(store, Fixture.plans, [{ id: 5, name: "Wallet", platform: "balance", icon_url: "" }])
        compare(page.selectedPaymentIndex, 0)
        wait(0) // deferred deletes of the withdrawn rows
        Fixture.answerPrice(store, [11, 1, 4, ""], { price: 20, amount: 99 })
        compare(store.lastArgs("fetchOrderPreview"), [11, 1, 5, ""])
        compare(totalShown(), "—")
        verify(!drawer.submitEnabled)
        compare(findChild(findChild(drawer.contentItem, "paymentRow0"), "paymentTitle").text, "Wallet")
        Fixture.answerPrice(store, [11, 1, 5, ""], { price: 20, amount: 21 })
        compare(totalShown(), "¥21.00")
        verify(drawer.submitEnabled)
    }

    // The lines of a price add up to its total: the plan's discount, the coupon and the fee each
    // have a line once a coupon or a fee lays the total out.
    function test_breakdownAddsUp_data() {
        return [
            { tag: "fee", figures: { price: 49.9, amount: 50.4, fee_amount: 0.5 },
              lines: ["checkout_subtotal ¥49.90", "checkout_fee +¥0.50"] },
            { tag: "coupon and fee", figures: { price: 49.9, amount: 45.36, coupon_discount: 4.99, fee_amount: 0.45 },
              lines: ["checkout_subtotal ¥49.90", "checkout_coupon_discount -¥4.99", "checkout_fee +¥0.45"] },
            { tag: "plan discount and coupon", figures: { price: 60, amount: 51.3, discount: 3, coupon_discount: 5.7 },
              lines: ["checkout_subtotal ¥60.00", "checkout_plan_discount -¥3.00",
                      "checkout_coupon_discount -¥5.70"] },
            { tag: "plan discount alone", figures: { price: 60, amount: 57, discount: 3 }, lines: [] }
        ]
    }
    function test_breakdownAddsUp(row) {
        choosePlanRow(1)
        Fixture.answerPrice(store, [11, 3, 3, ""], row.figures)
        var shown = ["subtotalRow", "planDiscountRow", "discountRow", "feeRow"].map(function (name) {
            return findChild(drawer.contentItem, name)
        }).filter(function (line) { return line.visible })
        compare(shown.map(function (line) { return line.label + " " + line.value }),
                row.lines.map(function (line) {
                    var parts = line.split(" ")
                    return Translations.t(parts[0]) + " " + parts[1]
                }))
        var sum = shown.reduce(function (total, line) {
            return total + Number(line.value.replace("¥", "").replace("+", ""))
        }, 0)
        if (shown.length > 0)
            compare(sum.toFixed(2), row.figures.amount.toFixed(2))
        compare(totalShown(), "¥" + row.figures.amount.toFixed(2))
    }

    function totalShown() { return findChild(drawer.contentItem, "totalAmount").text }

    // The order never runs while a preview runs: Purchase waits for the price it will pay.
    function test_submitWaitsForRunningPreview() {
        choosePlanRow(0)
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        tryCompare(drawer, "opened", true)
        drawer.couponApplyRequested("DEMO10")
        verify(!drawer.submitEnabled)
        drawer.submitRequested()
        compare(store.callCount("createOrderAsync"), 0)
        Fixture.answerPrice(store, [11, 1, 3, "DEMO10"], { price: 20, amount: 18, coupon_discount: 2 })
        verify(drawer.submitEnabled)
    }

    // Prices and failures the checkout did not ask for (the catalogue's) change nothing in it.
    function test_unrequestedPriceChangesNothing() {
        choosePlanRow(0)
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        drawer.couponApplyRequested("DEMO10")
        Fixture.answerPrice(store, [11, 3, 3, ""], { price: 60, amount: 50 })
        Fixture.failPrice(store, [12, 1, 3, ""], "Plan sold out")
        verify(page.checkout.previewLoading)
        compare(page.checkout.appliedCoupon, "")
        compare(drawer.errorMessage, "")
        compare(findChild(page, "storeErrorText").text, "")
        compare(page.displayedAmount, 20)
    }

    // A QR target is drawn whatever it holds and opened only when it is a web address; the
    // shared QR service, the official site's, is never written.
    function test_checkoutTargets_data() {
        return [
            { tag: "checkout page", args: ["https://pay.example/c", "url", "https://pay.example/p", "", ""],
              opened: ["https://pay.example/c"], qr: "", state: "waiting" },
            { tag: "pay url", args: ["", "", "https://pay.example/p", "", ""],
              opened: ["https://pay.example/p"], qr: "", state: "waiting" },
            { tag: "qr web address", args: ["", "qr", "", "https://qr.example/abc", ""],
              opened: ["https://qr.example/abc"], qr: "https://qr.example/abc", state: "waiting" },
            { tag: "qr app link", args: ["", "qr", "", "alipays://platformapi/x", ""],
              opened: [], qr: "alipays://platformapi/x", state: "waiting" },
            { tag: "qr wechat native code", args: ["", "qr", "", "weixin://wxpay/bizpayurl?pr=1", ""],
              opened: [], qr: "weixin://wxpay/bizpayurl?pr=1", state: "waiting" },
            { tag: "qr web address with a blank", args: ["", "qr", "", "https://qr.example/a b", ""],
              opened: [], qr: "https://qr.example/a b", state: "waiting" },
            { tag: "application link", args: ["", "", "", "", "weixin://wxpay/x"],
              opened: [], qr: "", state: "waiting" },
            { tag: "qr content of another type", args: ["", "url", "", "https://qr.example/abc", ""],
              opened: [], qr: "", state: "opening" }
        ]
    }
    function test_checkoutTargets(row) {
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-7")
        Fixture.scriptCheckout(store, row.args[0], row.args[1], row.args[2], row.args[3], row.args[4])
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        compare(harness.openedUrls, row.opened)
        compare(page.checkout.paymentState, row.state)
        compare(page.paymentOverlayOpen, row.state === "waiting")
        verify(!page.checkout.purchaseInProgress)
        compare(qrCode.callCount("setText"), 0)
        compare(page.checkout.paymentQrContent, row.qr)
        if (row.qr !== "") {
            var qrImage = findChild(findChild(page, "paymentOverlay"), "paymentQrImage")
            verify(qrImage.visible)
            tryCompare(qrImage, "status", Image.Ready)
            verify(qrImage.implicitWidth >= 348)
        }
        compare(findChild(page, "storeErrorText").text,
                row.state === "waiting" ? "" : Translations.t("error_checkout_url_missing"))
    }

    // What the waiting overlay offers: a page the desktop opened needs nothing more; a QR code is
    // to be scanned; an address the desktop cannot open (no browser, or a payment-application
    // link) is said to be so, drawn as a QR code and offered to copy, while polling goes on.
    function test_whatThePaymentOverlayOffers_data() {
        return [
            { tag: "page opened", args: ["https://pay.example/c", "url", "", "", ""], opens: true,
              message: "payment_waiting_message", code: "", address: "", handed: ["https://pay.example/c"] },
            { tag: "no browser", args: ["https://pay.example/c", "url", "", "", ""], opens: false,
              message: "payment_open_failed_message", code: "https://pay.example/c", address: "https://pay.example/c",
              handed: ["https://pay.example/c"] },
            // Only web addresses are ever handed to the desktop, whatever it could open.
            { tag: "payment-application link", args: ["", "app", "", "", "alipays://platformapi/startapp?x=1"],
              opens: true, message: "payment_open_failed_message", code: "alipays://platformapi/startapp?x=1",
              address: "alipays://platformapi/startapp?x=1", handed: [] },
            { tag: "qr code", args: ["", "qr", "", "weixin://wxpay/bizpayurl?pr=1", ""], opens: true,
              message: "payment_scan_message", code: "weixin://wxpay/bizpayurl?pr=1", address: "", handed: [] },
            { tag: "qr web page without a browser", args: ["", "qr", "", "https://qr.example/p", ""], opens: false,
              message: "payment_open_failed_message", code: "https://qr.example/p", address: "https://qr.example/p",
              handed: ["https://qr.example/p"] },
            { tag: "long page without a browser", args: [longAddress, "url", "", "", ""], opens: false,
              message: "payment_open_failed_message", code: longAddress, address: longAddress, handed: [longAddress] }
        ]
    }
    // An address too long to read shows its start and its end; copying takes it whole.
    readonly property string longAddress: "https://pay.example/c?sig=" + "7".repeat(1000) + "&end=1"
    function verifyShownAddress(shown, address) {
        if (address.length <= 512) {
            compare(shown, address)
            return
        }
        var parts = shown.split("\u2026")
        compare(parts.length, 2)
        verify(shown.length <= 513, shown.length)
        verify(address.startsWith(parts[0]) && address.endsWith(parts[1]))
        verify(parts[0].length > 100 && parts[1].length > 100)
    }

    function test_whatThePaymentOverlayOffers(row) {
        harness.desktopOpens = row.opens
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-8")
        Fixture.scriptCheckout(store, row.args[0], row.args[1], row.args[2], row.args[3], row.args[4])
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        var overlay = findChild(page, "paymentOverlay")
        tryCompare(findChild(overlay, "paymentOverlayMessage"), "text", Translations.t(row.message))
        compare(page.checkout.paymentState, "waiting")
        compare(harness.openedUrls, row.handed)
        compare(page.checkout.paymentCodeContent, row.code)
        compare(findChild(overlay, "paymentQrImage").visible, row.code !== "")
        var copyButton = findChild(overlay, "paymentCopyAddressButton")
        compare(copyButton.visible, row.address !== "")
        if (row.address !== "") {
            verifyShownAddress(findChild(overlay, "paymentAddress").text, row.address)
            // Laid out across the overlay's column before it is clicked, as a user would see it.
            tryVerify(function () { return copyButton.width > 300 })
            mouseClick(copyButton)
            compare(harness.clipboardText(), row.address)
            compare(copyButton.text, Translations.t("copied"))
        }
        // Polling goes on whatever the desktop did.
        verify(page.checkout.paymentPollTimer.running)
        compare(store.lastArgs("fetchOrderStatus"), ["ORD-8"])
        store.orderStatusUpdated("ORD-8", 2)
        compare(page.checkout.paymentState, "success")
    }

    // A checkout paid at once must not leave the window behind an overlay without a button.
    function test_balanceCheckoutEndsAsPaid() {
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-2")
        store.script("checkoutOrderAsync", { emit: [["balanceCheckoutCompleted", "ORD-2"]] })
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        compare(page.checkout.paymentState, "success")
        verify(page.paymentOverlayOpen)
        verify(!page.checkout.purchaseInProgress)
        compare(harness.openedUrls, [])
        compare(store.callCount("refreshStoreData"), 1)
        compare(subscribeHandler.callCount("fetchNodes"), 1)
        page.checkout.resetPaymentOverlay()
        verify(!page.paymentOverlayOpen)
    }

    // An order the store dropped (the account changed) ends the purchase: the page starts afresh
    // and a later order is not taken for it.
    function test_droppedOrder() {
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        drawer.submitRequested()
        var purchase = page.checkout.orderRequest
        verify(page.checkout.purchaseInProgress)
        verify(page.paymentOverlayOpen)
        store.orderDropped(purchase)
        verify(!page.checkout.purchaseInProgress)
        verify(!page.paymentOverlayOpen)
        store.orderCreated("ORD-3", purchase)
        compare(store.callCount("checkoutOrderAsync"), 0)
    }

    // Orders of the rewards page travel through the same store: none of their answers, whatever
    // they say, moves this page, whether or not a purchase of its own waits.
    function test_otherOrdersLeaveThePageAlone_data() {
        return [
            { tag: "no purchase of its own", purchasing: false },
            { tag: "while its purchase waits", purchasing: true }
        ]
    }
    function test_otherOrdersLeaveThePageAlone(row) {
        var purchase = 0
        if (row.purchasing) {
            Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
            choosePlanRow(0)
            drawer.submitRequested()
            purchase = page.checkout.orderRequest
            verify(purchase > 0)
        }
        var other = purchase + 1
        store.orderCreated("R-9", other)
        store.checkoutReady("https://pay.example/x", "url", "", "", "", other)
        store.balanceCheckoutCompleted("R-9", other)
        store.operationFailed("Unable to connect to server", other)
        store.operationFailed("Failed to create order", other)
        store.orderDropped(other)
        compare(store.callCount("checkoutOrderAsync"), 0)
        compare(harness.openedUrls, [])
        compare(subscribeHandler.callCount("fetchNodes"), 0)
        compare(page.checkout.purchaseInProgress, row.purchasing)
        compare(page.paymentOverlayOpen, row.purchasing)
        if (row.purchasing)
            compare(page.checkout.paymentState, "preparing")
        compare(findChild(page, "storeErrorText").text, "")
    }

    // A purchase asked for while another order is being placed is refused by the store, and the
    // overlay says so instead of waiting; the other order's answer then changes nothing here.
    // The refused order was never started: the overlay says so, not that a payment failed.
    function test_refusedPurchaseIsShown_data() {
        return [
            { tag: "en", language: "en", title: "Order not started", text: Translations.en["error_order_busy"] },
            { tag: "zh", language: "zh", title: "订单未提交", text: Translations.zh["error_order_busy"] },
            { tag: "zh-Hant", language: "zh-Hant", title: "訂單未提交", text: Translations.zhHant["error_order_busy"] }
        ]
    }
    function test_refusedPurchaseIsShown(row) {
        Translations.setLanguagePreference(row.language)
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        var redemption = 77
        store.set("runningOrderRequest", redemption)
        choosePlanRow(0)
        store.failNext("createOrderAsync", "Another order is still being placed")
        drawer.submitRequested()
        verify(!page.checkout.purchaseInProgress)
        compare(page.checkout.paymentState, "preparing")
        Fixture.awaitAnswers(testCase, store)
        var overlay = findChild(page, "paymentOverlay")
        compare(findChild(overlay, "paymentOverlayTitle").text, row.title)
        compare(findChild(overlay, "paymentOverlayMessage").text, row.text)
        verify(findChild(overlay, "paymentOkButton").visible)
        verify(page.paymentOverlayOpen)
        compare(store.runningOrderRequest, redemption)

        store.set("runningOrderRequest", 0)
        store.orderCreated("R-1", redemption)
        compare(store.callCount("checkoutOrderAsync"), 0)
        compare(findChild(overlay, "paymentOverlayTitle").text, row.title)
        Translations.setLanguagePreference("en")
    }

    // An order left waiting with "Return to Store" is still asked after: once paid, the user is
    // told and the row bought is let go, so it is not bought twice; one that failed ends quietly.
    function test_orderLeftWaiting_data() {
        return [
            { tag: "paid", status: 2, told: true },
            { tag: "paid, no further check", status: 5, told: true },
            { tag: "failed", status: 3, told: false },
            { tag: "cancelled", status: 4, told: false }
        ]
    }
    function test_orderLeftWaiting(row) {
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-8")
        Fixture.scriptCheckout(store, "https://pay.example/c", "url", "", "", "")
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        compare(page.checkout.paymentState, "waiting")
        mouseClick(findChild(page, "paymentReturnButton"))
        verify(!page.paymentOverlayOpen)
        compare(page.selectedSubIndex, 0)

        const timer = page.checkout.leftOrderTimer
        verify(timer.running)
        timer.triggered()
        compare(store.lastArgs("fetchOrderStatus"), ["ORD-8"])
        store.orderStatusUpdated("ORD-8", 1) // still waiting: nothing changes
        verify(timer.running)
        compare(page.selectedSubIndex, 0)
        store.orderStatusUpdated("ORD-8", row.status)
        verify(!timer.running)
        const flash = findChild(page, "storeFlash")
        compare(page.selectedSubIndex, row.told ? -1 : 0)
        compare(flash.active, row.told)
        if (row.told) {
            compare(flash.message, Translations.t("left_order_paid_message"))
            compare(subscribeHandler.callCount("fetchNodes"), 1)
        }
        verify(!page.paymentOverlayOpen)
    }

    function test_orderFailures_data() {
        return [
            { tag: "expired session", method: "createOrderAsync", error: "Authentication expired, please log in again",
              overlay: false, state: "preparing" },
            { tag: "timeout", method: "createOrderAsync", error: "Connection timed out", overlay: false, state: "preparing" },
            { tag: "no connection at checkout", method: "checkoutOrderAsync", error: "Unable to connect to server",
              overlay: false, state: "opening" },
            { tag: "order refused", method: "createOrderAsync", error: "Failed to create order", overlay: true, state: "failed" },
            { tag: "backend text", method: "createOrderAsync", error: "Plan sold out", overlay: true, state: "failed" },
            { tag: "checkout refused", method: "checkoutOrderAsync", error: "Failed to checkout", overlay: true, state: "failed" }
        ]
    }
    function test_orderFailures(row) {
        Fixture.holdPrice(store, [11, 1, 3, ""], { price: 20, amount: 20 })
        choosePlanRow(0)
        Fixture.scriptOrder(store, "createOrderAsync", "ORD-3")
        store.failNext(row.method, row.error)
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        verify(!page.checkout.purchaseInProgress)
        // After a session or connection flash no "failed" overlay is put over it.
        compare(page.paymentOverlayOpen, row.overlay)
        compare(page.checkout.paymentState, row.state)
        if (row.overlay)
            compare(page.checkout.paymentOverlayMessage(), Translations.translateError(row.error))
        tryCompare(drawer, "visible", false)
    }

    function test_previewFlashClosesTheDrawer() {
        choosePlanRow(0)
        Fixture.failPrice(store, [11, 1, 3, ""], "Connection timed out")
        tryCompare(drawer, "visible", false)
        verify(!page.checkout.previewLoading)
    }

    // A price that fails while the drawer still opens is told in it once it has opened.
    function test_priceFailsWhileTheDrawerOpens() {
        choosePlanRow(0)
        Fixture.failPrice(store, [11, 1, 3, ""], "Plan sold out")
        verify(!drawer.opened)
        tryCompare(drawer, "opened", true)
        compare(drawer.errorMessage, Translations.translateError("Plan sold out"))
        compare(findChild(page, "storeErrorText").text, "")
    }

    // One that fails while it closes is the page's to tell.
    function test_failureWhileTheDrawerCloses() {
        choosePlanRow(0)
        tryCompare(drawer, "opened", true)
        drawer.close()
        store.operationFailed("Plan sold out", 0)
        tryCompare(drawer, "visible", false)
        compare(findChild(page, "storeErrorText").text, Translations.translateError("Plan sold out"))
    }

    function test_couponFailures_data() {
        return [
            { tag: "coupon wording", error: "Coupon does not EXIST", shown: "coupon_invalid" },
            { tag: "other failure", error: "Failed to calculate order", shown: "" }
        ]
    }
    function test_couponFailures(row) {
        choosePlanRow(0)
        Fixture.answerPrice(store, [11, 1, 3, ""], { price: 60, amount: 60 })
        drawer.couponApplyRequested("OLD")
        Fixture.answerPrice(store, [11, 1, 3, "OLD"], { price: 60, amount: 54, coupon_discount: 6 })
        tryCompare(drawer, "opened", true)
        drawer.couponApplyRequested("NEW")
        Fixture.failPrice(store, [11, 1, 3, "NEW"], row.error)
        compare(drawer.errorMessage, row.shown === "" ? Translations.translateError(row.error) : Translations.t(row.shown))
        // The coupon applied before and its breakdown stay.
        compare(page.checkout.appliedCoupon, "OLD")
        compare(drawer.displayedAmount, 54)
        verify(!page.checkout.couponApplyInProgress)
    }

    function test_resetTrafficCheckout() {
        Fixture.giveSubscription(subscribeHandler)
        verify(page.canResetCurrentTraffic)
        compare(page.currentResetTrafficPrice, 30)
        page.openResetTrafficCheckout()
        compare(page.pendingCheckoutMode, "reset")
        var asked = store.callCount("fetchOrderPreview")
        page.proceedAfterNoRefundConfirmation()
        compare(store.callCount("fetchOrderPreview"), asked)
        verify(drawer.visible)
        verify(!drawer.couponEnabled)
        compare(drawer.displayedAmount, 30)
        Fixture.scriptOrder(store, "createResetTrafficOrderAsync", "RST-1")
        Fixture.scriptCheckout(store, "https://pay.example/r", "", "", "", "")
        drawer.submitRequested()
        Fixture.awaitAnswers(testCase, store)
        compare(store.lastArgs("createResetTrafficOrderAsync"), [501, 3])
        compare(page.checkout.paymentState, "waiting")
    }

    function test_dismissedConfirmation() {
        Fixture.giveSubscription(subscribeHandler)
        page.openResetTrafficCheckout()
        findChild(page, "noRefundDialog").close()
        verify(!page.resetTrafficMode)
        page.selectPlanItem(page.catalogPlanOptions[2])
        findChild(page, "noRefundDialog").close()
        compare(page.selectedSubIndex, 1)
        verify(!drawer.visible)
    }

    function test_resetOfferWithdrawnClosesDrawer() {
        Fixture.giveSubscription(subscribeHandler)
        page.openResetTrafficCheckout()
        page.proceedAfterNoRefundConfirmation()
        verify(drawer.visible)
        Fixture.giveSubscription(subscribeHandler, { id: 501, subscribe_id: 11, can_reset_traffic: false })
        subscribeHandler.subscriptionsChanged()
        verify(!page.resetTrafficMode)
        verify(!drawer.canSubmit)
    }

    // The catalogue's failure is shown on the page that is shown only.
    function test_inactivePageShowsNoCatalogueFailure() {
        page.active = false
        store.operationFailed("Failed to fetch subscriptions", 0)
        compare(findChild(page, "storeErrorText").text, "")
    }

    // The chosen row's check is white on the accent disc in both themes; the "Hot" pill speaks
    // the language shown, Traditional Chinese included.
    function test_rowLook_data() {
        return [
            { tag: "light en", dark: false, language: "en", pill: Translations.en["plan_badge_hot"] },
            { tag: "dark zh", dark: true, language: "zh", pill: Translations.zh["plan_badge_hot"] },
            { tag: "dark zh-Hant", dark: true, language: "zh-Hant",
              pill: Translations.zhHant["plan_badge_hot"] }
        ]
    }
    function test_rowLook(row) {
        var startedDark = Theme.darkMode
        var startedLanguage = Translations.currentLanguage
        Theme.darkMode = row.dark
        Translations.currentLanguage = row.language
        page.selectPlanItem(page.catalogPlanOptions[1])
        var planRow = findChild(page, "planRow1")
        compare(String(findChild(planRow, "selectionCheck").tint), "#ffffff")
        compare(findChild(planRow, "planBadge").text, row.pill)
        Theme.darkMode = startedDark
        Translations.currentLanguage = startedLanguage
    }

    function test_paymentMethodsReload() {
        page.selectedPaymentIndex = 1
        store.set("paymentMethodNames", [])
        compare(page.selectedPaymentIndex, -1)
        compare(page.catalogPreviewPaymentIndex, -1)
        store.set("paymentMethodNames", Fixture.names(Fixture.methods))
        compare(page.selectedPaymentIndex, 0)
        page.selectedPaymentIndex = 1
        store.paymentMethodsChanged()
        compare(page.selectedPaymentIndex, 1)
    }
}

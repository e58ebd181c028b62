import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture

// The checkout drawer on its own: what it enables, what it reports, what it shows.
TestCase {
    id: testCase
    name: "CheckoutDrawer"
    when: windowShown
    width: 420
    height: 720

    Component {
        id: drawerComponent
        PlanCheckoutDrawer {}
    }

    SignalSpy { id: applySpy; signalName: "couponApplyRequested" }
    SignalSpy { id: clearSpy; signalName: "errorClearRequested" }
    SignalSpy { id: paymentSpy; signalName: "paymentSelected" }

    property var drawer: null

    function init() {
        harness.reset()
        drawer = createTemporaryObject(drawerComponent, testCase)
        for (var spy of [applySpy, clearSpy, paymentSpy]) {
            spy.clear()
            spy.target = drawer
        }
    }

    function item(name) { return findChild(drawer.contentItem, name) }

    function test_enabledStates_data() {
        return [
            { tag: "ready", can: true, loading: false, busy: false, submit: true, apply: true },
            { tag: "preview running", can: true, loading: true, busy: false, submit: false, apply: false },
            { tag: "action running", can: true, loading: false, busy: true, submit: false, apply: false },
            { tag: "not allowed", can: false, loading: false, busy: false, submit: false, apply: false }
        ]
    }
    function test_enabledStates(row) {
        drawer.canSubmit = row.can
        drawer.previewLoading = row.loading
        drawer.actionInProgress = row.busy
        drawer.open()
        compare(item("submitButton").enabled, row.submit)
        compare(item("applyCouponButton").enabled, row.apply)
        compare(item("submitButton").text, row.busy ? Translations.t("processing") : Translations.t("purchase"))
    }

    function test_couponField() {
        drawer.canSubmit = true
        drawer.open()
        var field = item("couponField")
        field.forceActiveFocus()
        keyClick(Qt.Key_A)
        compare(clearSpy.count, 1)
        field.text = "  DEMO10 "
        item("applyCouponButton").clicked()
        compare(applySpy.signalArguments[0][0], "DEMO10")
        drawer.resetCoupon()
        compare(field.text, "")
        compare(clearSpy.count, 1)
        item("applyCouponButton").clicked()
        compare(applySpy.signalArguments[1][0], "")
    }

    function test_paymentRows() {
        ignoreWarning(/Cannot open: qrc:\/icons\/missing\.png$/)
        var methods = [{ id: 3, name: "微信支付", platform: "", icon_url: "qrc:/icons/missing.png" },
                       { id: 4, name: "", platform: "stripe", icon_url: "" }]
        Fixture.loadStore(store, [], methods)
        drawer.selectedPaymentIndex = 1
        drawer.open()
        compare(findChild(item("paymentRow0"), "paymentTitle").text, Translations.isChineseLanguage() ? "微信支付" : "WeChat Pay")
        compare(findChild(item("paymentRow1"), "paymentTitle").text, Translations.t("payment"))
        // An icon that does not load leaves the glyph in place.
        tryCompare(findChild(item("paymentRow0"), "paymentIcon"), "status", Image.Error)
        verify(findChild(item("paymentRow0"), "paymentGlyph").visible)
        item("paymentRow1").clicked()
        compare(paymentSpy.signalArguments[0][0], 1)
    }

    function test_pricesAndPoints() {
        drawer.currencySymbol = "€"
        drawer.displayedAmount = 54
        drawer.displayedDiscount = 6
        drawer.open()
        compare(item("totalAmount").text, "€54.00")
        verify(item("discountRow").visible)
        drawer.pointsMode = true
        drawer.pointsBalance = 10
        drawer.pointsCost = 30
        compare(item("pointsRemaining").text, "0 " + Translations.t("points_unit"))
        verify(!item("couponField").visible)
    }
}

import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture
import "../shared/windowFit.js" as WindowFit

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

    property bool startedDark: false

    function initTestCase() { startedDark = Theme.darkMode }

    function cleanup() {
        testCase.height = 720
        testCase.width = 420
        Theme.darkMode = startedDark
        Translations.setLanguagePreference("en")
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

    // Each control that Tab reaches shows its focus ring whole, at the narrowest window too.
    function test_focusRingsShowWhole() {
        testCase.width = 360
        Fixture.loadStore(store)
        drawer.canSubmit = true
        drawer.open()
        tryCompare(drawer, "position", 1)
        item("couponField").forceActiveFocus(Qt.TabFocusReason)
        const seen = []
        for (let presses = 0; presses < 8; ++presses) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            const ring = focused ? findChild(focused, "focusRing") : null
            if (!ring || !ring.visible)
                continue
            seen.push(focused.objectName)
            const clipper = WindowFit.clipperOf(ring)
            verify(clipper === null, focused.objectName + "'s ring cut by " + (clipper ? clipper.objectName : ""))
        }
        verify(seen.indexOf("applyCouponButton") >= 0, "reached " + seen)
        testCase.width = 420
    }

    // Enter in the coupon field applies the coupon, but only while the button could.
    function test_enterAppliesTheCoupon_data() {
        return [
            { tag: "return", key: Qt.Key_Return, can: true, applied: 1 },
            { tag: "keypad enter", key: Qt.Key_Enter, can: true, applied: 1 },
            { tag: "while a preview runs", key: Qt.Key_Return, can: true, loading: true, applied: 0 },
            { tag: "not allowed", key: Qt.Key_Return, can: false, applied: 0 }
        ]
    }
    function test_enterAppliesTheCoupon(row) {
        drawer.canSubmit = row.can
        drawer.previewLoading = row.loading === true
        drawer.open()
        var field = item("couponField")
        field.forceActiveFocus()
        field.text = " DEMO10 "
        keyClick(row.key)
        compare(applySpy.count, row.applied)
        if (row.applied)
            compare(applySpy.signalArguments[0][0], "DEMO10")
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

    // Choosing another payment method or applying a coupon brings or takes away the breakdown's
    // lines and the error line, in the order the price's answer brings them: the lines go while
    // the price is worked out, then come with the method's fee or without. The payment row the user
    // clicked stays under the pointer through each step. Where the window has the room the drawer
    // keeps it for the whole breakdown and the list keeps its height; at the minimum size, scrolled
    // to the end of the rows, the list has all the room the summary leaves (nothing is kept blank
    // below Purchase), holds its scroll position as the summary changes, and never runs under it.
    function test_rowsStayStillWhileLinesComeAndGo_data() {
        const none = {}
        const everyLine = { fee: 0.2, discount: 2, planDiscount: 3, breakdown: true }
        const noFee = { discount: 2, planDiscount: 3, breakdown: true }
        const workedOut = { loading: true }
        return [
            { tag: "a fee", from: none, steps: [{ fee: 0.2, breakdown: true }] },
            { tag: "every line", from: none, steps: [everyLine] },
            { tag: "an error", from: none, steps: [{ error: "Failed to calculate order" }] },
            { tag: "an error and a fee", from: none,
              steps: [{ error: "Failed to calculate order", fee: 0.2, breakdown: true }] },
            { tag: "minimum size: a coupon", minimum: true, from: none, steps: [{ discount: 2, breakdown: true }] },
            { tag: "minimum size: a coupon and a fee", minimum: true, from: none,
              steps: [{ discount: 2, fee: 0.2, breakdown: true }] },
            { tag: "minimum size: the fee goes", minimum: true, from: everyLine, steps: [workedOut, noFee] },
            { tag: "minimum size: the fee comes back", minimum: true, from: noFee, steps: [workedOut, everyLine] }
        ]
    }
    function test_rowsStayStillWhileLinesComeAndGo(row) {
        if (row.minimum) {
            testCase.width = 360
            testCase.height = 560
        }
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" }]))
        const show = function (lines) {
            drawer.previewLoading = lines.loading === true
            drawer.displayedFee = lines.fee || 0
            drawer.displayedDiscount = lines.discount || 0
            drawer.displayedPlanDiscount = lines.planDiscount || 0
            drawer.hasBreakdownRows = lines.breakdown === true
            drawer.errorMessage = lines.error || ""
        }
        drawer.canSubmit = true
        drawer.selectedPaymentIndex = 0
        show(row.from)
        drawer.open()
        tryCompare(drawer, "opened", true)
        var scroll = item("checkoutScroll")
        var paymentRow = item("paymentRow1")
        var rowY = paymentRow.mapToItem(null, 0, 0).y
        if (row.minimum) {
            scroll.contentItem.contentY = scroll.contentItem.contentHeight - scroll.height
            paymentRow = item("paymentRow2")
            waitForRendering(drawer.contentItem)
            const purchase = WindowFit.sceneRect(item("submitButton"))
            const drawerEnd = WindowFit.sceneRect(drawer.contentItem)
            verify(drawerEnd.y + drawerEnd.height - (purchase.y + purchase.height) <= 16 + 0.5,
                   "blank kept below Purchase: " + JSON.stringify(purchase) + " in " + JSON.stringify(drawerEnd))
            // Clicked on its part in sight, where it stays.
            const view = WindowFit.sceneRect(scroll.contentItem)
            const place = WindowFit.sceneRect(paymentRow)
            const top = Math.max(place.y, view.y)
            const bottom = Math.min(place.y + place.height, view.y + view.height)
            verify(bottom - top >= 16, "the last row is out of sight: " + JSON.stringify(place))
            rowY = place.y
            mouseClick(paymentRow, paymentRow.width / 2, (top + bottom) / 2 - place.y)
            compare(paymentSpy.signalArguments[0][0], 2)
            waitForRendering(drawer.contentItem)
            compare(paymentRow.mapToItem(null, 0, 0).y, rowY, "the click")
        }
        var drawerHeight = drawer.height
        var scrollHeight = scroll.height

        for (const lines of row.steps) {
            show(lines)
            waitForRendering(drawer.contentItem)
            const step = JSON.stringify(lines)
            compare(drawer.height, drawerHeight, step)
            if (!row.minimum)
                compare(scroll.height, scrollHeight, step)
            compare(paymentRow.mapToItem(null, 0, 0).y, rowY, step)
            const listEnd = WindowFit.sceneRect(scroll)
            verify(listEnd.y + listEnd.height <= WindowFit.sceneRect(item("checkoutFooter")).y + 0.5,
                   "the list runs under the summary at " + step)
            verify(WindowFit.within(WindowFit.sceneRect(item("submitButton")), WindowFit.windowRect(drawer.contentItem)),
                   "Purchase went past the window's edge at " + step)
            verify(item("feeRow").visible === (lines.fee > 0))
            verify(item("checkoutError").visible === (lines.error !== undefined))
        }
    }

    // At the minimum size with no coupon, choosing a method brings its fee's lines or takes them
    // away, while the price is worked out and after: every method row in sight stays where it was.
    function test_chosenMethodMovesNoRowAtTheMinimumSize_data() {
        const withFee = { fee: 0.3, breakdown: true }
        return [
            { tag: "Alipay, with a fee", from: 1, fromLines: {}, choose: 0, lines: withFee },
            { tag: "card, after Alipay's fee", from: 0, fromLines: withFee, choose: 1, lines: {} },
            { tag: "WeChat Pay, after Alipay's fee", from: 0, fromLines: withFee, choose: 2, lines: {} },
            { tag: "Alipay, after WeChat Pay", from: 2, fromLines: {}, choose: 0, lines: withFee }
        ]
    }
    function test_chosenMethodMovesNoRowAtTheMinimumSize(row) {
        testCase.width = 360
        testCase.height = 560
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" }]))
        const show = function (lines) {
            drawer.previewLoading = lines.loading === true
            drawer.displayedFee = lines.fee || 0
            drawer.hasBreakdownRows = lines.breakdown === true
        }
        drawer.canSubmit = true
        drawer.selectedPaymentIndex = row.from
        show(row.fromLines)
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        const view = WindowFit.sceneRect(item("checkoutScroll").contentItem)
        const inSight = []
        for (let index = 0; index < 3; ++index) {
            const place = WindowFit.sceneRect(item("paymentRow" + index))
            if (WindowFit.within(place, view))
                inSight.push({ index: index, y: place.y })
        }
        verify(inSight.length >= 2, "fewer than two rows in sight at the start: " + JSON.stringify(inSight))
        mouseClick(item("paymentRow" + row.choose))
        compare(paymentSpy.signalArguments[0][0], row.choose)
        drawer.selectedPaymentIndex = row.choose
        for (const lines of [{ loading: true }, row.lines]) {
            show(lines)
            waitForRendering(drawer.contentItem)
            const shownView = WindowFit.sceneRect(item("checkoutScroll").contentItem)
            for (const was of inSight) {
                const place = WindowFit.sceneRect(item("paymentRow" + was.index))
                verify(WindowFit.within(place, shownView),
                       "row " + was.index + " went out of sight at " + JSON.stringify(lines) + ": "
                       + JSON.stringify(place) + " in " + JSON.stringify(shownView))
                compare(place.y, was.y, "row " + was.index + " moved at " + JSON.stringify(lines))
            }
            verify(WindowFit.within(WindowFit.sceneRect(item("submitButton")), WindowFit.windowRect(drawer.contentItem)),
                   "Purchase went past the window's edge at " + JSON.stringify(lines))
        }
    }

    // The error line shows in every mode, the ones that keep no place for a breakdown too.
    function test_errorLineInEveryMode_data() {
        return [
            { tag: "plan", points: false, coupon: true },
            { tag: "traffic reset", points: false, coupon: false },
            { tag: "points", points: true, coupon: true }
        ]
    }
    function test_errorLineInEveryMode(row) {
        drawer.pointsMode = row.points
        drawer.couponEnabled = row.coupon
        drawer.open()
        tryCompare(drawer, "opened", true)
        drawer.errorMessage = "Failed to create order"
        verify(item("checkoutError").visible)
        verify(item("checkoutError").height > 0)
    }

    // A drawer taller than its window shows that it scrolls; one that fits shows no bar.
    function test_scrollBarOnlyPastTheFold_data() {
        return [
            { tag: "tall window", height: 900 - 56, bar: false },
            { tag: "minimum window", height: 560 - 56, bar: true }
        ]
    }
    function test_scrollBarOnlyPastTheFold(row) {
        testCase.height = row.height
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" },
            { id: 6, name: "Bank", platform: "bank", icon_url: "" }]))
        drawer.selectedPaymentIndex = 0
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        compare(item("checkoutScrollBar").visible, row.bar)
    }

    // At the minimum size, with the demo's three methods and whatever the breakdown holds, the
    // total and Purchase stay in the window: only the rows above them scroll.
    function test_totalAndPurchaseInSightAtTheMinimumSize_data() {
        return [
            { tag: "no breakdown" },
            { tag: "a coupon", discount: 5 },
            { tag: "a fee", fee: 0.5 },
            { tag: "a coupon, a fee and an error", discount: 5, fee: 0.5, error: "Invalid coupon code" }
        ]
    }
    function test_totalAndPurchaseInSightAtTheMinimumSize(row) {
        testCase.width = 360
        testCase.height = 560
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" }]))
        drawer.canSubmit = true
        drawer.selectedPaymentIndex = 0
        drawer.hasBreakdownRows = row.discount > 0 || row.fee > 0
        drawer.displayedFee = row.fee || 0
        drawer.displayedDiscount = row.discount || 0
        drawer.errorMessage = row.error || ""
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        const window = WindowFit.windowRect(drawer.contentItem)
        for (const name of ["totalAmount", "submitButton"]) {
            const shown = item(name)
            verify(WindowFit.within(WindowFit.sceneRect(shown), window), name + " past the window's edge")
            verify(WindowFit.clipperOf(shown) === null, name + " cut")
        }
    }

    // A drawer taller than its window scrolls its rows: each control Tab reaches there, the ones
    // below the fold too, comes whole into sight.
    function test_tabBringsAControlBelowTheFoldIntoSight() {
        testCase.width = 360
        testCase.height = 560
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" },
            { id: 6, name: "Bank", platform: "bank", icon_url: "" }]))
        drawer.canSubmit = true
        drawer.selectedPaymentIndex = 0
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        const view = item("checkoutScroll").contentItem
        verify(view.contentHeight > view.height, "the rows scroll at this size")
        compare(view.contentY, 0)
        const reached = []
        for (let presses = 0; presses < 10; ++presses) {
            keyClick(Qt.Key_Tab)
            const focused = testCase.Window.activeFocusItem
            let inRows = false
            for (let node = focused; node; node = node.parent)
                inRows = inRows || node === view.contentItem
            if (!inRows)
                continue
            const name = focused.objectName || focused.parent.objectName
            reached.push(name)
            const top = focused.mapToItem(view, 0, 0).y
            verify(top >= 0 && top + focused.height <= view.height,
                   name + " lies in sight after Tab: " + top + " + " + focused.height + " in " + view.height)
        }
        verify(view.contentY > 0, "Tab reached no control below the fold: " + reached)
    }

    // At the minimum size, with the method list scrolled to its end as a user does to reach its
    // last row, the coupon field and its button stay whole in sight while the fee's and the
    // coupon's lines come under them, in every language; a click on the field gives it the
    // keyboard.
    function test_couponWholeAsLinesCome_data() {
        return [{ tag: "en", language: "en" }, { tag: "zh", language: "zh" }, { tag: "zh-Hant", language: "zh-Hant" }]
    }
    function test_couponWholeAsLinesCome(row) {
        testCase.width = 360
        testCase.height = 560
        Translations.setLanguagePreference(row.language)
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" }]))
        drawer.canSubmit = true
        drawer.selectedPaymentIndex = 0
        drawer.open()
        tryCompare(drawer, "opened", true)
        const scroll = item("checkoutScroll")
        scroll.contentItem.contentY = Math.max(0, scroll.contentItem.contentHeight - scroll.contentItem.height)
        const steps = [{ fee: 0.2 }, { fee: 0.2, discount: 2, planDiscount: 3 }]
        for (const lines of steps) {
            drawer.displayedFee = lines.fee
            drawer.displayedDiscount = lines.discount || 0
            drawer.displayedPlanDiscount = lines.planDiscount || 0
            drawer.hasBreakdownRows = true
            waitForRendering(drawer.contentItem)
            const step = JSON.stringify(lines)
            verify(item("feeRow").visible, step)
            const listEnd = WindowFit.sceneRect(scroll)
            for (const name of ["couponField", "applyCouponButton"]) {
                const control = item(name)
                const place = WindowFit.sceneRect(control)
                verify(WindowFit.clipperOf(control) === null, name + " cut at " + step + ": " + JSON.stringify(place))
                verify(place.y >= listEnd.y + listEnd.height - 0.5,
                       name + " under the list at " + step + ": " + JSON.stringify(place))
                verify(WindowFit.within(place, WindowFit.windowRect(drawer.contentItem)),
                       name + " past the window's edge at " + step)
            }
        }
        const field = item("couponField")
        mouseClick(field)
        verify(field.activeFocus, "the click on the field went elsewhere")
        keyClick(Qt.Key_A)
        compare(field.text, "a")
    }

    // A drawer left scrolled down, with the coupon field in use, opens at its top the next time,
    // for a plan whose breakdown has other lines too.
    function test_reopensAtItsTop() {
        testCase.width = 360
        testCase.height = 560
        Fixture.loadStore(store, Fixture.plans, Fixture.methods.concat([
            { id: 5, name: "WeChat", platform: "wxpay", icon_url: "" }]))
        drawer.canSubmit = true
        drawer.hasBreakdownRows = true
        drawer.displayedDiscount = 2
        drawer.displayedFee = 0.2
        drawer.open()
        tryCompare(drawer, "opened", true)
        const view = item("checkoutScroll").contentItem
        verify(view.contentHeight > view.height, "the rows scroll")
        item("couponField").forceActiveFocus()
        view.contentY = view.contentHeight - view.height
        drawer.close()
        tryCompare(drawer, "visible", false)
        drawer.displayedDiscount = 0
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        compare(view.contentY, 0)
    }

    // Changes made while the drawer has never been open (a language switched there and back,
    // the theme, the window narrowed to its minimum), then the chosen plan's figures: none is cut
    // on its first opening.
    function test_figuresWholeOnFirstOpeningAfterChangesWhileClosed_data() {
        return [
            { tag: "language there and back, then narrower", languages: ["zh-Hant", "en"], width: 360, height: 560 },
            { tag: "theme, then narrower", theme: true, width: 360, height: 560 },
            { tag: "language, then wider", start: 360, languages: ["zh"], width: 420, height: 720 }
        ]
    }
    function test_figuresWholeOnFirstOpeningAfterChangesWhileClosed(row) {
        testCase.width = row.start || 400
        testCase.height = 900
        Fixture.loadStore(store, Fixture.plans, Fixture.methods)
        for (const language of row.languages || [])
            Translations.setLanguagePreference(language)
        if (row.theme)
            Theme.darkMode = !startedDark
        testCase.width = row.width
        testCase.height = row.height

        drawer.canSubmit = true
        drawer.selectedPaymentIndex = 0
        drawer.hasBreakdownRows = true
        drawer.displayedOriginalPrice = 29.9
        drawer.displayedDiscount = 2.99
        drawer.displayedFee = 0.27
        drawer.displayedAmount = 27.18
        const total = item("totalAmount")
        const figures = [total].concat(["subtotalRow", "discountRow", "feeRow"].map(function (name) {
            return findChild(item(name), "rowValue")
        }))
        // Whole from the first picture of the opening on, not only once the drawer has settled.
        const cut = function (when) {
            const sheet = drawer.contentItem
            return figures.filter(function (figure) {
                const right = figure.mapToItem(sheet, figure.width, 0).x
                return figure.width < figure.implicitWidth || right > sheet.width
            }).map(function (figure) { return figure.text + " " + when })
        }
        let cutAtFirstPicture = []
        const atFirstPicture = function () { cutAtFirstPicture = cut("as it opens") }
        drawer.aboutToShow.connect(atFirstPicture)
        drawer.open()
        drawer.aboutToShow.disconnect(atFirstPicture)
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        compare(total.text, "¥27.18")
        compare(cutAtFirstPicture.concat(cut("open")), [])
        const sheet = WindowFit.sceneRect(drawer.contentItem)
        for (const figure of figures) {
            const shown = WindowFit.sceneRect(figure)
            verify(WindowFit.within(shown, sheet), figure.text + " beyond the drawer: "
                   + JSON.stringify(shown) + " in " + JSON.stringify(sheet))
        }
    }

    // A figure too long for its row beside its label keeps the figure whole: the label ends in
    // "…" before the figure, and before the spinner shown while the figure is worked out.
    function test_labelEndsBeforeItsFigure_data() {
        return [
            { tag: "total being worked out", figure: "totalAmount", busy: true },
            { tag: "points left", figure: "pointsRemaining", points: true },
            { tag: "points left being worked out", figure: "pointsRemaining", points: true, busy: true }
        ]
    }
    function test_labelEndsBeforeItsFigure(row) {
        testCase.width = 360
        testCase.height = 560
        drawer.pointsMode = row.points === true
        drawer.currencySymbol = "USD "
        drawer.displayedAmount = 123456789012345678901
        drawer.pointsBalance = 12345678901234567890
        drawer.previewLoading = row.busy === true
        drawer.open()
        tryCompare(drawer, "opened", true)
        waitForRendering(drawer.contentItem)
        const figure = item(row.figure)
        const label = findChild(figure.parent, "rowLabel")
        const busy = findChild(figure.parent, "figureBusy")
        compare(busy.visible, row.busy === true)
        verify(label.truncated, "the label does not end in an ellipsis")
        verify(label.contentWidth <= label.width, "the label runs past its end")
        compare(figure.width, figure.implicitWidth)
        const end = label.x + label.width
        verify(end <= figure.x, "the label ends at " + end + ", under the figure from " + figure.x)
        if (busy.visible)
            verify(end <= busy.x, "the label ends at " + end + ", under the spinner from " + busy.x)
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

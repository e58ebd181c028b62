import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "../store/storeFixture.js" as StoreFixture

// Every control a page offers the keyboard: Tab reaches each in turn and draws its ring around
// it, Space and Return press it. Each row names a page's controls in their Tab order.
Item {
    id: root
    width: 400
    height: 900
    // As the navigation view's page area: a control without its ring is given no keyboard to act
    // on; the page holds it in front of the control.
    readonly property Item keyboardWaitPoint: pageHolder

    KeyboardWaitPoint { id: pageHolder }

    Component { id: languagePage; LanguagePage { anchors.fill: parent; active: true } }
    Component { id: ticketPage; TicketPage { anchors.fill: parent } }
    Component { id: connectionPage; SubscriptionsPage { anchors.fill: parent; active: true } }
    Component { id: storePage; StorePage { anchors.fill: parent; active: true } }
    Component { id: websitePage; WebsitePage { anchors.fill: parent; active: true } }
    Component { id: rewardPage; RewardPage { anchors.fill: parent; active: true } }
    // Stands for the window's header, whose controls come before the page's in the Tab chain.
    Component { id: headerControl; Button { objectName: "headerControl"; text: "Menu" } }

    TestCase {
        id: testCase
        name: "PageControls"
        when: windowShown

        // Tests that make the window smaller start from its full size, even after one that failed.
        function init() {
            harness.reset()
            root.width = 400
            root.height = 900
        }

        function giveAPlan() {
            auth.set("isLoggedIn", true)
            subscribeHandler.script("getSubscription", { when: [0], result: {
                url: "https://sub.example/a", tier: "vip", traffic: 100 * 1073741824,
                download: 10 * 1073741824, upload: 0, has_remaining_traffic: true, expire_time: 0,
                reset_time: 0 } })
            subscribeHandler.script("subscriptionTier", { when: [0], result: "vip" })
            subscribeHandler.set("hasFetchedNodes", true)
            subscribeHandler.set("subscriptionCount", 1)
        }

        // The controls Tab reaches inside page, from its top, as their objectNames.
        function tabOrder(page) {
            var items = []
            var item = page
            for (var step = 0; step < 100; ++step) {
                item = item.nextItemInFocusChain(true)
                if (!item || items.indexOf(item) >= 0 || !isInside(item, page))
                    break
                items.push(item)
            }
            // A row's press area goes by the row's name.
            return items.map(function (control) { return control.objectName || control.parent.objectName })
        }

        function isInside(item, ancestor) {
            for (var node = item.parent; node; node = node.parent) {
                if (node === ancestor)
                    return true
            }
            return false
        }

        // The control of that name, or the press area of the row of that name.
        function control(page, name) {
            var item = findChild(page, name)
            return item.activeFocusOnTab ? item : pressAreaOf(item)
        }

        function pressAreaOf(row) {
            for (var i = 0; i < row.children.length; ++i) {
                if (row.children[i].activeFocusOnTab)
                    return row.children[i]
            }
            return null
        }

        function ringOf(control) {
            var rings = []
            var collect = function (item) {
                if (item.objectName === "focusRing" && item.control === control)
                    rings.push(item)
                for (var i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(control)
            return rings.length === 1 ? rings[0] : null
        }

        function test_tabReachesEachControlWithItsRing_data() {
            return [
                { tag: "language rows", page: languagePage,
                  controls: ["languageOption_en", "languageOption_zh", "languageOption_zh-Hant"] },
                { tag: "support filters", page: ticketPage, signedIn: true,
                  controls: ["filterButton_-2", "filterButton_4", "createTicketButton"] },
                { tag: "store plans", page: storePage, store: true,
                  controls: ["planRow0", "planRow1", "planRow2"] },
                { tag: "connection page, signed out", page: connectionPage,
                  controls: ["freeTimeButton", "emptyPowerMouseArea", "emptyNodeSelectorButton"] },
                { tag: "connection page with a plan", page: connectionPage, plan: true,
                  controls: ["powerMouseArea", "nodeSelectorButton"] }
            ]
        }

        function test_tabReachesEachControlWithItsRing(data) {
            if (data.signedIn)
                auth.set("isLoggedIn", true)
            if (data.plan)
                giveAPlan()
            if (data.store) {
                auth.set("isLoggedIn", true)
                StoreFixture.loadStore(store)
            }
            var page = createTemporaryObject(data.page, root)
            waitForRendering(page)
            compare(tabOrder(page), data.controls)
            var first = control(page, data.controls[0])
            first.forceActiveFocus()
            verify(!ringOf(first).visible, "a control given the keyboard without Tab shows no ring")
            for (var i = 1; i < data.controls.length; ++i) {
                keyClick(Qt.Key_Tab)
                var reached = control(page, data.controls[i])
                verify(reached.activeFocus, data.controls[i] + " has the keyboard")
                var ring = ringOf(reached)
                verify(ring, data.controls[i] + " has a ring")
                verify(ring.visible, data.controls[i] + " shows its ring")
            }
        }

        // The connection page's own controls answer Space and Return; signed out, each leads to
        // the sign-in form.
        function test_connectionControlsAnswerSpaceAndReturn_data() {
            return [
                { tag: "the claim, Space", control: "freeTimeButton", key: Qt.Key_Space },
                { tag: "the power button, Return", control: "emptyPowerMouseArea", key: Qt.Key_Return },
                { tag: "Sign in, keypad Enter", control: "emptyNodeSelectorButton", key: Qt.Key_Enter }
            ]
        }

        function test_connectionControlsAnswerSpaceAndReturn(data) {
            var page = createTemporaryObject(connectionPage, root)
            var asked = 0
            page.loginRequested.connect(function () { ++asked })
            var control = findChild(page, data.control)
            control.forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            compare(asked, 1)
        }

        // The route button opens the country picker from the keyboard: the first Tab rings its
        // first row, Tab walks the picker's rows (not the page hidden beneath), Return picks one,
        // and the keyboard comes back to the route button.
        function test_countryPickedFromTheKeyboard() {
            giveAPlan()
            subscribeHandler.script("getNodes", { result: [
                { name: "JP::vip", section: "vip", enabled: true },
                { name: "US::vip", section: "vip", enabled: true }] })
            subscribeHandler.script("randomTagForCluster", { result: "US-VIP-01" })
            var page = createTemporaryObject(connectionPage, root)
            waitForRendering(page)
            var route = findChild(page, "nodeSelectorButton")
            route.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(page.nodePickerOpen)
            var picker = findChild(page, "nodePickerPage")
            // Its rows take the keyboard once it has faded in.
            tryCompare(picker, "opacity", 1)
            compare(tabOrder(picker), ["nodePickerBackButton", "autoRouteMouseArea", "pickRoute:JP::vip",
                                       "pickRoute:US::vip"])
            // The open picker holds the keyboard: its first Tab rings its first row.
            keyClick(Qt.Key_Tab)
            compare(picker.Window.activeFocusItem.objectName, "autoRouteMouseArea",
                    "the first Tab rings the picker's first row")
            keyClick(Qt.Key_Tab)
            var row = picker.Window.activeFocusItem
            compare(row.objectName, "pickRoute:JP::vip")
            verify(ringOf(row).visible)
            keyClick(Qt.Key_Tab)
            compare(picker.Window.activeFocusItem.objectName, "pickRoute:US::vip")
            keyClick(Qt.Key_Tab)
            verify(isInside(picker.Window.activeFocusItem, picker) || picker.Window.activeFocusItem
                   === findChild(picker, "nodePickerBackButton"), "Tab stays in the picker")
            findChild(picker, "pickRoute:US::vip").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            verify(!page.nodePickerOpen)
            compare(subscribeHandler.lastArgs("randomTagForCluster")[1], "US::vip")
            compare(service.lastArgs("selectProxy"), ["US-VIP-01"])
            tryVerify(function () { return route.activeFocus })
            verify(ringOf(route).visible, "reached from the keyboard, it shows its ring again")
        }

        // The open picker holds the keyboard itself; from there Tab goes on to its first row and
        // Backtab to its back button, each ringed, never out to the header before the page.
        function test_pickerKeepsTheFirstTabInside_data() {
            return [
                { tag: "Tab, then Space picks Auto", key: Qt.Key_Tab, reached: "autoRouteMouseArea",
                  press: Qt.Key_Space, picksAuto: true },
                { tag: "Backtab, then Return goes back", key: Qt.Key_Backtab,
                  reached: "nodePickerBackButton", press: Qt.Key_Return },
                { tag: "Backtab, then keypad Enter goes back", key: Qt.Key_Backtab,
                  reached: "nodePickerBackButton", press: Qt.Key_Enter }
            ]
        }

        function test_pickerKeepsTheFirstTabInside(data) {
            giveAPlan()
            subscribeHandler.script("getNodes", { result: [{ name: "JP::vip", section: "vip", enabled: true }] })
            subscribeHandler.script("randomTagForSubscription", { result: "JP-VIP-01" })
            createTemporaryObject(headerControl, root)
            var page = createTemporaryObject(connectionPage, root)
            waitForRendering(page)
            findChild(page, "nodeSelectorButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            var picker = findChild(page, "nodePickerPage")
            tryCompare(picker, "opacity", 1)
            verify(isInside(picker.Window.activeFocusItem, picker), "the picker holds the keyboard, not "
                   + picker.Window.activeFocusItem)
            keyClick(data.key)
            var reached = picker.Window.activeFocusItem
            compare(reached.objectName, data.reached)
            verify(ringOf(reached).visible, data.reached + " shows its ring")
            keyClick(data.press)
            verify(!page.nodePickerOpen)
            compare(subscribeHandler.callCount("randomTagForSubscription"), data.picksAuto ? 1 : 0)
        }

        // Tab and Backtab go round the open picker in the order its controls show, each ringed and
        // in sight, never out to the header behind it, so Escape still goes back. The list is long
        // enough that its last rows are made only when the keyboard wraps round to them.
        function test_tabGoesRoundThePicker() {
            giveAPlan()
            var nodes = []
            for (var i = 1; i <= 30; ++i)
                nodes.push({ name: "C" + i + "::vip", section: "vip", enabled: true })
            subscribeHandler.script("getNodes", { result: nodes })
            createTemporaryObject(headerControl, root)
            var page = createTemporaryObject(connectionPage, root)
            waitForRendering(page)
            findChild(page, "nodeSelectorButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            var picker = findChild(page, "nodePickerPage")
            tryCompare(picker, "opacity", 1)
            var view = findChild(picker, "nodePickerList")
            var steps = [
                { key: Qt.Key_Backtab, reached: "nodePickerBackButton" },
                { key: Qt.Key_Backtab, reached: "pickRoute:C30::vip" },
                { key: Qt.Key_Backtab, reached: "pickRoute:C29::vip" },
                { key: Qt.Key_Tab, reached: "pickRoute:C30::vip" },
                { key: Qt.Key_Tab, reached: "nodePickerBackButton" },
                { key: Qt.Key_Tab, reached: "autoRouteMouseArea" },
                { key: Qt.Key_Backtab, reached: "nodePickerBackButton" }
            ]
            for (var step = 0; step < steps.length; ++step) {
                keyClick(steps[step].key)
                var reached = picker.Window.activeFocusItem
                compare(reached.objectName, steps[step].reached, "after key " + step)
                verify(ringOf(reached).visible, steps[step].reached + " shows its ring")
                var frame = isInside(reached, view) ? view : picker
                var top = reached.mapToItem(frame, 0, 0).y
                verify(top >= 0 && top + reached.height <= frame.height,
                       steps[step].reached + " lies in sight: " + top + " in " + frame.height)
            }
            keyClick(Qt.Key_Escape)
            verify(!page.nodePickerOpen, "Escape goes back from the picker")
        }

        // A window made smaller keeps the control Tab reached in sight, ring and all, so Return
        // acts on a control the user sees, also where it is only made shorter (dragged at its bottom
        // edge); a view whose control has no ring is left as it was.
        function test_smallerWindowKeepsTheRingedControlInSight_data() {
            return [
                { tag: "reached by Tab", tab: true, width: 360 },
                { tag: "reached by Tab, only shorter", tab: true, width: 400 },
                { tag: "no ring", tab: false, width: 360 }
            ]
        }

        function test_smallerWindowKeepsTheRingedControlInSight(data) {
            giveAPlan()
            var page = createTemporaryObject(connectionPage, root)
            waitForRendering(page)
            var view = findChild(page, "subscriptionCardsList")
            var route = findChild(page, "nodeSelectorButton")
            findChild(page, "powerMouseArea").forceActiveFocus(Qt.TabFocusReason)
            if (data.tab)
                keyClick(Qt.Key_Tab)
            else
                mousePress(route, route.width / 2, route.height / 2)
            verify(route.activeFocus, "the route button has the keyboard")
            compare(ringOf(route).visible, data.tab)
            root.width = data.width
            root.height = 560 - 76
            waitForRendering(page)
            verify(view.contentHeight > view.height, "the page scrolls at this size")
            if (data.tab) {
                var ring = ringOf(route)
                tryVerify(function () {
                    var top = ring.mapToItem(view, 0, 0).y
                    return top >= 0 && top + ring.height <= view.height
                }, 5000, "the route button's ring comes whole into sight")
            } else {
                compare(view.contentY, 0, "the pressed control moved the view")
                mouseRelease(root, 1, 1)
            }
        }

        // A plan bought from the keyboard: Space on its row brings the no-refund policy, which
        // holds the keyboard and takes Return for its acknowledgement; the checkout that follows
        // holds it in turn, and Escape gives it back to the row, ring and all.
        function test_checkoutFromTheKeyboard() {
            auth.set("isLoggedIn", true)
            StoreFixture.loadStore(store)
            var page = createTemporaryObject(storePage, root)
            waitForRendering(page)
            var row = control(page, "planRow1")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            var policy = findChild(page, "noRefundDialog")
            tryCompare(policy, "opened", true)
            verify(policy.activeFocus, "the policy holds the keyboard")
            keyClick(Qt.Key_Return)
            var drawer = findChild(page, "purchaseDrawer")
            tryCompare(drawer, "opened", true)
            tryCompare(policy, "visible", false)
            verify(drawer.activeFocus, "the checkout holds the keyboard")
            keyClick(Qt.Key_Escape)
            tryCompare(drawer, "visible", false)
            compare(page.Window.activeFocusItem, row)
            verify(ringOf(row).visible)
        }

        // A plan paid for from the keyboard: each step's answer is pressed by Return where its
        // ring shows, and "Payment successful" has its OK ringed; Return on it gives the plan's
        // row the keyboard back, ring and all, also when the store's answer after the payment
        // rebuilt the rows.
        function test_paymentEndedByReturnGivesThePlanRowBack_data() {
            return [{ tag: "rows kept", rebuilt: false }, { tag: "rows rebuilt", rebuilt: true }]
        }

        function test_paymentEndedByReturnGivesThePlanRowBack(data) {
            auth.set("isLoggedIn", true)
            StoreFixture.loadStore(store)
            StoreFixture.scriptOrder(store, "createOrderAsync", "ORD-1")
            StoreFixture.scriptCheckout(store, "https://pay.example/c", "url", "", "", "")
            // The store's answer after the payment: the yearly plan's price went up.
            var answerWithNewPrices = function (method) {
                if (method !== "refreshStoreData")
                    return
                var yearly = Object.assign({}, StoreFixture.plans[1], { unit_price: 190 })
                store.script("getSubscription", { when: [1], result: yearly })
                store.subscriptionsChanged()
            }
            if (data.rebuilt)
                store.called.connect(answerWithNewPrices)
            var page = createTemporaryObject(storePage, root)
            waitForRendering(page)
            var row = control(page, "planRow1")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            var policy = findChild(page, "noRefundDialog")
            tryCompare(policy, "opened", true)
            var understand = findChild(policy.contentItem, "noRefundUnderstandButton")
            verify(understand.activeFocus && ringOf(understand).visible,
                   "the policy's one answer has the keyboard, ring and all")
            keyClick(Qt.Key_Return)
            var drawer = findChild(page, "purchaseDrawer")
            tryCompare(drawer, "opened", true)
            StoreFixture.answerPrice(store, [11, 3, 3, ""], { price: 60, amount: 60 })
            verify(drawer.submitEnabled, "the price is known")
            var purchase = findChild(drawer.contentItem, "submitButton")
            for (var step = 0; step < 12 && !purchase.activeFocus; ++step)
                keyClick(Qt.Key_Tab)
            verify(purchase.activeFocus && ringOf(purchase).visible, "Tab reaches Purchase with its ring")
            keyClick(Qt.Key_Return)
            StoreFixture.awaitAnswers(testCase, store)
            compare(page.checkout.paymentState, "waiting")
            store.orderStatusUpdated("ORD-1", 2)
            compare(page.checkout.paymentState, "success")
            var ok = findChild(findChild(page, "paymentOverlay"), "paymentOkButton")
            verify(ok.activeFocus && ringOf(ok).visible,
                   "the paid payment's OK has the keyboard, ring and all; it is on "
                   + page.Window.activeFocusItem)
            keyClick(Qt.Key_Return)
            verify(!page.paymentOverlayOpen, "Return pressed OK")
            if (data.rebuilt)
                store.called.disconnect(answerWithNewPrices)
            var shownRow = control(page, "planRow1")
            compare(shownRow !== row, data.rebuilt, "the rows were rebuilt as the store answered")
            compare(page.Window.activeFocusItem, shownRow, "the plan's row has the keyboard back")
            verify(ringOf(shownRow).visible, "the plan's row shows its ring")
        }

        // A plan row pressed where it reaches below the fold stays under the pointer, through the
        // policy it opens and the Escape that closes it; the first Tab then rings it, and it
        // comes whole into sight.
        function test_rowPressedAtTheFoldStaysUnderThePointer() {
            auth.set("isLoggedIn", true)
            StoreFixture.loadStore(store)
            root.width = 360
            var page = createTemporaryObject(storePage, root)
            waitForRendering(page)
            var view = findChild(page, "storeScroll")
            var row = findChild(page, "planRow2")
            // The window cut 21 px above the row's lower edge.
            root.height = row.mapToItem(page, 0, row.height).y - 21
            waitForRendering(page)
            compare(view.contentY, 0)
            mousePress(row, row.width / 2, 10)
            compare(view.contentY, 0, "the press moved the row from under the pointer")
            mouseRelease(row, row.width / 2, 10)
            var policy = findChild(page, "noRefundDialog")
            tryCompare(policy, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(policy, "visible", false)
            compare(view.contentY, 0, "the keyboard given back moved the row")
            keyClick(Qt.Key_Tab)
            var pressArea = control(page, "planRow2")
            verify(pressArea.activeFocus && ringOf(pressArea).visible,
                   "the first Tab rings the row; the keyboard is on " + page.Window.activeFocusItem)
            var top = row.mapToItem(view, 0, 0).y
            verify(top >= 0 && top + row.height <= view.height,
                   "the row Tab reached lies in sight: " + top + " + " + row.height + " in " + view.height)
        }

        // At the smallest window every scrolling view keeps the control Tab reached in sight, ring
        // and all, from its first control to its last (or, for a view whose controls all lie
        // above the fold, back from its end to its first with Shift+Tab).
        function test_everyScrollingViewKeepsTheControlTabReachedInSight_data() {
            return [
                { tag: "official site", page: websitePage, view: "websiteScroll",
                  from: "saveQrButton", to: "openWebsiteButton" },
                { tag: "rewards", page: rewardPage, view: "rewardScroll", signedIn: true,
                  fromEnd: true, from: "redeemButton", to: "inviteActionButton" },
                { tag: "payment waiting on a code", page: storePage, view: "overlayScroll",
                  signedIn: true, payment: true, from: "paymentCopyAddressButton",
                  to: "paymentReturnButton" }
            ]
        }

        function test_everyScrollingViewKeepsTheControlTabReachedInSight(data) {
            root.width = 360
            root.height = 560 - 76
            versionChecker.set("updateUrl", "https://brelvix.example/")
            if (data.signedIn) {
                auth.set("isLoggedIn", true)
                auth.set("userBalance", 50)
                auth.set("userReferCode", "BRX7K2")
                StoreFixture.loadStore(store)
                store.set("hasBalancePaymentMethod", true)
            }
            var page = createTemporaryObject(data.page, root)
            if (data.payment) {
                page.checkout.paymentOrderNo = "202612141530417731"
                page.checkout.paymentQrContent = "weixin://wxpay/bizpayurl?pr=Xk3p9Qd2a"
                page.checkout.paymentAddress = "https://pay.example/c/202612141530417731"
                page.checkout.paymentAddressUnopened = true
                page.checkout.showPaymentOverlay("waiting", "")
            }
            waitForRendering(page)
            var view = findChild(page, data.view)
            verify(view.contentHeight > view.height, data.view + " scrolls at this size")
            if (data.fromEnd)
                view.contentY = view.contentHeight - view.height
            findChild(page, data.from).forceActiveFocus(Qt.TabFocusReason)
            var reached = []
            for (var step = 0; step < 12 && !findChild(page, data.to).activeFocus; ++step) {
                keyClick(data.fromEnd ? Qt.Key_Backtab : Qt.Key_Tab)
                var control = page.Window.activeFocusItem
                var name = control.objectName || String(control)
                reached.push(name)
                var top = control.mapToItem(view, 0, 0).y
                verify(top >= 0 && top + control.height <= view.height,
                       name + " lies in sight after Tab: " + top + " + " + control.height + " in "
                       + view.height)
            }
            verify(findChild(page, data.to).activeFocus, "Tab reached " + data.to + ": " + reached)
        }

        // At the smallest window the page's last controls lie below the fold: the one Tab
        // reaches scrolls into sight, ring and all.
        function test_controlTabReachesIsScrolledIntoSight_data() {
            return [
                { tag: "with a plan", plan: true, view: "subscriptionCardsList",
                  from: "powerMouseArea", to: "nodeSelectorButton" },
                { tag: "signed out", view: "emptyStateFlickable", from: "emptyPowerMouseArea",
                  to: "emptyNodeSelectorButton" }
            ]
        }

        function test_controlTabReachesIsScrolledIntoSight(data) {
            root.height = 560 - 76
            if (data.plan)
                giveAPlan()
            var page = createTemporaryObject(connectionPage, root)
            waitForRendering(page)
            var view = findChild(page, data.view)
            verify(view.contentHeight > view.height, "the page scrolls at this size")
            compare(view.contentY, 0)
            findChild(page, data.from).forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            var control = findChild(page, data.to)
            verify(control.activeFocus)
            var ring = ringOf(control)
            var top = ring.mapToItem(view, 0, 0).y
            verify(top >= 0 && top + ring.height <= view.height,
                   "the ring lies in sight: " + top + " + " + ring.height + " in " + view.height)
        }
    }
}

import QtQuick
import QtTest
import appclient
import "../store/storeFixture.js" as StoreFixture

// Every control a page offers the keyboard: Tab reaches each in turn and draws its ring around
// it, Space and Return press it. Each row names a page's controls in their Tab order.
Item {
    id: root
    width: 400
    height: 900

    Component { id: languagePage; LanguagePage { anchors.fill: parent; active: true } }
    Component { id: ticketPage; TicketPage { anchors.fill: parent } }
    Component { id: connectionPage; SubscriptionsPage { anchors.fill: parent; active: true } }
    Component { id: storePage; StorePage { anchors.fill: parent; active: true } }

    TestCase {
        name: "PageControls"
        when: windowShown

        function init() {
            harness.reset()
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

        // The route button opens the country picker from the keyboard: Tab walks the picker's
        // rows (not the page hidden beneath), Return picks one, and the keyboard comes back to
        // the route button.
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
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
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
            root.height = 900
        }
    }
}

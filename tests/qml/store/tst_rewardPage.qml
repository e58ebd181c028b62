import QtQuick
import QtTest
import appclient
import "storeFixture.js" as Fixture

// The rewards page: its data, its redemption road and the guards on it.
// A TestCase is drawn nowhere: the page lies beside it, where it takes clicks.
Item {
    id: host
    width: 420
    height: 720

    TestCase {
        id: testCase
        name: "RewardPage"
        when: windowShown

        Component {
            id: pageComponent
            RewardPage {
                width: host.width
                height: host.height
            }
        }

        SignalSpy {
            id: loginSpy
            signalName: "loginRequested"
        }

        property var page: null
        property var drawer: null

        function init() {
            harness.reset()
            page = createTemporaryObject(pageComponent, host)
            drawer = findChild(page, "redeemCheckoutDrawer")
            loginSpy.clear()
            loginSpy.target = page
        }

        function signInWithPlan(balance) {
            Fixture.signIn(auth)
            Fixture.loadStore(store)
            store.set("hasBalancePaymentMethod", true)
            auth.set("userBalance", balance)
            auth.set("userReferCode", "INV42")
            page.active = true
        }

        function test_signedOut() {
            page.active = true
            compare(page.redeemOptions, [{ label: Translations.t("points_placeholder"), cost: Translations.t("points_placeholder"),
                                           chosen: true }])
            page.redeemSelectedPlan()
            findChild(page, "inviteActionButton").clicked()
            compare(loginSpy.count, 2)
            compare(auth.callCount("refreshUserInfo"), 0)
            compare(store.calls().length, 0)
            verify(!drawer.visible)
        }

        function test_loadsOncePerSignIn() {
            Fixture.signIn(auth)
            page.active = true
            compare(auth.callCount("refreshUserInfo"), 1)
            compare(store.callCount("ensureStoreData"), 1)
            compare(page.redeemOptions[0].label, Translations.t("loading"))
            verify(!findChild(page, "redeemButton").enabled)
            page.active = false
            page.active = true
            compare(auth.callCount("refreshUserInfo"), 1)
            compare(store.callCount("ensureStoreData"), 2)
            auth.loginSucceeded()
            compare(auth.callCount("refreshUserInfo"), 2)
        }

        // A lone plan shows its period alone; among several the first plan is named.
        function test_optionAndCosts_data() {
            return [
                { tag: "whole", price: 30, cost: "30", plans: 1, title: "" },
                { tag: "half", price: 12.5, cost: "12.50", plans: 1, title: "" },
                { tag: "near whole", price: 29.9996, cost: "30", plans: 1, title: "" },
                { tag: "several plans", price: 30, cost: "30", plans: 2, title: "Monthly · " }
            ]
        }
        function test_optionAndCosts(row) {
            var plans = [{ id: 21, name: "Monthly", unit_price: row.price, unit_time: "Month" },
                         { id: 22, name: "Yearly", unit_price: 300, unit_time: "Year" }].slice(0, row.plans)
            Fixture.signIn(auth)
            Fixture.loadStore(store, plans)
            page.active = true
            compare(page.redeemOptions[0].label, row.title + Translations.t("plan_month_card"))
            compare(drawer.planTitle, page.redeemOptions[0].label)
            compare(page.redeemOptions[0].cost, row.cost + " " + Translations.t("points_unit"))
            compare(drawer.planSubtitle, page.redeemOptions[0].cost)
        }

        // The page shows the balance with two decimals ("50.00"); a label naming points, as the
        // drawer's rows do, drops a whole number's decimals ("50 points").
        function test_pointsFigures_data() {
            return [
                { tag: "whole", balance: 50, figure: "50.00", label: "50" },
                { tag: "fraction", balance: 12.5, figure: "12.50", label: "12.50" },
                { tag: "none", balance: 0, figure: "0.00", label: "0" }
            ]
        }
        // The balance reads with two decimals; a label naming points drops a whole number's decimals;
        // points spent are green.
        function test_pointsFigures(row) {
            signInWithPlan(row.balance)
            compare(findChild(page, "rewardPointsText").text, row.figure)
            compare(drawer.pointsLabel(drawer.pointsBalance), row.label + " " + Translations.t("points_unit"))
            const spent = findChild(findChild(drawer.contentItem, "pointsCostRow"), "rowValue")
            verify(Qt.colorEqual(spent.color, Theme.successColor), String(spent.color))
        }

        // The closing spacer may pass the fold with nothing hidden; the last card's edge may not.
        function test_scrollBarOnlyWhenSomethingIsHidden() {
            signInWithPlan(50)
            page.height = 3000
            const view = findChild(page, "rewardScroll")
            const bar = findChild(page, "rewardScrollBar")
            // Settled: the same height on two reads a poll apart.
            let content = -1
            tryVerify(function () {
                const settled = content === view.contentHeight
                content = view.contentHeight
                return settled && page.rewardStorePlanReady
            })
            const steps = [{ cut: 20, shown: false }, { cut: 26, shown: true }, { cut: 300, shown: true },
                           { cut: 20, shown: false }]
            for (const step of steps) {
                page.height = content - step.cut
                tryCompare(bar, "overflows", step.shown, harness.patienceMs, "cut by " + step.cut)
            }
        }

        function test_refusals_data() {
            return [
                { tag: "insufficient", balance: 6.5, balanceMethod: true, key: "balance_insufficient" },
                { tag: "insufficient and unavailable", balance: 6.5, balanceMethod: false, key: "balance_insufficient" },
                { tag: "unavailable", balance: 100, balanceMethod: false, key: "balance_payment_unavailable" }
            ]
        }
        // Checked on the page before any request: the press sends nothing, and the flash says the
        // redemption was not started rather than that it failed.
        function test_refusals(row) {
            var plans = [{ id: 21, name: "Monthly", unit_price: 7, unit_time: "month" }]
            Fixture.signIn(auth)
            Fixture.loadStore(store, plans)
            store.set("hasBalancePaymentMethod", row.balanceMethod)
            auth.set("userBalance", row.balance)
            page.active = true
            const callsBefore = store.calls().length
            const button = findChild(page, "redeemButton")
            tryVerify(function () { return button.width > 0 && button.height > 0 })
            mouseClick(button)
            verify(!drawer.visible)
            compare(button.text, Translations.t(row.key))
            compare(store.calls().slice(callsBefore), [])
            const flash = findChild(page, "redeemFlash")
            verify(flash.active)
            verify(!flash.success)
            compare([flash.title, flash.message],
                    [Translations.t("reward_redeem_not_started_title"), Translations.t(row.key)])
        }

        function test_balanceEqualToCostOpensDrawer() {
            var plans = [{ id: 21, name: "Monthly", unit_price: 7, unit_time: "month" }]
            Fixture.signIn(auth)
            Fixture.loadStore(store, plans)
            store.set("hasBalancePaymentMethod", true)
            auth.set("userBalance", 7)
            page.active = true
            page.redeemSelectedPlan()
            verify(drawer.visible)
            verify(drawer.canSubmit)
            compare(drawer.pointsCost, 7)
        }

        function test_redemption() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            Fixture.scriptOrder(store, "createBalanceOrderAsync", "R-1")
            store.script("checkoutOrderAsync", { emit: [["balanceCheckoutCompleted", "R-1"]] })
            drawer.submitRequested()
            Fixture.awaitAnswers(testCase, store)
            compare(store.lastArgs("createBalanceOrderAsync"), [11, 1])
            compare(store.lastArgs("checkoutOrderAsync"), ["R-1", ""])
            verify(!page.redeemCheckoutInProgress)
            tryCompare(drawer, "visible", false)
            compare(auth.callCount("refreshUserInfo"), 2)
            compare(subscribeHandler.callCount("fetchNodes"), 1)
        }

        // Points are never paid on a payment page: such an answer fails the redemption.
        function test_paymentTargetAnswerFails() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            Fixture.scriptOrder(store, "createBalanceOrderAsync", "R-2")
            Fixture.scriptCheckout(store, "https://pay.example/c", "url", "", "", "")
            drawer.submitRequested()
            Fixture.awaitAnswers(testCase, store)
            compare(harness.openedUrls, [])
            verify(!page.redeemCheckoutInProgress)
            compare(page.redeemDrawerErrorMessage, Translations.t("error_order_failed"))
            verify(drawer.submitEnabled)
        }

        // A failure answered while the drawer still opens is in it once it has opened.
        function test_failureWhileTheDrawerOpens() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            drawer.submitRequested()
            store.operationFailed("Failed to create order", page.redeemRequest)
            verify(!drawer.opened)
            tryCompare(drawer, "opened", true)
            compare(page.redeemDrawerErrorMessage, Translations.t("error_order_failed"))
            verify(drawer.submitEnabled)
        }

        // A store load that fails while the drawer opens is told in it, as once it is open.
        function test_loadFailsWhileTheDrawerOpens() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            store.operationFailed("Failed to fetch subscriptions", 0)
            verify(!drawer.opened)
            tryCompare(drawer, "opened", true)
            compare(page.redeemDrawerErrorMessage, Translations.translateError("Failed to fetch subscriptions"))
        }

        function test_failures_data() {
            return [
                { tag: "ordinary", error: "Failed to create order", open: true, shown: "error_order_failed" },
                { tag: "unavailable", error: "Balance payment method is unavailable", open: true, shown: "balance_payment_unavailable" },
                { tag: "expired session", error: "Authentication expired, please log in again", open: false, shown: "" },
                { tag: "timeout", error: "Connection timed out", open: false, shown: "" }
            ]
        }
        function test_failures(row) {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            store.failNext("createBalanceOrderAsync", row.error)
            drawer.submitRequested()
            Fixture.awaitAnswers(testCase, store)
            verify(!page.redeemCheckoutInProgress)
            compare(page.redeemDrawerErrorMessage, row.shown === "" ? "" : Translations.t(row.shown))
            if (row.open)
                verify(drawer.opened)
            else
                tryCompare(drawer, "visible", false)
        }

        // A redemption the store dropped (the account changed) gives Redeem back, and the store page's
        // next order is not taken for it.
        function test_droppedRedemption() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            drawer.submitRequested()
            var redemption = page.redeemRequest
            verify(page.redeemCheckoutInProgress)
            store.orderDropped(redemption)
            verify(!page.redeemCheckoutInProgress)
            tryCompare(drawer, "visible", false)
            store.orderCreated("ORD-1", redemption)
            compare(store.callCount("checkoutOrderAsync"), 0)

            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            drawer.submitRequested()
            compare(store.callCount("createBalanceOrderAsync"), 2)
        }

        // The store page's orders and failures reach this page too; without a redemption they do nothing.
        function test_storePageOrdersIgnored() {
            signInWithPlan(100)
            store.orderCreated("ORD-1", 42)
            store.balanceCheckoutCompleted("ORD-1", 42)
            store.operationFailed("Failed to create order", 42)
            compare(store.callCount("checkoutOrderAsync"), 0)
            compare(subscribeHandler.callCount("fetchNodes"), 0)
            compare(page.redeemDrawerErrorMessage, "")
        }

        // The store page's order travels through the same store while the redemption waits: none of
        // its answers, whatever they say, moves the redemption.
        function test_storePageOrdersLeaveTheRedemptionAlone() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            drawer.submitRequested()
            var redemption = page.redeemRequest
            verify(redemption > 0)
            var purchase = redemption + 1
            store.orderCreated("ORD-1", purchase)
            store.balanceCheckoutCompleted("ORD-1", purchase)
            store.checkoutReady("https://pay.example/x", "url", "", "", "", purchase)
            store.operationFailed("Unable to connect to server", purchase)
            store.operationFailed("Failed to create order", purchase)
            store.orderDropped(purchase)
            compare(store.callCount("checkoutOrderAsync"), 0)
            compare(subscribeHandler.callCount("fetchNodes"), 0)
            verify(page.redeemCheckoutInProgress)
            verify(drawer.opened)
            compare(page.redeemDrawerErrorMessage, "")
        }

        // A redemption asked for while the store page's order is being placed is refused, and the
        // drawer says so, under a title that does not call it failed; Redeem works again.
        function test_refusedRedemptionIsShown() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            tryCompare(drawer, "opened", true)
            store.set("runningOrderRequest", 77)
            store.failNext("createBalanceOrderAsync", "Another order is still being placed")
            drawer.submitRequested()
            verify(!page.redeemCheckoutInProgress)
            Fixture.awaitAnswers(testCase, store)
            compare(page.redeemDrawerErrorMessage, Translations.t("error_order_busy"))
            compare(findChild(page, "redeemFlash").title, "Order not started")
            verify(drawer.opened)
            verify(drawer.submitEnabled)
            store.set("runningOrderRequest", 0)
            store.orderCreated("ORD-1", 77)
            compare(store.callCount("checkoutOrderAsync"), 0)
        }

        // A load that comes to nothing says why, in place of a wait without end, with no flash that
        // says to restart; the redeem button asks again, and what comes back ends it.
        function test_unloadedDataSaysWhy_data() {
            return [
                { tag: "plans, server out of reach", plans: "Unable to connect to server",
                  shown: "plans_not_loaded_connection" },
                { tag: "plans, timed out", plans: "Connection timed out", shown: "plans_not_loaded_connection" },
                { tag: "plans, refused", plans: "Server error, please try again later", shown: "error_server" },
                { tag: "the user's figures", figures: "Unable to connect to server",
                  shown: "plans_not_loaded_connection" },
                { tag: "both", plans: "Server error, please try again later", figures: "Unable to connect to server",
                  shown: "error_server" }
            ]
        }
        function test_unloadedDataSaysWhy(row) {
            Fixture.signIn(auth)
            if (!row.plans) {
                Fixture.loadStore(store)
                store.set("hasBalancePaymentMethod", true)
            }
            page.active = true
            if (row.plans)
                store.operationFailed(row.plans, 0)
            if (row.figures)
                auth.tokenValidationFailed(row.figures)
            const notice = findChild(page, "rewardLoadFailureNotice")
            const button = findChild(page, "redeemButton")
            verify(notice.visible, "the page does not say why")
            compare(findChild(page, "rewardLoadFailureText").text, Translations.t(row.shown))
            compare(findChild(page, "redeemFlash").title, "", "a flash covers what the page says")
            compare(page.redeemOptions[0].label,
                    row.plans ? Translations.t("plan_unknown") : page.rewardPlanTitle)
            // A plan not known is drawn as no choice.
            const chosenDot = function () { return findChild(findChild(page, "optionButton"), "optionChosenDot") }
            compare(chosenDot().visible, !row.plans, "what the option row draws as chosen")
            const unknownFigure = Translations.t("points_placeholder")
            compare(findChild(page, "rewardPointsText").text, row.figures ? unknownFigure : "0.00")
            compare(findChild(page, "inviteCodeText").text,
                    row.figures ? unknownFigure : Translations.t("invite_code_missing"))
            compare(button.text, Translations.t("try_again"))
            verify(button.enabled, "Try again is not offered")

            const loads = store.callCount("ensureStoreData")
            const fetches = auth.callCount("refreshUserInfo")
            tryVerify(function () { return button.width > 0 && button.height > 0 })
            mouseClick(button)
            verify(!drawer.visible, "the drawer opened for an unknown plan")
            compare(store.callCount("ensureStoreData"), loads + 1)
            compare(auth.callCount("refreshUserInfo"), fetches + (row.figures ? 1 : 0))
            // What was asked again arrives.
            if (row.plans) {
                Fixture.loadStore(store)
                store.set("hasBalancePaymentMethod", true)
                store.subscriptionsChanged()
            }
            if (row.figures)
                auth.set("userReferCode", "INV42")
            verify(!notice.visible, "the failure outlived the data")
            compare(button.text, Translations.t("redeem"))
            verify(button.enabled)
            tryVerify(function () { return chosenDot().visible }, harness.patienceMs, "the plan loaded is not drawn chosen")
        }

        // A connection lost while the page has what it shows still takes the restart flash.
        function test_lostConnectionWithThePlanKnown() {
            signInWithPlan(100)
            store.operationFailed("Unable to connect to server", 0)
            verify(!findChild(page, "rewardLoadFailureNotice").visible)
            compare(findChild(page, "redeemFlash").title, Translations.t("error_connection_restart_title"))
        }

        function test_copyInviteCode() {
            signInWithPlan(100)
            findChild(page, "inviteActionButton").clicked()
            verify(page.inviteCopied)
            compare(harness.clipboardText(), "INV42")
            compare(findChild(page, "inviteActionButton").text, Translations.t("copied"))
        }

        function test_manualRefresh() {
            signInWithPlan(100)
            page.manualRefreshRewards()
            page.manualRefreshRewards()
            verify(page.manualRefreshInProgress)
            wait(0)
            compare(store.callCount("refreshStoreData"), 1)
            store.subscriptionsChanged()
            verify(!page.manualRefreshInProgress)
            page.manualRefreshRewards()
            auth.set("isLoggedIn", false)
            verify(!page.manualRefreshInProgress)
            wait(0)
            compare(store.callCount("refreshStoreData"), 1)
        }

        function test_leavingClosesDrawer() {
            signInWithPlan(100)
            page.redeemSelectedPlan()
            verify(drawer.visible)
            page.active = false
            tryCompare(drawer, "visible", false)
        }
    }
}

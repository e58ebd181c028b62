import QtQuick
import QtTest
import appclient

// The plan card at the top of the connection page, in the navigation view of a 400 px window, as
// the user meets it after signing out and in again.
Item {
    id: root
    width: 400
    height: 900

    Component {
        id: viewComponent
        MainView { width: root.width; height: root.height }
    }

    // What the real services do on a sign-out: the plans go before the session says it ended.
    Connections {
        target: auth
        function onCalled(method) {
            if (method !== "logout")
                return
            subscribeHandler.set("subscriptionCount", 0)
            subscribeHandler.set("hasFetchedNodes", false)
        }
    }

    TestCase {
        id: testCase
        name: "PlanCard"
        when: windowShown

        readonly property real gib: 1024 * 1024 * 1024
        readonly property real dayMs: 24 * 60 * 60 * 1000

        function init() {
            harness.reset()
            auth.script("logout", { "set": { "isLoggedIn": false } })
        }

        function cleanup() {
            Translations.setLanguagePreference("en")
        }

        // The demo account's plans: a resettable Premium plan shown on the card, and a free one.
        function givePlans() {
            const expiry = Date.UTC(2027, 0, 15, 17, 10)
            const plans = [
                { url: "https://sub.example/premium", tier: "vip", traffic: 300 * gib, download: 41 * gib,
                  upload: 6 * gib, has_remaining_traffic: true, can_reset_traffic: true, expire_time: expiry,
                  reset_time: Date.now() + 10 * dayMs + 3600000 },
                { url: "https://sub.example/free", tier: "free", traffic: 10 * gib, download: gib, upload: 0,
                  has_remaining_traffic: true, expire_time: expiry, reset_time: 0 }
            ]
            plans.forEach(function (plan, index) {
                subscribeHandler.script("getSubscription", { "when": [index], "result": plan })
                subscribeHandler.script("subscriptionTier", { "when": [index], "result": plan.tier })
            })
        }

        // The page asks for the plans once signed in; they come as the real service publishes them.
        function answerPlans(fetchesBefore, when) {
            tryVerify(function () { return subscribeHandler.callCount("fetchNodes") > fetchesBefore }, 5000,
                      "the page never asked for the plans " + when)
            subscribeHandler.set("hasFetchedNodes", true)
            subscribeHandler.set("subscriptionCount", 2)
            subscribeHandler.nodesFetched()
        }

        function click(view, name) {
            const item = findChild(view, name)
            verify(item, name)
            tryVerify(function () { return item.visible && item.enabled && item.width > 0 }, 5000, name + " not shown")
            mouseClick(item)
        }

        function signOutThroughTheMenu(view) {
            click(view, "menuButton")
            tryVerify(function () { return findChild(view, "menuOverlay").openness === 1 }, 5000, "the menu never opened")
            click(view, "logoutButton")
        }

        // The login page's answer as the session gives it: signed in, then the success.
        function signInAgain(view) {
            tryVerify(function () { return view.loginView.visible }, 5000, "no login page after the sign-out")
            const fetchesBefore = subscribeHandler.callCount("fetchNodes")
            auth.set("isLoggedIn", true)
            auth.loginSucceeded()
            answerPlans(fetchesBefore, "after the login")
        }

        // Once the card shows the plan and a frame has been laid out and drawn: the badge sits on
        // the date's line, beside the date's box, and the row is that one line high.
        function verifyOneLineRow(view, when) {
            tryVerify(function () {
                const expiry = findChild(view.subscriptionsPage, "expiryText")
                return expiry !== null && expiry.visible && expiry.text.indexOf("2027-01-16") >= 0
            }, 5000, "the card never showed the plan " + when)
            waitForRendering(view)
            const expiry = findChild(view.subscriptionsPage, "expiryText")
            const badge = findChild(view.subscriptionsPage, "tierBadge")
            compare(expiry.lineCount, 1, "the date takes more than its line at 400 px " + when)
            const row = expiry.parent
            const lineHeight = expiry.contentHeight
            compare(row.height, Math.max(badge.height, lineHeight), "the row's height " + when)
            // A line of text is drawn from the top of its item.
            const lineCentre = expiry.mapToItem(null, 0, lineHeight / 2).y
            const badgeCentre = badge.mapToItem(null, 0, badge.height / 2).y
            verify(Math.abs(badgeCentre - lineCentre) <= 0.5,
                   "the badge's centre at " + badgeCentre + ", the date line's at " + lineCentre + " " + when)
            // The date's box starts past the badge: a box under it draws the same line, and cuts or
            // overlaps it once the date is longer than the room beside the badge.
            const badgeEnd = badge.mapToItem(null, badge.width, 0).x
            const expiryStart = expiry.mapToItem(null, 0, 0).x
            verify(expiryStart >= badgeEnd,
                   "the date's box starts at " + expiryStart + ", under the badge ending at " + badgeEnd + " " + when)
        }

        function test_badgeOnTheDateLineAfterSignOutAndSignIn_data() {
            return [
                { tag: "Traditional Chinese", language: "zh-Hant" },
                { tag: "Simplified Chinese", language: "zh" },
                { tag: "English", language: "en" }
            ]
        }

        function test_badgeOnTheDateLineAfterSignOutAndSignIn(data) {
            Translations.setLanguagePreference(data.language)
            givePlans()
            auth.set("isLoggedIn", true)
            const fetchesBefore = subscribeHandler.callCount("fetchNodes")
            const view = createTemporaryObject(viewComponent, root)
            answerPlans(fetchesBefore, "at the start")
            verifyOneLineRow(view, "at the first sign-in")
            for (const round of [1, 2]) {
                signOutThroughTheMenu(view)
                signInAgain(view)
                verifyOneLineRow(view, "at sign-in " + (round + 1))
            }
        }
    }
}

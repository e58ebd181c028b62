import QtQuick
import QtTest
import appclient

Item {
    id: host
    width: 400
    height: 860

    Component {
        id: menuComponent
        MenuPage { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "MenuPage"
        when: windowShown

        property var emitted: []

        function init() {
            harness.reset()
            emitted = []
        }

        function createMenu(signedIn) {
            auth.set("isLoggedIn", signedIn)
            const menu = createTemporaryObject(menuComponent, host, { "isLoggedIn": signedIn })
            const names = ["sectionSelected", "themeToggleRequested", "loginRequested",
                           "logoutRequested", "closeRequested", "aboutRequested"]
            names.forEach(function (name) {
                menu[name].connect(function (index) {
                    testCase.emitted.push(index === undefined ? name : name + "(" + index + ")")
                })
            })
            return menu
        }

        function entry(menu, name) {
            const item = findChild(menu, name)
            verify(item, name)
            return item
        }

        function test_sectionEntries_data() {
            const rows = [
                ["connectButton", 0, "connect", false],
                ["storeButton", 1, "store", true],
                ["ticketButton", 2, "ticket", true],
                ["rewardButton", 3, "reward", false],
                ["languageButton", 4, "language", false],
                ["announcementButton", 5, "announcement", true],
                ["officialSiteButton", 6, "external-link", false]
            ]
            const data = []
            rows.forEach(function (row) {
                [true, false].forEach(function (signedIn) {
                    const locked = row[3] && !signedIn
                    data.push({
                        "tag": row[0] + (signedIn ? " signed in" : " signed out"),
                        "name": row[0], "section": row[1], "signedIn": signedIn,
                        "icon": "qrc:/icons/" + row[2] + ".svg", "locked": locked
                    })
                })
            })
            return data
        }

        function test_sectionEntries(data) {
            const menu = createMenu(data.signedIn)
            const button = entry(menu, data.name)
            compare(button.enabled, !data.locked)
            compare(findChild(button, "lockIcon").visible, data.locked)
            compare(String(button.iconSource), data.icon)
            mouseClick(button)
            compare(emitted, data.locked ? [] : ["sectionSelected(" + data.section + ")", "closeRequested"])
        }

        function test_activeEntryFollowsSectionButNeverWhenLocked() {
            const menu = createMenu(true)
            menu.currentSection = 2
            verify(entry(menu, "ticketButton").isActive)
            verify(!entry(menu, "connectButton").isActive)
            menu.isLoggedIn = false
            verify(!entry(menu, "ticketButton").isActive)
        }

        function test_profileRowAsksForSignInOnlyWhileSignedOut() {
            const signedOut = createMenu(false)
            compare(findChild(signedOut, "profileTitle").text, Translations.t("please_login"))
            verify(findChild(signedOut, "profileHint").visible)
            mouseClick(findChild(signedOut, "profileLoginArea"))
            compare(emitted, ["loginRequested", "closeRequested"])

            emitted = []
            const signedIn = createMenu(true)
            signedIn.userEmail = "demo@brelvix.test"
            compare(findChild(signedIn, "profileTitle").text, "demo@brelvix.test")
            verify(!findChild(signedIn, "profileHint").visible)
            mouseClick(findChild(signedIn, "profileTitle"))
            compare(emitted, [])
        }

        function test_footerSignals_data() {
            return [
                { "tag": "close", "name": "closeButton", "signedIn": true, "expected": ["closeRequested"] },
                { "tag": "theme", "name": "themeButton", "signedIn": true, "expected": ["themeToggleRequested"] },
                { "tag": "logout", "name": "logoutButton", "signedIn": true,
                  "expected": ["logoutRequested", "closeRequested"] },
                { "tag": "login", "name": "logoutButton", "signedIn": false,
                  "expected": ["loginRequested", "closeRequested"] },
                { "tag": "version", "name": "versionTap", "signedIn": false, "expected": ["aboutRequested"] }
            ]
        }

        function test_footerSignals(data) {
            const menu = createMenu(data.signedIn)
            mouseClick(entry(menu, data.name))
            compare(emitted, data.expected)
        }

        // A row with the keyboard opens on Enter, either key, as on a click.
        function test_enterOpensTheFocusedRow_data() {
            return [
                { "tag": "a section, Return", "name": "storeButton", "key": Qt.Key_Return,
                  "expected": ["sectionSelected(1)", "closeRequested"] },
                { "tag": "the theme, keypad Enter", "name": "themeButton", "key": Qt.Key_Enter,
                  "expected": ["themeToggleRequested"] },
                { "tag": "logout, Return", "name": "logoutButton", "key": Qt.Key_Return,
                  "expected": ["logoutRequested", "closeRequested"] }
            ]
        }

        function test_enterOpensTheFocusedRow(data) {
            const menu = createMenu(true)
            const row = entry(menu, data.name)
            row.forceActiveFocus()
            verify(row.activeFocus)
            keyClick(data.key)
            compare(emitted, data.expected)
        }

        // The sign-in header and the version line (the one road to About) are controls Tab
        // reaches from the one before, ringed and in the menu's view also when the menu is
        // short; Space, Return and keypad Enter press them. Signed in, the header is no stop.
        function test_tabReachesTheHeaderAndTheVersionLine_data() {
            return [
                { "tag": "sign-in header, Space", "signedIn": false, "from": "closeButton",
                  "to": "profileLoginArea", "key": Qt.Key_Space,
                  "expected": ["loginRequested", "closeRequested"] },
                { "tag": "sign-in header, Return", "signedIn": false, "from": "closeButton",
                  "to": "profileLoginArea", "key": Qt.Key_Return,
                  "expected": ["loginRequested", "closeRequested"] },
                { "tag": "version line, Return", "signedIn": true, "from": "logoutButton",
                  "to": "versionTap", "key": Qt.Key_Return, "expected": ["aboutRequested"] },
                { "tag": "version line in a short menu, keypad Enter", "signedIn": false, "short": true,
                  "from": "logoutButton", "to": "versionTap", "key": Qt.Key_Enter,
                  "expected": ["aboutRequested"] },
                { "tag": "version line in a short menu, Space", "signedIn": true, "short": true,
                  "from": "logoutButton", "to": "versionTap", "key": Qt.Key_Space,
                  "expected": ["aboutRequested"] }
            ]
        }

        function test_tabReachesTheHeaderAndTheVersionLine(data) {
            const menu = createMenu(data.signedIn)
            if (data.short) {
                menu.anchors.fill = undefined
                menu.width = 336
                menu.height = 460
            }
            const view = entry(menu, "menuFlickable")
            const from = entry(menu, data.from)
            tryVerify(function () { return from.width > 0 })
            if (data.short)
                verify(view.contentHeight > view.height + 100, "the short menu scrolls")
            from.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            const control = entry(menu, data.to)
            verify(control.activeFocus, data.to + " has the keyboard after one Tab")
            const ring = findChild(control, "focusRing")
            verify(ring && ring.visible, data.to + " shows its ring")
            const top = ring.mapToItem(view, 0, 0).y
            verify(top >= 0 && top + ring.height <= view.height,
                   "the ring lies in the menu's view: " + top + " + " + ring.height + " in " + view.height)
            keyClick(data.key)
            compare(emitted, data.expected)
        }

        function test_signedInHeaderIsNoStop() {
            const menu = createMenu(true)
            entry(menu, "closeButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(!entry(menu, "profileLoginArea").activeFocus, "the signed-in header took the keyboard")
            keyClick(Qt.Key_Space)
            verify(emitted.indexOf("loginRequested") < 0, String(emitted))
        }

        function test_footerTexts() {
            const menu = createMenu(true)
            compare(findChild(menu, "versionLabel").text, "v" + appInfo.version)
            compare(entry(menu, "logoutButton").title, Translations.t("logout"))
            menu.isLoggedIn = false
            compare(entry(menu, "logoutButton").title, Translations.t("click_to_login"))
        }

        function test_themeSwitchFollowsTheTheme() {
            const menu = createMenu(true)
            const before = Theme.darkMode
            Theme.darkMode = true
            compare(String(entry(menu, "themeButton").iconSource), "qrc:/icons/moon.svg")
            tryCompare(findChild(menu, "themeSwitchKnob"), "x", 21)
            Theme.darkMode = false
            compare(String(entry(menu, "themeButton").iconSource), "qrc:/icons/sun.svg")
            tryCompare(findChild(menu, "themeSwitchKnob"), "x", 3)
            compare(findChild(menu, "themeSwitchTrack").color, "#dce4ef")
            Theme.darkMode = before
        }

        function publishPlan(tier, subscription) {
            subscribeHandler.script("getSubscription", { "when": [0], "result": subscription })
            subscribeHandler.set("currentTier", tier)
            subscribeHandler.set("subscriptionCount", 1)
        }

        function test_planCardHiddenWhileSignedOut() {
            const menu = createMenu(false)
            verify(!findChild(menu, "trafficSummaryCard").visible)
        }

        function test_planCardWithTraffic() {
            const menu = createMenu(true)
            const gib = 1073741824
            publishPlan("vip", { "traffic": 4 * gib, "download": gib, "upload": 0,
                                 "expire_time": 1767285000000, "reset_time": Date.now() + 86400000 * 2.5,
                                 "can_reset_traffic": true })
            compare(findChild(menu, "tierText").text, Translations.t("subscription_tier_vip"))
            verify(findChild(menu, "tierCrown").visible)
            compare(findChild(menu, "expiryText").text, Translations.t("expires") + " 2026-01-02\u00a000:30\u00a0UTC+8")
            compare(findChild(menu, "usageValue").text, "1.0\u00a0GB / 4.0\u00a0GB")
            verify(!findChild(menu, "unlimitedText").visible)
            compare(findChild(menu, "remainingText").text, Translations.t("traffic_remaining_percent").arg("75%"))
            compare(findChild(menu, "resetDaysText").text, Translations.t("next_reset_days_value").arg(3))
            const reset = findChild(menu, "resetTrafficButton")
            verify(reset.visible)
            mouseClick(reset)
            compare(emitted, ["sectionSelected(1)", "closeRequested"])
            // With a plan the card itself is no link.
            emitted = []
            mouseClick(findChild(menu, "trafficTrack"))
            compare(emitted, [])
        }

        // In the narrowest window the figures stay one whole line beside the reset button.
        function test_usageFiguresStayOnOneLineWhenNarrow() {
            const menu = createMenu(true)
            const gib = 1073741824
            publishPlan("vip", { "traffic": 300 * gib, "download": 47.3 * gib, "upload": 0,
                                 "expire_time": 1799999940000, "can_reset_traffic": true })
            menu.anchors.fill = undefined
            menu.width = 336
            menu.height = host.height
            const usage = findChild(menu, "usageValue")
            const reset = findChild(menu, "resetTrafficButton")
            verify(reset.visible)
            tryVerify(function () { return reset.x > usage.x }, 5000, "the reset button laid out beside the figures")
            compare(usage.lineCount, 1)
            verify(!usage.truncated, usage.text)
            verify(usage.contentWidth <= usage.width, usage.contentWidth + " in " + usage.width)
        }

        // The bar tells of content past the fold: the version line's bottom margin may pass it
        // with nothing hidden, a pixel of the line itself may not; a window grown again drops it.
        function test_scrollBarOnlyWhenSomethingIsHidden() {
            const menu = createMenu(true)
            const gib = 1073741824
            publishPlan("vip", { "traffic": 200 * gib, "download": 61 * gib, "upload": 0,
                                 "expire_time": 1799999940000, "reset_time": Date.now() + 86400000 * 12,
                                 "can_reset_traffic": true })
            menu.anchors.fill = undefined
            menu.width = host.width
            menu.height = 2000
            const column = findChild(menu, "menuFlickable").contentItem.children[0]
            const bar = findChild(menu, "menuScrollBar")
            tryVerify(function () { return column.implicitHeight > 0 && !bar.visible })
            const content = column.implicitHeight
            // In turn, as a window resized by the user: the bar goes as it came.
            const steps = [{ cut: 4, shown: false }, { cut: 8, shown: true }, { cut: 200, shown: true },
                           { cut: 4, shown: false }, { cut: -20, shown: false }]
            for (const step of steps) {
                menu.height = content - step.cut
                tryCompare(bar, "visible", step.shown, harness.patienceMs, "cut by " + step.cut)
            }
        }

        function test_planCardWithoutPlanLeadsToStore() {
            const menu = createMenu(true)
            verify(!findChild(menu, "unlimitedText").visible)
            compare(findChild(menu, "tierText").text, Translations.t("no_plan"))
            verify(!findChild(menu, "tierCrown").visible)
            compare(findChild(menu, "expiryText").text, Translations.t("expires") + " \u2014")
            compare(findChild(menu, "usageValue").text, "\u2014 / \u2014")
            verify(!findChild(menu, "resetTrafficButton").visible)
            mouseClick(findChild(menu, "trafficSummaryCard"))
            compare(emitted, ["sectionSelected(1)", "closeRequested"])
        }

        // Plans that could not be fetched: nothing on the card says "no plan" or leads to a purchase.
        function test_planCardWhilePlansAreUnknown() {
            const menu = createMenu(true)
            subscribeHandler.set("plansUnavailable", true)
            compare(findChild(menu, "tierText").text, Translations.t("plan_unknown"))
            compare(findChild(menu, "expiryText").text, Translations.t("plans_not_loaded"))
            verify(!findChild(menu, "tierCrown").visible)
            for (const name of ["usageValue", "trafficTrack", "remainingText", "unlimitedText", "resetTrafficButton"])
                verify(!findChild(menu, name).visible, name)
            mouseClick(findChild(menu, "trafficSummaryCard"))
            compare(emitted, [])
            // A list published meanwhile is what the card shows.
            publishPlan("vip", { "traffic": 4 * 1073741824, "download": 0, "expire_time": 1767285000000 })
            subscribeHandler.set("plansUnavailable", false)
            compare(findChild(menu, "tierText").text, Translations.t("subscription_tier_vip"))
            verify(findChild(menu, "usageValue").visible)
        }

        function test_planWithoutTotalSaysUnlimited() {
            const menu = createMenu(true)
            publishPlan("vip", { "traffic": 0, "expire_time": 0, "can_reset_traffic": true })
            compare(findChild(menu, "expiryText").text,
                    Translations.t("expires") + " " + Translations.t("subscription_no_expiry_limit"))
            verify(findChild(menu, "unlimitedText").visible)
            compare(findChild(menu, "unlimitedText").text, Translations.t("traffic_unlimited"))
            verify(!findChild(menu, "usageValue").visible)
            verify(!findChild(menu, "trafficTrack").visible)
            verify(!findChild(menu, "remainingText").visible)
            verify(!findChild(menu, "resetTrafficButton").visible)
        }

        function test_signOutEmptiesTheSnapshot() {
            const menu = createMenu(true)
            publishPlan("free", { "traffic": 100, "download": 10 })
            compare(menu.currentSubscription.traffic, 100)
            subscribeHandler.script("getSubscription", { "when": [0], "result": {} })
            subscribeHandler.set("subscriptionCount", 0)
            compare(Object.keys(menu.currentSubscription).length, 0)
        }
    }
}

import QtQuick
import QtTest
import appclient
import "../../store/storeFixture.js" as Fixture

// A disabled primary button is a fill of its own, never a bare outline: the sign-in forms and the
// official site's buttons in the disabled sign-in fill, the main window's in the hover fill, in
// both themes.
Item {
    id: host
    width: 420
    height: 760

    Component {
        id: loginComponent
        LoginView { anchors.fill: parent }
    }
    Component {
        id: drawerComponent
        PlanCheckoutDrawer {}
    }
    Component {
        id: rewardComponent
        RewardPage { anchors.fill: parent }
    }
    Component {
        id: ticketComponent
        TicketPage { anchors.fill: parent }
    }
    Component {
        id: websiteComponent
        WebsitePage { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "DisabledButtons"
        when: windowShown

        property bool startedDark

        function initTestCase() {
            startedDark = Theme.darkMode
        }

        function init() {
            harness.reset()
        }

        function cleanupTestCase() {
            Theme.darkMode = startedDark
        }

        function opened(popup) {
            popup.open()
            tryCompare(popup, "opened", true)
            return popup
        }

        // Each button in the state that disables it: empty fields, nothing to buy or redeem, no
        // site address.
        function disabledButton(name) {
            switch (name) {
            case "login":
                return findChild(createTemporaryObject(loginComponent, host), "loginButton")
            case "purchase": {
                const drawer = createTemporaryObject(drawerComponent, host, { "canSubmit": false })
                return findChild(opened(drawer).contentItem, "submitButton")
            }
            case "redeem": {
                Fixture.signIn(auth)
                return findChild(createTemporaryObject(rewardComponent, host, { "active": true }), "redeemButton")
            }
            case "submit": {
                const page = createTemporaryObject(ticketComponent, host)
                opened(findChild(page, "createTicketDialog"))
                return findChild(page, "okButton")
            }
            case "reply": {
                const page = createTemporaryObject(ticketComponent, host)
                opened(findChild(page, "detailDrawer"))
                return findChild(page, "replyButton")
            }
            case "site":
                return findChild(createTemporaryObject(websiteComponent, host, { "active": true }),
                                 "openWebsiteButton")
            }
            return null
        }

        function test_filled_data() {
            const buttons = [
                ["login", "authButtonDisabledColor"],
                ["site", "authButtonDisabledColor"],
                ["purchase", "hoverBackgroundColor"],
                ["redeem", "hoverBackgroundColor"],
                ["submit", "hoverBackgroundColor"],
                ["reply", "hoverBackgroundColor"],
            ]
            const rows = []
            ;[true, false].forEach(function (dark) {
                buttons.forEach(function (button) {
                    rows.push({ tag: button[0] + (dark ? " dark" : " light"), name: button[0],
                                dark: dark, fill: button[1] })
                })
            })
            return rows
        }

        // Sampled inside the left edge at mid-height, clear of the corners and of the label.
        function test_filled(data) {
            Theme.darkMode = data.dark
            const button = disabledButton(data.name)
            verify(button && !button.enabled, data.name)
            const wanted = String(Theme[data.fill])
            // The window is grabbed whole: a grab of the button alone is cut from its place in its
            // parent, not in the window. The fill fades over 120 ms after the theme changes, and the
            // page may still be laying out.
            let seen = ""
            for (let attempt = 0; attempt < 40 && seen !== wanted; ++attempt) {
                if (attempt > 0)
                    wait(50)
                const at = button.mapToItem(host, 6, button.height / 2)
                seen = String(grabImage(host).pixel(Math.round(at.x), Math.round(at.y)))
            }
            compare(seen, wanted, data.name)
        }
    }
}

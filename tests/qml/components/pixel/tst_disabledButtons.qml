import QtQuick
import QtTest
import appclient
import "../../store/storeFixture.js" as Fixture

// A disabled primary button is a fill of its own, never a bare outline, under a faint label: the
// sign-in forms and the official site's buttons in the washed accent, the main window's in the
// hover fill, in both themes. The colours are the ones the interface is meant to show, written
// here, not read from the settings the buttons read.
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

        // A row per button and theme: the fill and the label's colour.
        function test_filled_data() {
            const looks = {
                "signIn dark": { fill: "#1d2f4d", label: "#8593ab" },
                "signIn light": { fill: "#b9c7de", label: "#ffffff" },
                "main dark": { fill: "#202833", label: "#5d6f8d" },
                "main light": { fill: "#eef4fb", label: "#9aa6b5" }
            }
            const buttons = [
                ["login", "signIn"], ["site", "signIn"], ["purchase", "main"], ["redeem", "main"],
                ["submit", "main"], ["reply", "main"]
            ]
            const rows = []
            ;["dark", "light"].forEach(function (theme) {
                buttons.forEach(function (button) {
                    const look = looks[button[1] + " " + theme]
                    rows.push({ tag: button[0] + " " + theme, name: button[0], dark: theme === "dark",
                                fill: look.fill, label: look.label })
                })
            })
            return rows
        }

        // How bright a colour looks, 0 to 255. Glyph edges take the hue of the fill beside them
        // (and the renderer's sub-pixel fringes), so the label is told by its brightness.
        function brightness(c) {
            return 255 * (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b)
        }

        // The text that carries the button's words: its content, or the text in its content row.
        function labelOf(button) {
            const content = button.contentItem
            if (content.text !== undefined)
                return content
            for (let i = 0; i < content.children.length; ++i) {
                const child = content.children[i]
                if (child.text !== undefined && child.visible)
                    return child
            }
            return null
        }

        // The fill, sampled inside the left edge at mid-height clear of the corners and the label,
        // and the label: of the pixels of the box its words take (centred in it), the one
        // farthest from the fill, which the glyphs cover whole.
        function sampled(button) {
            // The window is grabbed whole: a grab of the button alone is cut from its place in its
            // parent, not in the window.
            const image = grabImage(host)
            const edge = button.mapToItem(host, 6, button.height / 2)
            const fill = image.pixel(Math.round(edge.x), Math.round(edge.y))
            const label = labelOf(button)
            const words = label.mapToItem(host, (label.width - label.contentWidth) / 2,
                                          (label.height - label.contentHeight) / 2)
            let farthest = fill
            for (let y = Math.floor(words.y); y < words.y + label.contentHeight; ++y) {
                for (let x = Math.floor(words.x); x < words.x + label.contentWidth; ++x) {
                    const seen = image.pixel(x, y)
                    if (Math.abs(brightness(seen) - brightness(fill))
                            > Math.abs(brightness(farthest) - brightness(fill)))
                        farthest = seen
                }
            }
            return { fill: fill, label: farthest }
        }

        function test_filled(data) {
            Theme.darkMode = data.dark
            const button = disabledButton(data.name)
            verify(button && !button.enabled, data.name)
            verify(labelOf(button) && labelOf(button).text !== "", data.name + " has a label")
            const label = brightness(Qt.color(data.label))
            const labelShown = function (seen) {
                return Math.abs(brightness(seen.label) - label) <= 8
            }
            // The fill fades over 120 ms after the theme changes, and the page may still be laying
            // out: sampled again until both show, for as long as a test waits for anything.
            let seen = sampled(button)
            const giveUpAt = Date.now() + harness.patienceMs
            while (!(String(seen.fill) === data.fill && labelShown(seen)) && Date.now() < giveUpAt) {
                wait(50)
                seen = sampled(button)
            }
            compare(String(seen.fill), data.fill, data.name + " fill")
            verify(labelShown(seen), data.name + " label is " + seen.label + " (brightness "
                   + Math.round(brightness(seen.label)) + "), meant " + data.label + " ("
                   + Math.round(label) + ")")
        }
    }
}

import QtQuick
import QtTest
import Qt.labs.settings
import appclient

Item {
    // A second view of the store the theme writes to.
    Settings {
        id: store
        category: "Theme"
    }

    TestCase {
        name: "Theme"

        property bool startedDark

        function initTestCase() {
            startedDark = Theme.darkMode
        }

        function cleanupTestCase() {
            Theme.darkMode = startedDark
        }

        function storedDarkMode() {
            store.sync()
            var value = store.value("darkMode", false)
            return value === true || value === "true"
        }

        // Relative luminance of an sRGB colour, as the accessibility guidelines define it.
        function luminance(color) {
            const linear = function (channel) {
                return channel <= 0.03928 ? channel / 12.92 : Math.pow((channel + 0.055) / 1.055, 2.4)
            }
            return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b)
        }

        // The page under a modal pop-up: the controls style shades it with black at half opacity.
        function dimmed(color) {
            return Qt.tint(color, Qt.rgba(0, 0, 0, 0.5))
        }

        function contrast(first, second) {
            const a = luminance(first)
            const b = luminance(second)
            return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
        }

        // What is read or seen against what it is drawn on: body text 4.5:1, marks (icons, the
        // scroll bar, the focus ring) 3:1.
        function test_contrast_data() {
            const pairs = [
                ["textColor", "contentBackgroundColor", 4.5],
                ["textColor", "appBackgroundColor", 4.5],
                ["textColor", "surfaceColor", 4.5],
                ["textColor", "elevatedSurfaceColor", 4.5],
                ["textColor", "hoverBackgroundColor", 4.5],
                ["mutedTextColor", "contentBackgroundColor", 4.5],
                ["mutedTextColor", "appBackgroundColor", 4.5],
                ["mutedTextColor", "elevatedSurfaceColor", 4.5],
                ["mutedTextColor", "hoverBackgroundColor", 4.5],
                ["mutedTextColor", "activeBackgroundColor", 4.5],
                ["accentColor", "contentBackgroundColor", 4.5],
                ["accentColor", "elevatedSurfaceColor", 4.5],
                ["accentColor", "hoverBackgroundColor", 4.5],
                ["accentColor", "activeBackgroundColor", 4.5],
                ["textOnAccentColor", "accentColor", 4.5],
                ["dangerColor", "contentBackgroundColor", 4.5],
                ["dangerColor", "elevatedSurfaceColor", 4.5],
                ["successColor", "contentBackgroundColor", 4.5],
                ["authTextColor", "authShellColor", 4.5],
                ["authMutedTextColor", "authShellColor", 4.5],
                ["authPlaceholderColor", "authFieldFillColor", 4.5],
                ["authPlaceholderColor", "authFieldDisabledFillColor", 4.5],
                ["authAccentStrongColor", "authShellColor", 4.5],
                ["authButtonTextColor", "authAccentColor", 4.5],
                ["authErrorTextColor", "authErrorBackgroundColor", 4.5],
                ["authSuccessTextColor", "authSuccessBackgroundColor", 4.5],
                ["iconColor", "contentBackgroundColor", 3],
                ["iconColor", "elevatedSurfaceColor", 3],
                ["scrollBarColor", "contentBackgroundColor", 3],
                ["scrollBarColor", "appBackgroundColor", 3],
                ["scrollBarColor", "elevatedSurfaceColor", 3],
                // The focus ring is drawn in the accent colour.
                ["accentColor", "appBackgroundColor", 3],
                ["authAccentColor", "authShellColor", 3],
                // A pop-up's edge against the page that its modal shade darkens: its outline on the
                // dark theme, where its fill is as dark as the shade; its fill on the light theme.
                ["pop-up edge", "dimmed page", 3],
            ]
            const rows = []
            ;[true, false].forEach(function (dark) {
                pairs.forEach(function (pair) {
                    rows.push({ tag: (dark ? "dark: " : "light: ") + pair[0] + " on " + pair[1],
                                dark: dark, fore: pair[0], back: pair[1], least: pair[2] })
                })
            })
            return rows
        }

        function test_contrast(data) {
            Theme.darkMode = data.dark
            const fore = data.fore !== "pop-up edge" ? Theme[data.fore]
                       : data.dark ? Theme.popupBorderColor : Theme.elevatedSurfaceColor
            const back = data.back === "dimmed page" ? dimmed(Theme.contentBackgroundColor) : Theme[data.back]
            verify(fore !== undefined && back !== undefined, "no such token")
            const ratio = contrast(fore, back)
            verify(ratio >= data.least, fore + " on " + back + ": " + ratio.toFixed(2) + ":1")
        }

        function test_translucentTokens_data() {
            return [
                { tag: "dark", dark: true, hairline: Qt.rgba(1, 1, 1, 0.18) },
                { tag: "light", dark: false, hairline: Qt.rgba(0, 0, 0, 0.12) },
            ]
        }

        // The hover fade's rest colour is the hover hue at alpha 0, so the fade never passes through black.
        function test_translucentTokens(data) {
            Theme.darkMode = data.dark
            var hover = Theme.hoverBackgroundColor
            var rest = Theme.hoverBackgroundTransparentColor
            fuzzyCompare(rest.r, hover.r, 0.002)
            fuzzyCompare(rest.g, hover.g, 0.002)
            fuzzyCompare(rest.b, hover.b, 0.002)
            compare(rest.a, 0)
            fuzzyCompare(Theme.hairlineColor.a, data.hairline.a, 0.01)
            compare(Theme.hairlineColor.r, data.hairline.r)
        }

        // A row's fill: chosen over hovered or pressed, and at rest the hover hue at alpha 0.
        function test_rowBackground_data() {
            return [
                { tag: "selected", args: [true, false, false], token: "activeBackgroundColor" },
                { tag: "selected and hovered", args: [true, true, true], token: "activeBackgroundColor" },
                { tag: "hovered", args: [false, true, false], token: "hoverBackgroundColor" },
                { tag: "pressed", args: [false, false, true], token: "hoverBackgroundColor" },
                { tag: "rest", args: [false, false, false], token: "hoverBackgroundTransparentColor" },
            ]
        }
        function test_rowBackground(data) {
            compare(String(Theme.rowBackground.apply(Theme, data.args)), String(Theme[data.token]))
        }

        function test_everyToggleIsStoredAtOnce() {
            Theme.darkMode = false
            var first = Theme.darkMode
            Theme.darkMode = !Theme.darkMode
            compare(storedDarkMode(), true)
            Theme.darkMode = !Theme.darkMode
            compare(Theme.darkMode, first)
            compare(storedDarkMode(), false)
        }
    }
}

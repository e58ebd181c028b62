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

        function test_tokens_data() {
            return [
                { tag: "accent", token: "accentColor", dark: "#7cb6ff", light: "#1565c0" },
                { tag: "text", token: "textColor", dark: "#f3f7ff", light: "#171717" },
                { tag: "icon", token: "iconColor", dark: "#f3f7ff", light: "#3a4555" },
                { tag: "app background", token: "appBackgroundColor", dark: "#181818", light: "#eef2f8" },
                { tag: "content background", token: "contentBackgroundColor", dark: "#181818", light: "#ffffff" },
                { tag: "auth shell", token: "authShellColor", dark: "#181818", light: "#ffffff" },
                { tag: "auth text", token: "authTextColor", dark: "#f3f7ff", light: "#162132" },
                { tag: "auth field fill", token: "authFieldFillColor", dark: "#2b2b2b", light: "#f7faff" },
                { tag: "auth divider", token: "authDividerColor", dark: "#343434", light: "#e5ebf4" },
                { tag: "muted text", token: "mutedTextColor", dark: "#90a2bd", light: "#6e7785" },
                { tag: "auth placeholder", token: "authPlaceholderColor", dark: "#929292", light: "#597092" },
                { tag: "auth accent", token: "authAccentColor", dark: "#176cff", light: "#176cff" },
                { tag: "auth link", token: "authAccentStrongColor", dark: "#467ee4", light: "#1f5fd5" },
                { tag: "auth disabled button text", token: "authButtonDisabledTextColor", dark: "#8c8c8c",
                  light: "#ffffff" },
                { tag: "success", token: "successColor", dark: "#5fd3a0", light: "#088670" },
                { tag: "auth button text", token: "authButtonTextColor", dark: "#ffffff", light: "#ffffff" },
                { tag: "danger", token: "dangerColor", dark: "#ff8a8a", light: "#d23030" },
                { tag: "own bubble", token: "ownBubbleColor", dark: "#3eb575", light: "#95ec69" },
                // A name starting "on" and a capital is read as a signal handler by the compiled module.
                { tag: "on accent", token: "textOnAccentColor", dark: "#0b1322", light: "#ffffff" },
            ]
        }

        function test_tokens(data) {
            Theme.darkMode = true
            verify(Qt.colorEqual(Theme[data.token], data.dark), Theme[data.token] + " in the dark theme")
            Theme.darkMode = false
            verify(Qt.colorEqual(Theme[data.token], data.light), Theme[data.token] + " in the light theme")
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

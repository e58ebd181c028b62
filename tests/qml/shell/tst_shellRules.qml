import QtQuick
import QtTest
import "qrc:/appclient/shell/ShellRules.js" as ShellRules

TestCase {
    name: "ShellRules"

    function test_fittedWindowSize_data() {
        return [
            { tag: "preferred inside", args: [400, 360, 480], expected: 400 },
            { tag: "maximum below preferred", args: [900, 560, 768], expected: 768 },
            { tag: "limits cross", args: [400, 360, 300], expected: 360 },
        ]
    }
    function test_fittedWindowSize(data) {
        compare(ShellRules.fittedWindowSize.apply(null, data.args), data.expected)
    }

    function test_sanitizedWindowSize_data() {
        return [
            { tag: "inside", value: 470, expected: 470 },
            { tag: "text number", value: "470.5", expected: 471 },
            { tag: "below minimum", value: 300, expected: 400 },
            { tag: "above maximum", value: 500, expected: 400 },
            { tag: "nothing stored", value: 0, expected: 400 },
            { tag: "not a number", value: "wide", expected: 400 },
            { tag: "infinite", value: Infinity, expected: 400 },
        ]
    }
    function test_sanitizedWindowSize(data) {
        compare(ShellRules.sanitizedWindowSize(data.value, 400, 360, 480), data.expected)
    }

    // The window fits the screen's height, but never below the minimum size.
    function test_maximumHeight_data() {
        return [
            { tag: "tall screen", desktop: 1400, screen: 1440, expected: 900 },
            { tag: "768 screen with a panel", desktop: 728, screen: 768, expected: 728 },
            { tag: "tiny screen", desktop: 400, screen: 480, expected: 560 },
            { tag: "no report", desktop: 0, screen: 0, expected: 900 },
            { tag: "only the screen", desktop: 0, screen: 800, expected: 800 },
        ]
    }
    function test_maximumHeight(data) {
        var available = ShellRules.availableHeight(data.desktop, data.screen, 900)
        compare(ShellRules.maximumHeight(available, 560, 900), data.expected)
    }

    function test_isWebUrl_data() {
        return [
            { tag: "https", url: "https://brelvix.example/download", web: true },
            { tag: "http upper case", url: "HTTP://brelvix.example", web: true },
            { tag: "javascript", url: "javascript:alert(1)", web: false },
            { tag: "file", url: "file:///etc/passwd", web: false },
            { tag: "no host", url: "https://", web: false },
            { tag: "relative", url: "/en/docs", web: false },
            { tag: "empty", url: "", web: false },
            { tag: "missing", url: undefined, web: false },
        ]
    }
    function test_isWebUrl(data) {
        compare(ShellRules.isWebUrl(data.url), data.web)
    }

    function test_announcementTitle_data() {
        return [
            { tag: "trimmed", item: { title: "  Hello  " }, expected: "Hello" },
            { tag: "blank", item: { title: "   " }, expected: "Notice" },
            { tag: "null", item: { title: null }, expected: "Notice" },
            { tag: "missing", item: {}, expected: "Notice" },
            { tag: "no item", item: undefined, expected: "Notice" },
            { tag: "number", item: { title: 42 }, expected: "42" },
        ]
    }
    function test_announcementTitle(data) {
        compare(ShellRules.announcementTitle(data.item, "Notice"), data.expected)
    }

    function test_legalPageUrl_data() {
        return [
            { tag: "plain", base: "https://brelvix.example", expected: "https://brelvix.example/en/docs/terms-of-service" },
            { tag: "trailing slashes", base: "https://brelvix.example///", expected: "https://brelvix.example/en/docs/terms-of-service" },
            { tag: "path", base: "https://brelvix.example/download/", expected: "https://brelvix.example/download/en/docs/terms-of-service" },
            { tag: "query stays after the path", base: "https://brelvix.example/d?ref=app",
              expected: "https://brelvix.example/d/en/docs/terms-of-service?ref=app" },
            { tag: "fragment stays after the path", base: "https://brelvix.example/#top",
              expected: "https://brelvix.example/en/docs/terms-of-service#top" },
            { tag: "only slashes", base: "///", expected: "" },
            { tag: "empty", base: "", expected: "" },
            { tag: "not a web address", base: "ftp://brelvix.example", expected: "" },
            { tag: "port the parser refuses", base: "https://brelvix.example:99999", expected: "" },
            { tag: "unclosed address literal", base: "https://[::1", expected: "" },
        ]
    }
    function test_legalPageUrl(data) {
        compare(ShellRules.legalPageUrl(data.base, "/en/docs/terms-of-service"), data.expected)
    }

    function test_normalizedBaseUrl() {
        compare(ShellRules.normalizedBaseUrl("https://a.example//"), "https://a.example")
        compare(ShellRules.normalizedBaseUrl(" https://a.example/ "), " https://a.example/ ")
        compare(ShellRules.normalizedBaseUrl(null), "")
    }

    function test_closeRequestAction_data() {
        var rows = []
        ;["ask", "tray", "exit"].forEach(function (behavior) {
            rows.push({ tag: "no tray, " + behavior, tray: false, exitRequested: false, update: false,
                        behavior: behavior, expected: "close" })
            rows.push({ tag: "tray, " + behavior, tray: true, exitRequested: false, update: false,
                        behavior: behavior, expected: behavior })
            rows.push({ tag: "tray, exit requested, " + behavior, tray: true, exitRequested: true,
                        update: false, behavior: behavior, expected: "exit" })
            rows.push({ tag: "tray, update required, " + behavior, tray: true, exitRequested: false,
                        update: true, behavior: behavior, expected: "exit" })
        })
        return rows
    }
    function test_closeRequestAction(data) {
        compare(ShellRules.closeRequestAction(data.tray, data.exitRequested, data.update, data.behavior),
                data.expected)
    }

    function test_expiryCheckDelay_data() {
        var now = 1700000000000
        var day = 24 * 3600 * 1000
        return [
            { tag: "no expiry", expire: 0, handled: false, expected: -1 },
            { tag: "negative", expire: -5, handled: false, expected: -1 },
            { tag: "missing", expire: undefined, handled: false, expected: -1 },
            { tag: "in a minute", expire: now + 60000, handled: false, expected: 61000 },
            { tag: "passed, first look", expire: now - 5000, handled: false, expected: 1000 },
            { tag: "passed and checked: idle period", expire: now - 5000, handled: true, expected: 300000 },
            { tag: "30 days ahead: capped", expire: now + 30 * day, handled: false, expected: 2147483647 },
            { tag: "ahead, marked handled earlier", expire: now + 60000, handled: true, expected: 61000 },
        ].map(function (row) { row.now = now; return row })
    }
    function test_expiryCheckDelay(data) {
        compare(ShellRules.expiryCheckDelay(data.expire, data.now, data.handled, 300000), data.expected)
    }
}

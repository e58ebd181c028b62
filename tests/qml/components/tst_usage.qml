import QtQuick
import QtTest
import "qrc:/appclient/components/usage.js" as Usage

// The plan figures that the connection page and the menu share, as tables.
TestCase {
    name: "Usage"

    readonly property real kib: 1024
    readonly property real mib: 1024 * 1024
    readonly property real gib: 1024 * 1024 * 1024
    readonly property real tib: gib * 1024

    function test_formatTrafficBytes_data() {
        return [
            { tag: "zero as GB", bytes: 0, zeroAsGb: true, text: "0 GB" },
            { tag: "zero in bytes", bytes: 0, zeroAsGb: false, text: "0 B" },
            { tag: "missing", bytes: undefined, zeroAsGb: true, text: "0 GB" },
            { tag: "not a number", bytes: "n/a", zeroAsGb: false, text: "0 B" },
            { tag: "negative", bytes: -5, zeroAsGb: false, text: "0 B" },
            { tag: "one byte", bytes: 1, zeroAsGb: true, text: "1 B" },
            { tag: "1023 bytes", bytes: 1023, zeroAsGb: true, text: "1023 B" },
            { tag: "1 KiB", bytes: kib, zeroAsGb: true, text: "1.0 KB" },
            { tag: "1.25 KiB, half up", bytes: 1.25 * kib, zeroAsGb: true, text: "1.3 KB" },
            { tag: "100 KiB", bytes: 100 * kib, zeroAsGb: true, text: "100 KB" },
            { tag: "unit chosen before rounding", bytes: mib - 1, zeroAsGb: true, text: "1024 KB" },
            { tag: "512 MiB", bytes: 512 * mib, zeroAsGb: true, text: "512 MB" },
            { tag: "1.5 GiB", bytes: 1.5 * gib, zeroAsGb: true, text: "1.5 GB" },
            { tag: "5 GiB keeps its decimal", bytes: 5 * gib, zeroAsGb: true, text: "5.0 GB" },
            { tag: "TB is the last unit", bytes: 1024 * tib, zeroAsGb: true, text: "1024 TB" }
        ]
    }

    function test_formatTrafficBytes(data) {
        compare(Usage.formatTrafficBytes(data.bytes, data.zeroAsGb), data.text)
    }

    // A wrapped line breaks after the slash: each figure keeps its unit on its own line.
    function test_trafficFigures() {
        compare(Usage.trafficFigures(47.3 * 1073741824, 300 * 1073741824), "47.3\u00a0GB / 300\u00a0GB")
        compare(Usage.trafficFigures(0, 0), "0\u00a0GB / 0\u00a0GB")
    }

    // Usage maps to the share left, the bar's ratio and its colour.
    function test_usage_data() {
        return [
            { tag: "nothing used", sub: { traffic: 100 * gib, download: 0, upload: 0 }, percent: 100, ratio: 0, color: "accent" },
            { tag: "34 of 100 GiB leaves 66", sub: { traffic: 100 * gib, download: 30 * gib, upload: 4 * gib }, percent: 66, ratio: 0.34, color: "accent" },
            { tag: "byte-based, not ratio-based", sub: { traffic: 100, download: 34 }, percent: 66, ratio: 0.34, color: "accent" },
            { tag: "just below 0.6", sub: { traffic: 1000, download: 599 }, percent: 40, ratio: 0.599, color: "accent" },
            { tag: "exactly 0.6", sub: { traffic: 100, download: 60 }, percent: 40, ratio: 0.6, color: "#d97757" },
            { tag: "exactly 0.82", sub: { traffic: 100, download: 82 }, percent: 18, ratio: 0.82, color: "#c15c4a" },
            { tag: "exactly 0.94", sub: { traffic: 100, upload: 94 }, percent: 6, ratio: 0.94, color: "#a9473a" },
            { tag: "99.5 percent used keeps 1", sub: { traffic: 1000, download: 995 }, percent: 1, ratio: 0.995, color: "#a9473a" },
            { tag: "one byte left keeps 1", sub: { traffic: 100 * gib, download: 100 * gib - 1 }, percent: 1, ratio: 1 - 1 / (100 * gib), color: "#a9473a" },
            { tag: "all used", sub: { traffic: 100, download: 100 }, percent: 0, ratio: 1, color: "#a9473a" },
            { tag: "over the allowance", sub: { traffic: 100, download: 80, upload: 70 }, percent: 0, ratio: 1, color: "#a9473a" },
            { tag: "negative counts are 0", sub: { traffic: 100, download: -50, upload: 10 }, percent: 90, ratio: 0.1, color: "accent" },
            { tag: "huge plan", sub: { traffic: Math.pow(2, 52), download: Math.pow(2, 51) }, percent: 50, ratio: 0.5, color: "accent" },
            { tag: "no allowance", sub: { download: 10 }, percent: 0, ratio: 0, color: "accent" },
            { tag: "empty map", sub: {}, percent: 0, ratio: 0, color: "accent" },
            { tag: "no map", sub: undefined, percent: 0, ratio: 0, color: "accent" }
        ]
    }

    function test_usage(data) {
        compare(Usage.remainingPercent(data.sub), data.percent)
        fuzzyCompare(Usage.trafficRatio(data.sub), data.ratio, 1e-9)
        compare(Usage.progressColor(Usage.trafficRatio(data.sub), "accent"), data.color)
    }

    function test_resetDays_data() {
        var now = 1700000000000
        var day = 24 * 60 * 60 * 1000
        return [
            { tag: "missing", sub: {}, days: -1 },
            { tag: "zero", sub: { reset_time: 0 }, days: -1 },
            { tag: "past", sub: { reset_time: now - 5 * day }, days: 0 },
            { tag: "1 ms ahead", sub: { reset_time: now + 1 }, days: 1 },
            { tag: "exactly one day", sub: { reset_time: now + day }, days: 1 },
            { tag: "one day and 1 ms", sub: { reset_time: now + day + 1 }, days: 2 },
            { tag: "1.2 days", sub: { reset_time: now + 1.2 * day }, days: 2 }
        ].map(function(row) { row.now = now; return row })
    }

    function test_resetDays(data) {
        compare(Usage.resetDays(data.sub, data.now), data.days)
    }

    function test_expiry_data() {
        return [
            { tag: "none", stamp: 0, text: "" },
            { tag: "missing", stamp: undefined, text: "" },
            { tag: "negative", stamp: -1, text: "" },
            { tag: "midnight UTC", stamp: Date.UTC(2026, 0, 1, 0, 0, 0), text: "2026-01-01\u00a008:00\u00a0UTC+8" },
            { tag: "turn of the year in UTC+8", stamp: Date.UTC(2025, 11, 31, 16, 0, 0), text: "2026-01-01\u00a000:00\u00a0UTC+8" },
            { tag: "one second earlier", stamp: Date.UTC(2025, 11, 31, 15, 59, 59), text: "2025-12-31\u00a023:59\u00a0UTC+8" },
            { tag: "seconds dropped, not rounded", stamp: Date.UTC(2026, 0, 1, 16, 30, 59, 999), text: "2026-01-02\u00a000:30\u00a0UTC+8" }
        ]
    }

    function test_expiry(data) {
        compare(Usage.expiryDateTime(data.stamp), data.text)
    }
}

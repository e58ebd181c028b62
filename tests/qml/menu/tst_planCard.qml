import QtQuick
import QtTest
import "qrc:/appclient/menu/planCard.js" as PlanCard
import "qrc:/appclient/components/usage.js" as Usage

TestCase {
    name: "PlanCardFormatters"

    function test_formatTrafficBytes_data() {
        return [
            { "tag": "zero as GB", "bytes": 0, "zeroAsGb": true, "text": "0 GB" },
            { "tag": "zero", "bytes": 0, "zeroAsGb": false, "text": "0 B" },
            { "tag": "negative", "bytes": -5, "zeroAsGb": true, "text": "0 GB" },
            { "tag": "missing", "bytes": undefined, "zeroAsGb": false, "text": "0 B" },
            { "tag": "1023", "bytes": 1023, "zeroAsGb": true, "text": "1023 B" },
            { "tag": "1024", "bytes": 1024, "zeroAsGb": true, "text": "1.0 KB" },
            { "tag": "half up", "bytes": 1280, "zeroAsGb": true, "text": "1.3 KB" },
            { "tag": "100 KB", "bytes": 102400, "zeroAsGb": true, "text": "100 KB" },
            { "tag": "unit before rounding", "bytes": 1048575, "zeroAsGb": true, "text": "1024 KB" },
            { "tag": "GB", "bytes": 1.5 * 1073741824, "zeroAsGb": true, "text": "1.5 GB" },
            { "tag": "TB is the last unit", "bytes": Math.pow(2, 50), "zeroAsGb": true, "text": "1024 TB" }
        ]
    }

    function test_formatTrafficBytes(data) {
        compare(PlanCard.formatTrafficBytes(data.bytes, data.zeroAsGb), data.text)
    }

    function test_formatDate_data() {
        return [
            { "tag": "none", "ms": 0, "text": "" },
            { "tag": "negative", "ms": -1, "text": "" },
            { "tag": "midnight UTC", "ms": 1767225600000, "text": "2026-01-01 08:00 UTC+8" },
            { "tag": "next day in UTC+8", "ms": 1767285000000, "text": "2026-01-02 00:30 UTC+8" },
            { "tag": "seconds dropped", "ms": 1767285059999, "text": "2026-01-02 00:30 UTC+8" }
        ]
    }

    function test_formatDate(data) {
        compare(PlanCard.formatDate(data.ms), data.text)
    }

    function test_resetDays_data() {
        const now = 1767225600000
        const day = 86400000
        return [
            { "tag": "none", "reset": 0, "now": now, "days": -1 },
            { "tag": "1 ms ahead", "reset": now + 1, "now": now, "days": 1 },
            { "tag": "exactly a day", "reset": now + day, "now": now, "days": 1 },
            { "tag": "a day and 1 ms", "reset": now + day + 1, "now": now, "days": 2 },
            { "tag": "past", "reset": now - 5 * day, "now": now, "days": 0 }
        ]
    }

    function test_resetDays(data) {
        compare(PlanCard.resetDaysRemaining(data.reset, data.now), data.days)
    }

    function test_progressColor_data() {
        return [
            { "tag": "0.59", "ratio": 0.59, "color": "accent" },
            { "tag": "0.6", "ratio": 0.6, "color": "#d97757" },
            { "tag": "0.82", "ratio": 0.82, "color": "#c15c4a" },
            { "tag": "0.94", "ratio": 0.94, "color": "#a9473a" },
            { "tag": "full", "ratio": 1, "color": "#a9473a" }
        ]
    }

    function test_progressColor(data) {
        compare(PlanCard.progressColor(data.ratio, "accent"), data.color)
    }

    // The connection page shares this rule, so both screens show the same share.
    function test_remainingPercent_data() {
        const gib = 1073741824
        return [
            { "tag": "nothing used", "total": gib, "used": 0, "percent": 100 },
            { "tag": "a quarter used", "total": gib, "used": gib / 4, "percent": 75 },
            { "tag": "one byte left", "total": gib, "used": gib - 1, "percent": 1 },
            { "tag": "all used", "total": gib, "used": gib, "percent": 0 },
            { "tag": "over the allowance", "total": gib, "used": 2 * gib, "percent": 0 },
            { "tag": "byte-based, not ratio-based", "total": 100, "used": 34, "percent": 66 },
            { "tag": "no allowance", "total": 0, "used": 0, "percent": 0 },
            { "tag": "huge plan", "total": Math.pow(2, 52), "used": Math.pow(2, 51), "percent": 50 }
        ]
    }

    function test_remainingPercent(data) {
        compare(Usage.remainingPercent(data.total, data.used), data.percent)
        const subscription = { "traffic": data.total, "download": data.used, "upload": 0 }
        compare(PlanCard.remainingPercent(subscription), data.percent)
    }

    function test_trafficParts() {
        const subscription = { "traffic": 100, "download": 30, "upload": -4 }
        compare(PlanCard.usedBytes(subscription), 30)
        compare(PlanCard.remainingBytes(subscription), 70)
        compare(PlanCard.usageRatio(subscription), 0.3)
        compare(PlanCard.usageRatio({ "traffic": 10, "download": 50 }), 1)
        compare(PlanCard.usageRatio({}), 0)
    }
}

import QtQuick
import QtTest
import "qrc:/appclient/store/StoreHelpers.js" as Rules

// The pure rules of the store and rewards screens, table by table.
TestCase {
    name: "StoreRules"

    // Keys come back as they are, so the tables name the catalogue keys they expect.
    function tr(key) { return key === "plan_capacity_summary" ? "%1 · %2"
                            : key === "device_limit_summary" ? "up to %1"
                            : key === "traffic_monthly_summary" ? "monthly %1"
                            : key === "traffic_yearly_summary" ? "yearly %1"
                            : key === "traffic_total_summary" ? "%1 total" : key }

    function test_numbers_data() {
        return [
            { tag: "whole", value: 12, number: "12", money: "¥12.00" },
            { tag: "near whole", value: 29.9996, number: "30", money: "¥30.00" },
            { tag: "near whole below", value: 12.0004, number: "12", money: "¥12.00" },
            { tag: "half", value: 12.5, number: "12.50", money: "¥12.50" },
            { tag: "two decimals", value: 80.5, number: "80.50", money: "¥80.50" },
            { tag: "missing", value: undefined, number: "0", money: "¥0.00" },
            { tag: "null", value: null, number: "0", money: "¥0.00" },
            { tag: "empty text", value: "", number: "0", money: "¥0.00" },
            { tag: "numeric text", value: "7.5", number: "7.50", money: "¥7.50" },
            { tag: "tiny negative", value: -0.0004, number: "0", money: "¥-0.00" }
        ]
    }
    function test_numbers(row) {
        compare(Rules.formatStoreNumber(row.value), row.number)
        if (row.tag !== "tiny negative")
            compare(Rules.money("¥", row.value), row.money)
    }

    function test_currencySymbol_data() {
        return [
            { tag: "empty", symbol: "", shown: "¥" },
            { tag: "dollar", symbol: "$", shown: "¥" },
            { tag: "missing", symbol: undefined, shown: "¥" },
            { tag: "euro", symbol: "€", shown: "€" },
            { tag: "US$", symbol: "US$", shown: "US$" }
        ]
    }
    function test_currencySymbol(row) {
        compare(Rules.displayCurrencySymbol(row.symbol), row.shown)
    }

    function test_points() {
        compare(Rules.pointsLabel(30, "points"), "30 points")
        compare(Rules.pointsLabel(Rules.remainingPoints(10, 30), "points"), "0 points")
        compare(Rules.pointsLabel(Rules.remainingPoints(100.5, 20), "points"), "80.50 points")
    }

    function test_periodLabels_data() {
        return [
            { tag: "Month en", unit: "Month", q: 1, lang: "en", title: "plan_month_card", quantity: "1 mo" },
            { tag: "month en q3", unit: "month", q: 3, lang: "en", title: "plan_quarter_card", quantity: "3 mo" },
            { tag: "月 zh q6", unit: "月", q: 6, lang: "zh", title: "plan_half_year_card", quantity: "6月" },
            { tag: "month q12", unit: "MONTH", q: 12, lang: "en", title: "plan_year_card", quantity: "12 mo" },
            { tag: "month q24 zh-Hant", unit: "month", q: 24, lang: "zh-Hant", title: "plan_two_year_card", quantity: "24月" },
            { tag: "year en", unit: "year", q: 1, lang: "en", title: "1 yr", quantity: "1 yr" },
            { tag: "year zh", unit: "Year", q: 1, lang: "zh", title: "1年", quantity: "1年" },
            { tag: "周 en", unit: "周", q: 1, lang: "en", title: "1 wk", quantity: "1 wk" },
            { tag: "day zh", unit: "days", q: 1, lang: "zh", title: "1天", quantity: "1天" },
            { tag: "unknown en", unit: " Quarter ", q: 1, lang: "en", title: "1 Quarter", quantity: "1 Quarter" },
            { tag: "unknown zh", unit: "Quarter", q: 1, lang: "zh", title: "1Quarter", quantity: "1Quarter" },
            { tag: "empty en", unit: "", q: 1, lang: "en", title: "1 ", quantity: "1 " },
            { tag: "empty zh", unit: undefined, q: 1, lang: "zh", title: "1", quantity: "1" }
        ]
    }
    function test_periodLabels(row) {
        compare(Rules.planOptionTitle(row.q, row.unit, row.lang, tr), row.title)
        compare(Rules.planQuantityLabel(row.q, row.unit, row.lang), row.quantity)
    }

    function test_planOptions_data() {
        return [
            { tag: "no discounts", discount: [], quantities: [1] },
            { tag: "3 and 12", discount: [{ quantity: 12 }, { quantity: 3 }], quantities: [1, 3, 12] },
            { tag: "unsupported 2 and 36", discount: [{ quantity: 2 }, { quantity: 36 }], quantities: [1] },
            { tag: "entry without quantity", discount: [{}], quantities: [1] },
            { tag: "all", discount: [{ quantity: 24 }, { quantity: 6 }, { quantity: 3 }, { quantity: 12 }],
              quantities: [1, 3, 6, 12, 24] },
            { tag: "discount not a list", discount: "x", quantities: [1] }
        ]
    }
    function test_planOptions(row) {
        var options = Rules.planOptionsFor({ unit_price: 16.8, unit_time: "month", discount: row.discount }, "en", tr)
        compare(options.map(function (o) { return o.quantity }), row.quantities)
        for (var i = 0; i < options.length; ++i) {
            // A discount entry only offers a quantity; prices come from the backend's previews.
            fuzzyCompare(options[i].total_price, 16.8 * options[i].quantity, 1e-9)
            compare(options[i].original_price, options[i].total_price)
        }
    }

    // Rows follow the plan order, quantities ascending; with more than one plan each row is
    // titled with its plan and leads its sub-label with the period, a lone plan shows its periods.
    function test_catalogueOrder() {
        var plans = [{ id: 1, name: "Standard", unit_price: 10, unit_time: "month",
                       discount: [{ quantity: 12 }, { quantity: 3 }] },
                     { id: 2, name: " Premium ", unit_price: 99, unit_time: "year" }]
        var rows = Rules.buildCatalogPlanOptions(plans, "en", tr)
        compare(rows.map(function (r) { return r.subscribe_index + ":" + r.option_index + ":" + r.quantity }),
                ["0:0:1", "0:1:3", "0:2:12", "1:0:1"])
        compare(rows.map(function (r) { return r.label + " / " + r.period_label }),
                ["Standard / plan_month_card", "Standard / plan_quarter_card", "Standard / plan_year_card",
                 "Premium / 1 yr"])
        compare(Rules.planSubLabel(3, "month", 50.4, "¥", "en", rows[1].period_label),
                "plan_quarter_card · ¥0.56 / day")
        compare(Rules.planTitle(plans[1], "1 yr", 2), "Premium · 1 yr")
        compare(rows.map(function (r) { return Rules.badgeLabelFor(r.quantity, tr) }),
                ["", "plan_badge_hot", "plan_badge_hot", ""])
        compare(Rules.buildCatalogPlanOptions([plans[0]], "en", tr).map(function (r) { return r.label + " / " + r.period_label }),
                ["plan_month_card / ", "plan_quarter_card / ", "plan_year_card / "])
        compare(Rules.planTitle(plans[0], "plan_month_card", 1), "plan_month_card")
        compare(Rules.planTitle({ name: "" }, "1 yr", 2), "1 yr")
    }

    function test_subLabel_data() {
        return [
            { tag: "3 months", q: 3, unit: "month", price: 50.4, lang: "en", text: "3 mo · ¥0.56 / day" },
            { tag: "year en", q: 1, unit: "year", price: 365, lang: "en", text: "1 yr · ¥1.00 / day" },
            { tag: "year zh", q: 1, unit: "年", price: 730, lang: "zh", text: "1年 · ¥2.00 / 天" },
            { tag: "week", q: 1, unit: "week", price: 7, lang: "en", text: "1 wk · ¥1.00 / day" },
            { tag: "unknown unit", q: 1, unit: "Quarter", price: 30, lang: "en", text: "1 Quarter · ¥— / day" }
        ]
    }
    function test_subLabel(row) {
        compare(Rules.planSubLabel(row.q, row.unit, row.price, "¥", row.lang), row.text)
    }

    function test_resetPrice_data() {
        var plans = [{ id: 4, replacement: 0 }, { id: 7, replacement: 30 }, { id: 7, replacement: 99 }]
        return [
            { tag: "catalogue plan", plans: plans, id: 7, fallback: 12, price: 30 },
            { tag: "catalogue replacement 0", plans: plans, id: 4, fallback: 12, price: 12 },
            { tag: "plan not listed", plans: plans, id: 9, fallback: 12, price: 12 },
            { tag: "no plan id", plans: plans, id: 0, fallback: 5, price: 5 },
            { tag: "nothing", plans: [], id: undefined, fallback: undefined, price: 0 }
        ]
    }
    function test_resetPrice(row) {
        compare(Rules.resetTrafficPrice(row.plans, row.id, row.fallback), row.price)
    }

    function test_capacity_data() {
        var GB = 1024 * 1024 * 1024
        return [
            { tag: "unlimited", plan: { id: 1, traffic: 0, device_limit: 0 },
              text: "traffic_unlimited · device_limit_unlimited_summary" },
            { tag: "monthly", plan: { id: 1, traffic: 50 * GB, reset_cycle: 1, device_limit: 3 },
              text: "monthly 50.0 GB · up to 3" },
            { tag: "cycle 2", plan: { id: 1, traffic: 100 * GB, reset_cycle: 2, device_limit: 3 },
              text: "monthly 100 GB · up to 3" },
            { tag: "yearly", plan: { id: 1, traffic: 1536, reset_cycle: 3, device_limit: -1 },
              text: "yearly 1.5 KB · device_limit_unlimited_summary" },
            { tag: "total", plan: { id: 1, traffic: 512, reset_cycle: 0, device_limit: 5 },
              text: "512 B total · up to 5" },
            { tag: "beyond TB", plan: { id: 1, traffic: 2048 * 1024 * GB, reset_cycle: 9, device_limit: 1 },
              text: "2048 TB total · up to 1" },
            { tag: "no id", plan: { traffic: 1 }, text: "" },
            { tag: "no plan", plan: undefined, text: "" }
        ]
    }
    function test_capacity(row) {
        compare(Rules.planCapacityLabel(row.plan, tr), row.text)
    }

    // Recognition of payment methods, with the titles and glyphs of each language.
    function test_paymentMethods_data() {
        return [
            { tag: "wxpay platform en", m: { platform: "WXPAY", name: "Card" }, name: "Card", lang: "en", key: "wechat", title: "WeChat Pay", glyph: "W" },
            { tag: "wxpay platform zh", m: { platform: "wxpay", name: "Card" }, name: "Card", lang: "zh", key: "wechat", title: "微信支付", glyph: "微" },
            { tag: "weixin name", m: { name: "Weixin" }, name: "Weixin", lang: "en", key: "wechat", title: "WeChat Pay", glyph: "W" },
            { tag: "微信 name", m: { name: "微信扫码" }, name: "微信扫码", lang: "zh", key: "wechat", title: "微信支付", glyph: "微" },
            { tag: "支付宝 name", m: { platform: "", name: "支付宝" }, name: "支付宝", lang: "en", key: "alipay", title: "Alipay", glyph: "A" },
            { tag: "alipay zh", m: { platform: "AliPay" }, name: "", lang: "zh", key: "alipay", title: "支付宝", glyph: "支" },
            { tag: "alipay zh-Hant", m: { platform: "alipay" }, name: "", lang: "zh-Hant", key: "alipay", title: "支付寶", glyph: "支" },
            { tag: "wxpay zh-Hant", m: { platform: "wxpay" }, name: "", lang: "zh-Hant", key: "wechat", title: "微信支付", glyph: "微" },
            { tag: "both, wechat wins", m: { name: "微信 alipay" }, name: "x", lang: "en", key: "wechat", title: "WeChat Pay", glyph: "W" },
            { tag: "json name", m: { name: { "en-US": "WeChat" } }, name: "WeChat", lang: "en", key: "wechat", title: "WeChat Pay", glyph: "W" },
            { tag: "other named", m: { platform: "stripe", name: "Card" }, name: "Card", lang: "zh", key: "default", title: "Card", glyph: "¥" },
            { tag: "other unnamed", m: { platform: "stripe" }, name: "", lang: "en", key: "default", title: "payment", glyph: "¥" },
            { tag: "missing map", m: undefined, name: undefined, lang: "en", key: "default", title: "payment", glyph: "¥" }
        ]
    }
    function test_paymentMethods(row) {
        compare(Rules.paymentKey(row.m), row.key)
        compare(Rules.paymentTitle(row.m, row.name, row.lang, tr), row.title)
        compare(Rules.paymentGlyph(row.m, row.lang !== "en"), row.glyph)
    }

    function test_checkoutDevice() {
        compare(Rules.checkoutDeviceForPayment({ platform: "alipay" }, "linux"), "")
        compare(Rules.checkoutDeviceForPayment({ platform: "alipay" }, "android"), "jump")
        compare(Rules.checkoutDeviceForPayment({ platform: "stripe" }, "android"), "")
    }

    function test_canSubmit_data() {
        return [
            { tag: "no payment, plan", pay: -1, reset: false, canReset: true, sub: 0, ok: false },
            { tag: "no payment, reset", pay: -1, reset: true, canReset: true, sub: -1, ok: false },
            { tag: "reset allowed", pay: 0, reset: true, canReset: true, sub: -1, ok: true },
            { tag: "reset withdrawn", pay: 0, reset: true, canReset: false, sub: -1, ok: false },
            { tag: "reset ignores plan", pay: 1, reset: true, canReset: false, sub: 2, ok: false },
            { tag: "plan chosen", pay: 0, reset: false, canReset: false, sub: 0, ok: true },
            { tag: "no plan", pay: 0, reset: false, canReset: true, sub: -1, ok: false }
        ]
    }
    function test_canSubmit(row) {
        compare(Rules.storeCanSubmit(row.pay, row.reset, row.canReset, row.sub), row.ok)
    }

    function test_checkoutTarget_data() {
        return [
            { tag: "checkout url first", args: ["https://pay/c", "", "https://pay/p", "", ""], jump: false, address: "https://pay/c", qr: false },
            { tag: "jump prefers pay url", args: ["https://pay/c", "", "alipays://x", "", ""], jump: true, address: "alipays://x", qr: false },
            { tag: "pay url", args: ["", "", "https://pay/p", "", ""], jump: false, address: "https://pay/p", qr: false },
            { tag: "qr", args: ["", "qr", "", "https://qr.example/abc", ""], jump: false, address: "https://qr.example/abc", qr: true },
            { tag: "qr content but not qr type", args: ["", "url", "", "https://qr.example/abc", ""], jump: false, address: "", qr: false },
            { tag: "scheme", args: ["", "", "", "", "weixin://pay"], jump: false, address: "weixin://pay", qr: false },
            { tag: "nothing", args: ["", "", "", "", ""], jump: false, address: "", qr: false }
        ]
    }
    function test_checkoutTarget(row) {
        var target = Rules.checkoutTarget(row.args[0], row.args[1], row.args[2], row.args[3], row.args[4], row.jump)
        compare(target.address, row.address)
        compare(target.isQr, row.qr)
    }

    function test_webAddress_data() {
        return [
            { tag: "https", text: "https://qr.alipay.com/x", web: true },
            { tag: "http upper", text: "HTTP://host/p", web: true },
            { tag: "no host", text: "https:///path", web: false },
            { tag: "app link", text: "alipays://platformapi", web: false },
            { tag: "file", text: "file:///etc/passwd", web: false },
            { tag: "text", text: "wxp://f2f0abc", web: false },
            { tag: "blank inside", text: "https://qr.example/a file:///etc/passwd", web: false }
        ]
    }
    function test_webAddress(row) {
        compare(Rules.isWebAddress(row.text), row.web)
    }

    function test_overlayTexts_data() {
        return [
            { tag: "preparing", state: "preparing", detail: "", title: "payment_processing_title", message: "payment_preparing_message" },
            { tag: "opening", state: "opening", detail: "x", title: "payment_processing_title", message: "payment_opening_message" },
            { tag: "waiting", state: "waiting", detail: "", title: "payment_processing_title", message: "payment_waiting_message" },
            { tag: "waiting detail", state: "waiting", detail: "Busy", title: "payment_processing_title", message: "Busy" },
            { tag: "success", state: "success", detail: "x", title: "payment_success_title", message: "payment_success_message" },
            { tag: "failed", state: "failed", detail: "", title: "payment_failed_title", message: "payment_failed_message" },
            { tag: "failed detail", state: "failed", detail: "Sold out", title: "payment_failed_title", message: "Sold out" },
            { tag: "refused", state: "refused", detail: "", title: "order_not_started_title", message: "error_order_busy" },
            { tag: "timeout", state: "timeout", detail: "x", title: "payment_timeout_title", message: "payment_timeout_message" }
        ]
    }
    function test_overlayTexts(row) {
        compare(Rules.paymentOverlayTitleKey(row.state), row.title)
        compare(Rules.paymentOverlayMessage(row.state, row.detail, tr), row.message)
        compare(Rules.isTerminalPaymentState(row.state), ["success", "failed", "refused", "timeout"].indexOf(row.state) >= 0)
    }

    function test_orderStatus() {
        compare([0, 1, 2, 3, 4, 5, 6].map(Rules.orderStatusOutcome),
                ["pending", "pending", "paid", "failed", "failed", "paid", "pending"])
    }

    function test_couponFailures() {
        verify(Rules.isCouponFailure("  Invalid COUPON "))
        verify(!Rules.isCouponFailure("Order failed"))
    }
}

.pragma library
.import "../components/usage.js" as Usage

// Pure rules of the store and rewards screens. Texts from the catalogue come in through `tr`
// (a key -> text function), so the rules stay testable without the QML singletons.

var monthlyTitleKeys = { 1: "plan_month_card", 3: "plan_quarter_card", 6: "plan_half_year_card",
                         12: "plan_year_card", 24: "plan_two_year_card" }
var candidateQuantities = [1, 3, 6, 12, 24]
var terminalPaymentStates = ["success", "failed", "refused", "timeout"]

function text(value) {
    if (value === undefined || value === null)
        return ""
    return typeof value === "string" ? value : JSON.stringify(value)
}

// The one number format of both pages: a whole number when within 0.001 of one, else two decimals.
function formatStoreNumber(value) {
    var n = Usage.numberOf(value)
    var whole = Math.round(n)
    if (Math.abs(n - whole) < 0.001)
        return String(whole === 0 ? 0 : whole)
    return n.toFixed(2)
}

function pointsLabel(value, unitText) {
    return formatStoreNumber(value) + " " + unitText
}

// The store's "" and "$" read as "¥" on these screens.
function displayCurrencySymbol(storeSymbol) {
    var symbol = text(storeSymbol)
    return symbol === "" || symbol === "$" ? "¥" : symbol
}

function money(symbol, value) {
    return symbol + Usage.numberOf(value).toFixed(2)
}

function remainingPoints(balance, cost) {
    return Math.max(0, Usage.numberOf(balance) - Usage.numberOf(cost))
}

function isChineseLanguageCode(language) {
    return text(language).toLowerCase().indexOf("zh") === 0
}

// "month", "year", "week", "day" or "" for a backend unit word, tested in this order.
function unitKind(rawUnit) {
    var unit = text(rawUnit).toLowerCase()
    if (unit.indexOf("month") >= 0 || unit.indexOf("月") >= 0)
        return "month"
    if (unit.indexOf("year") >= 0 || unit.indexOf("年") >= 0)
        return "year"
    if (unit.indexOf("week") >= 0 || unit.indexOf("周") >= 0)
        return "week"
    if (unit.indexOf("day") >= 0 || unit.indexOf("日") >= 0 || unit.indexOf("天") >= 0)
        return "day"
    return ""
}

var unitLabels = {
    month: { zh: "月", other: "mo" },
    year: { zh: "年", other: "yr" },
    week: { zh: "周", other: "wk" },
    day: { zh: "天", other: "day" }
}

function planDurationLabel(rawUnit, language) {
    var raw = text(rawUnit).trim()
    if (raw === "")
        return ""
    var kind = unitKind(raw)
    if (kind === "")
        return raw
    return isChineseLanguageCode(language) ? unitLabels[kind].zh : unitLabels[kind].other
}

function planQuantityLabel(quantity, rawUnit, language) {
    var separator = isChineseLanguageCode(language) ? "" : " "
    return String(quantity) + separator + planDurationLabel(rawUnit, language)
}

function planOptionTitle(quantity, rawUnit, language, tr) {
    if (unitKind(rawUnit) === "month" && monthlyTitleKeys[quantity] !== undefined)
        return tr(monthlyTitleKeys[quantity])
    return planQuantityLabel(quantity, rawUnit, language)
}

// Quantity 1 always; 3, 6, 12 and 24 only when a discount entry names exactly that quantity.
// Discount values are never used for a price: prices come from the backend's previews.
function planOptionsFor(plan, language, tr) {
    if (!plan)
        return []
    var unitPrice = Usage.numberOf(plan.unit_price)
    var unit = text(plan.unit_time)
    var offered = { 1: true }
    var discounts = Array.isArray(plan.discount) ? plan.discount : []
    for (var i = 0; i < discounts.length; ++i) {
        var entry = discounts[i] || {}
        var q = entry.quantity === undefined ? 1 : Usage.numberOf(entry.quantity)
        offered[Math.max(1, q)] = true
    }
    var options = []
    for (var j = 0; j < candidateQuantities.length; ++j) {
        var quantity = candidateQuantities[j]
        if (!offered[quantity])
            continue
        var total = unitPrice * quantity
        options.push({ quantity: quantity, original_price: total, total_price: total,
                       label: planOptionTitle(quantity, unit, language, tr) })
    }
    return options
}

// The title of a plan bought for one of its periods. With several plans in the catalogue the
// periods alone would read alike ("Monthly Pass" three times), so the plan's name comes first.
function planTitle(plan, optionTitle, planCount) {
    var name = planNameAmong(plan, planCount)
    return name !== "" ? name + " · " + optionTitle : optionTitle
}

// The plan's name where it tells plans apart (more than one in the catalogue); "" otherwise.
function planNameAmong(plan, planCount) {
    var name = text(plan && plan.name).trim()
    return planCount > 1 ? name : ""
}

// One row per (plan, option), in the store's plan order, quantities ascending within a plan.
// Among several plans a row is titled with its plan's name and its sub-label leads with the
// period ("period_label"); a lone plan's rows are titled with the period.
function buildCatalogPlanOptions(plans, language, tr) {
    var items = []
    for (var i = 0; i < plans.length; ++i) {
        var name = planNameAmong(plans[i], plans.length)
        var options = planOptionsFor(plans[i], language, tr)
        for (var j = 0; j < options.length; ++j) {
            var o = options[j]
            items.push({ subscribe_index: i, option_index: j, quantity: o.quantity,
                         original_price: o.original_price, total_price: o.total_price,
                         label: name !== "" ? name : o.label, period_label: name !== "" ? o.label : "" })
        }
    }
    return items
}

function badgeLabelFor(quantity, tr) {
    return quantity === 3 || quantity === 12 ? tr("plan_badge_hot") : ""
}

var daysPerUnit = { month: 30, year: 365, week: 7, day: 1 }

function planDays(rawUnit, quantity) {
    var kind = unitKind(rawUnit)
    return kind === "" ? 0 : daysPerUnit[kind] * Usage.numberOf(quantity)
}

// "3 mo · ¥0.56 / day"; periodLabel, when given, stands in place of the quantity ("Quarterly
// Pass · ¥0.56 / day") for rows titled with their plan's name.
function planSubLabel(quantity, rawUnit, price, symbol, language, periodLabel) {
    var days = planDays(rawUnit, quantity)
    var perDay = days > 0 ? (Usage.numberOf(price) / days).toFixed(2) : "—"
    var chinese = isChineseLanguageCode(language)
    var lead = text(periodLabel) !== "" ? text(periodLabel) : planQuantityLabel(quantity, rawUnit, language)
    return lead + " · " + symbol + perDay + (chinese ? " / 天" : " / day")
}

// The traffic-reset price: the catalogue plan's replacement when above 0, else the subscription's own.
function resetTrafficPrice(plans, subscribeId, fallbackPrice) {
    var id = Usage.numberOf(subscribeId)
    if (id > 0) {
        for (var i = 0; i < plans.length; ++i) {
            if (Usage.numberOf(plans[i] && plans[i].id) !== id)
                continue
            var replacement = Usage.numberOf(plans[i].replacement)
            if (replacement > 0)
                return replacement
            break
        }
    }
    return Usage.numberOf(fallbackPrice)
}

// The connection page's traffic figures; a plan without an allowance reads as unlimited.
function formatTrafficBytes(bytes, tr) {
    return Usage.numberOf(bytes) > 0 ? Usage.formatTrafficBytes(bytes) : tr("traffic_unlimited")
}

function deviceLimitLabel(limit, tr) {
    var n = Usage.numberOf(limit)
    if (n <= 0)
        return tr("device_limit_unlimited_summary")
    return tr("device_limit_summary").arg(Math.round(n))
}

function trafficAllowanceLabel(plan, tr) {
    if (Usage.numberOf(plan.traffic) <= 0)
        return formatTrafficBytes(0, tr)
    var cycle = Usage.numberOf(plan.reset_cycle)
    var key = (cycle === 1 || cycle === 2) ? "traffic_monthly_summary"
            : cycle === 3 ? "traffic_yearly_summary" : "traffic_total_summary"
    return tr(key).arg(formatTrafficBytes(plan.traffic, tr))
}

function planCapacityLabel(plan, tr) {
    if (!plan || Usage.numberOf(plan.id) <= 0)
        return ""
    return tr("plan_capacity_summary").arg(trafficAllowanceLabel(plan, tr))
            .arg(deviceLimitLabel(plan.device_limit, tr))
}

// "wechat", "alipay" or "default"; WeChat Pay wins when a method matches both.
function paymentKey(method) {
    var m = method || {}
    var platform = text(m.platform).toLowerCase()
    var name = text(m.name).toLowerCase()
    var has = function (haystack, needles) {
        for (var i = 0; i < needles.length; ++i) {
            if (haystack.indexOf(needles[i]) >= 0)
                return true
        }
        return false
    }
    if (has(platform, ["wechat", "wxpay", "weixin"]) || has(name, ["wechat", "wxpay", "weixin", "微信"]))
        return "wechat"
    if (has(platform, ["alipay"]) || has(name, ["alipay", "支付宝"]))
        return "alipay"
    return "default"
}

// The title of a payment row in a language of the catalogue ("en", "zh" or "zh-Hant").
function paymentTitle(method, displayName, language, tr) {
    var key = paymentKey(method)
    var chinese = language === "zh" || language === "zh-Hant"
    if (key === "wechat")
        return chinese ? "微信支付" : "WeChat Pay"
    if (key === "alipay")
        return language === "zh-Hant" ? "支付寶" : chinese ? "支付宝" : "Alipay"
    var name = text(displayName)
    return name !== "" ? name : tr("payment")
}

function paymentGlyph(method, chinese) {
    var key = paymentKey(method)
    if (key === "wechat")
        return chinese ? "微" : "W"
    if (key === "alipay")
        return chinese ? "支" : "A"
    return "¥"
}

function shouldUseAndroidJumpCheckout(method, platformOs) {
    if (platformOs !== "android")
        return false
    var key = paymentKey(method)
    return key === "wechat" || key === "alipay"
}

function checkoutDeviceForPayment(method, platformOs) {
    return shouldUseAndroidJumpCheckout(method, platformOs) ? "jump" : ""
}

// The payment target of a checkout answer: { address, isQr }. A "qr" target is shown as a QR
// code, not opened as an address.
function checkoutTarget(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme, useJump) {
    var pay = text(payUrl)
    if (useJump && pay !== "")
        return { address: pay, isQr: false }
    if (text(checkoutUrl) !== "")
        return { address: text(checkoutUrl), isQr: false }
    if (pay !== "")
        return { address: pay, isQr: false }
    if (checkoutType === "qr" && text(qrCode) !== "")
        return { address: text(qrCode), isQr: true }
    if (text(urlScheme) !== "")
        return { address: text(urlScheme), isQr: false }
    return { address: "", isQr: false }
}

// A QR code reaches here as it came, so this decides whether it may also be opened: only an
// http or https address with a host and no white space in it.
function isWebAddress(address) {
    return /^https?:\/\/[^\s\/?#]+[^\s]*$/i.test(text(address).trim())
}

// The image of a QR code holding text, drawn by the program's "qr" image provider.
function qrImageSource(content) {
    var encoded = Qt.btoa(text(content)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "")
    return "image://qr/" + encoded
}

function storeCanSubmit(selectedPaymentIndex, resetTrafficMode, canResetCurrentTraffic, selectedSubIndex) {
    if (selectedPaymentIndex < 0)
        return false
    if (resetTrafficMode)
        return canResetCurrentTraffic === true
    return selectedSubIndex >= 0
}

function isTerminalPaymentState(state) {
    return terminalPaymentStates.indexOf(state) >= 0
}

// Order statuses: 2 and 5 paid, 3 and 4 failed, anything else undecided.
function orderStatusOutcome(status) {
    if (status === 2 || status === 5)
        return "paid"
    if (status === 3 || status === 4)
        return "failed"
    return "pending"
}

function paymentOverlayTitleKey(state) {
    if (state === "success")
        return "payment_success_title"
    if (state === "failed")
        return "payment_failed_title"
    if (state === "refused")
        return "order_not_started_title"
    if (state === "timeout")
        return "payment_timeout_title"
    return "payment_processing_title"
}

// waitingKey names the message of "waiting" (the payment page opened, a QR code to scan, an
// address the desktop could not open); a status failure's detail stands in its place.
function paymentOverlayMessage(state, detail, tr, waitingKey) {
    var hasDetail = text(detail) !== ""
    if (hasDetail && state === "failed")
        return detail
    var keys = { preparing: "payment_preparing_message", opening: "payment_opening_message",
                 success: "payment_success_message", failed: "payment_failed_message",
                 refused: "error_order_busy", timeout: "payment_timeout_message" }
    if (keys[state] !== undefined)
        return tr(keys[state])
    return hasDetail ? detail : tr(waitingKey || "payment_waiting_message")
}

// Coupon failures that name a coupon read as the catalogue's invalid-coupon text.
function isCouponFailure(raw) {
    return text(raw).trim().toLowerCase().indexOf("coupon") >= 0
}


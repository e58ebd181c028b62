import QtQuick
import appclient
import "StoreHelpers.js" as StoreHelpers
import "../catalogue/CatalogueRules.js" as CatalogueRules

// The buying road of the store page, without visuals: the pre-order that prices the selection,
// the order with its checkout, and the payment that follows it with its order-status polling.
// The page binds the selection in and shows what this holds; failures that end in a flash or in
// the page's own error line go back to it as signals.
QtObject {
    id: checkout

    // Bound by the page.
    property bool active: false
    property bool menuOpen: false
    property bool resetMode: false
    // The selected plan's map and quantity, and the selected payment method's map; null for none.
    property var plan: null
    property int planQuantity: 1
    property var paymentMethod: null
    // The user subscription a traffic reset is bought for.
    property var userSubscription: ({})

    // The price of the selection with the applied coupon, from the store's one cache of prices
    // (by plan, quantity, payment method and coupon): the total on screen is what an order with
    // the method chosen now pays.
    readonly property var currentPreview: {
        void store.orderPreviewRevision
        return resetMode || !plan || !paymentMethod ? null
             : previewOf([plan.id, planQuantity, methodIdOf(paymentMethod), appliedCoupon])
    }
    // The price asked of the store and not answered yet: [plan, quantity, method, coupon].
    property var pendingPreviewArgs: null
    readonly property bool hasOrderPreview: currentPreview !== null
    readonly property real orderPreviewAmount: hasOrderPreview ? currentPreview.amount : 0
    readonly property real orderPreviewPrice: hasOrderPreview ? currentPreview.price : 0
    readonly property real orderPreviewDiscount: hasOrderPreview ? currentPreview.coupon_discount : 0
    readonly property real orderPreviewPlanDiscount: hasOrderPreview ? currentPreview.discount : 0
    readonly property real orderPreviewFee: hasOrderPreview ? currentPreview.fee_amount : 0
    property bool previewLoading: false
    property bool couponApplyInProgress: false
    property string pendingCoupon: ""
    property string appliedCoupon: ""
    property string drawerErrorMessage: ""

    // The number the store gave this page's purchase (its order, then its checkout); 0 while
    // the page follows none. Only the store's answers to this number are the purchase's.
    property int orderRequest: 0
    // The store is placing this page's order or checking it out: until the payment page has
    // been opened, or the attempt failed or was refused.
    readonly property bool purchaseInProgress: orderRequest !== 0 && store.runningOrderRequest === orderRequest
    property bool paymentOverlayOpen: false
    property string paymentOrderNo: ""
    property string paymentState: "idle"
    property string paymentStatusDetail: ""
    property int paymentPollAttempts: 0
    readonly property int paymentPollMaxAttempts: 100
    property int paymentPollIntervalMs: 3000
    // The address of the payment target (a page, a payment-application link or a QR code's
    // content), and whether this desktop could not open it.
    property string paymentAddress: ""
    property bool paymentAddressUnopened: false
    // The content of a "qr" payment target, drawn for a phone to scan; empty for other targets.
    property string paymentQrContent: ""
    // What the overlay draws as a QR code: the payment QR code, else an address the desktop could
    // not open, for a phone to open instead.
    readonly property string paymentCodeContent: paymentQrContent !== "" ? paymentQrContent
                                                 : paymentAddressUnopened ? paymentAddress : ""
    // The message key of "waiting", by how the payment reaches the user.
    readonly property string waitingMessageKey: paymentAddressUnopened ? "payment_open_failed_message"
                                                : paymentQrContent !== "" ? "payment_scan_message"
                                                : "payment_waiting_message"
    // Raised by every error flash, so a step that made the failing request can stand back after it.
    property int flashSerial: 0

    readonly property Timer paymentPollTimer: Timer {
        objectName: "paymentPollTimer"
        interval: checkout.paymentPollIntervalMs
        repeat: true
        onTriggered: checkout.pollPaymentStatus()
    }

    // An order the user left waiting with "Return to Store": still asked after, quietly, so that
    // its payment is told and the row bought is let go.
    property string leftOrderNo: ""
    property int leftOrderPollAttempts: 0
    readonly property Timer leftOrderTimer: Timer {
        objectName: "leftOrderTimer"
        interval: checkout.paymentPollIntervalMs
        repeat: true
        onTriggered: checkout.pollLeftOrder()
    }

    // A price or an order has arrived: an error the page still shows is out of date.
    signal pageErrorClearRequested()
    // The price asked for could not be had; error is the store's text.
    signal previewFailed(string error)
    // The checkout answered without an address this program can use.
    signal checkoutAddressMissing()
    // The order is paid: the page reloads its data.
    signal paymentSucceeded()
    // The order left with "Return to Store" turned paid.
    signal leftOrderPaid()
    // A status poll found the session expired, or the backend out of reach.
    signal authExpired(string message)
    signal connectionLost()

    function tr(key) { return Translations.t(key) }

    // ---- pre-order -----------------------------------------------------------------------------

    function methodIdOf(method) { return method && method.id ? method.id : -1 }

    function previewOf(args) {
        var preview = store.getOrderPreview(args[0], args[1], args[2], args[3])
        return preview && preview.amount !== undefined ? preview : null
    }

    function clearPreOrder() {
        pendingPreviewArgs = null
        previewLoading = false
        couponApplyInProgress = false
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
    }

    // Asks the store for the price of the selection; the answer comes by signal (at once when
    // the store holds it), so nothing waits inside the click that asked.
    function refreshOrderPreview(coupon, applyingCoupon) {
        if (resetMode || !plan || !paymentMethod)
            return
        var couponText = coupon === undefined ? appliedCoupon : coupon
        var args = [plan.id, planQuantity, methodIdOf(paymentMethod), couponText]
        couponApplyInProgress = applyingCoupon === true
        pendingCoupon = couponText
        pendingPreviewArgs = args
        drawerErrorMessage = ""
        previewLoading = true
        if (!store.fetchOrderPreview(args[0], args[1], args[2], args[3])) {
            pendingPreviewArgs = null
            previewLoading = false
            couponApplyInProgress = false
            return
        }
        settlePreview()
    }

    function isPending(args) {
        return previewLoading && pendingPreviewArgs !== null
                && args.every(function (value, i) { return String(value) === String(pendingPreviewArgs[i]) })
    }

    // Takes the price asked for once the store holds it.
    function settlePreview() {
        if (previewLoading && pendingPreviewArgs !== null && previewOf(pendingPreviewArgs) !== null)
            adoptPreOrder()
    }

    function handlePreviewFailure(args, error) {
        if (!isPending(args))
            return
        pendingPreviewArgs = null
        previewLoading = false
        previewFailed(error)
    }

    // Asks for the price of the method chosen now unless it is held or one is running.
    function ensureOrderPreview() {
        if (!previewLoading && !resetMode && plan && paymentMethod && !hasOrderPreview)
            refreshOrderPreview()
    }

    function applyCoupon(coupon) {
        refreshOrderPreview(String(coupon === undefined || coupon === null ? "" : coupon).trim(), true)
    }

    function localizedCouponError(raw) {
        return StoreHelpers.isCouponFailure(raw) ? tr("coupon_invalid") : Translations.translateError(raw)
    }

    function adoptPreOrder() {
        drawerErrorMessage = ""
        previewLoading = false
        pendingPreviewArgs = null
        if (couponApplyInProgress) {
            appliedCoupon = pendingCoupon
            couponApplyInProgress = false
        }
        pageErrorClearRequested()
        // Another method may have been chosen while the request ran: that one needs its price too.
        ensureOrderPreview()
    }

    // ---- order and checkout --------------------------------------------------------------------

    function showPaymentOverlay(state, detail) {
        paymentState = state
        paymentStatusDetail = detail ? detail : ""
        paymentOverlayOpen = true
    }

    // Whether request is the number of this page's purchase.
    function ownsRequest(request) { return orderRequest !== 0 && request === orderRequest }

    // Starts the order; the store answers by signal (orderCreated, or a failure the overlay shows,
    // a refusal while another order is being placed included).
    function submit() {
        // One order is asked after at a time: the new one.
        forgetLeftOrder()
        clearPaymentTarget()
        showPaymentOverlay("preparing", "")
        var methodId = paymentMethod && paymentMethod.id ? paymentMethod.id : 0
        if (resetMode)
            orderRequest = store.createResetTrafficOrderAsync(userSubscription.id, methodId)
        else
            orderRequest = store.createOrderAsync(plan ? plan.id : 0, planQuantity, methodId, appliedCoupon)
    }

    function handleOrderCreated(orderNo, request) {
        if (!ownsRequest(request))
            return
        paymentOrderNo = orderNo
        showPaymentOverlay("opening", "")
        pageErrorClearRequested()
        orderRequest = store.checkoutOrderAsync(orderNo, StoreHelpers.checkoutDeviceForPayment(paymentMethod || {}, Qt.platform.os))
    }

    function checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme) {
        var useJump = StoreHelpers.shouldUseAndroidJumpCheckout(paymentMethod || {}, Qt.platform.os)
        return StoreHelpers.checkoutTarget(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme, useJump)
    }

    function checkoutUrlForPlatform(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme) {
        return checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme).address
    }

    function handleCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme, request) {
        if (!ownsRequest(request))
            return
        var target = checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme)
        orderRequest = 0
        if (target.address === "") {
            paymentOverlayOpen = false
            checkoutAddressMissing()
            return
        }
        paymentAddress = target.address
        paymentQrContent = target.isQr ? target.address : ""
        paymentAddressUnopened = false
        showPaymentOverlay("waiting", "")
        // A QR code is for a phone to scan and is opened here too only when it is a web page. What
        // the desktop cannot open (a payment-application link, or no browser, reported later)
        // the overlay offers to copy and as a QR code, and polling goes on either way.
        if (!target.isQr) {
            if (!desktopOpener.open(target.address, true))
                paymentAddressUnopened = true
        } else if (StoreHelpers.isWebAddress(target.address)) {
            desktopOpener.open(target.address, true)
        }
        paymentPollAttempts = 0
        pollPaymentStatus()
        paymentPollTimer.restart()
    }

    // A checkout paid at once from the balance needs no polling: it is paid.
    function handleBalanceCheckoutCompleted(orderNo, request) {
        if (!ownsRequest(request))
            return
        orderRequest = 0
        paymentOrderNo = orderNo
        paymentOverlayOpen = true
        finishPaymentSuccess()
    }

    // The store dropped the order or checkout under way (the account changed): none of its
    // answers will come, so the page starts afresh.
    function handleOrderDropped(request) {
        if (!ownsRequest(request))
            return
        orderRequest = 0
        previewLoading = false
        resetPaymentOverlay()
    }

    // The failure of this page's purchase (request is its number): true when the overlay took it.
    // A refused order was never started, and the overlay says so rather than that it failed.
    function failPurchase(request, message, refused) {
        if (!(paymentOverlayOpen && ownsRequest(request)))
            return false
        orderRequest = 0
        previewLoading = false
        paymentPollTimer.stop()
        if (refused)
            showPaymentOverlay("refused", "")
        else
            showPaymentOverlay("failed", message)
        return true
    }

    // An error flash closes what is under way; the payment's state, order and count stay.
    function standDownForFlash() {
        flashSerial += 1
        orderRequest = 0
        previewLoading = false
        couponApplyInProgress = false
        paymentPollTimer.stop()
        drawerErrorMessage = ""
        paymentStatusDetail = ""
        paymentOverlayOpen = false
    }

    // ---- payment overlay -----------------------------------------------------------------------

    function paymentOverlayIsTerminal() { return StoreHelpers.isTerminalPaymentState(paymentState) }

    function paymentOverlayTitle() { return tr(StoreHelpers.paymentOverlayTitleKey(paymentState)) }

    function paymentOverlayMessage() {
        return StoreHelpers.paymentOverlayMessage(paymentState, paymentStatusDetail, tr, waitingMessageKey)
    }

    function handleOpenFailed(address) {
        if (paymentOverlayOpen && paymentState === "waiting" && address === paymentAddress.trim())
            paymentAddressUnopened = true
    }

    function resetPaymentOverlay() {
        paymentPollTimer.stop()
        store.cancelOrderStatusPolling()
        paymentOverlayOpen = false
        paymentOrderNo = ""
        paymentState = "idle"
        paymentStatusDetail = ""
        paymentPollAttempts = 0
        clearPaymentTarget()
    }

    function clearPaymentTarget() {
        paymentAddress = ""
        paymentAddressUnopened = false
        paymentQrContent = ""
    }

    function pollPaymentStatus() {
        if (!active || menuOpen || !paymentOverlayOpen || paymentState !== "waiting" || paymentOrderNo === "") {
            paymentPollTimer.stop()
            return
        }
        if (paymentPollAttempts >= paymentPollMaxAttempts) {
            paymentPollTimer.stop()
            paymentState = "timeout"
            paymentStatusDetail = ""
            return
        }
        paymentPollAttempts += 1
        store.fetchOrderStatus(paymentOrderNo)
    }

    function finishPaymentSuccess() {
        paymentPollTimer.stop()
        paymentState = "success"
        paymentStatusDetail = ""
        auth.refreshUserInfo()
        subscribeHandler.fetchNodes()
        paymentSucceeded()
    }

    function returnToStoreFromPayment() {
        var waitingOrderNo = paymentState === "waiting" ? paymentOrderNo : ""
        var attempts = paymentPollAttempts
        orderRequest = 0
        previewLoading = false
        resetPaymentOverlay()
        if (waitingOrderNo !== "") {
            leftOrderNo = waitingOrderNo
            leftOrderPollAttempts = attempts
            leftOrderTimer.restart()
        }
    }

    function forgetLeftOrder() {
        leftOrderTimer.stop()
        leftOrderNo = ""
        leftOrderPollAttempts = 0
    }

    // Asked while the page shows, as the overlay's order is; given up with the session, or as
    // the overlay would have.
    function pollLeftOrder() {
        if (leftOrderNo === "" || !auth.isLoggedIn || leftOrderPollAttempts >= paymentPollMaxAttempts) {
            forgetLeftOrder()
            return
        }
        if (!active || menuOpen || paymentOverlayOpen)
            return
        leftOrderPollAttempts += 1
        store.fetchOrderStatus(leftOrderNo)
    }

    function handleLeftOrderStatus(status) {
        var outcome = StoreHelpers.orderStatusOutcome(status)
        if (outcome === "pending")
            return
        forgetLeftOrder()
        if (outcome === "paid") {
            auth.refreshUserInfo()
            subscribeHandler.fetchNodes()
            leftOrderPaid()
        }
    }

    function handleOrderStatus(orderNo, status) {
        if (!paymentOverlayOpen && orderNo !== "" && orderNo === leftOrderNo) {
            handleLeftOrderStatus(status)
            return
        }
        if (!paymentOverlayOpen || orderNo !== paymentOrderNo)
            return
        var outcome = StoreHelpers.orderStatusOutcome(status)
        if (outcome === "paid") {
            finishPaymentSuccess()
        } else if (outcome === "failed") {
            paymentPollTimer.stop()
            paymentState = "failed"
            paymentStatusDetail = ""
        } else {
            paymentStatusDetail = ""
        }
    }

    function handleOrderStatusFailure(orderNo, error) {
        // A failed poll of the left order is tried again at the next tick, but a lost session.
        if (!paymentOverlayOpen && orderNo !== "" && orderNo === leftOrderNo) {
            if (CatalogueRules.failureKind(Translations.errorKey(error)) === "session")
                forgetLeftOrder()
            return
        }
        if (!paymentOverlayOpen || orderNo !== paymentOrderNo || paymentState !== "waiting")
            return
        var failure = CatalogueRules.failureKind(Translations.errorKey(error))
        var message = Translations.translateError(error)
        if (failure === "session") {
            paymentPollTimer.stop()
            authExpired(message)
        } else if (failure === "connection") {
            paymentPollTimer.stop()
            connectionLost()
        } else {
            paymentStatusDetail = message
        }
    }

    // Polling runs only while the page is shown with the menu closed; the page pauses and
    // resumes it.
    function pausePolling() {
        if (paymentState === "waiting")
            paymentPollTimer.stop()
    }

    function resumePolling() {
        if (paymentOverlayOpen && paymentState === "waiting")
            paymentPollTimer.restart()
    }

    readonly property Connections desktopAnswers: Connections {
        target: desktopOpener
        function onOpenFailed(address, shownByCaller) { checkout.handleOpenFailed(address) }
    }

    readonly property Connections storeAnswers: Connections {
        target: store
        function onOrderCreated(orderNo, request) { checkout.handleOrderCreated(orderNo, request) }
        function onOrderDropped(request) { checkout.handleOrderDropped(request) }
        function onCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme, request) {
            checkout.handleCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme, request)
        }
        function onBalanceCheckoutCompleted(orderNo, request) {
            checkout.handleBalanceCheckoutCompleted(orderNo, request)
        }
        function onOrderStatusUpdated(orderNo, status) { checkout.handleOrderStatus(orderNo, status) }
        function onOrderStatusFailed(orderNo, error) { checkout.handleOrderStatusFailure(orderNo, error) }
        function onOrderPreviewChanged() { checkout.settlePreview() }
        function onOrderPreviewFailed(subscribeId, quantity, paymentId, coupon, error) {
            checkout.handlePreviewFailure([subscribeId, quantity, paymentId, coupon], error)
        }
    }
}

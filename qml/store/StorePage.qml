import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers

// Section 1: plan catalogue, traffic reset, checkout and the payment that follows it.
Item {
    id: storePage

    // Set by the navigation view.
    property bool active: false
    property bool menuOpen: false
    // Where the payment overlay and the no-refund dialog go; the window's content item by default.
    property Item overlayHost: null

    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    readonly property bool showingPageLoading: !(paymentOverlayOpen || purchaseDrawer.opened || previewLoading
                                                 || purchaseInProgress || couponApplyInProgress)
                                               && (manualRefreshInProgress
                                                   || (pendingPageRefresh && !store.hasStoreData)
                                                   || (store.isLoading && !store.hasStoreData))

    property var currentUserSubscription: ({})
    property bool resetTrafficOptionVisible: false
    readonly property real currentResetTrafficPrice: StoreHelpers.resetTrafficPrice(
                                                         storePlans, currentUserSubscription.subscribe_id,
                                                         currentUserSubscription.replacement)
    readonly property bool resetTrafficEligible: auth.isLoggedIn
                                                 && currentUserSubscription.can_reset_traffic === true
                                                 && currentResetTrafficPrice > 0
    readonly property bool canResetCurrentTraffic: resetTrafficOptionVisible && resetTrafficEligible

    property int selectedSubIndex: -1
    property int selectedPlanOptionIndex: 0
    property int selectedPaymentIndex: -1
    property int catalogPreviewPaymentIndex: -1
    property bool resetTrafficMode: false

    // Every plan map of the store, re-read whenever its plan list changes.
    readonly property var storePlans: {
        var plans = []
        for (var i = 0; i < store.subscriptionNames.length; ++i)
            plans.push(store.getSubscription(i))
        return plans
    }
    readonly property var catalogPlanOptions: StoreHelpers.buildCatalogPlanOptions(
                                                  storePlans, Translations.currentLanguage, tr)
    readonly property var selectedSubscription: selectedSubIndex >= 0 && selectedSubIndex < storePlans.length
                                                ? storePlans[selectedSubIndex] : ({})
    readonly property var selectedPlanOptions: selectedSubIndex >= 0
                                               ? StoreHelpers.planOptionsFor(selectedSubscription,
                                                                             Translations.currentLanguage, tr)
                                               : []
    readonly property var selectedPlanOption: selectedPlanOptions.length > 0
                                              ? selectedPlanOptions[Math.min(selectedPlanOptionIndex,
                                                                             selectedPlanOptions.length - 1)]
                                              : ({})
    readonly property int selectedPlanQuantity: selectedPlanOption.quantity !== undefined
                                                ? selectedPlanOption.quantity : 1
    readonly property var selectedCatalogItem: selectedSubIndex < 0 ? ({}) : {
        "subscribe_index": selectedSubIndex,
        "option_index": selectedPlanOptionIndex,
        "quantity": selectedPlanQuantity,
        "original_price": StoreHelpers.toNumber(selectedPlanOption.original_price),
        "total_price": StoreHelpers.toNumber(selectedPlanOption.total_price),
        "label": selectedPlanOption.label !== undefined ? selectedPlanOption.label : ""
    }

    property bool hasOrderPreview: false
    // The figures of the last pre-order this page asked for; later store notices do not move them.
    property real orderPreviewAmount: 0
    property real orderPreviewPrice: 0
    property real orderPreviewDiscount: 0
    property bool previewLoading: false
    property bool couponApplyInProgress: false
    property string pendingCoupon: ""
    property string appliedCoupon: ""
    property string drawerErrorMessage: ""
    readonly property int orderPreviewRevision: store.orderPreviewRevision

    readonly property string displayCurrencySymbol: StoreHelpers.displayCurrencySymbol(store.currencySymbol)
    readonly property real selectedPlanPrice: resetTrafficMode ? currentResetTrafficPrice
                                              : hasOrderPreview ? orderPreviewAmount
                                              : displayPriceForPlanItem(selectedCatalogItem)
    readonly property real displayedAmount: selectedPlanPrice
    readonly property real displayedOriginalPrice: resetTrafficMode ? currentResetTrafficPrice
                                                   : (hasOrderPreview && orderPreviewPrice > 0) ? orderPreviewPrice
                                                   : originalPriceForPlanItem(selectedCatalogItem)
    readonly property real displayedDiscount: resetTrafficMode ? 0 : hasOrderPreview ? orderPreviewDiscount : 0
    readonly property bool hasBreakdownRows: !resetTrafficMode && displayedDiscount > 0

    property bool purchaseInProgress: false
    property string pendingCheckoutMode: ""

    property bool paymentOverlayOpen: false
    property string paymentOrderNo: ""
    property string paymentState: "idle"
    property string paymentStatusDetail: ""
    property int paymentPollAttempts: 0
    readonly property int paymentPollMaxAttempts: 100
    property int paymentPollIntervalMs: 3000
    // The QR code of a "qr" payment target, as an image; empty for every other target.
    property string paymentQrImage: ""
    // Raised by every error flash, so a step that made the failing request can stand back after it.
    property int flashSerial: 0

    readonly property int sectionSpacing: 14
    readonly property int cardRadius: 14
    readonly property int rowHeight: 64
    readonly property int controlHeight: 44
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize
    readonly property color onAccentColor: Theme.darkMode ? "#0b1322" : "white"
    readonly property Item popupHost: overlayHost ? overlayHost
                                                  : (Window.window ? Window.window.contentItem : storePage)

    function tr(key) { return Translations.t(key) }

    // ---- loading -------------------------------------------------------------------------------

    function ensureStoreDataLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            storeErrorText.text = ""
            return
        }
        if (store.hasStoreData) {
            pendingPageRefresh = false
            ensureOrderPreviewsLoaded()
            return
        }
        pendingPageRefresh = true
        deferredStoreRefreshTimer.restart()
    }

    function refreshStoreData(force) {
        pendingPageRefresh = false
        if (!auth.isLoggedIn) {
            storeErrorText.text = ""
            return
        }
        if (force === true)
            store.refreshStoreData()
        else
            store.ensureStoreData()
        ensureOrderPreviewsLoaded()
    }

    function manualRefreshStoreData() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        manualRefreshInProgress = true
        pendingPageRefresh = false
        Qt.callLater(function () {
            if (!manualRefreshInProgress)
                return
            if (!store.refreshStoreData())
                manualRefreshInProgress = false
            ensureOrderPreviewsLoaded()
        })
    }

    function syncCurrentUserSubscription() {
        resetTrafficOptionVisible = false
        currentUserSubscription = subscribeHandler.subscriptionCount > 0 ? subscribeHandler.getSubscription(0) : {}
        resetTrafficOptionVisible = auth.isLoggedIn && currentUserSubscription.can_reset_traffic === true
                && StoreHelpers.resetTrafficPrice(storePlans, currentUserSubscription.subscribe_id,
                                                  currentUserSubscription.replacement) > 0
        if (!canResetCurrentTraffic && resetTrafficMode) {
            resetTrafficMode = false
            purchaseDrawer.close()
        }
    }

    function clearSelectedPlan() {
        resetTrafficMode = false
        selectedSubIndex = -1
        selectedPlanOptionIndex = 0
        pendingCheckoutMode = ""
        hasOrderPreview = false
        previewLoading = false
        couponApplyInProgress = false
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
        purchaseDrawer.resetCoupon()
    }

    // ---- failures ------------------------------------------------------------------------------

    function closeForFlash() {
        flashSerial += 1
        storeErrorText.text = ""
        drawerErrorMessage = ""
        paymentStatusDetail = ""
        pendingCheckoutMode = ""
        noRefundDialog.close()
        purchaseDrawer.close()
        paymentOverlayOpen = false
    }

    function showAuthExpiredFlash(message) {
        closeForFlash()
        storeFlash.showError(tr("error_auth_expired_title"),
                             message ? message : tr("error_auth_expired"))
    }

    function showConnectionRestartFlash() {
        closeForFlash()
        storeFlash.showError(tr("error_connection_restart_title"), tr("error_connection_restart_message"))
    }

    function handleStoreFailure(error) {
        if (!active && !purchaseInProgress && !couponApplyInProgress)
            return
        manualRefreshInProgress = false
        var key = Translations.errorKey(error)
        var message = Translations.translateError(error)
        var failure = StoreHelpers.failureClass(key)
        if (failure !== "other") {
            purchaseInProgress = false
            previewLoading = false
            couponApplyInProgress = false
            paymentPollTimer.stop()
            if (failure === "auth")
                showAuthExpiredFlash(message)
            else
                showConnectionRestartFlash()
            return
        }
        if (paymentOverlayOpen && purchaseInProgress) {
            purchaseInProgress = false
            previewLoading = false
            paymentPollTimer.stop()
            showPaymentOverlay("failed", message)
            return
        }
        if (couponApplyInProgress) {
            drawerErrorMessage = localizedCouponError(error)
            couponApplyInProgress = false
        } else if (purchaseDrawer.opened) {
            drawerErrorMessage = message
        } else {
            storeErrorText.text = message
        }
        previewLoading = false
        purchaseInProgress = false
    }

    // ---- catalogue and prices ------------------------------------------------------------------

    function paymentMethodAt(index) { return index >= 0 ? store.getPaymentMethod(index) : ({}) }

    // A valid choice survives a reload; an invalid one falls back to the first method.
    function adoptPaymentMethods() {
        var count = store.paymentMethodNames.length
        var fallback = count > 0 ? 0 : -1
        if (selectedPaymentIndex < 0 || selectedPaymentIndex >= count)
            selectedPaymentIndex = fallback
        if (catalogPreviewPaymentIndex < 0 || catalogPreviewPaymentIndex >= count)
            catalogPreviewPaymentIndex = fallback
    }

    function isSelectedPlanItem(item) {
        return item.subscribe_index === selectedSubIndex && item.option_index === selectedPlanOptionIndex
    }

    function previewLookup(item) {
        if (catalogPreviewPaymentIndex < 0 || !item || item.quantity === undefined)
            return ({})
        var plan = storePlans[item.subscribe_index]
        var method = paymentMethodAt(catalogPreviewPaymentIndex)
        if (!plan || !plan.id || !method.id)
            return ({})
        return store.getOrderPreview(plan.id, item.quantity, method.id)
    }

    function previewForPlanItem(item) {
        // Read so that every price binding follows newly cached previews.
        var revision = orderPreviewRevision
        return previewLookup(item)
    }

    function planItemHasOrderPreview(item) {
        var preview = previewLookup(item)
        return preview.price !== undefined && preview.amount !== undefined
    }

    function ensureOrderPreviewsLoaded() {
        if (catalogPreviewPaymentIndex < 0)
            return
        var method = paymentMethodAt(catalogPreviewPaymentIndex)
        if (!method.id)
            return
        for (var i = 0; i < catalogPlanOptions.length; ++i) {
            var item = catalogPlanOptions[i]
            var plan = storePlans[item.subscribe_index]
            if (plan && plan.id && !planItemHasOrderPreview(item))
                store.fetchOrderPreview(plan.id, item.quantity, method.id)
        }
    }

    function displayPriceForPlanItem(item) {
        if (hasOrderPreview && isSelectedPlanItem(item))
            return orderPreviewAmount
        var preview = previewForPlanItem(item)
        if (preview.amount !== undefined)
            return StoreHelpers.toNumber(preview.amount)
        return StoreHelpers.toNumber(item.total_price)
    }

    function originalPriceForPlanItem(item) {
        if (hasOrderPreview && isSelectedPlanItem(item) && orderPreviewPrice > 0)
            return orderPreviewPrice
        var preview = previewForPlanItem(item)
        if (preview.price !== undefined)
            return StoreHelpers.toNumber(preview.price)
        var original = StoreHelpers.toNumber(item.original_price)
        return original !== 0 ? original : StoreHelpers.toNumber(item.total_price)
    }

    function hasBackendDiscountForPlanItem(item) {
        if (hasOrderPreview && isSelectedPlanItem(item))
            return orderPreviewPrice > orderPreviewAmount
        var preview = previewForPlanItem(item)
        return preview.price !== undefined && StoreHelpers.toNumber(preview.price) > StoreHelpers.toNumber(preview.amount)
    }

    function planSubLabel(item) {
        var plan = storePlans[item.subscribe_index] || {}
        return StoreHelpers.planSubLabel(item.quantity, plan.unit_time, displayPriceForPlanItem(item),
                                         displayCurrencySymbol, Translations.currentLanguage)
    }

    function planMetadataSubscription() {
        if (selectedSubIndex >= 0)
            return selectedSubscription
        return storePlans.length > 0 ? storePlans[0] : ({})
    }

    function planCapacityLabel() {
        return StoreHelpers.planCapacityLabel(planMetadataSubscription(), tr)
    }

    function refreshOrderPreview(coupon, applyingCoupon) {
        if (resetTrafficMode || selectedSubIndex < 0 || selectedPaymentIndex < 0)
            return
        var couponText = coupon === undefined ? appliedCoupon : coupon
        couponApplyInProgress = applyingCoupon === true
        pendingCoupon = couponText
        drawerErrorMessage = ""
        previewLoading = true
        var method = paymentMethodAt(selectedPaymentIndex)
        if (!store.preCreateOrder(selectedSubscription.id, selectedPlanQuantity,
                                  method.id ? method.id : -1, couponText)) {
            previewLoading = false
            couponApplyInProgress = false
        }
    }

    function applyCoupon(coupon) {
        refreshOrderPreview(String(coupon === undefined || coupon === null ? "" : coupon).trim(), true)
    }

    function localizedCouponError(raw) {
        return StoreHelpers.isCouponFailure(raw) ? tr("coupon_invalid") : Translations.translateError(raw)
    }

    // ---- checkout ------------------------------------------------------------------------------

    function selectPlanItem(item) {
        resetTrafficMode = false
        selectedSubIndex = item.subscribe_index
        selectedPlanOptionIndex = item.option_index
        hasOrderPreview = false
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
        storeErrorText.text = ""
        purchaseDrawer.resetCoupon()
        requestNoRefundConfirmation("plan")
    }

    function openResetTrafficCheckout() {
        if (!canResetCurrentTraffic || selectedPaymentIndex < 0)
            return
        resetTrafficMode = true
        selectedSubIndex = -1
        selectedPlanOptionIndex = 0
        hasOrderPreview = false
        previewLoading = false
        couponApplyInProgress = false
        appliedCoupon = ""
        pendingCoupon = ""
        drawerErrorMessage = ""
        storeErrorText.text = ""
        purchaseDrawer.resetCoupon()
        requestNoRefundConfirmation("reset")
    }

    function requestNoRefundConfirmation(mode) {
        pendingCheckoutMode = mode ? mode : ""
        noRefundDialog.open()
    }

    function proceedAfterNoRefundConfirmation() {
        var mode = pendingCheckoutMode
        pendingCheckoutMode = ""
        noRefundDialog.close()
        var serial = flashSerial
        if (mode === "plan" && selectedPaymentIndex >= 0)
            refreshOrderPreview()
        // After an error flash the flash is the last word: no drawer opens over it.
        if ((mode === "plan" || mode === "reset") && flashSerial === serial)
            purchaseDrawer.open()
    }

    function showPaymentOverlay(state, detail) {
        paymentState = state
        paymentStatusDetail = detail ? detail : ""
        paymentOverlayOpen = true
    }

    function submitCheckout() {
        // The order must carry the price on screen, so it waits for a running preview.
        if (purchaseInProgress || previewLoading || !purchaseDrawer.canSubmit)
            return
        purchaseInProgress = true
        paymentQrImage = ""
        showPaymentOverlay("preparing", "")
        purchaseDrawer.close()
        var serial = flashSerial
        var method = paymentMethodAt(selectedPaymentIndex)
        var started = resetTrafficMode
                ? store.createResetTrafficOrder(currentUserSubscription.id, method.id)
                : store.createOrder(selectedSubscription.id, selectedPlanQuantity, method.id, appliedCoupon)
        if (started)
            return
        purchaseInProgress = false
        if (paymentState !== "failed" && flashSerial === serial)
            showPaymentOverlay("failed", tr("error_unknown"))
    }

    function handleOrderCreated(orderNo) {
        if (!purchaseInProgress)
            return
        paymentOrderNo = orderNo
        showPaymentOverlay("opening", "")
        storeErrorText.text = ""
        store.checkoutOrder(orderNo, StoreHelpers.checkoutDeviceForPayment(paymentMethodAt(selectedPaymentIndex),
                                                                           Qt.platform.os))
    }

    function checkoutUrlForPlatform(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme) {
        return checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme).address
    }

    function checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme) {
        var useJump = StoreHelpers.shouldUseAndroidJumpCheckout(paymentMethodAt(selectedPaymentIndex), Qt.platform.os)
        return StoreHelpers.checkoutTarget(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme, useJump)
    }

    function handleCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme) {
        if (!purchaseInProgress)
            return
        var target = checkoutTargetFor(checkoutUrl, checkoutType, payUrl, qrCodeText, urlScheme)
        purchaseInProgress = false
        if (target.address === "") {
            paymentOverlayOpen = false
            storeErrorText.text = tr("error_checkout_url_missing")
            return
        }
        purchaseDrawer.close()
        paymentQrImage = target.isQr ? qrImageFor(target.address) : ""
        showPaymentOverlay("waiting", "")
        // A QR target is for a phone to scan; the desktop opens it only when it is a web page.
        if (!target.isQr || StoreHelpers.isWebAddress(target.address))
            Qt.openUrlExternally(target.address)
        paymentPollAttempts = 0
        pollPaymentStatus()
        paymentPollTimer.restart()
    }

    function qrImageFor(content) {
        qrCode.text = content
        return qrCode.imageDataUrl
    }

    // A checkout paid at once from the balance needs no polling: it is paid.
    function handleBalanceCheckoutCompleted(orderNo) {
        if (!purchaseInProgress)
            return
        purchaseInProgress = false
        purchaseDrawer.close()
        paymentOrderNo = orderNo
        paymentOverlayOpen = true
        finishPaymentSuccess()
    }

    // ---- payment overlay -----------------------------------------------------------------------

    function paymentOverlayIsTerminal() { return StoreHelpers.isTerminalPaymentState(paymentState) }

    function paymentOverlayTitle() { return tr(StoreHelpers.paymentOverlayTitleKey(paymentState)) }

    function paymentOverlayMessage() { return StoreHelpers.paymentOverlayMessage(paymentState, paymentStatusDetail, tr) }

    function resetPaymentOverlay() {
        paymentPollTimer.stop()
        store.cancelOrderStatusPolling()
        paymentOverlayOpen = false
        paymentOrderNo = ""
        paymentState = "idle"
        paymentStatusDetail = ""
        paymentPollAttempts = 0
        paymentQrImage = ""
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
        refreshStoreData(true)
    }

    function returnToStoreFromPayment() {
        purchaseInProgress = false
        previewLoading = false
        resetPaymentOverlay()
    }

    function handleOrderStatus(orderNo, status) {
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
        if (!paymentOverlayOpen || orderNo !== paymentOrderNo || paymentState !== "waiting")
            return
        var failure = StoreHelpers.failureClass(Translations.errorKey(error))
        var message = Translations.translateError(error)
        if (failure === "auth") {
            paymentPollTimer.stop()
            showAuthExpiredFlash(message)
        } else if (failure === "connection") {
            paymentPollTimer.stop()
            showConnectionRestartFlash()
        } else {
            paymentStatusDetail = message
        }
    }

    // ---- life ----------------------------------------------------------------------------------

    onActiveChanged: {
        if (active) {
            syncCurrentUserSubscription()
            if (paymentOverlayOpen) {
                if (paymentState === "waiting")
                    paymentPollTimer.restart()
                return
            }
            clearSelectedPlan()
            ensureStoreDataLoaded()
            return
        }
        deferredStoreRefreshTimer.stop()
        pendingPageRefresh = false
        manualRefreshInProgress = false
        pendingCheckoutMode = ""
        noRefundDialog.close()
        purchaseDrawer.close()
        if (paymentOverlayOpen) {
            if (paymentState === "waiting")
                paymentPollTimer.stop()
        } else if (!paymentOverlayIsTerminal()) {
            resetPaymentOverlay()
        }
    }

    onMenuOpenChanged: {
        if (menuOpen) {
            if (paymentState === "waiting")
                paymentPollTimer.stop()
        } else if (active && paymentOverlayOpen && paymentState === "waiting") {
            paymentPollTimer.restart()
        }
    }

    Component.onCompleted: {
        // Methods the store already holds count as well as those it loads later.
        adoptPaymentMethods()
        syncCurrentUserSubscription()
        if (active)
            ensureStoreDataLoaded()
    }

    Timer {
        id: deferredStoreRefreshTimer
        objectName: "deferredStoreRefreshTimer"
        interval: 280
        repeat: false
        onTriggered: {
            if (storePage.active && !storePage.menuOpen && !storePage.paymentOverlayOpen)
                storePage.refreshStoreData()
            else
                storePage.pendingPageRefresh = false
        }
    }

    Timer {
        id: paymentPollTimer
        objectName: "paymentPollTimer"
        interval: storePage.paymentPollIntervalMs
        repeat: true
        onTriggered: storePage.pollPaymentStatus()
    }

    Connections {
        target: store
        function onSubscriptionsChanged() {
            storeErrorText.text = ""
            storePage.manualRefreshInProgress = false
            storePage.ensureOrderPreviewsLoaded()
        }
        function onPaymentMethodsChanged() {
            storePage.manualRefreshInProgress = false
            storePage.adoptPaymentMethods()
            storePage.ensureOrderPreviewsLoaded()
        }
        function onStoreDataChanged() {
            if (!storePage.active)
                return
            storePage.pendingPageRefresh = false
            storePage.manualRefreshInProgress = false
            storePage.ensureOrderPreviewsLoaded()
        }
        function onOperationFailed(error) { storePage.handleStoreFailure(error) }
        function onPreOrderChanged() {
            // Only an answer the page asked for moves its prices; the store's reset at a sign-in
            // change would otherwise show 0.00 as the price.
            if (!storePage.previewLoading)
                return
            storeErrorText.text = ""
            storePage.drawerErrorMessage = ""
            storePage.previewLoading = false
            if (storePage.couponApplyInProgress) {
                storePage.appliedCoupon = storePage.pendingCoupon
                storePage.couponApplyInProgress = false
            }
            storePage.orderPreviewAmount = store.calculatedAmount
            storePage.orderPreviewPrice = store.calculatedPrice
            storePage.orderPreviewDiscount = store.couponDiscount
            storePage.hasOrderPreview = true
        }
        function onOrderCreated(orderNo) { storePage.handleOrderCreated(orderNo) }
        function onCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme) {
            storePage.handleCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme)
        }
        function onBalanceCheckoutCompleted(orderNo) { storePage.handleBalanceCheckoutCompleted(orderNo) }
        function onOrderStatusUpdated(orderNo, status) { storePage.handleOrderStatus(orderNo, status) }
        function onOrderStatusFailed(orderNo, error) { storePage.handleOrderStatusFailure(orderNo, error) }
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            // A payment belongs to the account that started it: never carry it to another one.
            storePage.purchaseInProgress = false
            storePage.resetPaymentOverlay()
            if (auth.isLoggedIn)
                return
            storePage.pendingPageRefresh = false
            storePage.manualRefreshInProgress = false
            storePage.pendingCheckoutMode = ""
            noRefundDialog.close()
            storePage.resetTrafficOptionVisible = false
            storePage.currentUserSubscription = {}
        }
        function onLoginSucceeded() {
            if (storePage.active)
                storePage.ensureStoreDataLoaded()
        }
        function onSessionRestored() {
            if (storePage.active)
                storePage.ensureStoreDataLoaded()
        }
    }

    Connections {
        target: subscribeHandler
        function onSubscriptionsChanged() { storePage.syncCurrentUserSubscription() }
    }

    Connections {
        target: Translations
        function onCurrentLanguageChanged() { storePage.ensureOrderPreviewsLoaded() }
    }

    // ---- layout --------------------------------------------------------------------------------

    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return Theme.activeBackgroundColor
        return (isDown || isHovered) ? Theme.hoverBackgroundColor : "transparent"
    }

    component RadioMark: Rectangle {
        property bool on: false
        property int checkSize: 13
        implicitWidth: 24
        implicitHeight: 24
        radius: 12
        border.width: 1.5
        color: on ? Theme.accentColor : "transparent"
        border.color: on ? Theme.accentColor : Theme.dividerColor
        AppIcon {
            anchors.centerIn: parent
            width: parent.checkSize
            height: parent.checkSize
            visible: parent.on
            source: "qrc:/icons/check.svg"
            tint: storePage.onAccentColor
        }
    }

    component SectionTitle: Text {
        Layout.leftMargin: 4
        color: Theme.textColor
        font.pixelSize: storePage.sectionTitleSize
        font.weight: Theme.emphasisFontWeight
    }

    component Card: Rectangle {
        id: card
        default property alias content: cardBody.data
        Layout.fillWidth: true
        radius: storePage.cardRadius
        color: Theme.surfaceColor
        Item {
            id: cardBody
            anchors.fill: parent
        }
        // Drawn over the rows so their hover fills never hide the edge.
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "transparent"
            border.width: 1
            border.color: Theme.dividerColor
        }
    }

    Flickable {
        id: storeScroll
        objectName: "storeScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: storeContent.implicitHeight

        ColumnLayout {
            id: storeContent
            width: storeScroll.width
            spacing: storePage.sectionSpacing

            Text {
                id: storeErrorText
                objectName: "storeErrorText"
                Layout.fillWidth: true
                visible: text !== "" && !purchaseDrawer.opened
                textFormat: Text.PlainText
                color: Theme.dangerColor
                font.pixelSize: storePage.metaSize
                wrapMode: Text.WordWrap
            }

            SectionTitle {
                visible: storePage.canResetCurrentTraffic
                text: Translations.t("reset_traffic")
            }

            Card {
                objectName: "resetTrafficCard"
                visible: storePage.canResetCurrentTraffic
                implicitHeight: 76

                Rectangle {
                    anchors.fill: parent
                    radius: storePage.cardRadius
                    color: storePage.rowBackground(false, resetTrafficMouse.containsMouse, resetTrafficMouse.pressed)
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            text: Translations.t("reset_traffic_title")
                            color: Theme.textColor
                            font.pixelSize: storePage.bodySize
                            font.weight: Theme.emphasisFontWeight
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Translations.t("reset_traffic_subtitle")
                            color: Theme.mutedTextColor
                            font.pixelSize: storePage.metaSize
                            elide: Text.ElideRight
                        }
                    }
                    Text {
                        objectName: "resetTrafficPrice"
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                        text: StoreHelpers.money(storePage.displayCurrencySymbol, storePage.currentResetTrafficPrice)
                        color: Theme.textColor
                        font.pixelSize: storePage.bodySize
                        font.weight: Theme.strongFontWeight
                    }
                    RadioMark {
                        on: storePage.resetTrafficMode
                        checkSize: 14
                    }
                }
                MouseArea {
                    id: resetTrafficMouse
                    objectName: "resetTrafficMouse"
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: storePage.selectedPaymentIndex >= 0
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: storePage.openResetTrafficCheckout()
                }
            }

            SectionTitle {
                text: Translations.t("available_plans")
            }

            Card {
                objectName: "plansCard"
                implicitHeight: planColumn.implicitHeight

                Column {
                    id: planColumn
                    anchors.left: parent.left
                    anchors.right: parent.right

                    Repeater {
                        model: storePage.catalogPlanOptions
                        delegate: Item {
                            id: planRow
                            required property var modelData
                            required property int index
                            readonly property bool selected: storePage.isSelectedPlanItem(modelData)
                            readonly property string badgeLabel: StoreHelpers.badgeLabelFor(
                                                                     modelData.quantity, Translations.isChineseLanguage())
                            readonly property bool isFirst: index === 0
                            readonly property bool isLast: index === storePage.catalogPlanOptions.length - 1
                            objectName: "planRow" + index
                            width: planColumn.width
                            height: storePage.rowHeight

                            // Only the card's outer corners are round: fillers square the inner side.
                            Rectangle {
                                anchors.fill: parent
                                radius: (planRow.isFirst || planRow.isLast) ? storePage.cardRadius : 0
                                color: storePage.rowBackground(planRow.selected, planMouse.containsMouse, planMouse.pressed)
                                Rectangle {
                                    visible: planRow.isFirst !== planRow.isLast
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    height: parent.height / 2
                                    y: planRow.isFirst ? parent.height / 2 : 0
                                    color: parent.color
                                }
                            }
                            Rectangle {
                                visible: planRow.index > 0
                                anchors.top: parent.top
                                anchors.left: parent.left
                                anchors.right: parent.right
                                height: 1
                                color: Theme.dividerColor
                            }
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Item {
                                        id: titleLine
                                        Layout.fillWidth: true
                                        implicitHeight: planTitle.implicitHeight
                                        Text {
                                            id: planTitle
                                            objectName: "planTitle"
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: Math.min(implicitWidth,
                                                            titleLine.width - (pill.visible ? pill.width + 6 : 0))
                                            text: planRow.modelData.label
                                            textFormat: Text.PlainText
                                            color: Theme.textColor
                                            font.pixelSize: storePage.bodySize
                                            font.weight: Theme.emphasisFontWeight
                                            elide: Text.ElideRight
                                        }
                                        Rectangle {
                                            id: pill
                                            visible: planRow.badgeLabel !== ""
                                            x: planTitle.width + 6
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: pillText.implicitWidth + 10
                                            height: 18
                                            radius: 9
                                            color: Theme.accentColor
                                            Text {
                                                id: pillText
                                                anchors.centerIn: parent
                                                text: planRow.badgeLabel
                                                color: storePage.onAccentColor
                                                font.pixelSize: 9
                                                font.weight: Theme.emphasisFontWeight
                                            }
                                        }
                                    }
                                    Text {
                                        objectName: "planSubLabel"
                                        Layout.fillWidth: true
                                        text: storePage.planSubLabel(planRow.modelData)
                                        textFormat: Text.PlainText
                                        color: Theme.mutedTextColor
                                        font.pixelSize: storePage.metaSize
                                        elide: Text.ElideRight
                                    }
                                }
                                ColumnLayout {
                                    Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                                    spacing: 1
                                    Text {
                                        objectName: "planPrice"
                                        Layout.alignment: Qt.AlignRight
                                        text: StoreHelpers.money(storePage.displayCurrencySymbol,
                                                                 storePage.displayPriceForPlanItem(planRow.modelData))
                                        color: Theme.textColor
                                        font.pixelSize: storePage.bodySize
                                        font.weight: Theme.strongFontWeight
                                    }
                                    Text {
                                        objectName: "planOriginalPrice"
                                        Layout.alignment: Qt.AlignRight
                                        visible: storePage.hasBackendDiscountForPlanItem(planRow.modelData)
                                        text: StoreHelpers.money(storePage.displayCurrencySymbol,
                                                                 storePage.originalPriceForPlanItem(planRow.modelData))
                                        color: Theme.mutedTextColor
                                        font.pixelSize: storePage.metaSize
                                        font.strikeout: true
                                    }
                                }
                                RadioMark { on: planRow.selected }
                            }
                            MouseArea {
                                id: planMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onClicked: storePage.selectPlanItem(planRow.modelData)
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "planCapacitySummary"
                readonly property string summary: storePage.planCapacityLabel()
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                visible: summary !== ""
                text: summary
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.textColor
                font.pixelSize: storePage.bodySize
            }

            Text {
                objectName: "noRefundShort"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                visible: storePage.planCapacityLabel() !== ""
                text: Translations.t("no_refund_short")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.mutedTextColor
                font.pixelSize: storePage.metaSize
            }

            Item { implicitHeight: 8 }
        }
    }

    PullToRefresh {
        id: storePullToRefresh
        targetFlickable: storeScroll
        enabled: storePage.active && auth.isLoggedIn && !storePage.menuOpen && !storePage.paymentOverlayOpen
                 && !noRefundDialog.opened && !purchaseDrawer.opened && !storePage.previewLoading
                 && !storePage.purchaseInProgress && !storePage.couponApplyInProgress
                 && !storePage.showingPageLoading
        refreshing: storePage.manualRefreshInProgress && store.isLoading
        onRefreshRequested: storePage.manualRefreshStoreData()
    }

    PageLoadingOverlay {
        active: storePage.showingPageLoading
    }

    Dialog {
        id: noRefundDialog
        objectName: "noRefundDialog"
        readonly property real maxDialogHeight: Math.max(180, (parent ? parent.height : 640) - 32)
        readonly property real policyHeightLimit: Math.max(80, maxDialogHeight - 2 * padding
                                                                - noRefundUnderstandButton.implicitHeight - 14)
        parent: storePage.popupHost
        anchors.centerIn: parent
        z: 115
        modal: true
        closePolicy: Popup.CloseOnEscape
        width: Math.min((parent ? parent.width : 460) - 40, 420)
        height: Math.min(implicitHeight, maxDialogHeight)
        padding: 20
        background: Rectangle {
            radius: 16
            color: Theme.surfaceColor
        }
        onClosed: {
            if (storePage.pendingCheckoutMode === "reset")
                storePage.resetTrafficMode = false
            storePage.pendingCheckoutMode = ""
        }

        contentItem: ColumnLayout {
            spacing: 14
            Flickable {
                id: policyScroll
                Layout.fillWidth: true
                Layout.minimumHeight: 80
                Layout.preferredHeight: policyColumn.implicitHeight
                Layout.maximumHeight: noRefundDialog.policyHeightLimit
                clip: true
                contentWidth: width
                contentHeight: policyColumn.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.DragOverBounds
                boundsMovement: Flickable.FollowBoundsBehavior
                maximumFlickVelocity: 2600
                pressDelay: 0
                ColumnLayout {
                    id: policyColumn
                    width: policyScroll.width
                    spacing: 14
                    Text {
                        Layout.fillWidth: true
                        text: Translations.t("no_refund_title")
                        color: Theme.textColor
                        font.pixelSize: Theme.emphasisFontSize
                        font.weight: Theme.emphasisFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Translations.t("no_refund_body")
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.bodyFontSize
                        lineHeight: 1.25
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                }
            }
            Button {
                id: noRefundUnderstandButton
                objectName: "noRefundUnderstandButton"
                Layout.fillWidth: true
                implicitHeight: Math.max(44, noRefundUnderstandLabel.implicitHeight + 18)
                hoverEnabled: true
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: (noRefundUnderstandButton.down || noRefundUnderstandButton.hovered)
                           ? Theme.accentStrongColor : Theme.accentColor
                }
                contentItem: Text {
                    id: noRefundUnderstandLabel
                    text: Translations.t("no_refund_understand")
                    color: storePage.onAccentColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                }
                onClicked: storePage.proceedAfterNoRefundConfirmation()
            }
        }
    }

    PlanCheckoutDrawer {
        id: purchaseDrawer
        objectName: "purchaseDrawer"
        couponEnabled: !storePage.resetTrafficMode
        planTitle: storePage.resetTrafficMode ? Translations.t("reset_traffic_title")
                 : (storePage.selectedPlanOption.label ? storePage.selectedPlanOption.label : Translations.t("purchase"))
        planSubtitle: StoreHelpers.money(storePage.displayCurrencySymbol, storePage.selectedPlanPrice)
        selectedPaymentIndex: storePage.selectedPaymentIndex
        previewLoading: storePage.previewLoading
        actionInProgress: storePage.purchaseInProgress
        errorMessage: storePage.drawerErrorMessage
        currencySymbol: storePage.displayCurrencySymbol
        displayedOriginalPrice: storePage.displayedOriginalPrice
        displayedDiscount: storePage.displayedDiscount
        displayedAmount: storePage.displayedAmount
        hasBreakdownRows: storePage.hasBreakdownRows
        interactiveEnabled: storePage.active
        actionText: Translations.t("purchase")
        canSubmit: StoreHelpers.storeCanSubmit(storePage.selectedPaymentIndex, storePage.resetTrafficMode,
                                               storePage.canResetCurrentTraffic, storePage.selectedSubIndex)

        onOpened: {
            storeErrorText.text = ""
            storePage.drawerErrorMessage = ""
        }
        onPaymentSelected: function (index) {
            if (index === storePage.selectedPaymentIndex)
                return
            storePage.selectedPaymentIndex = index
            storePage.drawerErrorMessage = ""
        }
        onCouponApplyRequested: function (coupon) { storePage.applyCoupon(coupon) }
        onErrorClearRequested: storePage.drawerErrorMessage = ""
        onSubmitRequested: storePage.submitCheckout()
    }

    PaymentOverlay {
        id: paymentOverlay
        objectName: "paymentOverlay"
        parent: storePage.popupHost
        visible: storePage.paymentOverlayOpen
        paymentState: storePage.paymentState
        statusDetail: storePage.paymentStatusDetail
        orderNo: storePage.paymentOrderNo
        qrImageSource: storePage.paymentQrImage
        onReturnRequested: storePage.returnToStoreFromPayment()
        onOkRequested: storePage.resetPaymentOverlay()
    }

    FlashMessage {
        id: storeFlash
        objectName: "storeFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 90
    }
}

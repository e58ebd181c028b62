import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers
import "../components/usage.js" as Usage
import "../catalogue/CatalogueRules.js" as CatalogueRules

// Section 1: plan catalogue, traffic reset, checkout and the payment that follows it. The page
// loads the store data, keeps the selection and prices it; the buying road itself is `checkout`.
Item {
    id: storePage

    // Set by the navigation view.
    property bool active: false
    property bool menuOpen: false
    // Where the payment overlay and the no-refund dialog go; the window's content item by default.
    property Item overlayHost: null

    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    readonly property bool showingPageLoading: !(paymentOverlayOpen || purchaseDrawer.opened || checkout.previewLoading
                                                 || checkout.purchaseInProgress || checkout.couponApplyInProgress)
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
    property string pendingCheckoutMode: ""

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
        "original_price": Usage.numberOf(selectedPlanOption.original_price),
        "total_price": Usage.numberOf(selectedPlanOption.total_price),
        "label": selectedPlanOption.label !== undefined
                 ? StoreHelpers.planTitle(selectedSubscription, selectedPlanOption.label, storePlans.length) : ""
    }
    readonly property int orderPreviewRevision: store.orderPreviewRevision

    readonly property string displayCurrencySymbol: StoreHelpers.displayCurrencySymbol(store.currencySymbol)
    readonly property real selectedPlanPrice: resetTrafficMode ? currentResetTrafficPrice
                                              : checkout.hasOrderPreview ? checkout.orderPreviewAmount
                                              : displayPriceForPlanItem(selectedCatalogItem)
    readonly property real displayedAmount: selectedPlanPrice
    readonly property real displayedOriginalPrice: resetTrafficMode ? currentResetTrafficPrice
                                                   : (checkout.hasOrderPreview && checkout.orderPreviewPrice > 0)
                                                     ? checkout.orderPreviewPrice
                                                     : originalPriceForPlanItem(selectedCatalogItem)
    readonly property real displayedDiscount: resetTrafficMode ? 0
                                              : checkout.hasOrderPreview ? checkout.orderPreviewDiscount : 0
    readonly property real displayedPlanDiscount: resetTrafficMode ? 0 : checkout.orderPreviewPlanDiscount
    readonly property real displayedFee: resetTrafficMode ? 0 : checkout.orderPreviewFee
    // A fee or a coupon lays the total out line by line, so that the lines add up to it.
    readonly property bool hasBreakdownRows: !resetTrafficMode && (displayedDiscount > 0 || displayedFee > 0)
    // Only a price priced for the chosen method is shown as its total, and only that may be ordered.
    readonly property bool checkoutPriceKnown: resetTrafficMode || checkout.hasOrderPreview

    // The navigation view keeps its menu shut while a payment shows.
    readonly property bool paymentOverlayOpen: checkout.paymentOverlayOpen
    readonly property alias checkout: checkout

    readonly property int sectionSpacing: 14
    readonly property int cardRadius: 14
    readonly property int rowHeight: 64
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize
    readonly property Item popupHost: overlayHost ? overlayHost
                                                  : (Window.window ? Window.window.contentItem : storePage)

    function tr(key) { return Translations.t(key) }

    // ---- loading -------------------------------------------------------------------------------

    function ensureLoaded() {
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
        checkout.clearPreOrder()
        purchaseDrawer.resetCoupon()
    }

    // ---- failures ------------------------------------------------------------------------------

    function closeForFlash() {
        checkout.standDownForFlash()
        storeErrorText.text = ""
        pendingCheckoutMode = ""
        noRefundDialog.close()
        purchaseDrawer.close()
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

    // request: the number of the order or checkout that failed, 0 for a load or a price. Another
    // page's order (a points redemption) is that page's to report.
    function handleStoreFailure(error, request) {
        var ownOrder = checkout.ownsRequest(request)
        if (request !== 0 && !ownOrder)
            return
        if (!active && !ownOrder && !checkout.couponApplyInProgress)
            return
        manualRefreshInProgress = false
        var key = Translations.errorKey(error)
        var message = Translations.translateError(error)
        var failure = CatalogueRules.failureKind(key)
        if (failure === "session") {
            showAuthExpiredFlash(message)
            return
        }
        if (failure === "connection") {
            // A page that has nothing to show says why, and to try again, for as long as that
            // lasts: a flash over it would offer a second remedy.
            if (request === 0 && !store.hasStoreData)
                storeErrorText.text = tr("plans_not_loaded_connection")
            else
                showConnectionRestartFlash()
            return
        }
        if (checkout.failPurchase(request, message, failure === "refused"))
            return
        if (checkout.couponApplyInProgress) {
            checkout.drawerErrorMessage = checkout.localizedCouponError(error)
            checkout.couponApplyInProgress = false
        } else if (purchaseDrawer.shown) {
            checkout.drawerErrorMessage = message
        } else {
            storeErrorText.text = message
        }
        checkout.previewLoading = false
        if (ownOrder)
            checkout.orderRequest = 0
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

    function isSelectedPlanItem(item) {
        return item.subscribe_index === selectedSubIndex && item.option_index === selectedPlanOptionIndex
    }

    // The chosen row shows the held pre-order's price, coupon and all; a row's price leaves out
    // the payment method's fee, which shows in the drawer's breakdown only.
    function heldPreOrderPrices(item) {
        return checkout.hasOrderPreview && isSelectedPlanItem(item)
    }

    function displayPriceForPlanItem(item) {
        if (heldPreOrderPrices(item))
            return checkout.orderPreviewAmount - checkout.orderPreviewFee
        var preview = previewForPlanItem(item)
        if (preview.amount !== undefined)
            return Usage.numberOf(preview.amount) - Usage.numberOf(preview.fee_amount)
        return Usage.numberOf(item.total_price)
    }

    function originalPriceForPlanItem(item) {
        if (heldPreOrderPrices(item) && checkout.orderPreviewPrice > 0)
            return checkout.orderPreviewPrice
        var preview = previewForPlanItem(item)
        if (preview.price !== undefined)
            return Usage.numberOf(preview.price)
        var original = Usage.numberOf(item.original_price)
        return original !== 0 ? original : Usage.numberOf(item.total_price)
    }

    function hasBackendDiscountForPlanItem(item) {
        if (heldPreOrderPrices(item))
            return checkout.orderPreviewPrice > displayPriceForPlanItem(item)
        var preview = previewForPlanItem(item)
        return preview.price !== undefined && Usage.numberOf(preview.price) > displayPriceForPlanItem(item)
    }

    function planSubLabel(item) {
        var plan = storePlans[item.subscribe_index] || {}
        return StoreHelpers.planSubLabel(item.quantity, plan.unit_time, displayPriceForPlanItem(item),
                                         displayCurrencySymbol, Translations.currentLanguage, item.period_label)
    }

    // The plan the line under the list describes: the chosen one, or the only one while nothing
    // is chosen; none while the traffic reset is chosen or several plans wait for a choice.
    function describedPlan() {
        if (resetTrafficMode)
            return ({})
        if (selectedSubIndex >= 0)
            return selectedSubscription
        return storePlans.length === 1 ? storePlans[0] : ({})
    }

    function planCapacityLabel() {
        return StoreHelpers.planCapacityLabel(describedPlan(), tr)
    }

    // ---- choosing what to buy ------------------------------------------------------------------

    function selectPlanItem(item) {
        resetTrafficMode = false
        selectedSubIndex = item.subscribe_index
        selectedPlanOptionIndex = item.option_index
        checkout.clearPreOrder()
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
        checkout.clearPreOrder()
        storeErrorText.text = ""
        purchaseDrawer.resetCoupon()
        requestNoRefundConfirmation("reset")
    }

    // The "Reset traffic" shortcut of the connection page lands here with the reset row chosen,
    // when the offer is for the subscription it was pressed on.
    function selectResetTrafficOffer(userSubscriptionId) {
        if (!active || paymentOverlayOpen || !canResetCurrentTraffic
                || currentUserSubscription.id !== userSubscriptionId)
            return
        clearSelectedPlan()
        resetTrafficMode = true
    }

    function requestNoRefundConfirmation(mode) {
        pendingCheckoutMode = mode ? mode : ""
        noRefundDialog.open()
    }

    function proceedAfterNoRefundConfirmation() {
        var mode = pendingCheckoutMode
        pendingCheckoutMode = ""
        noRefundDialog.close()
        var serial = checkout.flashSerial
        if (mode === "plan" && selectedPaymentIndex >= 0)
            checkout.refreshOrderPreview()
        // After an error flash the flash is the last word: no drawer opens over it.
        if ((mode === "plan" || mode === "reset") && checkout.flashSerial === serial)
            purchaseDrawer.open()
    }

    function submitCheckout() {
        // The order must carry the price on screen, so it waits for a running preview.
        if (checkout.purchaseInProgress || checkout.previewLoading || !purchaseDrawer.canSubmit)
            return
        purchaseDrawer.close()
        checkout.submit()
    }

    // ---- life ----------------------------------------------------------------------------------

    onActiveChanged: {
        if (active) {
            syncCurrentUserSubscription()
            if (paymentOverlayOpen) {
                checkout.resumePolling()
                return
            }
            clearSelectedPlan()
            ensureLoaded()
            return
        }
        deferredStoreRefreshTimer.stop()
        pendingPageRefresh = false
        manualRefreshInProgress = false
        pendingCheckoutMode = ""
        noRefundDialog.close()
        purchaseDrawer.close()
        if (paymentOverlayOpen)
            checkout.pausePolling()
        else if (!checkout.paymentOverlayIsTerminal())
            checkout.resetPaymentOverlay()
    }

    onMenuOpenChanged: {
        if (menuOpen)
            checkout.pausePolling()
        else if (active)
            checkout.resumePolling()
    }

    Component.onCompleted: {
        // Methods the store already holds count as well as those it loads later.
        adoptPaymentMethods()
        syncCurrentUserSubscription()
        if (active)
            ensureLoaded()
    }

    StoreCheckout {
        id: checkout
        objectName: "storeCheckout"
        active: storePage.active
        menuOpen: storePage.menuOpen
        resetMode: storePage.resetTrafficMode
        plan: storePage.selectedSubIndex >= 0 ? storePage.selectedSubscription : null
        planQuantity: storePage.selectedPlanQuantity
        paymentMethod: storePage.selectedPaymentIndex >= 0 ? storePage.paymentMethodAt(storePage.selectedPaymentIndex)
                                                           : null
        userSubscription: storePage.currentUserSubscription

        onPageErrorClearRequested: storeErrorText.text = ""
        onPreviewFailed: (error) => storePage.handleStoreFailure(error, 0)
        onCheckoutAddressMissing: storeErrorText.text = storePage.tr("error_checkout_url_missing")
        onPaymentSucceeded: {
            // What was bought is done with: the next purchase starts from a clean page.
            storePage.clearSelectedPlan()
            storePage.refreshStoreData(true)
        }
        onLeftOrderPaid: {
            storePage.clearSelectedPlan()
            storePage.refreshStoreData(true)
            storeFlash.showSuccess(storePage.tr("payment_success_title"), storePage.tr("left_order_paid_message"))
        }
        onAuthExpired: function (message) { storePage.showAuthExpiredFlash(message) }
        onConnectionLost: storePage.showConnectionRestartFlash()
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
        function onOperationFailed(error, request) { storePage.handleStoreFailure(error, request) }
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            // A payment belongs to the account that started it: never carry it to another one.
            // An order still under way ends by the store's orderDropped.
            checkout.resetPaymentOverlay()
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
                storePage.ensureLoaded()
        }
        function onSessionRestored() {
            if (storePage.active)
                storePage.ensureLoaded()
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

    component SectionTitle: Text {
        Layout.leftMargin: 4
        color: Theme.textColor
        font.pixelSize: storePage.sectionTitleSize
        font.weight: Theme.emphasisFontWeight
    }

    Flickable {
        id: storeScroll
        ScrollBar.vertical: FoldScrollBar { id: storeScrollBar; objectName: "storeScrollBar" }
        objectName: "storeScroll"
        anchors.fill: parent
        // Under the payment it leaves the Tab chain: the keyboard stays on the payment's buttons.
        enabled: !paymentOverlay.covering
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: storeContent.implicitHeight

        FocusInView { view: storeScroll }

        ColumnLayout {
            id: storeContent
            width: storeScroll.width - storeScrollBar.reservedWidth
            spacing: storePage.sectionSpacing

            BackendText {
                id: storeErrorText
                objectName: "storeErrorText"
                Layout.fillWidth: true
                visible: text !== "" && !purchaseDrawer.opened
                color: Theme.dangerColor
                font.pixelSize: storePage.metaSize
                wrapMode: Text.WordWrap
            }

            SectionTitle {
                visible: storePage.canResetCurrentTraffic
                text: Translations.t("reset_traffic")
            }

            StoreCard {
                objectName: "resetTrafficCard"
                visible: storePage.canResetCurrentTraffic
                implicitHeight: 76
                radius: storePage.cardRadius

                Rectangle {
                    anchors.fill: parent
                    radius: storePage.cardRadius
                    color: Theme.rowBackground(false, resetTrafficMouse.hovered, resetTrafficMouse.pressed)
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
                            wrapMode: Text.Wrap
                            // A wrapped line tells the layout its height again when it wraps or unwraps.
                            Layout.preferredHeight: contentHeight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: Translations.t("reset_traffic_subtitle")
                            color: Theme.mutedTextColor
                            font.pixelSize: storePage.metaSize
                            wrapMode: Text.Wrap
                            // A wrapped line tells the layout its height again when it wraps or unwraps.
                            Layout.preferredHeight: contentHeight
                        }
                    }
                    BackendText {
                        objectName: "resetTrafficPrice"
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                        text: StoreHelpers.money(storePage.displayCurrencySymbol, storePage.currentResetTrafficPrice)
                        color: Theme.textColor
                        font.pixelSize: storePage.bodySize
                        font.weight: Theme.strongFontWeight
                    }
                    SelectionMark {
                        objectName: "resetTrafficMark"
                        on: storePage.resetTrafficMode
                        checkSize: 14
                    }
                }
                PressArea {
                    id: resetTrafficMouse
                    objectName: "resetTrafficMouse"
                    anchors.fill: parent
                    radius: storePage.cardRadius
                    ringOutside: false
                    enabled: storePage.selectedPaymentIndex >= 0
                    onClicked: storePage.openResetTrafficCheckout()
                }
            }

            SectionTitle {
                text: Translations.t("available_plans")
            }

            PlanCatalogue {
                objectName: "plansCard"
                radius: storePage.cardRadius
                rows: storePage.catalogPlanOptions
                selectedSubIndex: storePage.selectedSubIndex
                selectedOptionIndex: storePage.selectedPlanOptionIndex
                pricing: storePage
                currencySymbol: storePage.displayCurrencySymbol
                rowHeight: storePage.rowHeight
                bodySize: storePage.bodySize
                metaSize: storePage.metaSize
                onRowClicked: function (item) { storePage.selectPlanItem(item) }
            }

            BackendText {
                objectName: "planCapacitySummary"
                readonly property string summary: storePage.planCapacityLabel()
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                visible: summary !== ""
                text: summary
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
                visible: storePage.storePlans.length > 0
                text: Translations.t("no_refund_short")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Theme.mutedTextColor
                font.pixelSize: storePage.metaSize
                // The page's only trailing space: a page that fits but for it shows no scroll bar.
                Layout.bottomMargin: 8
            }
        }
    }

    PullToRefresh {
        id: storePullToRefresh
        objectName: "storePullToRefresh"
        targetFlickable: storeScroll
        enabled: storePage.active && auth.isLoggedIn && !storePage.menuOpen && !storePage.paymentOverlayOpen
                 && !noRefundDialog.opened && !purchaseDrawer.opened && !checkout.previewLoading
                 && !checkout.purchaseInProgress && !checkout.couponApplyInProgress
                 && !storePage.showingPageLoading
        refreshing: storePage.manualRefreshInProgress && store.isLoading
        onRefreshRequested: storePage.manualRefreshStoreData()
    }

    PageLoadingOverlay {
        objectName: "storeLoadingOverlay"
        active: storePage.showingPageLoading
    }

    NoRefundDialog {
        id: noRefundDialog
        objectName: "noRefundDialog"
        parent: storePage.popupHost
        onAcknowledged: storePage.proceedAfterNoRefundConfirmation()
        onClosed: {
            if (storePage.pendingCheckoutMode === "reset")
                storePage.resetTrafficMode = false
            storePage.pendingCheckoutMode = ""
        }
    }

    PlanCheckoutDrawer {
        id: purchaseDrawer
        objectName: "purchaseDrawer"
        couponEnabled: !storePage.resetTrafficMode
        planTitle: storePage.resetTrafficMode ? Translations.t("reset_traffic_title")
                 : (storePage.selectedCatalogItem.label ? storePage.selectedCatalogItem.label : Translations.t("purchase"))
        planSubtitle: storePage.checkoutPriceKnown
                      ? StoreHelpers.money(storePage.displayCurrencySymbol, storePage.selectedPlanPrice) : "—"
        selectedPaymentIndex: storePage.selectedPaymentIndex
        previewLoading: checkout.previewLoading
        actionInProgress: checkout.purchaseInProgress
        errorMessage: checkout.drawerErrorMessage
        currencySymbol: storePage.displayCurrencySymbol
        displayedOriginalPrice: storePage.displayedOriginalPrice
        displayedDiscount: storePage.displayedDiscount
        displayedPlanDiscount: storePage.displayedPlanDiscount
        displayedFee: storePage.displayedFee
        displayedAmount: storePage.displayedAmount
        amountKnown: storePage.checkoutPriceKnown
        hasBreakdownRows: storePage.hasBreakdownRows
        interactiveEnabled: storePage.active
        actionText: Translations.t("purchase")
        canSubmit: StoreHelpers.storeCanSubmit(storePage.selectedPaymentIndex, storePage.resetTrafficMode,
                                               storePage.canResetCurrentTraffic, storePage.selectedSubIndex)

        // Cleared as it starts to open: a price that fails while it opens is shown in it.
        onAboutToShow: {
            storeErrorText.text = ""
            checkout.drawerErrorMessage = ""
        }
        onPaymentSelected: function (index) {
            if (index === storePage.selectedPaymentIndex)
                return
            storePage.selectedPaymentIndex = index
            checkout.drawerErrorMessage = ""
            checkout.ensureOrderPreview()
        }
        onCouponApplyRequested: function (coupon) { checkout.applyCoupon(coupon) }
        onErrorClearRequested: checkout.drawerErrorMessage = ""
        onSubmitRequested: storePage.submitCheckout()
    }

    PaymentOverlay {
        id: paymentOverlay
        objectName: "paymentOverlay"
        parent: storePage.popupHost
        visible: checkout.paymentOverlayOpen
        paymentState: checkout.paymentState
        statusDetail: checkout.paymentStatusDetail
        orderNo: checkout.paymentOrderNo
        qrContent: checkout.paymentCodeContent
        address: checkout.paymentAddressUnopened ? checkout.paymentAddress : ""
        waitingMessageKey: checkout.waitingMessageKey
        onReturnRequested: checkout.returnToStoreFromPayment()
        onOkRequested: checkout.resetPaymentOverlay()
    }

    FlashMessage {
        id: storeFlash
        objectName: "storeFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 90
    }
}

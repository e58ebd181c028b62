import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers
import "../components/usage.js" as Usage
import "../catalogue/CatalogueRules.js" as CatalogueRules

// Section 3: the user's invite code and reward points, redeemable for the first plan.
Item {
    id: rewardPage

    // Set by the navigation view.
    property bool active: false

    property bool inviteCopied: false
    property bool redeemBalanceInsufficient: false
    property bool redeemBalanceUnavailable: false
    // The number the store gave the redemption (its order, then its checkout); 0 while the page
    // follows none. Only the store's answers to this number are the redemption's.
    property int redeemRequest: 0
    // The store is placing the redemption's order or checking it out.
    readonly property bool redeemCheckoutInProgress: redeemRequest !== 0 && store.runningOrderRequest === redeemRequest
    property bool manualRefreshInProgress: false
    property bool userInfoRequested: false
    property string redeemDrawerErrorMessage: ""
    // Why a load of the page came to nothing, for as long as what it loads is not known: the
    // failure of the store's plans and of the user's figures. The page says why in place of a
    // wait without end, and offers to try again.
    property string planLoadFailure: ""
    property string userInfoFailure: ""
    readonly property string loadFailure: planLoadFailure !== "" ? planLoadFailure : userInfoFailure
    readonly property bool userInfoUnknown: userInfoFailure !== "" && inviteCode === ""

    readonly property string inviteCode: auth.userReferCode
    readonly property real rewardPointsValue: auth.userBalance
    readonly property var rewardStorePlan: store.subscriptionNames.length > 0 ? store.getSubscription(0) : ({})
    readonly property bool rewardStorePlanReady: Usage.numberOf(rewardStorePlan.id) > 0
    readonly property real rewardStorePlanCost: Usage.numberOf(rewardStorePlan.unit_price)

    readonly property int sectionSpacing: 16
    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 56
    readonly property int controlHeight: 48
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    // The navigation view's load call: the page loads its data itself each time it is shown.
    function ensureLoaded() {}

    readonly property string rewardPlanTitle: StoreHelpers.planTitle(
                                                  rewardStorePlan,
                                                  planOptionTitle(1, rewardStorePlan.unit_time, Translations.currentLanguage),
                                                  store.subscriptionNames.length)
    // A plan that could not be loaded is no choice: its row shows nothing chosen.
    readonly property var redeemOptions: {
        if (!auth.isLoggedIn)
            return [{ "label": Translations.t("points_placeholder"), "cost": Translations.t("points_placeholder"),
                      "chosen": true }]
        if (!rewardStorePlanReady && planLoadFailure !== "")
            return [{ "label": Translations.t("plan_unknown"), "cost": Translations.t("points_placeholder"),
                      "chosen": false }]
        if (!rewardStorePlanReady)
            return [{ "label": Translations.t("loading"), "cost": Translations.t("loading"), "chosen": true }]
        return [{ "label": rewardPlanTitle, "cost": formatPointCost(rewardStorePlan.unit_price), "chosen": true }]
    }

    signal loginRequested()
    // Declared for the host's handler; the page itself never asks for the store.
    signal openStoreRequested()

    function tr(key) { return Translations.t(key) }
    function isChineseLanguageCode(language) {
        return StoreHelpers.isChineseLanguageCode(language ? language : Translations.currentLanguage)
    }
    function planDurationLabel(rawUnitTime, language) { return StoreHelpers.planDurationLabel(rawUnitTime, language) }
    function planQuantityLabel(quantity, rawUnitTime, language) {
        return StoreHelpers.planQuantityLabel(quantity, rawUnitTime, language)
    }
    function planOptionTitle(quantity, rawUnitTime, language) {
        return StoreHelpers.planOptionTitle(quantity, rawUnitTime, language, tr)
    }
    function formatStoreNumber(value) { return StoreHelpers.formatStoreNumber(value) }
    function formatPointCost(value) { return StoreHelpers.pointsLabel(value, Translations.t("points_unit")) }

    function refreshRewardStorePlan(force) {
        if (!auth.isLoggedIn)
            return
        if (force === true)
            store.refreshStoreData()
        else
            store.ensureStoreData()
    }

    function ensureRewardDataLoaded() {
        if (!auth.isLoggedIn)
            return
        if (!userInfoRequested) {
            userInfoRequested = true
            userInfoFailure = ""
            auth.refreshUserInfo()
        }
        planLoadFailure = ""
        refreshRewardStorePlan(false)
    }

    function manualRefreshRewards() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        manualRefreshInProgress = true
        userInfoRequested = true
        Qt.callLater(function () {
            if (!manualRefreshInProgress)
                return
            auth.refreshUserInfo()
            refreshRewardStorePlan(true)
        })
    }

    function showRedeemFlash(success, title, message) {
        if (success)
            redeemFlash.showSuccess(title, message)
        else
            redeemFlash.showError(title, message)
    }

    function copyInviteCode() {
        if (inviteCode === "")
            return
        clipboard.copyText(inviteCode)
        inviteCopied = true
        copiedResetTimer.restart()
    }

    // Checked here before any request: nothing was sent, so nothing failed.
    function refuseRedemption(messageKey) {
        showRedeemFlash(false, tr("reward_redeem_not_started_title"), tr(messageKey))
        redeemBalanceResetTimer.restart()
    }

    function redeemSelectedPlan() {
        if (!auth.isLoggedIn) {
            loginRequested()
            return
        }
        if (!rewardStorePlanReady) {
            refreshRewardStorePlan(false)
            return
        }
        if (rewardPointsValue < rewardStorePlanCost) {
            redeemBalanceInsufficient = true
            refuseRedemption("balance_insufficient")
            return
        }
        if (!store.hasBalancePaymentMethod) {
            redeemBalanceUnavailable = true
            refuseRedemption("balance_payment_unavailable")
            return
        }
        // Cleared before it opens, never once open: an answer can come while it opens.
        redeemDrawerErrorMessage = ""
        redeemCheckoutDrawer.open()
    }

    function submitRedemption() {
        if (redeemCheckoutInProgress)
            return
        if (!rewardStorePlanReady) {
            refreshRewardStorePlan()
            return
        }
        redeemRequest = store.createBalanceOrderAsync(rewardStorePlan.id, 1)
    }

    function ownsRequest(request) { return redeemRequest !== 0 && request === redeemRequest }

    function completeRedemption() {
        redeemRequest = 0
        redeemDrawerErrorMessage = ""
        redeemCheckoutDrawer.close()
        showRedeemFlash(true, tr("reward_redeem_success_title"), tr("reward_redeem_success_message"))
        auth.refreshUserInfo()
        subscribeHandler.fetchNodes()
    }

    // A redemption refused while another order was being placed was never started.
    function showRedemptionFailure(message, refused) {
        redeemRequest = 0
        redeemDrawerErrorMessage = message
        showRedeemFlash(false, tr(refused ? "order_not_started_title" : "reward_redeem_failed_title"), message)
    }

    // request: the number of the order or checkout that failed, 0 for a load. Another page's
    // order (a purchase on the store page) is that page's to report.
    function handleStoreFailure(error, request) {
        var ownOrder = ownsRequest(request)
        if (request !== 0 && !ownOrder)
            return
        manualRefreshInProgress = false
        var failure = CatalogueRules.failureKind(Translations.errorKey(error))
        // A load that leaves the page without its plan: the page says why, whatever the kind.
        if (request === 0 && !rewardStorePlanReady && failure !== "session")
            planLoadFailure = error
        if (failure === "connection") {
            redeemRequest = 0
            redeemDrawerErrorMessage = ""
            redeemCheckoutDrawer.close()
            if (active)
                redeemFlash.showConnectionRestart()
            return
        }
        // A load that fails while the redemption runs is not the redemption's failure. One that
        // fails while the drawer opens is the drawer's, as it is once open.
        if (!ownOrder && (redeemCheckoutInProgress || !redeemCheckoutDrawer.shown))
            return
        redeemRequest = 0
        if (failure === "session") {
            redeemDrawerErrorMessage = ""
            redeemCheckoutDrawer.close()
            showRedeemFlash(false, tr("error_auth_expired_title"), tr("error_auth_expired"))
            return
        }
        showRedemptionFailure(Translations.translateError(error), failure === "refused")
    }

    onActiveChanged: {
        if (active)
            ensureRewardDataLoaded()
        else
            redeemCheckoutDrawer.close()
    }

    Component.onCompleted: {
        if (active)
            ensureRewardDataLoaded()
    }

    Connections {
        target: auth
        function onLoginSucceeded() { rewardPage.restartAfterSignIn() }
        function onSessionRestored() { rewardPage.restartAfterSignIn() }
        function onIsLoggedInChanged() {
            if (auth.isLoggedIn)
                return
            rewardPage.manualRefreshInProgress = false
            rewardPage.userInfoRequested = false
            rewardPage.planLoadFailure = ""
            rewardPage.userInfoFailure = ""
        }
        // The user's figures could not be fetched: the next load asks again.
        function onTokenValidationFailed(error) {
            if (!rewardPage.userInfoRequested || rewardPage.inviteCode !== "")
                return
            rewardPage.userInfoFailure = error
            rewardPage.userInfoRequested = false
        }
        function onUserReferCodeChanged() { rewardPage.userInfoFailure = "" }
    }

    function restartAfterSignIn() {
        manualRefreshInProgress = false
        userInfoRequested = false
        planLoadFailure = ""
        userInfoFailure = ""
        if (active)
            ensureRewardDataLoaded()
    }

    Connections {
        target: store
        function onSubscriptionsChanged() {
            rewardPage.manualRefreshInProgress = false
            if (rewardPage.rewardStorePlanReady)
                rewardPage.planLoadFailure = ""
        }
        function onPaymentMethodsChanged() { rewardPage.manualRefreshInProgress = false }
        function onOperationFailed(error, request) { rewardPage.handleStoreFailure(error, request) }
        function onOrderCreated(orderNo, request) {
            if (rewardPage.ownsRequest(request))
                rewardPage.redeemRequest = store.checkoutOrderAsync(orderNo)
        }
        // The redemption's order or checkout was dropped (the account changed): Redeem works
        // again.
        function onOrderDropped(request) {
            if (!rewardPage.ownsRequest(request))
                return
            rewardPage.redeemRequest = 0
            rewardPage.redeemDrawerErrorMessage = ""
            redeemCheckoutDrawer.close()
        }
        function onBalanceCheckoutCompleted(orderNo, request) {
            if (rewardPage.ownsRequest(request))
                rewardPage.completeRedemption()
        }
        // Points are never paid through a payment page: such an answer ends the redemption as failed.
        function onCheckoutReady(checkoutUrl, checkoutType, payUrl, qrCode, urlScheme, request) {
            if (rewardPage.ownsRequest(request))
                rewardPage.showRedemptionFailure(Translations.t("error_order_failed"))
        }
    }

    Timer {
        id: copiedResetTimer
        interval: 1600
        onTriggered: rewardPage.inviteCopied = false
    }

    Timer {
        id: redeemBalanceResetTimer
        interval: 1600
        onTriggered: {
            rewardPage.redeemBalanceInsufficient = false
            rewardPage.redeemBalanceUnavailable = false
        }
    }

    component SectionTitle: Text {
        Layout.leftMargin: 4
        color: Theme.textColor
        font.pixelSize: rewardPage.sectionTitleSize
        font.weight: Theme.emphasisFontWeight
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.dividerColor
    }

    component ActionButton: Button {
        id: actionButton
        FocusRing {}
        property color restColor: Theme.accentColor
        property bool overrideColor: false
        Layout.fillWidth: true
        Layout.preferredHeight: rewardPage.controlHeight
        hoverEnabled: enabled
        HoverHandler { cursorShape: actionButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
        background: Rectangle {
            radius: rewardPage.rowRadius
            color: !actionButton.enabled ? Theme.hoverBackgroundColor
                 : actionButton.overrideColor ? actionButton.restColor
                 : (actionButton.down || actionButton.hovered) ? Theme.accentStrongColor
                 : Theme.accentColor
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        contentItem: Text {
            text: actionButton.text
            color: actionButton.enabled ? Theme.textOnAccentColor : Theme.subtleTextColor
            font.pixelSize: rewardPage.bodySize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    component ExampleColumn: ColumnLayout {
        property alias caption: captionText.text
        property alias amount: amountText.text
        property alias amountColor: amountText.color
        Layout.preferredWidth: 96
        Layout.alignment: Qt.AlignVCenter
        spacing: 2
        Text {
            id: captionText
            Layout.fillWidth: true
            color: Theme.mutedTextColor
            font.pixelSize: rewardPage.metaSize
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }
        Text {
            id: amountText
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            color: Theme.textColor
            font.pixelSize: 22
            font.weight: Theme.strongFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    Item {
        id: rewardScrollHost
        anchors.fill: parent
        clip: true

        Flickable {
            id: rewardScroll
            ScrollBar.vertical: FoldScrollBar {
                id: rewardScrollBar
                objectName: "rewardScrollBar"
                blankEnd: rewardContent.spacing + closingSpacer.Layout.preferredHeight
            }
            objectName: "rewardScroll"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            contentWidth: width
            contentHeight: rewardContent.implicitHeight

            FocusInView { view: rewardScroll }

            ColumnLayout {
                id: rewardContent
                width: rewardScroll.width - rewardScrollBar.reservedWidth
                spacing: rewardPage.sectionSpacing

                Rectangle {
                    objectName: "rewardLoadFailureNotice"
                    visible: auth.isLoggedIn && rewardPage.loadFailure !== ""
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(56, loadFailureText.implicitHeight + 24)
                    radius: rewardPage.rowRadius
                    color: Theme.authErrorBackgroundColor
                    border.width: 1
                    border.color: Theme.authErrorBorderColor

                    BackendText {
                        id: loadFailureText
                        objectName: "rewardLoadFailureText"
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        text: Translations.listFailureText(rewardPage.loadFailure)
                        color: Theme.authErrorTextColor
                        font.pixelSize: rewardPage.bodySize
                        wrapMode: Text.WordWrap
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    SectionTitle {
                        text: auth.isLoggedIn ? Translations.t("my_invite_code") : Translations.t("please_login")
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 88
                        radius: rewardPage.rowRadius
                        color: Theme.hoverBackgroundColor
                        BackendText {
                            objectName: "inviteCodeText"
                            anchors.centerIn: parent
                            width: parent.width - 32
                            visible: auth.isLoggedIn
                            text: rewardPage.inviteCode !== "" ? rewardPage.inviteCode
                                : Translations.t(rewardPage.userInfoUnknown ? "points_placeholder" : "invite_code_missing")
                            color: rewardPage.inviteCode !== "" ? Theme.textColor : Theme.mutedTextColor
                            font.pixelSize: rewardPage.inviteCode !== "" ? 26 : rewardPage.bodySize
                            font.weight: rewardPage.inviteCode !== "" ? Theme.strongFontWeight : Theme.bodyFontWeight
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WrapAnywhere
                        }
                        Text {
                            anchors.centerIn: parent
                            width: parent.width - 32
                            visible: !auth.isLoggedIn
                            text: Translations.t("reward_login_hint")
                            color: Theme.mutedTextColor
                            font.pixelSize: rewardPage.metaSize
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                        }
                    }
                    ActionButton {
                        id: inviteActionButton
                        objectName: "inviteActionButton"
                        enabled: auth.isLoggedIn ? rewardPage.inviteCode !== "" : true
                        overrideColor: rewardPage.inviteCopied
                        restColor: Theme.successColor
                        text: rewardPage.inviteCopied ? Translations.t("copied")
                            : auth.isLoggedIn ? Translations.t("share_invite_now") : Translations.t("login_now")
                        onClicked: {
                            if (auth.isLoggedIn)
                                rewardPage.copyInviteCode()
                            else
                                rewardPage.loginRequested()
                        }
                    }
                }

                Divider {}

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 12

                    SectionTitle { text: Translations.t("reward_points") }
                    Text {
                        objectName: "rewardPointsText"
                        Layout.fillWidth: true
                        // The balance as a figure, always with two decimals; the labels that name
                        // points (the drawer's, the options') drop a whole number's decimals.
                        text: !auth.isLoggedIn ? Translations.t("reward_points_login_hint")
                            : rewardPage.userInfoUnknown ? Translations.t("points_placeholder")
                            : Usage.numberOf(rewardPage.rewardPointsValue).toFixed(2)
                        color: auth.isLoggedIn ? Theme.textColor : Theme.mutedTextColor
                        font.pixelSize: auth.isLoggedIn ? 26 : rewardPage.bodySize
                        font.weight: auth.isLoggedIn ? Theme.strongFontWeight : Theme.bodyFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                    // A Column, not a layout: Qt 6.4's layouts keep deleted children until their
                    // next polish, which a hidden page never gets, and a resize then reads them.
                    Column {
                        Layout.fillWidth: true
                        spacing: 4
                        Repeater {
                            model: rewardPage.redeemOptions
                            delegate: Rectangle {
                                id: optionButton
                                required property var modelData
                                readonly property bool chosen: modelData.chosen
                                readonly property color markColor: chosen ? Theme.accentColor : Theme.mutedTextColor
                                objectName: "optionButton"
                                width: parent.width
                                // A plan and period too wide for the row take a second line.
                                height: Math.max(rewardPage.rowHeight, optionLabel.implicitHeight + 20)
                                radius: rewardPage.rowRadius
                                color: chosen ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 16
                                    spacing: 14
                                    Rectangle {
                                        Layout.alignment: Qt.AlignVCenter
                                        implicitWidth: 20
                                        implicitHeight: 20
                                        radius: 10
                                        color: "transparent"
                                        border.width: 2
                                        border.color: optionButton.markColor
                                        Rectangle {
                                            objectName: "optionChosenDot"
                                            visible: optionButton.chosen
                                            anchors.centerIn: parent
                                            width: 10
                                            height: 10
                                            radius: 5
                                            color: Theme.accentColor
                                        }
                                    }
                                    BackendText {
                                        id: optionLabel
                                        objectName: "optionLabel"
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignVCenter
                                        text: optionButton.modelData.label
                                        color: optionButton.chosen ? Theme.accentColor : Theme.textColor
                                        font.pixelSize: rewardPage.bodySize
                                        font.weight: Theme.emphasisFontWeight
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "optionCost"
                                        Layout.alignment: Qt.AlignVCenter
                                        text: optionButton.modelData.cost
                                        color: optionButton.chosen ? Theme.accentColor : Theme.mutedTextColor
                                        font.pixelSize: rewardPage.bodySize
                                    }
                                }
                            }
                        }
                    }
                    ActionButton {
                        id: redeemButton
                        objectName: "redeemButton"
                        Layout.topMargin: 4
                        // What could not be loaded is asked for again from here.
                        readonly property bool retries: auth.isLoggedIn && rewardPage.loadFailure !== ""
                        enabled: !auth.isLoggedIn || retries || rewardPage.rewardStorePlanReady
                        overrideColor: !retries && (rewardPage.redeemBalanceInsufficient || rewardPage.redeemBalanceUnavailable)
                        restColor: Theme.dangerColor
                        text: retries ? Translations.t("try_again")
                            : rewardPage.redeemBalanceUnavailable ? Translations.t("balance_payment_unavailable")
                            : rewardPage.redeemBalanceInsufficient ? Translations.t("balance_insufficient")
                            : Translations.t("redeem")
                        onClicked: {
                            if (retries)
                                rewardPage.ensureRewardDataLoaded()
                            else
                                rewardPage.redeemSelectedPlan()
                        }
                    }
                }

                Divider {}

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10

                    SectionTitle { text: Translations.t("invite_rewards_title") }
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 4
                        Layout.rightMargin: 4
                        text: Translations.t("invite_rewards_body")
                        color: Theme.mutedTextColor
                        font.pixelSize: rewardPage.bodySize
                        lineHeight: 1.4
                        wrapMode: Text.WordWrap
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        Layout.preferredHeight: 76
                        radius: rewardPage.rowRadius
                        color: Theme.hoverBackgroundColor
                        RowLayout {
                            anchors.centerIn: parent
                            spacing: 36
                            ExampleColumn {
                                caption: Translations.t("invite_rewards_example_friend")
                                amount: "100"
                            }
                            Text {
                                Layout.alignment: Qt.AlignVCenter
                                text: "→"
                                color: Theme.mutedTextColor
                                font.pixelSize: 22
                            }
                            ExampleColumn {
                                caption: Translations.t("invite_rewards_example_you")
                                amount: "15"
                                amountColor: Theme.accentColor
                            }
                        }
                    }
                }

                Item { id: closingSpacer; Layout.preferredHeight: 8 }
            }
        }

        PullToRefresh {
            id: rewardPullToRefresh
            targetFlickable: rewardScroll
            enabled: rewardPage.active && auth.isLoggedIn && !redeemCheckoutDrawer.opened
                     && !rewardPage.redeemCheckoutInProgress
            refreshing: rewardPage.manualRefreshInProgress && (store.isLoading || auth.isLoading)
            onRefreshRequested: rewardPage.manualRefreshRewards()
        }
    }

    PageLoadingOverlay {
        active: rewardPage.manualRefreshInProgress
    }

    PlanCheckoutDrawer {
        id: redeemCheckoutDrawer
        objectName: "redeemCheckoutDrawer"
        pointsMode: true
        planTitle: rewardPage.rewardStorePlanReady ? rewardPage.rewardPlanTitle : Translations.t("loading")
        planSubtitle: rewardPage.rewardStorePlanReady ? rewardPage.formatPointCost(rewardPage.rewardStorePlanCost)
                                                      : Translations.t("loading")
        actionInProgress: rewardPage.redeemCheckoutInProgress
        errorMessage: rewardPage.redeemDrawerErrorMessage
        pointsBalance: rewardPage.rewardPointsValue
        pointsCost: rewardPage.rewardStorePlanCost
        canSubmit: rewardPage.rewardStorePlanReady && rewardPage.rewardPointsValue >= rewardPage.rewardStorePlanCost
                   && store.hasBalancePaymentMethod
        actionText: Translations.t("redeem")
        interactiveEnabled: rewardPage.active
        onErrorClearRequested: rewardPage.redeemDrawerErrorMessage = ""
        onSubmitRequested: rewardPage.submitRedemption()
    }

    FlashMessage {
        id: redeemFlash
        objectName: "redeemFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        pageSaysWhy: rewardPage.loadFailure !== ""
    }
}

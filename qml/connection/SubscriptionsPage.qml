import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ConnectionLogic.js" as Logic
import "../catalogue/CatalogueRules.js" as CatalogueRules

// The connection page: the displayed subscription's card with the power button, or the no-plan
// state with the free-plan claim; the country picker (its choices: PickerChoice); the connect
// step with its privilege check (ConnectFlow) and the page's prompts.
Item {
    id: subscriptionsPage
    objectName: "subscriptionsPage"

    property bool active: false
    property bool pendingInitialSubscriptionLoad: false
    property bool manualRefreshInProgress: false
    property bool claimFreeInProgress: false
    property bool suppressNextFetchFailure: false
    property string fetchErrorMessage: ""
    property int subscriptionDataRevision: 0
    property var connectedSubscriptionSnapshot: ({})

    readonly property bool showingSubscriptionLoadingState: auth.isLoggedIn
        && (auth.isInitializing || manualRefreshInProgress || pendingInitialSubscriptionLoad
            || (subscribeHandler.isLoading && !subscribeHandler.hasFetchedNodes))
    readonly property bool hasConnectedSubscriptionSnapshot: service.isConnected && service.selectedSubscription !== ""
        && Logic.urlOf(connectedSubscriptionSnapshot) === service.selectedSubscription
    readonly property bool hasDisplaySubscription: subscribeHandler.subscriptionCount > 0
                                                   || hasConnectedSubscriptionSnapshot
    // The plans could not be fetched, which is not having none: the no-plan state says so and
    // offers a retry in place of a purchase or a claim, until a fetch publishes them.
    readonly property bool plansUnavailable: auth.isLoggedIn && !hasDisplaySubscription
                                             && subscribeHandler.plansUnavailable
    // The kind of the last fetch failure ("connection", "session", "other"; "" after a success).
    property string lastFetchFailureKind: ""
    // The plans of this sign-in have been answered (fetched or failed) at least once.
    property bool subscriptionsAnswered: false
    // While the session starts, or before the first answer about a signed-in user's plans, the
    // no-plan state may not be the user's: the page shows neither it nor a card until it knows.
    readonly property bool awaitingFirstAnswer: auth.isInitializing
        || (auth.isLoggedIn && !hasDisplaySubscription && !subscriptionsAnswered
            && !subscribeHandler.hasFetchedNodes && !subscribeHandler.plansUnavailable)

    // The menu and the country picker cover the page whole; the page is inactive under the menu.
    readonly property bool heroUncovered: active && !nodePickerOpen

    readonly property int heroPanelHeight: 300
    readonly property int summaryToHeroSpacing: 16
    readonly property int subscriptionSummaryCardMinimumHeight: 140

    readonly property color accentSoftColor: Theme.darkMode ? "#8be1ff" : "#3aa3eb"
    readonly property color accentShadowColor: Theme.darkMode ? "#5dc2ff" : "#1289e0"
    readonly property color successSoftColor: Theme.darkMode ? "#86f0dc" : "#39c1a4"
    readonly property color successShadowColor: Theme.darkMode ? "#42e4c8" : "#15b594"

    property alias pendingConnectAction: connectFlow.pendingConnectAction
    property alias pendingConnectSubscriptionUrl: connectFlow.pendingConnectSubscriptionUrl
    readonly property alias awaitingElevation: connectFlow.awaitingElevation
    property string pendingResumeProgressSubscriptionUrl: ""
    readonly property alias connectFlow: connectFlow

    property alias nodePickerOpen: pickerChoice.open
    readonly property alias nodePickerSubscriptionIndex: pickerChoice.subscriptionIndex
    readonly property alias nodePickerSubscriptionUrl: pickerChoice.subscriptionUrl
    readonly property alias nodePickerSubscriptionTier: pickerChoice.subscriptionTier
    readonly property alias nodePickerFreeTier: pickerChoice.freeTier
    readonly property alias nodePickerNodes: pickerChoice.nodes

    signal showMessage(string title, string text)
    // A message that asks the user to run command: the way to grant the rights once.
    signal showCommandMessage(string title, string text, string command)
    signal openStoreRequested()
    // The store, opened to sell a traffic reset of this user subscription.
    signal resetTrafficRequested(int userSubscriptionId)
    signal loginRequested()
    signal connectProgressRequested(int subscriptionIndex)
    signal reconnectFlashRequested(int subscriptionIndex)

    // ---- Display ------------------------------------------------------------------------

    function showConnectProgress(subscriptionIndex) {
        connectProgressRequested(subscriptionIndex)
    }

    function flashReconnect(subscriptionIndex) {
        reconnectFlashRequested(subscriptionIndex)
    }

    function displaySubscriptionIndex() {
        if (service.isConnected && service.selectedSubscription !== "") {
            var connectedIndex = Logic.subscriptionIndexForUrl(subscribeHandler, service.selectedSubscription)
            if (connectedIndex >= 0)
                return connectedIndex
            if (hasConnectedSubscriptionSnapshot)
                return -1
        }
        return subscribeHandler.subscriptionCount > 0 ? 0 : -1
    }

    function displaySubscriptionData() {
        var index = displaySubscriptionIndex()
        if (index >= 0)
            return subscribeHandler.getSubscription(index)
        return hasConnectedSubscriptionSnapshot ? connectedSubscriptionSnapshot : ({})
    }

    function updateConnectedSubscriptionSnapshot() {
        if (!service.isConnected || service.selectedSubscription === "") {
            connectedSubscriptionSnapshot = ({})
            return
        }
        var index = Logic.subscriptionIndexForUrl(subscribeHandler, service.selectedSubscription)
        if (index >= 0) {
            var data = subscribeHandler.getSubscription(index)
            if (Logic.urlOf(data) !== "")
                connectedSubscriptionSnapshot = data
        }
    }

    // ---- Loading ------------------------------------------------------------------------

    function ensureLoaded() {
        if (!auth.isLoggedIn || auth.isInitializing || subscribeHandler.hasFetchedNodes) {
            pendingInitialSubscriptionLoad = false
            deferredSubscriptionRefreshTimer.stop()
            return
        }
        pendingInitialSubscriptionLoad = true
        deferredSubscriptionRefreshTimer.restart()
    }

    function performSubscriptionRefresh() {
        if (!auth.isLoggedIn) {
            pendingInitialSubscriptionLoad = false
            return
        }
        subscribeHandler.fetchNodes()
    }

    function manualRefreshSubscriptions() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        manualRefreshInProgress = true
        suppressNextFetchFailure = false
        pendingInitialSubscriptionLoad = false
        Qt.callLater(function() {
            if (!manualRefreshInProgress)
                return
            if (!subscribeHandler.fetchNodes())
                manualRefreshInProgress = false
        })
    }

    function showFetchFailure(error) {
        var failure = CatalogueRules.failureKind(Translations.errorKey(error))
        var message = Translations.translateError(error)
        if (failure === "session") {
            fetchErrorMessage = ""
            claimFlash.showError(Translations.t("error_auth_expired_title"), message)
        } else if (failure === "connection") {
            fetchErrorMessage = ""
            claimFlash.showConnectionRestart()
        } else {
            fetchErrorMessage = message
        }
    }

    onActiveChanged: {
        if (active) {
            if (auth.isLoggedIn && !auth.isInitializing)
                ensureLoaded()
        } else {
            deferredSubscriptionRefreshTimer.stop()
            pendingInitialSubscriptionLoad = false
        }
    }

    // ---- Connecting ---------------------------------------------------------------------

    function connectWithPrivilegeCheck(subUrl, connectAction) {
        connectFlow.connectWithPrivilegeCheck(subUrl, connectAction)
    }

    function showConnectProgressForSubscriptionUrl(subscriptionUrl) {
        if (!subscriptionUrl)
            return false
        var index = Logic.subscriptionIndexForUrl(subscribeHandler, subscriptionUrl)
        if (index < 0) {
            pendingResumeProgressSubscriptionUrl = subscriptionUrl
            return false
        }
        pendingResumeProgressSubscriptionUrl = ""
        showConnectProgress(index)
        return true
    }

    function disconnectTunnel() {
        service.ToggleConnection()
    }

    function showVipUpgradePrompt() {
        vipUpgradeDialog.open()
    }

    function showNoRemainingTraffic() {
        noRemainingTrafficDialog.open()
    }

    function showNoAvailableRoute() {
        showMessage(Translations.t("no_available_route_title"), Translations.t("no_available_route_message"))
    }

    // ---- Picker -------------------------------------------------------------------------

    function openNodePicker(subscriptionIndex, subscriptionUrl) {
        if (!nodePickerOpen)
            nodePickerPage.handBack.take()
        pickerChoice.openFor(subscriptionIndex, subscriptionUrl)
    }

    function closeNodePicker() {
        pickerChoice.close()
    }

    function connectedRouteLabel(tier, tag) {
        var key = Logic.connectedRouteLabelKey(tier, tag)
        return key === "auto_free_route" ? Translations.t("auto_free_route")
             : key === "vip_premium_route" ? Translations.t("vip_premium_route")
             : Translations.t("vip_standard_route")
    }

    // ---- No plan and the free-plan claim -----------------------------------------------

    function emptyStateSituation() {
        return { tunnelUp: service.isConnected, loading: showingSubscriptionLoadingState,
                 loggedIn: auth.isLoggedIn, plansUnavailable: plansUnavailable }
    }

    function handleEmptyStateAction() {
        switch (Logic.emptyStateAction(emptyStateSituation())) {
        case "retry":
            manualRefreshSubscriptions()
            break
        case "store":
            openStoreRequested()
            break
        case "login":
            loginRequested()
            break
        }
    }

    function handleEmptyPowerPress() {
        if (Logic.emptyPowerPressAction(emptyStateSituation()) === "disconnect")
            disconnectTunnel()
        else
            handleEmptyStateAction()
    }

    function claimFreePlan() {
        if (claimFreeInProgress)
            return
        if (!auth.isLoggedIn) {
            loginRequested()
            return
        }
        // The answer comes by signal; every one of them clears the mark.
        claimFreeInProgress = true
        subscribeHandler.claimFreeSubscriptionAsync()
    }

    function formatClaimRemaining(seconds) {
        var wait = Logic.claimWait(seconds)
        switch (wait.key) {
        case "free_plan_claim_wait_hours_only":
            return Translations.t("free_plan_claim_wait_hours_only").arg(wait.args[0])
        case "free_plan_claim_wait_hours":
            return Translations.t("free_plan_claim_wait_hours").arg(wait.args[0]).arg(wait.args[1])
        }
        return Translations.t("free_plan_claim_wait_minutes").arg(wait.args[0])
    }

    function showClaimFlash(success, title, message) {
        if (success)
            claimFlash.showSuccess(title, message)
        else
            claimFlash.showError(title, message)
    }

    // ---- Wiring ---------------------------------------------------------------------------

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (auth.isLoggedIn)
                return
            subscriptionsPage.pendingInitialSubscriptionLoad = false
            subscriptionsPage.manualRefreshInProgress = false
            subscriptionsPage.claimFreeInProgress = false
            subscriptionsPage.subscriptionsAnswered = false
            subscriptionsPage.lastFetchFailureKind = ""
            subscriptionsPage.fetchErrorMessage = ""
            subscriptionsPage.connectedSubscriptionSnapshot = ({})
            pickerChoice.refresh()
        }
    }

    Connections {
        target: subscribeHandler
        function onFetchFailed(error) {
            subscriptionsPage.subscriptionsAnswered = true
            subscriptionsPage.lastFetchFailureKind = CatalogueRules.failureKind(Translations.errorKey(error))
            subscriptionsPage.pendingInitialSubscriptionLoad = false
            subscriptionsPage.manualRefreshInProgress = false
            if (subscriptionsPage.suppressNextFetchFailure) {
                subscriptionsPage.suppressNextFetchFailure = false
                return
            }
            subscriptionsPage.showFetchFailure(error)
        }
        function onNodesFetched() {
            subscriptionsPage.subscriptionsAnswered = true
            subscriptionsPage.lastFetchFailureKind = ""
            subscriptionsPage.pendingInitialSubscriptionLoad = false
            subscriptionsPage.manualRefreshInProgress = false
            subscriptionsPage.suppressNextFetchFailure = false
            subscriptionsPage.fetchErrorMessage = ""
            subscriptionsPage.updateConnectedSubscriptionSnapshot()
            pickerChoice.refresh()
            subscriptionsPage.showConnectProgressForSubscriptionUrl(subscriptionsPage.pendingResumeProgressSubscriptionUrl)
        }
        function onSubscriptionsChanged() {
            subscriptionsPage.subscriptionDataRevision += 1
            subscriptionsPage.updateConnectedSubscriptionSnapshot()
            pickerChoice.refresh()
        }
        function onFreeSubscriptionClaimed() {
            subscriptionsPage.claimFreeInProgress = false
            subscriptionsPage.showClaimFlash(true, Translations.t("free_plan_claimed_title"),
                                             Translations.t("free_plan_claimed_message"))
        }
        function onFreeSubscriptionClaimUnavailable(remainingSeconds) {
            subscriptionsPage.claimFreeInProgress = false
            subscriptionsPage.showClaimFlash(false, Translations.t("free_plan_claim_unavailable_title"),
                                             remainingSeconds > 0
                                             ? subscriptionsPage.formatClaimRemaining(remainingSeconds)
                                             : Translations.t("free_plan_claim_unavailable"))
        }
        function onFreeSubscriptionClaimFailed(error) {
            subscriptionsPage.claimFreeInProgress = false
            var failure = CatalogueRules.failureKind(Translations.errorKey(error))
            if (failure === "connection")
                subscriptionsPage.showClaimFlash(false, Translations.t("error_connection_restart_title"),
                                                 Translations.t("error_connection_restart_message"))
            else if (failure === "session")
                subscriptionsPage.showClaimFlash(false, Translations.t("error_auth_expired_title"),
                                                 Translations.t("error_auth_expired"))
            else
                subscriptionsPage.showClaimFlash(false, Translations.t("free_plan_claim_failed_title"),
                                                 Translations.translateError(error))
        }
    }

    Connections {
        target: service
        function onIsConnectedChanged() {
            subscriptionsPage.updateConnectedSubscriptionSnapshot()
        }
        function onSelectedSubscriptionChanged() {
            subscriptionsPage.updateConnectedSubscriptionSnapshot()
        }
        function onPendingConnectionResumeStarted(subscriptionUrl) {
            subscriptionsPage.showConnectProgressForSubscriptionUrl(subscriptionUrl)
        }
        // The service has logged the failure with its cause; the navigation view tells a failed
        // connection.
        function onDisconnectFailed(error) {
            subscriptionsPage.showMessage(Translations.t("vpn_disconnect_failed_title"),
                                          Translations.t("vpn_disconnect_failed_message"))
        }
    }

    // ---- Layers ---------------------------------------------------------------------------

    ColumnLayout {
        anchors.fill: parent
        spacing: 12
        // Under the open picker it leaves the Tab chain: the keyboard stays in the picker.
        enabled: !subscriptionsPage.nodePickerOpen

        BackendText {
            id: fetchErrorText
            objectName: "fetchErrorText"
            Layout.fillWidth: true
            visible: subscriptionsPage.fetchErrorMessage !== ""
            text: subscriptionsPage.fetchErrorMessage
            color: Theme.dangerColor
            wrapMode: Text.WordWrap
        }

        ListView {
            id: subscriptionCardsList
            objectName: "subscriptionCardsList"
            ScrollBar.vertical: FoldScrollBar { id: cardsScrollBar; objectName: "cardsScrollBar" }
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: subscriptionsPage.hasDisplaySubscription
            clip: true
            spacing: 16
            model: subscriptionsPage.hasDisplaySubscription ? 1 : 0

            FocusInView { view: subscriptionCardsList }

            delegate: SubscriptionCard {
                id: subscriptionCard
                objectName: "subscriptionCard"
                width: subscriptionCardsList.width - cardsScrollBar.reservedWidth
                height: Math.max(subscriptionCardsList.height, implicitHeight)
                subscriptionIndex: {
                    void subscriptionsPage.subscriptionDataRevision
                    void subscriptionsPage.connectedSubscriptionSnapshot
                    void service.isConnected
                    void service.selectedSubscription
                    return subscriptionsPage.displaySubscriptionIndex()
                }
                subData: {
                    void subscriptionsPage.subscriptionDataRevision
                    void subscriptionsPage.connectedSubscriptionSnapshot
                    void service.isConnected
                    void service.selectedSubscription
                    return subscriptionsPage.displaySubscriptionData()
                }
                loggedIn: auth.isLoggedIn
                awaitingElevation: subscriptionsPage.awaitingElevation
                routeLabel: subscriptionsPage.connectedRouteLabel(subData && subData.tier ? subData.tier : "",
                                                                  service.selectedProxy)
                accentSoftColor: subscriptionsPage.accentSoftColor
                accentShadowColor: subscriptionsPage.accentShadowColor
                successSoftColor: subscriptionsPage.successSoftColor
                successShadowColor: subscriptionsPage.successShadowColor
                backdropUncovered: subscriptionsPage.heroUncovered

                onLoginRequested: subscriptionsPage.loginRequested()
                onDisconnectRequested: subscriptionsPage.disconnectTunnel()
                onNoRemainingTrafficRequested: subscriptionsPage.showNoRemainingTraffic()
                onNoAvailableRouteRequested: subscriptionsPage.showNoAvailableRoute()
                onConnectRequested: (url) => subscriptionsPage.connectWithPrivilegeCheck(
                                        url, connectFlow.powerConnectAction(url))
                onResetTrafficClicked: subscriptionsPage.resetTrafficRequested(subData && subData.id !== undefined
                                                                                ? subData.id : -1)
                onRouteSelectorClicked: {
                    if (subData && subData.has_remaining_traffic === false)
                        subscriptionsPage.showNoRemainingTraffic()
                    else
                        subscriptionsPage.openNodePicker(subscriptionIndex, Logic.urlOf(subData))
                }

                Connections {
                    target: subscriptionsPage
                    function onConnectProgressRequested(index) {
                        if (index === subscriptionCard.subscriptionIndex)
                            subscriptionCard.startConnectProgressAnimation()
                    }
                    function onReconnectFlashRequested(index) {
                        if (index === subscriptionCard.subscriptionIndex)
                            subscriptionCard.startReconnectFlash()
                    }
                }
            }
        }

        EmptyState {
            id: emptyStateFlickable
            objectName: "emptyStateFlickable"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !subscriptionsPage.hasDisplaySubscription && !subscriptionsPage.awaitingFirstAnswer
            loggedIn: auth.isLoggedIn
            pageActive: subscriptionsPage.active
            claimInProgress: subscriptionsPage.claimFreeInProgress
            tunnelUp: service.isConnected
            plansUnavailable: subscriptionsPage.plansUnavailable
            unavailableReason: Translations.t(Logic.plansUnavailableReasonKey(subscriptionsPage.lastFetchFailureKind))
            accentSoftColor: subscriptionsPage.accentSoftColor
            accentShadowColor: subscriptionsPage.accentShadowColor
            successSoftColor: subscriptionsPage.successSoftColor
            successShadowColor: subscriptionsPage.successShadowColor
            backdropUncovered: subscriptionsPage.heroUncovered
            onClaimRequested: subscriptionsPage.claimFreePlan()
            onActionRequested: subscriptionsPage.handleEmptyStateAction()
            onPowerPressed: subscriptionsPage.handleEmptyPowerPress()
        }
    }

    ElevationDialog {
        id: elevationDialog
        objectName: "elevationDialog"
        onSubmitRequested: (password) => connectFlow.submitElevationPassword(password)
        onCancelled: connectFlow.cancelElevation()
    }

    ConnectFlow {
        id: connectFlow
        onPasswordRequested: elevationDialog.open()
        onPasswordRefused: elevationDialog.showFailure(Translations.t("auth_failed"))
        onPasswordAccepted: elevationDialog.closeAccepted()
        onElevationRefused: subscriptionsPage.showMessage(Translations.t("elevation_refused_title"),
                                                          Translations.t("elevation_refused_message"))
        onElevationUnavailable: (messageKey) => subscriptionsPage.showCommandMessage(
                                    Translations.t("elevation_unavailable_title"), Translations.t(messageKey),
                                    service.capabilityGrantCommand)
        onNoAvailableRoute: subscriptionsPage.showNoAvailableRoute()
        onConfigNotWritten: subscriptionsPage.showMessage(Translations.t("vpn_connection_failed_title"),
                                                          Translations.t("config_write_failed_message"))
    }

    PickerChoice {
        id: pickerChoice
        onShowMessage: (title, text) => subscriptionsPage.showMessage(title, text)
        onVipUpgradeNeeded: subscriptionsPage.showVipUpgradePrompt()
        onNoRemainingTraffic: subscriptionsPage.showNoRemainingTraffic()
        onNoAvailableRoute: subscriptionsPage.showNoAvailableRoute()
        onRouteSwitched: (subscriptionIndex) => subscriptionsPage.flashReconnect(subscriptionIndex)
        onConnectRequested: (subscriptionIndex, subscriptionUrl) => {
            subscriptionsPage.showConnectProgress(subscriptionIndex)
            subscriptionsPage.connectWithPrivilegeCheck(
                subscriptionUrl, connectFlow.pickerConnectAction(subscriptionUrl))
        }
    }

    StorePromptDialog {
        id: vipUpgradeDialog
        objectName: "vipUpgradeDialog"
        objectNamePrefix: "vipUpgrade"
        titleText: Translations.t("vip_route_locked_title")
        messageText: Translations.t("vip_route_locked_message")
        onStoreRequested: {
            subscriptionsPage.closeNodePicker()
            subscriptionsPage.openStoreRequested()
        }
    }

    StorePromptDialog {
        id: noRemainingTrafficDialog
        objectName: "noRemainingTrafficDialog"
        objectNamePrefix: "noRemainingTraffic"
        titleText: Translations.t("no_remaining_traffic_title")
        messageText: Translations.t("no_remaining_traffic_message")
        onStoreRequested: {
            subscriptionsPage.closeNodePicker()
            subscriptionsPage.openStoreRequested()
        }
    }

    NodePicker {
        id: nodePickerPage
        objectName: "nodePickerPage"
        z: 30
        width: parent.width
        height: parent.height
        open: subscriptionsPage.nodePickerOpen
        subscriptionIndex: subscriptionsPage.nodePickerSubscriptionIndex
        subscriptionUrl: subscriptionsPage.nodePickerSubscriptionUrl
        freeTier: subscriptionsPage.nodePickerFreeTier
        nodes: subscriptionsPage.nodePickerNodes
        onBackRequested: subscriptionsPage.closeNodePicker()
        onAutoChosen: (marked) => pickerChoice.chooseAuto(marked)
        onClusterChosen: (name, locked, marked) => pickerChoice.chooseCluster(name, locked, marked)
    }

    FlashMessage {
        id: claimFlash
        objectName: "claimFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        // Plans that could not be loaded are told on the page, with its own way to try again.
        pageSaysWhy: subscriptionsPage.plansUnavailable
    }

    PullToRefresh {
        targetFlickable: subscriptionsPage.hasDisplaySubscription ? subscriptionCardsList : emptyStateFlickable
        enabled: subscriptionsPage.active && auth.isLoggedIn && !subscriptionsPage.nodePickerOpen
                 && !subscriptionsPage.claimFreeInProgress && !subscriptionsPage.showingSubscriptionLoadingState
        refreshing: subscriptionsPage.manualRefreshInProgress && subscribeHandler.isLoading
        onRefreshRequested: subscriptionsPage.manualRefreshSubscriptions()
    }

    Timer {
        id: deferredSubscriptionRefreshTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (subscriptionsPage.active)
                subscriptionsPage.performSubscriptionRefresh()
            else
                subscriptionsPage.pendingInitialSubscriptionLoad = false
        }
    }

    PageLoadingOverlay {
        active: subscriptionsPage.showingSubscriptionLoadingState
    }
}

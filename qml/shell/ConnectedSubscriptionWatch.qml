import QtQuick
import appclient
import "ShellRules.js" as ShellRules
import "../connection/ConnectionLogic.js" as ConnectionLogic
import "../components/usage.js" as Usage

// Watches the subscription the tunnel uses: refreshes the subscription list in the background
// (every minute while connected, every five minutes otherwise), catches the plan's expiry with a
// timer armed for its instant, tells the user once about each usability issue, about every
// connection failure and about a core the service could not stop, and stops the tunnel when the
// session ends by itself.
Item {
    id: watch

    property int connectedSubscriptionRefreshMs: 60000
    property int idleSubscriptionRefreshMs: 300000
    property string lastConnectionHealthIssue: ""
    // The passed expiry whose check has run already; see ShellRules.expiryCheckDelay.
    property real handledExpiryTime: 0
    // Set once the failed-check message is shown; a success, a new connection or a sign-in change
    // lets the next authentication failure speak again.
    property bool subscriptionAuthFailureShown: false

    signal showMessage(string title, string text)
    // A fetch of the watch's own started: its failure is not the connection page's to report.
    signal backgroundRefreshStarted()
    // A background fetch dropped at a sign-in change never reports: its mark must go.
    signal backgroundRefreshDropped()

    function subscriptionByUrl(subscriptionUrl) {
        var index = ConnectionLogic.subscriptionIndexForUrl(subscribeHandler, subscriptionUrl)
        return index >= 0 ? subscribeHandler.getSubscription(index) : {}
    }

    function refreshSubscriptionSnapshot() {
        if (!auth.isLoggedIn || auth.isInitializing || subscribeHandler.isLoading)
            return
        backgroundRefreshStarted()
        subscribeHandler.fetchNodes()
    }

    // A refresh now and a fresh period after it (the menu opening).
    function refreshAndRestartPeriod() {
        refreshSubscriptionSnapshot()
        if (auth.isLoggedIn && !auth.isInitializing)
            subscriptionSnapshotRefreshTimer.restart()
    }

    function showSubscriptionIssueMessage(title, message) {
        showMessage(title, message)
    }

    function isSubscriptionAuthFailure(error) {
        var key = Translations.errorKey(error)
        return key === "error_auth_expired" || key === "error_auth_required"
    }

    function handleSubscriptionFetchFailure(error) {
        if (!service.isConnected || !isSubscriptionAuthFailure(error))
            return
        if (subscriptionAuthFailureShown)
            return
        subscriptionAuthFailureShown = true
        showSubscriptionIssueMessage(Translations.t("subscription_check_failed_title"),
                                     Translations.t("subscription_check_failed_message"))
    }

    // A connection the service could not make or keep, worded by the kind of its failure record:
    // a held port is named, since connecting again cannot help until it is free; a port whose
    // holder could not be checked is named with the reason, not blamed on a program that may not
    // exist; any failure without a notice of its own gets the general words.
    function showConnectionFailure(failure) {
        var notice = Translations.connectionFailureNotice(failure)
        showMessage(notice.title, notice.text)
    }

    // A usability issue of the subscription in use, by its key.
    function showSubscriptionIssue(issue) {
        switch (issue) {
        case "subscription_expired":
            showMessage(Translations.t("subscription_expired_title"),
                        Translations.t("subscription_expired_message"))
            break
        case "no_remaining_traffic":
            showMessage(Translations.t("no_remaining_traffic_title"),
                        Translations.t("no_remaining_traffic_message"))
            break
        case "subscription_unavailable":
            showMessage(Translations.t("subscription_unavailable_title"),
                        Translations.t("subscription_unavailable_message"))
            break
        case "subscription_verify_failed":
            showMessage(Translations.t("subscription_verify_failed_title"),
                        Translations.t("subscription_verify_failed_message"))
            break
        case "subscription_changed":
            showMessage(Translations.t("subscription_changed_title"),
                        Translations.t("subscription_changed_message"))
            break
        default:
            showConnectionFailure({})
        }
    }

    // The screens show the tunnel let go; the core may still run until a later stop ends it.
    function showStopOwed() {
        showMessage(Translations.t("vpn_still_running_title"), Translations.t("vpn_not_stopped_message"))
    }

    function checkConnectedSubscriptionHealth() {
        if (!service.isConnected) {
            lastConnectionHealthIssue = ""
            return
        }
        var issue = subscribeHandler.connectionUsabilityIssueForSubscription(
            service.selectedSubscription || "")
        if (issue === "") {
            lastConnectionHealthIssue = ""
            return
        }
        if (issue === lastConnectionHealthIssue)
            return
        lastConnectionHealthIssue = issue
        showSubscriptionIssue(issue)
    }

    function connectedExpireTime() {
        return Usage.numberOf(subscriptionByUrl(service.selectedSubscription || "").expire_time)
    }

    function scheduleConnectedSubscriptionExpiryCheck() {
        connectedSubscriptionExpiryTimer.stop()
        if (!service.isConnected)
            return
        var expireTime = connectedExpireTime()
        var delay = ShellRules.expiryCheckDelay(expireTime, Date.now(),
                                                expireTime === handledExpiryTime,
                                                idleSubscriptionRefreshMs)
        if (delay < 0)
            return
        connectedSubscriptionExpiryTimer.interval = delay
        connectedSubscriptionExpiryTimer.restart()
    }

    function ensureConnectedExpiryScheduled() {
        if (!service.isConnected) {
            connectedSubscriptionExpiryTimer.stop()
            return
        }
        if (!subscribeHandler.hasFetchedNodes) {
            refreshSubscriptionSnapshot()
            return
        }
        scheduleConnectedSubscriptionExpiryCheck()
    }

    function handleApplicationActivated() {
        if (!auth.isLoggedIn || auth.isInitializing)
            return
        if (service.isConnected)
            ensureConnectedExpiryScheduled()
        refreshSubscriptionSnapshot()
    }

    function handleConnectionChange() {
        if (auth.isLoggedIn && !auth.isInitializing)
            subscriptionSnapshotRefreshTimer.restart()
        else
            subscriptionSnapshotRefreshTimer.stop()
        subscriptionAuthFailureShown = false
        handledExpiryTime = 0
        if (service.isConnected) {
            ensureConnectedExpiryScheduled()
            checkConnectedSubscriptionHealth()
            refreshSubscriptionSnapshot()
        } else {
            connectedSubscriptionExpiryTimer.stop()
            lastConnectionHealthIssue = ""
            refreshSubscriptionSnapshot()
        }
    }

    function handleSignInChange() {
        backgroundRefreshDropped()
        subscriptionAuthFailureShown = false
        if (auth.isLoggedIn) {
            subscriptionSnapshotRefreshTimer.restart()
            return
        }
        subscriptionSnapshotRefreshTimer.stop()
        connectedSubscriptionExpiryTimer.stop()
    }

    // The service ends a connection, or a connect under way, with the sign-in itself. A sign-out
    // from the menu ends them first, so one ended here belonged to a session that ended by
    // itself, and the user learns why.
    function handleConnectionEndedBySignInChange() {
        if (!auth.isLoggedIn)
            showMessage(Translations.t("session_ended_title"), Translations.t("session_ended_message"))
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() { watch.handleSignInChange() }
        function onIsInitializingChanged() {
            subscriptionSnapshotRefreshTimer.running = auth.isLoggedIn && !auth.isInitializing
        }
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                watch.handleApplicationActivated()
        }
    }

    Connections {
        target: subscribeHandler
        function onFetchFailed(error) { watch.handleSubscriptionFetchFailure(error) }
        function onNodesFetched() {
            watch.subscriptionAuthFailureShown = false
            watch.ensureConnectedExpiryScheduled()
            watch.checkConnectedSubscriptionHealth()
        }
        function onSubscriptionsChanged() {
            watch.scheduleConnectedSubscriptionExpiryCheck()
            watch.checkConnectedSubscriptionHealth()
        }
    }

    Connections {
        target: service
        function onIsConnectedChanged() { watch.handleConnectionChange() }
        function onConnectionFailed(error, failure) { watch.showConnectionFailure(failure) }
        function onConnectionEndedBySignInChange() { watch.handleConnectionEndedBySignInChange() }
        function onStopOwed(error) { watch.showStopOwed() }
    }

    Timer {
        id: subscriptionSnapshotRefreshTimer
        objectName: "subscriptionSnapshotRefreshTimer"
        repeat: true
        interval: service.isConnected ? watch.connectedSubscriptionRefreshMs
                                      : watch.idleSubscriptionRefreshMs
        onTriggered: watch.refreshSubscriptionSnapshot()
    }

    Timer {
        id: connectedSubscriptionExpiryTimer
        objectName: "connectedSubscriptionExpiryTimer"
        repeat: false
        onTriggered: {
            var expireTime = watch.connectedExpireTime()
            if (expireTime > 0 && expireTime <= Date.now())
                watch.handledExpiryTime = expireTime
            watch.ensureConnectedExpiryScheduled()
            watch.checkConnectedSubscriptionHealth()
            watch.refreshSubscriptionSnapshot()
        }
    }
}

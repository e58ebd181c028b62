import QtQuick
import appclient
import "ConnectionLogic.js" as Logic

// The route picker's state and what a choice in it does: while the picker's subscription is
// connected the node is switched at once, else the subscription and route are staged and a
// connection is asked for. Prompts, messages and the connect step are the page's: it answers the
// signals.
QtObject {
    id: choice

    property bool open: false
    property int subscriptionIndex: -1
    property string subscriptionUrl: ""
    property string subscriptionTier: ""
    readonly property bool freeTier: subscriptionTier === "free"
    property var nodes: []
    // A live switch waits for the core's answer; clicks meanwhile are dropped.
    property bool routeSwitchInProgress: false
    // The subscription the waiting switch was asked for, kept for the answer.
    property int switchingSubscriptionIndex: -1

    signal showMessage(string title, string text)
    signal vipUpgradeNeeded()
    signal noRemainingTraffic()
    signal noAvailableRoute()
    // The connected route changed to one of this subscription.
    signal routeSwitched(int subscriptionIndex)
    // The subscription and its route are staged; the page connects them.
    signal connectRequested(int subscriptionIndex, string subscriptionUrl)

    function urlAt(index) {
        return Logic.urlOf(subscribeHandler.getSubscription(index))
    }

    function openFor(index, url) {
        if (index < 0) {
            showMessage(Translations.t("subscription_verify_failed_title"),
                        Translations.t("subscription_verify_failed_message"))
            return
        }
        subscriptionIndex = index
        subscriptionUrl = url || ""
        subscriptionTier = subscribeHandler.subscriptionTier(index)
        nodes = subscribeHandler.getNodes(index)
        open = true
    }

    // New data while open: the picker follows its subscription, or the one at its old index.
    function refresh() {
        if (!open)
            return
        if (!auth.isLoggedIn || subscribeHandler.subscriptionCount <= 0) {
            subscriptionUrl = ""
            subscriptionTier = ""
            nodes = []
            return
        }
        var index = subscriptionIndex
        if (subscriptionUrl !== "") {
            var found = Logic.subscriptionIndexForUrl(subscribeHandler, subscriptionUrl)
            if (found >= 0)
                index = found
        }
        if (index < 0 || index >= subscribeHandler.subscriptionCount)
            index = 0
        subscriptionIndex = index
        subscriptionUrl = urlAt(index)
        subscriptionTier = subscribeHandler.subscriptionTier(index)
        nodes = subscribeHandler.getNodes(index)
    }

    function close() {
        open = false
    }

    // The tests a row passes before a node is drawn; true when one should be drawn.
    function choiceAllowed(locked, marked) {
        switch (Logic.pickerChoiceAction({
            locked: locked,
            tunnelUp: service.isConnected,
            connectedUrl: service.selectedSubscription,
            pickerUrl: subscriptionUrl,
            marked: marked,
            hasRemainingTraffic: subscribeHandler.getSubscription(subscriptionIndex).has_remaining_traffic
        })) {
        case "vipPrompt":
            vipUpgradeNeeded()
            return false
        case "differentSubscription":
            showMessage(Translations.t("different_subscription"), Translations.t("different_subscription_msg"))
            return false
        case "close":
            close()
            return false
        case "noTraffic":
            noRemainingTraffic()
            close()
            return false
        }
        return true
    }

    function chooseAuto(marked) {
        if (routeSwitchInProgress || !choiceAllowed(false, marked))
            return
        applyDrawnTag(subscribeHandler.randomTagForSubscription(subscriptionIndex), true)
    }

    function chooseCluster(name, locked, marked) {
        if (routeSwitchInProgress || !choiceAllowed(locked, marked))
            return
        applyDrawnTag(subscribeHandler.randomTagForCluster(subscriptionIndex, name), false)
    }

    function applyDrawnTag(tag, autoRoute) {
        switch (Logic.pickerDrawnAction(tag, service.isConnected)) {
        case "noRoute":
            noAvailableRoute()
            close()
            break
        case "switch":
            switchConnectedRoute(tag, autoRoute)
            break
        case "start":
            startSelection(tag, autoRoute)
            break
        }
    }

    function switchConnectedRoute(tag, autoRoute) {
        // The connect's own route is still being set; the service would refuse this one.
        if (service.switchingRoute) {
            showMessage(Translations.t("route_switch_busy_title"), Translations.t("route_switch_busy_message"))
            return
        }
        switchingSubscriptionIndex = subscriptionIndex
        routeSwitchInProgress = true
        if (autoRoute)
            service.selectProxyAutoAsync(tag)
        else
            service.selectProxyAsync(tag)
    }

    function switchAnswered(accepted) {
        if (!routeSwitchInProgress)
            return
        routeSwitchInProgress = false
        if (!accepted) {
            showMessage(Translations.t("vpn_connection_failed_title"), Translations.t("vpn_connection_failed_message"))
            return
        }
        routeSwitched(switchingSubscriptionIndex)
        close()
    }

    readonly property Connections serviceAnswers: Connections {
        target: service
        function onProxySelectionFinished(tag, accepted) {
            choice.switchAnswered(accepted)
        }
    }

    // The subscription and the drawn route become the service's choice, remembered for it.
    function stage(url, tag, autoRoute) {
        if (!tag || !url || !service.selectSubscription(url))
            return false
        return autoRoute ? service.selectProxyAuto(tag) : service.selectProxy(tag)
    }

    function startSelection(tag, autoRoute) {
        // Kept first: staging and the connect may change what the picker shows.
        var url = subscriptionUrl
        var index = subscriptionIndex
        if (!stage(url, tag, autoRoute)) {
            if (service.configWriteFailed)
                showMessage(Translations.t("vpn_connection_failed_title"), Translations.t("config_write_failed_message"))
            else
                noAvailableRoute()
            close()
            return
        }
        close()
        connectRequested(index, url)
    }
}

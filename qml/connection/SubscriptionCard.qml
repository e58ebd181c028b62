import QtQuick
import QtQuick.Layouts
import appclient
import "ConnectionLogic.js" as Logic

// The one card of the connection page: usage summary, power hero and route selector for the
// displayed subscription. It decides what a press means and asks the page to act.
Rectangle {
    id: subscriptionCard

    property int subscriptionIndex: -1
    property var subData: ({})
    property bool loggedIn: false
    // The connect waits for the system's prompt for administrator rights.
    property bool awaitingElevation: false
    // The route label of the connected status line.
    property string routeLabel: ""
    property color accentSoftColor
    property color accentShadowColor
    property color successSoftColor
    property color successShadowColor
    property alias backdropUncovered: hero.backdropUncovered

    readonly property string subscriptionUrl: subData && subData.url ? String(subData.url) : ""
    readonly property bool isActiveSubscription: service.isConnected && service.selectedSubscription !== ""
                                                 && service.selectedSubscription === subscriptionUrl
    readonly property int selectionMemoryRevision: subscribeHandler.rememberedSelectionRevision
    readonly property bool isAutoSelected: {
        void selectionMemoryRevision
        return isActiveSubscription ? service.autoRoute
                                    : subscribeHandler.rememberedAutoForSubscription(subscriptionUrl)
    }
    readonly property string selectedCluster: {
        void selectionMemoryRevision
        if (isAutoSelected)
            return ""
        return isActiveSubscription ? subscribeHandler.clusterForTag(subscriptionIndex, service.selectedProxy)
                                    : subscribeHandler.rememberedClusterForSubscription(subscriptionUrl)
    }
    readonly property string tierKey: subData && subData.tier ? String(subData.tier) : ""
    readonly property string nodeSummary: {
        if (!isAutoSelected && selectedCluster !== "")
            return subscribeHandler.clusterDisplayName(selectedCluster, Translations.currentLanguage)
        return tierKey === "free" ? Translations.t("auto_free_route") : Translations.t("auto_route")
    }

    property alias connectInProgress: hero.connectInProgress
    property alias reconnectInProgress: hero.reconnectInProgress
    property alias frozenConnectionState: hero.frozenConnectionState
    readonly property bool displayedConnected: hero.displayedConnected
    readonly property string statusText: hero.statusText

    signal loginRequested()
    signal disconnectRequested()
    signal noRemainingTrafficRequested()
    signal noAvailableRouteRequested()
    signal connectRequested(string url)
    signal routeSelectorClicked()
    signal resetTrafficClicked()

    function startConnectProgressAnimation() {
        hero.startConnectProgressAnimation()
    }

    function startReconnectFlash() {
        hero.startReconnectFlash()
    }

    function handlePowerPress() {
        var url = ""
        var data = subscribeHandler.getSubscription(subscriptionIndex)
        if (data && data.url)
            url = String(data.url)
        var action = Logic.powerPressAction({
            loggedIn: loggedIn,
            tunnelUp: service.isConnected,
            busy: hero.busy || awaitingElevation || service.isConnecting,
            activeSubscription: isActiveSubscription,
            hasRemainingTraffic: subData ? subData.has_remaining_traffic : undefined,
            routeAvailable: subscribeHandler.hasAvailableRouteForSubscription(subscriptionIndex),
            url: url
        })
        switch (action) {
        case "login":
            loginRequested()
            break
        case "disconnect":
            hero.pulse()
            disconnectRequested()
            break
        case "noTraffic":
            noRemainingTrafficRequested()
            break
        case "noRoute":
            noAvailableRouteRequested()
            break
        case "connect":
            hero.pulse()
            hero.startConnectProgressAnimation()
            connectRequested(url)
            break
        }
    }

    color: "transparent"
    implicitHeight: cardLayout.implicitHeight + 28

    ColumnLayout {
        id: cardLayout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        UsageSummary {
            id: subscriptionSummaryCard
            objectName: "subscriptionSummaryCard"
            Layout.fillWidth: true
            Layout.leftMargin: -12
            Layout.rightMargin: -12
            Layout.topMargin: 4
            Layout.preferredHeight: implicitHeight
            subData: subscriptionCard.subData
            loggedIn: subscriptionCard.loggedIn
            onResetTrafficClicked: subscriptionCard.resetTrafficClicked()
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: false
            Layout.preferredHeight: implicitHeight
            Layout.maximumHeight: implicitHeight
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: Math.max(0, 16 - cardLayout.spacing)
            spacing: 12

            PowerHero {
                id: hero
                objectName: "powerHero"
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                activeSubscription: subscriptionCard.isActiveSubscription
                awaitingElevation: subscriptionCard.awaitingElevation
                serviceConnecting: service.isConnecting && service.selectedSubscription === subscriptionCard.subscriptionUrl
                routeLabel: subscriptionCard.routeLabel
                accentSoftColor: subscriptionCard.accentSoftColor
                accentShadowColor: subscriptionCard.accentShadowColor
                successSoftColor: subscriptionCard.successSoftColor
                successShadowColor: subscriptionCard.successShadowColor
                onPowerPressed: subscriptionCard.handlePowerPress()
            }
        }

        RouteSelectorButton {
            id: nodeSelectorButton
            objectName: "nodeSelectorButton"
            areaObjectName: "nodeSelectorArea"
            readonly property string clusterFlagIcon: subscriptionCard.selectedCluster !== ""
                                                      ? subscribeHandler.clusterFlagIconPath(subscriptionCard.selectedCluster) : ""
            readonly property string iconKind: Logic.routeIcon(subscriptionCard.isAutoSelected,
                                                               subscriptionCard.selectedCluster, clusterFlagIcon)
            Layout.preferredWidth: 208
            Layout.preferredHeight: 56
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 12
            iconSource: "qrc:/icons/" + (iconKind === "flag" ? "globe" : iconKind) + ".svg"
            flagSource: iconKind === "flag" ? clusterFlagIcon : ""
            text: subscriptionCard.nodeSummary
            onClicked: subscriptionCard.routeSelectorClicked()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: 3
        }
    }
}

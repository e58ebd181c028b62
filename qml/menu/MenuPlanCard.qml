import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "../components/usage.js" as Usage

// The menu's summary of the current plan. Every value comes from the menu page's snapshot and
// helpers; the card only lays them out and asks the menu to open the store.
Rectangle {
    id: trafficSummaryCard

    required property var menu
    readonly property bool hasPlan: subscribeHandler.subscriptionCount > 0 && subscribeHandler.currentTier !== ""
    readonly property var subscription: menu.currentSubscription
    // A plan without an allowance has nothing to reset.
    readonly property bool canResetTraffic: hasUsage && subscription.can_reset_traffic === true
    readonly property bool hasUsage: menu.hasTrafficUsageData()
    readonly property bool showsUsageLines: hasUsage || noPlan
    // Plans that could not be fetched are not "no plan": the user may well hold one, so the card
    // invites no purchase and shows no empty figures.
    readonly property bool planUnknown: !hasPlan && subscribeHandler.plansUnavailable
    readonly property bool noPlan: !hasPlan && !planUnknown
    // A plan without an allowance: said in words where the figures would stand.
    readonly property bool unlimited: hasPlan && !hasUsage

    implicitHeight: trafficSummaryColumn.implicitHeight + 28
    radius: Theme.menuItemRadius
    border.width: 1
    border.color: Theme.hairlineColor
    color: noPlan && (noPlanSummaryHover.hovered || noPlanSummaryTap.pressed)
           ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }

    HoverHandler {
        id: noPlanSummaryHover
        enabled: trafficSummaryCard.noPlan
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        id: noPlanSummaryTap
        objectName: "noPlanSummaryTap"
        enabled: trafficSummaryCard.noPlan
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: trafficSummaryCard.menu.requestSection(1)
    }

    ColumnLayout {
        id: trafficSummaryColumn
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        RowLayout {
            id: sidebarSubscriptionHeader
            readonly property string tierKey: subscribeHandler.currentTier
            readonly property string expiryDateTime: trafficSummaryCard.menu.formatDate(trafficSummaryCard.subscription.expire_time || 0)
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                implicitHeight: 28
                implicitWidth: sidebarTierBadgeRow.implicitWidth + 18
                radius: implicitHeight / 2
                color: Theme.activeBackgroundColor
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                RowLayout {
                    id: sidebarTierBadgeRow
                    anchors.centerIn: parent
                    spacing: 5
                    AppIcon {
                        objectName: "tierCrown"
                        implicitWidth: 14
                        implicitHeight: 14
                        visible: subscribeHandler.subscriptionCount > 0 && sidebarSubscriptionHeader.tierKey !== ""
                                 && sidebarSubscriptionHeader.tierKey !== "free"
                        source: "qrc:/icons/crown.svg"
                        tint: Theme.accentColor
                    }
                    Text {
                        objectName: "tierText"
                        text: subscribeHandler.subscriptionCount > 0 && sidebarSubscriptionHeader.tierKey !== ""
                              ? Translations.t("subscription_tier_" + sidebarSubscriptionHeader.tierKey)
                              : Translations.t(trafficSummaryCard.planUnknown ? "plan_unknown" : "no_plan")
                        textFormat: Text.PlainText
                        color: Theme.accentColor
                        font.pixelSize: Theme.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                        elide: Text.ElideRight
                    }
                }
            }
            Text {
                objectName: "expiryText"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignVCenter
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                // A wrapped line tells the layout its height again when it wraps or unwraps.
                Layout.preferredHeight: contentHeight
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                text: trafficSummaryCard.planUnknown
                      ? Translations.t("plans_not_loaded")
                      : Translations.t("expires") + " "
                        + (sidebarSubscriptionHeader.expiryDateTime !== "" ? sidebarSubscriptionHeader.expiryDateTime
                           : sidebarSubscriptionHeader.tierKey !== "" ? Translations.t("subscription_no_expiry_limit")
                           : "\u2014")
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: trafficSummaryCard.showsUsageLines || trafficSummaryCard.unlimited
                     || trafficSummaryCard.canResetTraffic

            Text {
                visible: trafficSummaryCard.showsUsageLines
                Layout.alignment: Qt.AlignVCenter
                text: Translations.t("traffic_usage")
                color: Theme.textColor
                font.pixelSize: trafficSummaryCard.menu.metaFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
            TrafficFigures {
                objectName: "usageValue"
                visible: trafficSummaryCard.showsUsageLines
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignVCenter
                text: trafficSummaryCard.hasUsage
                      ? Usage.trafficFigures(trafficSummaryCard.menu.trafficUsedBytes(),
                                             trafficSummaryCard.menu.trafficTotalBytes())
                      : "\u2014 / \u2014"
            }
            Text {
                objectName: "unlimitedText"
                visible: trafficSummaryCard.unlimited
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignVCenter
                textFormat: Text.PlainText
                text: Translations.t("traffic_unlimited")
                color: Theme.accentColor
                font.pixelSize: trafficSummaryCard.menu.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
            Button {
                id: resetTrafficButton
                FocusRing {}
                objectName: "resetTrafficButton"
                visible: trafficSummaryCard.menu.isLoggedIn && trafficSummaryCard.canResetTraffic
                Layout.preferredWidth: Math.max(78, resetTrafficIcon.implicitWidth + resetTrafficContent.spacing
                                                + resetTrafficLabel.implicitWidth + leftPadding + rightPadding + 4)
                Layout.preferredHeight: 38
                Layout.alignment: Qt.AlignVCenter
                leftPadding: 10
                rightPadding: 10
                hoverEnabled: visible
                HoverHandler { cursorShape: resetTrafficButton.visible ? Qt.PointingHandCursor : Qt.ArrowCursor }
                background: Rectangle {
                    color: "transparent"
                    radius: Theme.menuItemRadius
                    border.width: 1
                    border.color: Theme.hairlineColor
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: Math.max(0, parent.radius - 1)
                        color: Theme.activeBackgroundColor
                        opacity: resetTrafficButton.down ? 0.92 : resetTrafficButton.hovered ? 0.62 : 0
                        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
                    }
                }
                contentItem: RowLayout {
                    id: resetTrafficContent
                    spacing: 6
                    AppIcon {
                        id: resetTrafficIcon
                        implicitWidth: 16
                        implicitHeight: 16
                        source: "qrc:/icons/refresh-cw.svg"
                        tint: Theme.iconColor
                    }
                    Text {
                        id: resetTrafficLabel
                        Layout.alignment: Qt.AlignVCenter
                        text: Translations.t("reset_traffic")
                        color: Theme.textColor
                        font.pixelSize: Theme.metaFontSize
                        font.weight: Theme.emphasisFontWeight
                        horizontalAlignment: Text.AlignLeft
                    }
                }
                onClicked: trafficSummaryCard.menu.requestSection(1)
            }
        }

        Rectangle {
            id: trafficTrack
            objectName: "trafficTrack"
            visible: trafficSummaryCard.showsUsageLines
            Layout.fillWidth: true
            implicitHeight: 6
            radius: implicitHeight / 2
            clip: true
            color: trafficSummaryCard.menu.trafficTrackColor()
            Rectangle {
                objectName: "trafficFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                radius: trafficTrack.radius
                width: trafficTrack.width * trafficSummaryCard.menu.trafficUsageRatio()
                visible: width > 0
                color: trafficSummaryCard.menu.trafficProgressColor()
                Behavior on color { ColorAnimation { duration: 160; easing.type: Easing.OutCubic } }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            visible: trafficSummaryCard.showsUsageLines

            Text {
                objectName: "remainingText"
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                textFormat: Text.PlainText
                text: Translations.t("traffic_remaining_percent").arg(
                          trafficSummaryCard.hasUsage ? trafficSummaryCard.menu.trafficRemainingPercentText() : "\u2014")
                color: Theme.mutedTextColor
                font.pixelSize: trafficSummaryCard.menu.metaFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
            Text {
                objectName: "resetDaysText"
                readonly property string daysText: trafficSummaryCard.menu.resetDaysText()
                visible: daysText !== ""
                text: daysText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignRight
                color: Theme.mutedTextColor
                font.pixelSize: trafficSummaryCard.menu.metaFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "../components/usage.js" as Usage

// The summary panel at the top of the card: tier and expiry, traffic used with its coloured
// track, the share left and the days to the next reset, and the reset-traffic shortcut.
Rectangle {
    id: root

    property var subData: ({})
    property bool loggedIn: false

    readonly property string tierKey: subData && subData.tier ? String(subData.tier) : ""
    readonly property real trafficTotalBytes: Usage.trafficTotal(subData)
    readonly property real trafficUsedBytes: Usage.trafficUsed(subData)
    readonly property real trafficUsageRatio: Usage.trafficRatio(subData)
    readonly property bool hasTrafficUsageData: trafficTotalBytes > 0
    readonly property int trafficRemainingPercent: Usage.remainingPercent(subData)
    // The clock is read when the data is re-read only: the figure does not count down by itself.
    readonly property int resetDays: Usage.resetDays(subData, Date.now())
    readonly property string expiryDateTime: Usage.expiryDateTime(subData ? subData.expire_time : 0)
    // A plan without an allowance has no usage row, so nothing to reset from here.
    readonly property bool canResetTraffic: loggedIn && hasTrafficUsageData && subData
                                            && subData.can_reset_traffic === true

    signal resetTrafficClicked()

    // The least height keeps the figures' rows in place; a plan without figures takes what its
    // line needs.
    implicitHeight: hasTrafficUsageData ? Math.max(summaryColumn.implicitHeight + 28, 140)
                                        : summaryColumn.implicitHeight + 28
    radius: Theme.menuItemRadius
    color: Theme.hoverBackgroundColor
    border.width: 1
    border.color: Theme.hairlineColor

    ColumnLayout {
        id: summaryColumn
        objectName: "subscriptionSummaryColumn"
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        // Anchored, not a row layout: Qt 6.4's nested layouts may keep the arrangement of a
        // narrower pass, with the date wrapped on two lines, after the date has come back to one.
        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(tierBadge.visible ? tierBadge.height : 0, expiryText.implicitHeight)

            Rectangle {
                id: tierBadge
                objectName: "tierBadge"
                visible: root.tierKey !== ""
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                width: tierRow.implicitWidth + 18
                height: 28
                radius: 14
                color: Theme.activeBackgroundColor

                Row {
                    id: tierRow
                    anchors.centerIn: parent
                    spacing: 5
                    AppIcon {
                        visible: root.tierKey !== "free"
                        width: 14
                        height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        source: "qrc:/icons/crown.svg"
                        tint: Theme.accentColor
                    }
                    BackendText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.tierKey === "free" ? Translations.t("subscription_tier_free")
                            : root.tierKey === "vip_trial" ? Translations.t("subscription_tier_vip_trial")
                            : root.tierKey === "vip" ? Translations.t("subscription_tier_vip")
                            : root.tierKey
                        color: Theme.accentColor
                        font.pixelSize: Theme.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                        elide: Text.ElideRight
                    }
                }
            }

            Text {
                id: expiryText
                objectName: "expiryText"
                anchors.left: tierBadge.visible ? tierBadge.right : parent.left
                anchors.leftMargin: tierBadge.visible ? 12 : 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                wrapMode: Text.Wrap
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                text: Translations.t("expires") + " "
                      + (root.expiryDateTime !== "" ? root.expiryDateTime
                                                    : Translations.t("subscription_no_expiry_limit"))
            }
        }

        // A plan without an allowance says so where the figures would stand.
        RowLayout {
            objectName: "usageRow"
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "unlimitedText"
                visible: !root.hasTrafficUsageData
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignVCenter
                elide: Text.ElideRight
                text: Translations.t("traffic_unlimited")
                color: Theme.accentColor
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
            }
            Text {
                visible: root.hasTrafficUsageData
                Layout.alignment: Qt.AlignVCenter
                text: Translations.t("traffic_usage")
                color: Theme.textColor
                font.pixelSize: Theme.metaFontSize
                font.weight: Theme.emphasisFontWeight
            }
            TrafficFigures {
                objectName: "usageFigures"
                visible: root.hasTrafficUsageData
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.alignment: Qt.AlignVCenter
                text: Usage.trafficFigures(root.trafficUsedBytes, root.trafficTotalBytes)
            }
            Button {
                id: resetButton
                FocusRing {}
                objectName: "summaryResetTrafficButton"
                visible: root.canResetTraffic
                hoverEnabled: visible
                leftPadding: 10
                rightPadding: 10
                Layout.alignment: Qt.AlignVCenter
                Layout.preferredHeight: 38
                Layout.preferredWidth: Math.max(78, 16 + 6 + resetLabel.implicitWidth + leftPadding + rightPadding + 4)

                HoverHandler {
                    cursorShape: resetButton.visible ? Qt.PointingHandCursor : Qt.ArrowCursor
                }

                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.hairlineColor
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: Math.max(0, Theme.menuItemRadius - 1)
                        color: Theme.activeBackgroundColor
                        opacity: resetButton.pressed ? 0.92 : resetButton.hovered ? 0.62 : 0
                        Behavior on opacity {
                            NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
                        }
                    }
                }
                contentItem: Item {
                    implicitWidth: resetContent.implicitWidth
                    implicitHeight: resetContent.implicitHeight
                    Row {
                        id: resetContent
                        anchors.centerIn: parent
                        spacing: 6
                        AppIcon {
                            width: 16
                            height: 16
                            anchors.verticalCenter: parent.verticalCenter
                            source: "qrc:/icons/refresh-cw.svg"
                            tint: Theme.iconColor
                        }
                        Text {
                            id: resetLabel
                            anchors.verticalCenter: parent.verticalCenter
                            text: Translations.t("reset_traffic")
                            color: Theme.textColor
                            font.pixelSize: Theme.metaFontSize
                            font.weight: Theme.emphasisFontWeight
                        }
                    }
                }
                onClicked: root.resetTrafficClicked()
            }
        }

        Rectangle {
            id: track
            objectName: "subscriptionTrafficTrack"
            visible: root.hasTrafficUsageData
            Layout.fillWidth: true
            Layout.preferredHeight: 6
            radius: 3
            clip: true
            color: Theme.darkMode ? Theme.activeBackgroundColor : "#c9d8e8"

            Rectangle {
                objectName: "trafficFill"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: track.width * root.trafficUsageRatio
                visible: width > 0
                radius: track.radius
                color: Usage.progressColor(root.trafficUsageRatio, Theme.accentColor)
                Behavior on color {
                    ColorAnimation { duration: 160; easing.type: Easing.OutCubic }
                }
            }
        }

        RowLayout {
            objectName: "remainingRow"
            visible: root.hasTrafficUsageData || root.resetDays >= 0
            Layout.fillWidth: true
            spacing: 8

            Text {
                objectName: "remainingText"
                visible: root.hasTrafficUsageData
                Layout.minimumWidth: 0
                elide: Text.ElideRight
                text: Translations.t("traffic_remaining_percent").arg(root.trafficRemainingPercent + "%")
                color: Theme.mutedTextColor
                font.pixelSize: Theme.metaFontSize
                font.weight: Theme.emphasisFontWeight
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "resetDaysText"
                visible: root.resetDays >= 0
                Layout.minimumWidth: 0
                horizontalAlignment: Text.AlignRight
                elide: Text.ElideRight
                text: Translations.t("next_reset_days_value").arg(root.resetDays)
                color: Theme.mutedTextColor
                font.pixelSize: Theme.metaFontSize
                font.weight: Theme.emphasisFontWeight
            }
        }

        Item {
            visible: root.hasTrafficUsageData
            Layout.fillHeight: true
        }
    }
}

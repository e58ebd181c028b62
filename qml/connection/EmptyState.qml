import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// What the page shows without a subscription: the free-time claim button, a placeholder
// summary and a hero whose controls lead to sign-in or the store. When the plans could not be
// fetched, nothing says there is no plan: a notice tells why, and the controls try again.
Flickable {
    id: emptyStateFlickable

    property bool loggedIn: false
    property bool pageActive: false
    property bool claimInProgress: false
    // A tunnel left up after a sign-out: the hero shows it and its button takes it down.
    property bool tunnelUp: false
    property bool plansUnavailable: false
    // Why the plans could not be fetched, shown while they are unavailable.
    property string unavailableReason: ""
    property color accentSoftColor
    property color accentShadowColor
    property color successSoftColor
    property color successShadowColor
    // Nothing covers the state (see HeroBackdrop.uncovered).
    property bool backdropUncovered: true

    signal claimRequested()
    signal actionRequested()
    signal powerPressed()

    clip: true
    boundsBehavior: Flickable.DragOverBounds
    contentWidth: width
    contentHeight: Math.max(height + 1, emptyStateContent.implicitHeight)
    ScrollBar.vertical: FoldScrollBar { id: emptyStateScrollBar; objectName: "emptyStateScrollBar" }

    FocusInView { view: emptyStateFlickable }

    ColumnLayout {
        id: emptyStateContent
        width: emptyStateFlickable.width - emptyStateScrollBar.reservedWidth
        height: Math.max(emptyStateFlickable.height, implicitHeight)
        spacing: 12

        AbstractButton {
            id: freeTimeButton
            objectName: "freeTimeButton"
            enabled: emptyStateFlickable.pageActive && !emptyStateFlickable.claimInProgress
            visible: !emptyStateFlickable.plansUnavailable
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            leftPadding: 14
            rightPadding: 14
            opacity: enabled ? 1.0 : 0.68
            Behavior on opacity { NumberAnimation { duration: 120 } }
            onClicked: emptyStateFlickable.claimRequested()

            HoverHandler {
                cursorShape: freeTimeButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
            FocusRing { outside: false }

            background: Rectangle {
                radius: Theme.menuItemRadius
                color: freeTimeButton.down || freeTimeButton.hovered ? Theme.activeBackgroundColor
                                                                     : Theme.hoverBackgroundColor
                border.width: 1
                border.color: Theme.hairlineColor
                Behavior on color { ColorAnimation { duration: 120 } }
            }

            contentItem: RowLayout {
                spacing: 12

                AppIcon {
                    Layout.preferredWidth: 26
                    Layout.preferredHeight: 26
                    Layout.alignment: Qt.AlignVCenter
                    source: "qrc:/icons/reward.svg"
                    tint: Theme.accentColor
                }
                Text {
                    objectName: "freeTimeLabel"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: emptyStateFlickable.claimInProgress ? Translations.t("processing")
                                                              : Translations.t("get_free_time")
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
                AppIcon {
                    visible: !emptyStateFlickable.claimInProgress
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.alignment: Qt.AlignVCenter
                    source: "qrc:/icons/chevron-right.svg"
                    tint: Theme.mutedTextColor
                }
                BusyIndicator {
                    objectName: "freeTimeBusy"
                    visible: emptyStateFlickable.claimInProgress
                    running: visible
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.alignment: Qt.AlignVCenter
                    padding: 0
                }
            }
        }

        Rectangle {
            objectName: "plansUnavailableNotice"
            visible: emptyStateFlickable.plansUnavailable
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(56, unavailableReasonText.implicitHeight + 24)
            radius: Theme.menuItemRadius
            color: Theme.authErrorBackgroundColor
            border.width: 1
            border.color: Theme.authErrorBorderColor

            BackendText {
                id: unavailableReasonText
                objectName: "unavailableReasonText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                text: emptyStateFlickable.unavailableReason
                color: Theme.authErrorTextColor
                font.pixelSize: Theme.bodyFontSize
                wrapMode: Text.WordWrap
            }
        }

        Rectangle {
            id: noPlanSummaryCard
            objectName: "noPlanSummaryCard"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: implicitHeight
            implicitHeight: Math.max(noPlanSummaryColumn.implicitHeight + 28, 140)
            radius: Theme.menuItemRadius
            color: noPlanSummaryTap.pressed || noPlanSummaryHover.hovered ? Theme.activeBackgroundColor
                                                                          : Theme.hoverBackgroundColor
            border.width: 1
            border.color: Theme.hairlineColor
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }

            HoverHandler {
                id: noPlanSummaryHover
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                id: noPlanSummaryTap
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: emptyStateFlickable.actionRequested()
            }

            ColumnLayout {
                id: noPlanSummaryColumn
                anchors.fill: parent
                anchors.margins: 14
                spacing: 10

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Rectangle {
                        Layout.preferredWidth: noPlanTierRow.implicitWidth + 18
                        Layout.preferredHeight: 28
                        Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                        radius: 14
                        color: Theme.activeBackgroundColor
                        Row {
                            id: noPlanTierRow
                            anchors.centerIn: parent
                            Text {
                                objectName: "noPlanTierText"
                                text: Translations.t(emptyStateFlickable.plansUnavailable ? "plan_unknown"
                                                                                          : "no_plan")
                                color: Theme.accentColor
                                font.pixelSize: Theme.bodyFontSize
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        Layout.alignment: Qt.AlignVCenter
                        text: Translations.t("expires") + " \u2014"
                        color: Theme.textColor
                        font.pixelSize: Theme.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                        horizontalAlignment: Text.AlignRight
                        elide: Text.ElideRight
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: Translations.t("traffic_usage")
                        color: Theme.textColor
                        font.pixelSize: Theme.metaFontSize
                        font.weight: Theme.emphasisFontWeight
                    }
                    Text {
                        Layout.fillWidth: true
                        Layout.minimumWidth: 0
                        elide: Text.ElideRight
                        text: "\u2014 / \u2014"
                        color: Theme.accentColor
                        font.pixelSize: Theme.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                    }
                }
                Rectangle {
                    objectName: "noPlanTrack"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 6
                    radius: 3
                    color: Theme.darkMode ? Theme.activeBackgroundColor : "#c9d8e8"
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        Layout.minimumWidth: 0
                        elide: Text.ElideRight
                        text: Translations.t("traffic_remaining_percent").arg("\u2014")
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.metaFontSize
                        font.weight: Theme.emphasisFontWeight
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        Rectangle {
            color: "transparent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Below the last button, room for its focus ring when the state scrolls to its end.
            implicitHeight: emptyHeroLayout.implicitHeight + Math.max(0, 16 - emptyStateContent.spacing)
                            + 6

            ColumnLayout {
                id: emptyHeroLayout
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.topMargin: Math.max(0, 16 - emptyStateContent.spacing)
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 14

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.preferredHeight: implicitHeight
                    Layout.maximumHeight: implicitHeight
                    spacing: 12

                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 300

                        HeroBackdrop {
                            objectName: "emptyHeroBackdrop"
                            anchors.centerIn: parent
                            uncovered: emptyStateFlickable.backdropUncovered
                            connected: emptyStateFlickable.tunnelUp
                            accentSoftColor: emptyStateFlickable.accentSoftColor
                            accentShadowColor: emptyStateFlickable.accentShadowColor
                            successSoftColor: emptyStateFlickable.successSoftColor
                            successShadowColor: emptyStateFlickable.successShadowColor
                        }

                        Item {
                            id: emptyForeground
                            anchors.fill: parent
                            anchors.margins: 8

                            Item {
                                id: emptyPowerCluster
                                width: 214
                                height: 214
                                anchors.centerIn: parent

                                Rectangle {
                                    anchors.centerIn: parent
                                    width: 200
                                    height: 200
                                    radius: 100
                                    color: emptyPowerButton.softColor
                                    opacity: 0.30
                                }
                                PowerButton {
                                    id: emptyPowerButton
                                    objectName: "emptyPowerButton"
                                    mouseAreaObjectName: "emptyPowerMouseArea"
                                    anchors.centerIn: parent
                                    softColor: emptyStateFlickable.tunnelUp ? emptyStateFlickable.successSoftColor
                                                                            : emptyStateFlickable.accentSoftColor
                                    onPressed: {
                                        pulse()
                                        emptyStateFlickable.powerPressed()
                                    }
                                }
                            }

                            Text {
                                objectName: "emptyStatusText"
                                anchors.top: emptyPowerCluster.bottom
                                anchors.topMargin: 22
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: emptyForeground.width
                                text: !emptyStateFlickable.loggedIn ? Translations.t("not_logged_in")
                                    : emptyStateFlickable.plansUnavailable ? Translations.t("plans_not_loaded")
                                    : Translations.t("no_purchased_subscription")
                                color: Theme.textColor
                                font.pixelSize: 18
                                font.weight: Theme.emphasisFontWeight
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.WordWrap
                            }
                        }
                    }

                    RouteSelectorButton {
                        objectName: "emptyNodeSelectorButton"
                        areaObjectName: "emptyNodeSelectorArea"
                        readonly property bool shouldPromptLogin: !emptyStateFlickable.loggedIn
                        Layout.preferredWidth: Math.min(208, emptyHeroLayout.width)
                        Layout.preferredHeight: 56
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 12
                        iconSource: shouldPromptLogin ? "qrc:/icons/lock.svg"
                                  : emptyStateFlickable.plansUnavailable ? "qrc:/icons/refresh-cw.svg"
                                  : "qrc:/icons/store.svg"
                        text: shouldPromptLogin ? Translations.t("sign_in_account")
                            : emptyStateFlickable.plansUnavailable ? Translations.t("try_again")
                            : Translations.t("purchase_plan")
                        onClicked: emptyStateFlickable.actionRequested()
                    }
                }
            }
        }
    }
}

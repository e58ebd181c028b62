import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "../components/usage.js" as Usage

// The slide-in side menu. It decides nothing: the navigation view binds the session and the
// current section in and answers every signal.
Item {
    id: menuPage

    property bool isLoggedIn: false
    property string userEmail: ""
    property int currentSection: 0
    property var currentSubscription: ({})

    readonly property bool isMobile: false
    readonly property bool isDarkMode: Theme.darkMode
    readonly property int metaFontSize: Theme.metaFontSize
    readonly property int bodyFontSize: Theme.bodyFontSize
    readonly property int emphasisFontSize: Theme.emphasisFontSize
    readonly property int sectionFontSize: Theme.sectionFontSize
    readonly property int menuItemHeight: Theme.menuItemHeight
    readonly property int avatarSize: 56
    readonly property color accentColor: Theme.accentColor
    readonly property color activeBackgroundColor: Theme.activeBackgroundColor
    readonly property color hoverBackgroundColor: Theme.hoverBackgroundColor

    signal sectionSelected(int index)
    signal themeToggleRequested()
    signal loginRequested()
    signal logoutRequested()
    signal closeRequested()
    signal aboutRequested()

    function menuItemBackground(isActive, isHovered, isDown) {
        if (isActive)
            return activeBackgroundColor
        if (isDown || isHovered)
            return hoverBackgroundColor
        return "transparent"
    }
    function menuItemTitleColor(isActive) { return isActive ? Theme.accentColor : Theme.textColor }
    function menuItemIconColor(isActive) { return isActive ? Theme.accentColor : Theme.iconColor }
    function disabledMenuItemBackground() { return "transparent" }
    function disabledMenuItemTitleColor() { return Theme.subtleTextColor }
    function disabledMenuItemIconColor() { return Theme.iconDisabledColor }

    // Plan card values, all read from the snapshot of the first subscription.
    function formatDate(timestamp) { return Usage.expiryDateTime(timestamp) }
    function resetDaysRemaining() { return Usage.resetDays(currentSubscription, Date.now()) }
    function resetDaysText() {
        const days = resetDaysRemaining()
        return days < 0 ? "" : Translations.t("next_reset_days_value").arg(days)
    }
    function trafficTotalBytes() { return Usage.trafficTotal(currentSubscription) }
    function trafficUsedBytes() { return Usage.trafficUsed(currentSubscription) }
    function hasTrafficUsageData() {
        return isLoggedIn && subscribeHandler.subscriptionCount > 0 && trafficTotalBytes() > 0
    }
    function trafficUsageRatio() { return Usage.trafficRatio(currentSubscription) }
    function trafficProgressColor() { return Usage.progressColor(trafficUsageRatio(), Theme.accentColor) }
    function trafficTrackColor() { return Theme.darkMode ? Theme.activeBackgroundColor : "#c9d8e8" }
    function formatTrafficBytes(bytes, zeroAsGb) { return Usage.formatTrafficBytes(bytes, zeroAsGb) }
    function trafficRemainingPercentText() {
        return hasTrafficUsageData() ? Usage.remainingPercent(currentSubscription) + "%" : ""
    }
    function syncCurrentSubscription() {
        currentSubscription = subscribeHandler.subscriptionCount > 0 ? subscribeHandler.getSubscription(0) : ({})
    }

    function requestSection(index) {
        sectionSelected(index)
        closeRequested()
    }

    Component.onCompleted: syncCurrentSubscription()
    // Each opening starts at the account and its plan.
    onVisibleChanged: if (visible) menuFlickable.contentY = 0

    Connections {
        target: subscribeHandler
        function onSubscriptionsChanged() { menuPage.syncCurrentSubscription() }
    }

    // One row of the entry list: icon, title and an optional trailing item.
    component MenuEntry: Button {
        id: entry
        FocusRing { outside: false }
        property int section: -1
        property string iconSource: ""
        property string title: ""
        property bool isActive: section >= 0 && section === menuPage.currentSection && enabled
        property bool tintIconWhenActive: true
        property bool showLock: false
        default property alias trailing: trailingSlot.data

        Layout.fillWidth: true
        Layout.preferredHeight: menuPage.menuItemHeight
        leftPadding: 14
        rightPadding: 14
        hoverEnabled: enabled

        HoverHandler { cursorShape: entry.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

        background: Rectangle {
            radius: 14
            color: entry.enabled ? menuPage.menuItemBackground(entry.isActive, entry.hovered, entry.down)
                                 : menuPage.disabledMenuItemBackground()
        }
        contentItem: RowLayout {
            spacing: 14
            AppIcon {
                source: entry.iconSource
                tint: !entry.enabled ? menuPage.disabledMenuItemIconColor()
                                     : menuPage.menuItemIconColor(entry.isActive && entry.tintIconWhenActive)
            }
            Text {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: entry.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: menuPage.sectionFontSize
                font.weight: entry.isActive ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                color: entry.enabled ? menuPage.menuItemTitleColor(entry.isActive)
                                     : menuPage.disabledMenuItemTitleColor()
            }
            AppIcon {
                objectName: "lockIcon"
                visible: entry.showLock && !entry.enabled
                implicitWidth: 16
                implicitHeight: 16
                source: "qrc:/icons/lock.svg"
                tint: menuPage.disabledMenuItemIconColor()
            }
            Item {
                id: trailingSlot
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
                visible: children.length > 0
            }
        }
    }

    Flickable {
        id: menuFlickable
        ScrollBar.vertical: FoldScrollBar {
            id: menuScrollBar
            objectName: "menuScrollBar"
            blankEnd: versionTap.Layout.bottomMargin + versionTap.bottomPadding
        }
        objectName: "menuFlickable"
        anchors.fill: parent
        clip: true
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: Math.max(height + 1, menuColumn.height)

        FocusInView { view: menuFlickable }

        ColumnLayout {
            id: menuColumn
            width: menuFlickable.width - menuScrollBar.reservedWidth
            height: Math.max(menuFlickable.height, implicitHeight)
            spacing: 18

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Button {
                    id: closeButton
                    // At the list's clipped edge: drawn inside.
                    FocusRing { outside: false }
                    objectName: "closeButton"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    padding: 0
                    hoverEnabled: true
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    background: Rectangle {
                        radius: 14
                        color: menuPage.menuItemBackground(false, closeButton.hovered, closeButton.down)
                    }
                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            source: "qrc:/icons/close.svg"
                            tint: menuPage.menuItemIconColor(false)
                        }
                    }
                    onClicked: menuPage.closeRequested()
                }
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: logo.height
                    Layout.alignment: Qt.AlignVCenter
                    Image {
                        id: logo
                        anchors.centerIn: parent
                        source: "qrc:/branding/logo.svg"
                        width: 124
                        height: width * 598 / 1851
                        sourceSize.height: 2 * height
                        fillMode: Image.PreserveAspectFit
                        smooth: true
                        mipmap: true
                        opacity: menuPage.isDarkMode ? 0.96 : 0.9
                    }
                }
                Item {
                    Layout.preferredWidth: closeButton.width
                    Layout.preferredHeight: closeButton.height
                }
            }

            Rectangle {
                id: profileLoginTarget
                objectName: "profileLoginTarget"
                Layout.fillWidth: true
                Layout.topMargin: 6
                implicitHeight: menuPage.avatarSize
                radius: Theme.menuItemRadius
                color: menuPage.isLoggedIn ? "transparent"
                     : profileLoginArea.down ? Theme.activeBackgroundColor
                     : profileLoginArea.hovered ? Theme.hoverBackgroundColor : "transparent"
                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }

                RowLayout {
                    anchors.fill: parent
                    spacing: 10

                    Rectangle {
                        id: defaultAvatar
                        Layout.preferredWidth: menuPage.avatarSize
                        Layout.preferredHeight: menuPage.avatarSize
                        Layout.alignment: Qt.AlignTop
                        radius: width / 2
                        color: Theme.activeBackgroundColor
                        AppIcon {
                            anchors.centerIn: parent
                            width: 30
                            height: 30
                            source: "qrc:/icons/user.svg"
                            tint: Theme.accentColor
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(menuPage.avatarSize, profileSummaryRow.implicitHeight)
                        Layout.alignment: Qt.AlignVCenter
                        ColumnLayout {
                            id: profileSummaryRow
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            height: implicitHeight
                            spacing: 7
                            BackendText {
                                objectName: "profileTitle"
                                Layout.fillWidth: true
                                text: menuPage.isLoggedIn ? menuPage.userEmail : Translations.t("please_login")
                                color: !menuPage.isLoggedIn && profileLoginArea.hovered ? Theme.accentColor : Theme.textColor
                                Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
                                font.pixelSize: menuPage.isLoggedIn ? menuPage.emphasisFontSize : menuPage.bodyFontSize
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "profileHint"
                                Layout.fillWidth: true
                                visible: !menuPage.isLoggedIn
                                text: Translations.t("click_to_login")
                                color: Theme.mutedTextColor
                                font.pixelSize: menuPage.bodyFontSize - 1
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                }

                PressArea {
                    id: profileLoginArea
                    objectName: "profileLoginArea"
                    anchors.fill: parent
                    radius: profileLoginTarget.radius
                    // At the list's clipped edge: drawn inside.
                    ringOutside: false
                    enabled: !menuPage.isLoggedIn
                    onClicked: {
                        menuPage.loginRequested()
                        menuPage.closeRequested()
                    }
                }
            }

            MenuPlanCard {
                id: trafficSummaryCard
                objectName: "trafficSummaryCard"
                Layout.fillWidth: true
                Layout.topMargin: 4
                menu: menuPage
                visible: menuPage.isLoggedIn
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                MenuEntry {
                    id: connectButton
                    objectName: "connectButton"
                    section: 0
                    title: Translations.t("connect")
                    iconSource: "qrc:/icons/connect.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: storeButton
                    objectName: "storeButton"
                    section: 1
                    enabled: menuPage.isLoggedIn
                    showLock: true
                    title: Translations.t("store")
                    iconSource: "qrc:/icons/store.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: ticketButton
                    objectName: "ticketButton"
                    section: 2
                    enabled: menuPage.isLoggedIn
                    showLock: true
                    title: Translations.t("tickets")
                    iconSource: "qrc:/icons/ticket.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: rewardButton
                    objectName: "rewardButton"
                    section: 3
                    title: Translations.t("rewards")
                    iconSource: "qrc:/icons/reward.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: languageButton
                    objectName: "languageButton"
                    section: 4
                    tintIconWhenActive: false
                    title: Translations.t("language")
                    iconSource: "qrc:/icons/language.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: announcementButton
                    objectName: "announcementButton"
                    section: 5
                    enabled: menuPage.isLoggedIn
                    showLock: true
                    title: Translations.t("announcement")
                    iconSource: "qrc:/icons/announcement.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: officialSiteButton
                    objectName: "officialSiteButton"
                    section: 6
                    title: Translations.t("official_site_nav")
                    iconSource: "qrc:/icons/external-link.svg"
                    onClicked: menuPage.requestSection(section)
                }
                MenuEntry {
                    id: themeButton
                    objectName: "themeButton"
                    title: Translations.t("appearance")
                    iconSource: Theme.darkMode ? "qrc:/icons/moon.svg" : "qrc:/icons/sun.svg"
                    onClicked: menuPage.themeToggleRequested()

                    Rectangle {
                        id: themeSwitchTrack
                        objectName: "themeSwitchTrack"
                        width: 44
                        height: 26
                        radius: 13
                        color: Theme.darkMode ? menuPage.accentColor : "#dce4ef"
                        Rectangle {
                            objectName: "themeSwitchKnob"
                            width: 20
                            height: 20
                            radius: 10
                            y: 3
                            x: Theme.darkMode ? 21 : 3
                            color: "white"
                            Behavior on x { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                        }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 12
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4

                    MenuEntry {
                        id: logoutButton
                        objectName: "logoutButton"
                        title: menuPage.isLoggedIn ? Translations.t("logout") : Translations.t("click_to_login")
                        iconSource: "qrc:/icons/logout.svg"
                        onClicked: {
                            if (menuPage.isLoggedIn)
                                menuPage.logoutRequested()
                            else
                                menuPage.loginRequested()
                            menuPage.closeRequested()
                        }
                    }
                    // The one road to About.
                    PressArea {
                        id: versionTap
                        objectName: "versionTap"
                        Layout.alignment: Qt.AlignHCenter
                        // With the padding, the text stands where it stood; the ring drawn
                        // around it keeps inside the list.
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        leftPadding: 6
                        rightPadding: 6
                        topPadding: 2
                        bottomPadding: 2
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        radius: 6
                        onClicked: menuPage.aboutRequested()

                        contentItem: Text {
                            id: versionLabel
                            objectName: "versionLabel"
                            text: "v" + appInfo.version
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.metaFontSize
                            color: versionTap.hovered ? Theme.accentColor : Theme.mutedTextColor
                        }
                    }
                }
            }
        }
    }
}

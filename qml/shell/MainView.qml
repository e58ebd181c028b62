import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ShellRules.js" as ShellRules

// Holds every screen, decides which one is shown, and watches the subscription the tunnel uses.
Rectangle {
    id: mainView

    // Pages by key ("subscriptionsPage", "storePage", "ticketPage", "rewardPage", "languagePage",
    // "announcementPage", "websitePage", "loginView", "registerView", "resetPasswordView",
    // "menuPage"); a missing key takes the real page. Tests hand in stand-ins here.
    property var pageComponents: ({})

    readonly property color shellBackgroundColor: Theme.appBackgroundColor
    readonly property color contentPanelColor: Theme.contentBackgroundColor
    property int currentSection: 0
    property string authPage: ""
    property string resetPasswordMode: "email"
    property bool showingMenu: false
    readonly property bool menuBlockedByPayment:
        currentSection === 1 && storePage !== null && storePage.paymentOverlayOpen
    readonly property bool showingAuthPage: authPage !== ""
    readonly property bool canShowStartupAnnouncement: !menuBlockedByPayment
    readonly property int stackIndex: authPage === "login" ? 7
                                    : authPage === "register" ? 8
                                    : authPage === "reset" ? 9 : currentSection

    readonly property Item subscriptionsPage: subscriptionsPageSlot.item
    readonly property Item storePage: storePageSlot.item
    readonly property Item ticketPage: ticketPageSlot.item
    readonly property Item rewardPage: rewardPageSlot.item
    readonly property Item languagePage: languagePageSlot.item
    readonly property Item announcementPage: announcementPageSlot.item
    readonly property Item websitePage: websitePageSlot.item
    readonly property Item loginView: loginViewSlot.item
    readonly property Item registerView: registerViewSlot.item
    readonly property Item resetPasswordView: resetPasswordViewSlot.item
    readonly property Item menuPage: menuPageSlot.item

    // Connected-subscription watch.
    property int connectedSubscriptionRefreshMs: 60000
    property int idleSubscriptionRefreshMs: 300000
    property string lastConnectionHealthIssue: ""
    // The passed expiry whose check has run already; see ShellRules.expiryCheckDelay.
    property real handledExpiryTime: 0
    // Set once the failed-check message is shown; a success, a new connection or a sign-in change
    // lets the next authentication failure speak again.
    property bool subscriptionAuthFailureShown: false

    signal showMessage(string title, string text)
    signal announcementSelected(var item)

    color: shellBackgroundColor

    function chosenPage(key, realPage) {
        return (pageComponents && pageComponents[key]) || realPage
    }

    function sectionShown(index) {
        return !showingAuthPage && !showingMenu && currentSection === index
    }

    function requiresLogin(sectionIndex) {
        return sectionIndex === 1 || sectionIndex === 2 || sectionIndex === 5
    }

    function showLoginPage() {
        authPage = "login"
        showingMenu = false
    }

    function showRegisterPage() {
        authPage = "register"
        showingMenu = false
    }

    function resetModeFrom(mode) {
        return mode === "phone" ? "phone" : "email"
    }

    function showResetPasswordPage(mode) {
        resetPasswordMode = resetModeFrom(mode)
        authPage = "reset"
        showingMenu = false
    }

    function clearAuthPage() {
        authPage = ""
    }

    function showMenuPage() {
        showingMenu = true
        refreshSubscriptionSnapshot()
        if (auth.isLoggedIn && !auth.isInitializing)
            subscriptionSnapshotRefreshTimer.restart()
    }

    function hideMenuPage() {
        showingMenu = false
    }

    function selectMenuSection(sectionIndex) {
        if (requiresLogin(sectionIndex) && !auth.isLoggedIn)
            return
        hideMenuPage()
        Qt.callLater(function () {
            currentSection = sectionIndex
            clearAuthPage()
        })
    }

    function ensureCurrentSectionLoaded() {
        if (!auth.isLoggedIn || showingAuthPage)
            return
        switch (currentSection) {
        case 0: subscriptionsPage.ensureSubscriptionsLoaded(); break
        case 1: storePage.ensureStoreDataLoaded(); break
        case 2: ticketPage.ensureTicketsLoaded(); break
        case 5: announcementPage.ensureAnnouncementsLoaded(); break
        }
    }

    function openStore() {
        currentSection = 1
        clearAuthPage()
    }

    function signOut() {
        if (service.isConnected)
            service.forceDisconnect()
        auth.logout()
    }

    // Watch ------------------------------------------------------------------------------------

    function subscriptionByUrl(subscriptionUrl) {
        if (subscriptionUrl === "")
            return {}
        for (var index = 0; index < subscribeHandler.subscriptionCount; ++index) {
            var item = subscribeHandler.getSubscription(index)
            var url = item && item.url !== undefined ? item.url : ""
            if (url === subscriptionUrl)
                return item
        }
        return {}
    }

    function refreshSubscriptionSnapshot() {
        if (!auth.isLoggedIn || auth.isInitializing || subscribeHandler.isLoading)
            return
        if (subscriptionsPage)
            subscriptionsPage.suppressNextFetchFailure = true
        subscribeHandler.fetchNodes()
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

    function showServiceConnectionFailure(error) {
        switch (error) {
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
            showMessage(Translations.t("vpn_connection_failed_title"),
                        Translations.t("vpn_connection_failed_message"))
        }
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
        showServiceConnectionFailure(issue)
    }

    function connectedExpireTime() {
        var selected = subscriptionByUrl(service.selectedSubscription || "")
        var expireTime = Number(selected.expire_time)
        return isFinite(expireTime) ? expireTime : 0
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

    function handleSignedOut() {
        // A session that ends by itself leaves no signed-in menu to disconnect from, so the tunnel
        // goes down with it.
        if (service.isConnected)
            service.forceDisconnect()
        currentSection = 0
        hideMenuPage()
        showLoginPage()
        subscriptionSnapshotRefreshTimer.stop()
        connectedSubscriptionExpiryTimer.stop()
    }

    function handleSignedIn() {
        clearAuthPage()
        hideMenuPage()
        Qt.callLater(ensureCurrentSectionLoaded)
        subscriptionSnapshotRefreshTimer.restart()
    }

    Component.onCompleted: Qt.callLater(ensureCurrentSectionLoaded)

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            // A background refresh dropped at this change never reports; its mark must not hide
            // a later real failure from the connection page.
            if (mainView.subscriptionsPage)
                mainView.subscriptionsPage.suppressNextFetchFailure = false
            mainView.subscriptionAuthFailureShown = false
            if (auth.isLoggedIn)
                mainView.handleSignedIn()
            else
                mainView.handleSignedOut()
        }
        function onLoginSucceeded() {
            mainView.currentSection = 0
            mainView.clearAuthPage()
            mainView.hideMenuPage()
            Qt.callLater(mainView.ensureCurrentSectionLoaded)
        }
        function onIsInitializingChanged() {
            subscriptionSnapshotRefreshTimer.running = auth.isLoggedIn && !auth.isInitializing
        }
    }

    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive)
                mainView.handleApplicationActivated()
        }
    }

    Connections {
        target: subscribeHandler
        function onFetchFailed(error) { mainView.handleSubscriptionFetchFailure(error) }
        function onNodesFetched() {
            mainView.subscriptionAuthFailureShown = false
            mainView.ensureConnectedExpiryScheduled()
            mainView.checkConnectedSubscriptionHealth()
        }
        function onSubscriptionsChanged() {
            mainView.scheduleConnectedSubscriptionExpiryCheck()
            mainView.checkConnectedSubscriptionHealth()
        }
    }

    Connections {
        target: service
        function onIsConnectedChanged() { mainView.handleConnectionChange() }
        function onConnectionFailed(error) { mainView.showServiceConnectionFailure(error) }
    }

    Timer {
        id: subscriptionSnapshotRefreshTimer
        objectName: "subscriptionSnapshotRefreshTimer"
        repeat: true
        interval: service.isConnected ? mainView.connectedSubscriptionRefreshMs
                                      : mainView.idleSubscriptionRefreshMs
        onTriggered: mainView.refreshSubscriptionSnapshot()
    }

    Timer {
        id: connectedSubscriptionExpiryTimer
        objectName: "connectedSubscriptionExpiryTimer"
        repeat: false
        onTriggered: {
            var expireTime = mainView.connectedExpireTime()
            if (expireTime > 0 && expireTime <= Date.now())
                mainView.handledExpiryTime = expireTime
            mainView.ensureConnectedExpiryScheduled()
            mainView.checkConnectedSubscriptionHealth()
            mainView.refreshSubscriptionSnapshot()
        }
    }

    // Navigation -------------------------------------------------------------------------------

    Component { id: realSubscriptionsPage; SubscriptionsPage {} }
    Component { id: realStorePage; StorePage {} }
    Component { id: realTicketPage; TicketPage {} }
    Component { id: realRewardPage; RewardPage {} }
    Component { id: realLanguagePage; LanguagePage {} }
    Component { id: realAnnouncementPage; AnnouncementPage {} }
    Component { id: realWebsitePage; WebsitePage {} }
    Component { id: realLoginView; LoginView {} }
    Component { id: realRegisterView; RegisterView {} }
    Component { id: realResetPasswordView; ResetPasswordView {} }
    Component { id: realMenuPage; MenuPage {} }

    Rectangle {
        id: contentPanel
        anchors.fill: parent
        color: mainView.contentPanelColor
        clip: true

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Button {
                    id: menuButton
                    objectName: "menuButton"
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    padding: 0
                    hoverEnabled: true
                    enabled: !mainView.menuBlockedByPayment
                    opacity: enabled ? 1.0 : 0.38
                    onClicked: mainView.showMenuPage()

                    HoverHandler {
                        enabled: menuButton.enabled
                        cursorShape: Qt.PointingHandCursor
                    }

                    background: Rectangle {
                        radius: Theme.menuItemRadius
                        color: menuButton.pressed || menuButton.hovered ? Theme.hoverBackgroundColor
                                                                        : "transparent"
                    }

                    contentItem: Item {
                        AppIcon {
                            anchors.centerIn: parent
                            source: "qrc:/icons/menu.svg"
                            tint: Theme.iconColor
                        }
                    }
                }

                HeaderTitle {
                    text: Translations.t("connect")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 0
                }
                HeaderTitle {
                    text: Translations.t("store")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 1
                }
                HeaderTitle {
                    text: Translations.t("tickets")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 2
                }
                HeaderTitle {
                    text: Translations.t("login")
                    visible: mainView.authPage === "login"
                }
                HeaderTitle {
                    text: Translations.t("create_account")
                    visible: mainView.authPage === "register"
                }
                HeaderTitle {
                    text: Translations.t("reset_password")
                    visible: mainView.authPage === "reset"
                }
                HeaderTitle {
                    text: Translations.t("rewards")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 3
                }
                HeaderTitle {
                    text: Translations.t("language")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 4
                }
                HeaderTitle {
                    text: Translations.t("announcement")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 5
                }
                HeaderTitle {
                    text: Translations.t("official_site_nav")
                    visible: !mainView.showingAuthPage && mainView.currentSection === 6
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
                visible: mainView.showingAuthPage
                         || (mainView.currentSection >= 0 && mainView.currentSection <= 6)
            }

            StackLayout {
                id: pageStack
                objectName: "pageStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: mainView.stackIndex

                Loader {
                    id: subscriptionsPageSlot
                    sourceComponent: mainView.chosenPage("subscriptionsPage", realSubscriptionsPage)
                }
                Loader {
                    id: storePageSlot
                    sourceComponent: mainView.chosenPage("storePage", realStorePage)
                }
                Loader {
                    id: ticketPageSlot
                    sourceComponent: mainView.chosenPage("ticketPage", realTicketPage)
                }
                Loader {
                    id: rewardPageSlot
                    sourceComponent: mainView.chosenPage("rewardPage", realRewardPage)
                }
                Loader {
                    id: languagePageSlot
                    sourceComponent: mainView.chosenPage("languagePage", realLanguagePage)
                }
                Loader {
                    id: announcementPageSlot
                    sourceComponent: mainView.chosenPage("announcementPage", realAnnouncementPage)
                }
                Loader {
                    id: websitePageSlot
                    sourceComponent: mainView.chosenPage("websitePage", realWebsitePage)
                }
                Loader {
                    id: loginViewSlot
                    sourceComponent: mainView.chosenPage("loginView", realLoginView)
                }
                Loader {
                    id: registerViewSlot
                    sourceComponent: mainView.chosenPage("registerView", realRegisterView)
                }
                Loader {
                    id: resetPasswordViewSlot
                    sourceComponent: mainView.chosenPage("resetPasswordView", realResetPasswordView)
                }
            }
        }

        Item {
            id: menuOverlay
            objectName: "menuOverlay"

            property bool initialized: false

            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width
            x: initialized && mainView.showingMenu ? 0 : -width

            Behavior on x {
                enabled: menuOverlay.initialized
                NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
            }

            Component.onCompleted: Qt.callLater(function () { menuOverlay.initialized = true })

            Rectangle {
                anchors.fill: parent
                color: mainView.contentPanelColor
            }

            MouseArea {
                anchors.fill: parent
                enabled: mainView.showingMenu
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
            }

            Loader {
                id: menuPageSlot
                anchors.fill: parent
                anchors.margins: 12
                sourceComponent: mainView.chosenPage("menuPage", realMenuPage)
            }
        }
    }

    // Page bindings and answers ---------------------------------------------------------------

    Binding { target: mainView.subscriptionsPage; property: "active"; value: mainView.sectionShown(0) }
    Binding { target: mainView.storePage; property: "active"; value: mainView.sectionShown(1) }
    Binding { target: mainView.storePage; property: "menuOpen"; value: mainView.showingMenu }
    Binding { target: mainView.ticketPage; property: "active"; value: mainView.sectionShown(2) }
    Binding { target: mainView.rewardPage; property: "active"; value: mainView.sectionShown(3) }
    Binding { target: mainView.languagePage; property: "active"; value: mainView.sectionShown(4) }
    Binding { target: mainView.announcementPage; property: "active"; value: mainView.sectionShown(5) }
    Binding { target: mainView.websitePage; property: "active"; value: mainView.sectionShown(6) }
    Binding { target: mainView.registerView; property: "active"; value: mainView.authPage === "register" }
    Binding { target: mainView.resetPasswordView; property: "active"; value: mainView.authPage === "reset" }
    Binding { target: mainView.resetPasswordView; property: "resetMode"; value: mainView.resetPasswordMode }
    Binding { target: mainView.menuPage; property: "isLoggedIn"; value: auth.isLoggedIn }
    Binding { target: mainView.menuPage; property: "userEmail"; value: auth.userEmail }
    Binding { target: mainView.menuPage; property: "currentSection"; value: mainView.currentSection }

    Connections {
        target: mainView.subscriptionsPage
        function onShowMessage(title, text) { mainView.showMessage(title, text) }
        function onLoginRequested() { mainView.showLoginPage() }
        function onOpenStoreRequested() { mainView.openStore() }
    }

    Connections {
        target: mainView.rewardPage
        function onLoginRequested() { mainView.showLoginPage() }
        function onOpenStoreRequested() { mainView.openStore() }
    }

    Connections {
        target: mainView.announcementPage
        function onAnnouncementSelected(item) { mainView.announcementSelected(item) }
    }

    Connections {
        target: mainView.loginView
        function onNavigateToRegister() { mainView.showRegisterPage() }
        function onNavigateToResetPassword(mode) { mainView.showResetPasswordPage(mode) }
    }

    Connections {
        target: mainView.registerView
        function onNavigateToLogin() { mainView.showLoginPage() }
        function onNavigateToLoginWithContact(mode, contact) {
            mainView.showLoginPage()
            mainView.loginView.fillContact(mode, contact)
        }
    }

    Connections {
        target: mainView.resetPasswordView
        function onResetModeChangeRequested(mode) { mainView.resetPasswordMode = mainView.resetModeFrom(mode) }
        function onNavigateToLogin() { mainView.showLoginPage() }
    }

    Connections {
        target: mainView.menuPage
        function onSectionSelected(index) { mainView.selectMenuSection(index) }
        function onThemeToggleRequested() { Theme.darkMode = !Theme.darkMode }
        function onLoginRequested() { mainView.showLoginPage() }
        function onLogoutRequested() { mainView.signOut() }
        function onCloseRequested() { mainView.hideMenuPage() }
        function onAboutRequested() { aboutDialog.open() }
    }

    AboutDialog {
        id: aboutDialog
        objectName: "aboutDialog"
    }

    component HeaderTitle: Text {
        objectName: "headerTitle"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        font.pixelSize: 24
        font.weight: Theme.emphasisFontWeight
        color: Theme.textColor
        elide: Text.ElideNone
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ShellRules.js" as ShellRules
import "../components/popupLayer.js" as PopupLayer

// Holds every screen and decides which one is shown; the subscription the tunnel uses is watched by
// its ConnectedSubscriptionWatch.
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
    // A page was shown (a sign-in form, a section) and has not had the keyboard yet.
    property bool pageKeyboardOwed: false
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

    // The sections 0 to 6, in their order: the header's title key, whether the section is for
    // signed-in users only, and the slot its page loads in. Each page has an ensureLoaded().
    readonly property var sections: [
        { titleKey: "connect", signedInOnly: false, slot: subscriptionsPageSlot },
        { titleKey: "store", signedInOnly: true, slot: storePageSlot },
        { titleKey: "tickets", signedInOnly: true, slot: ticketPageSlot },
        { titleKey: "rewards", signedInOnly: false, slot: rewardPageSlot },
        { titleKey: "language", signedInOnly: false, slot: languagePageSlot },
        { titleKey: "announcement", signedInOnly: true, slot: announcementPageSlot },
        { titleKey: "official_site_nav", signedInOnly: false, slot: websitePageSlot }
    ]
    // The pages of the sections, in their order; null where a page did not load.
    readonly property var sectionPages: sections.map(function (section) { return section.slot.item })
    // The pages in stack order: the sections, then the sign-in pages.
    readonly property var stackPages: sectionPages.concat([loginView, registerView,
                                                           resetPasswordView])
    readonly property alias subscriptionWatch: subscriptionWatch

    signal showMessage(string title, string text)
    // A message that asks the user to run command, shown apart to copy.
    signal showCommandMessage(string title, string text, string command)
    signal announcementSelected(var item)

    color: shellBackgroundColor

    function chosenPage(key, realPage) {
        return (pageComponents && pageComponents[key]) || realPage
    }

    function sectionShown(index) {
        return !showingAuthPage && !showingMenu && currentSection === index
    }

    function requiresLogin(sectionIndex) {
        var section = sections[sectionIndex]
        return section !== undefined && section.signedInOnly
    }

    function showAuthPage(page) {
        authPage = page
        hideMenuPage()
        owePageTheKeyboard()
    }

    // A page takes the keyboard as soon as it shows (a sign-in form takes typing), at once, or
    // under the closing menu as soon as the page beneath takes input again; the keyboard never
    // stays with the page that went.
    function owePageTheKeyboard() {
        // The page shown, not what had the keyboard before the menu opened.
        menuHandBack.stopWaiting()
        pageKeyboardOwed = true
        giveOwedKeyboard()
    }

    // Once the page beneath the menu takes input, and after what had the keyboard before the menu
    // opened has it back: a page shown meanwhile, and nobody is left with it.
    function giveOwedKeyboard() {
        if (!pageColumn.enabled)
            return
        if (pageKeyboardOwed) {
            pageKeyboardOwed = false
            givePageTheKeyboard()
        }
        giveKeyboardIfNobodyHasIt()
    }

    function showLoginPage() {
        showAuthPage("login")
    }

    function showRegisterPage() {
        showAuthPage("register")
    }

    function resetModeFrom(mode) {
        return mode === "phone" ? "phone" : "email"
    }

    function showResetPasswordPage(mode) {
        resetPasswordMode = resetModeFrom(mode)
        showAuthPage("reset")
    }

    function clearAuthPage() {
        authPage = ""
    }

    function showMenuPage() {
        if (!showingMenu)
            menuHandBack.take()
        showingMenu = true
        subscriptionWatch.refreshAndRestartPeriod()
    }

    // The keyboard leaves the menu with it, for what had it before the menu opened (the button
    // that opens it, mostly), once the page beneath takes input again.
    function hideMenuPage() {
        if (!showingMenu)
            return
        showingMenu = false
        menuHandBack.giveBack()
    }

    function selectMenuSection(sectionIndex) {
        if (requiresLogin(sectionIndex) && !auth.isLoggedIn)
            return
        hideMenuPage()
        Qt.callLater(function () {
            currentSection = sectionIndex
            clearAuthPage()
            owePageTheKeyboard()
        })
    }

    // A page that failed to load has nothing to load: the others keep working.
    function ensureCurrentSectionLoaded() {
        if (!auth.isLoggedIn || showingAuthPage)
            return
        var page = sectionPages[currentSection]
        if (page)
            page.ensureLoaded()
    }

    // Gives the shown page the keyboard: its first field takes typing at once; a page without one
    // holds the keyboard in front of its first control, which the first Tab rings, so no key
    // acts on a control the user cannot see. A veil that is up holds the keyboard meanwhile.
    function givePageTheKeyboard() {
        // An open pop-up keeps the keyboard, and gives it back as it closes; so does a cover over
        // the window (the payment).
        if (PopupLayer.popupOpen(mainView.Overlay.overlay) || coverHoldsKeyboard())
            return
        var page = stackPages[stackIndex]
        if (page && page.visible)
            pageHandBack.giveTo(firstField(page) || page, false)
    }

    function coverHoldsKeyboard() {
        var window = mainView.Window.window
        var holder = window ? window.activeFocusItem : null
        return !!holder && holder.visible && holder !== window.contentItem
                && !holder.isLoadingOverlayLayer && !ShellRules.isInside(holder, mainView)
    }

    // The keyboard fell to nobody, or to the scope of the page itself (what had it hid, a pop-up
    // or veil had nobody to give it back to): the page holds it, so keys never reach nothing. Not
    // while the closing menu waits to give it back.
    function giveKeyboardIfNobodyHasIt() {
        var window = mainView.Window.window
        var holder = window ? window.activeFocusItem : null
        if (holder && (holder === window.contentItem || holder.parent === pageStack)
                && mainView.visible && mainView.enabled && pageColumn.enabled && !menuHandBack.waitsForEnabled)
            givePageTheKeyboard()
    }

    function firstField(page) {
        var item = page
        // Bounded: the chain wraps around the window and comes back to the page.
        for (var step = 0; step < 1000; ++step) {
            item = item.nextItemInFocusChain(true)
            if (!item || item === page || !ShellRules.isInside(item, page))
                return null
            if (pageHandBack.isField(item))
                return item
        }
        return null
    }

    // The connection page leaves the watch's own fetch failures to the watch.
    function markBackgroundFetch(marked) {
        if (subscriptionsPage)
            subscriptionsPage.suppressNextFetchFailure = marked
    }

    function openStore() {
        currentSection = 1
        clearAuthPage()
    }

    function openStoreForTrafficReset(userSubscriptionId) {
        openStore()
        if (storePage)
            storePage.selectResetTrafficOffer(userSubscriptionId)
    }

    // The tunnel goes first, also one still starting: the sign-out ends it either way, and ended
    // here it is the user's own doing, not a session that ended by itself.
    function signOut() {
        service.forceDisconnect()
        auth.logout()
    }

    function handleSignedOut() {
        currentSection = 0
        hideMenuPage()
        showLoginPage()
    }

    function handleSignedIn() {
        clearAuthPage()
        hideMenuPage()
        Qt.callLater(ensureCurrentSectionLoaded)
    }

    Component.onCompleted: Qt.callLater(ensureCurrentSectionLoaded)
    // Once the stack has shown the page.
    onStackIndexChanged: Qt.callLater(owePageTheKeyboard)

    Connections {
        target: auth
        function onIsLoggedInChanged() {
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
        // The start could not reach the backend: the account waits, whole, for a start that can.
        function onSessionKeptForNextStart() {
            mainView.showMessage(Translations.t("error_connection_restart_title"),
                                 Translations.t("error_connection_restart_message"))
        }
    }

    // The one fallback: a keyboard that fell to nobody (what had it hid, a hand-back had nothing
    // left to give it to) goes to the shown page. Everything else moves it through a hand-back.
    Connections {
        target: mainView.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(mainView.giveKeyboardIfNobodyHasIt) }
    }

    ConnectedSubscriptionWatch {
        id: subscriptionWatch
        objectName: "subscriptionWatch"
        onShowMessage: (title, text) => mainView.showMessage(title, text)
        onBackgroundRefreshStarted: mainView.markBackgroundFetch(true)
        onBackgroundRefreshDropped: mainView.markBackgroundFetch(false)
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
            id: pageColumn
            objectName: "pageColumn"
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            // Under the open menu it leaves the Tab chain; it stays shown, so the page keeps its
            // state (a sign-in form keeps what was typed).
            enabled: menuOverlay.openness < 1
            onEnabledChanged: mainView.giveOwedKeyboard()
            readonly property Item keyboardWaitPoint: pageKeyboard

            RowLayout {
                Layout.fillWidth: true
                spacing: 12

                Button {
                    id: menuButton
                    FocusRing {}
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

                Text {
                    objectName: "headerTitle"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: Translations.t(ShellRules.headerTitleKey(
                        mainView.authPage, (mainView.sections[mainView.currentSection] || {}).titleKey))
                    font.pixelSize: 24
                    font.weight: Theme.emphasisFontWeight
                    color: Theme.textColor
                    elide: Text.ElideNone
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: Theme.dividerColor
                visible: mainView.showingAuthPage
                         || mainView.sections[mainView.currentSection] !== undefined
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

            // 0 closed, 1 open. Only opening and closing slide: a change of width (the window
            // taking its size at start) moves the closed menu along at once, never into view.
            property real openness: mainView.showingMenu ? 1 : 0

            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: parent.width
            x: -width * (1 - openness)
            // Closed, it is out of the Tab chain too: the keyboard never lands on a control off
            // the window.
            visible: openness > 0

            // A menu asked to close takes no key while it slides away.
            enabled: mainView.showingMenu
            readonly property Item keyboardWaitPoint: menuKeyboard

            Behavior on openness {
                NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
            }

            // The open menu holds the keyboard, so Escape closes it wherever the focus was; the
            // first Tab rings its first control. A pop-up open over it keeps the keyboard.
            onVisibleChanged: {
                if (visible && mainView.showingMenu && !PopupLayer.popupOpen(mainView.Overlay.overlay))
                    menuKeyboard.hold(menuPageSlot)
            }
            Keys.onEscapePressed: mainView.hideMenuPage()

            KeyboardWaitPoint {
                id: menuKeyboard
                objectName: "menuKeyboardWaitPoint"
            }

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

        // The shown page's keyboard while none of its controls shows a ring.
        KeyboardWaitPoint {
            id: pageKeyboard
            objectName: "pageKeyboardWaitPoint"
            enabled: pageColumn.enabled
        }
    }

    KeyboardHandBack {
        id: menuHandBack
        region: menuOverlay
    }

    KeyboardHandBack {
        id: pageHandBack
        region: pageColumn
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
        function onShowCommandMessage(title, text, command) { mainView.showCommandMessage(title, text, command) }
        function onLoginRequested() { mainView.showLoginPage() }
        function onOpenStoreRequested() { mainView.openStore() }
        function onResetTrafficRequested(userSubscriptionId) { mainView.openStoreForTrafficReset(userSubscriptionId) }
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
}

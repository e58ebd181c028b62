import QtQuick
import QtTest
import appclient
import "standInPages.js" as StandInPages

Item {
    id: root
    width: 400
    height: 800

    TestCase {
        id: testCase
        name: "MainView"
        width: 400
        height: 800
        when: windowShown

        Component { id: standIn; StandInPage {} }
        Component {
            id: viewComponent
            MainView {
                width: 400
                height: 800
                pageComponents: StandInPages.all(standIn)
            }
        }

        SignalSpy { id: messages; signalName: "showMessage" }

        property var view: null

        function init() {
            harness.reset()
            auth.set("isLoggedIn", false)
            messages.clear()
            view = createTemporaryObject(viewComponent, root)
            messages.target = view
            wait(0) // the completion's deferred steps
        }

        function signIn() {
            auth.set("isLoggedIn", true)
            wait(0)
        }

        function pages() {
            return [view.subscriptionsPage, view.storePage, view.ticketPage, view.rewardPage,
                    view.languagePage, view.announcementPage, view.websitePage]
        }

        function activeIndices() {
            var list = []
            pages().forEach(function (page, index) { if (page.active) list.push(index) })
            return list
        }

        function visibleTitles() {
            var header = findChild(view, "menuButton").parent
            var titles = []
            for (var i = 0; i < header.children.length; ++i) {
                var child = header.children[i]
                if (child.objectName === "headerTitle" && child.visible)
                    titles.push(child.text)
            }
            return titles
        }

        // Navigation -------------------------------------------------------------------------------

        function test_statesShowOneTitleAndAtMostOneActivePage_data() {
            return [
                { tag: "section 0", section: 0, authPage: "", menu: false, index: 0, title: "connect", active: [0] },
                { tag: "section 4", section: 4, authPage: "", menu: false, index: 4, title: "language", active: [4] },
                { tag: "menu over section 6", section: 6, authPage: "", menu: true, index: 6, title: "official_site_nav", active: [] },
                { tag: "login", section: 3, authPage: "login", menu: false, index: 7, title: "login", active: [] },
                { tag: "register", section: 0, authPage: "register", menu: false, index: 8, title: "create_account", active: [] },
                { tag: "reset under menu", section: 0, authPage: "reset", menu: true, index: 9, title: "reset_password", active: [] },
            ]
        }
        function test_statesShowOneTitleAndAtMostOneActivePage(data) {
            view.currentSection = data.section
            view.authPage = data.authPage
            view.showingMenu = data.menu
            compare(findChild(view, "pageStack").currentIndex, data.index)
            compare(visibleTitles(), [Translations.t(data.title)])
            compare(activeIndices(), data.active)
            compare(view.registerView.active, data.authPage === "register")
            compare(view.resetPasswordView.active, data.authPage === "reset")
        }

        function test_menuSectionChoice_data() {
            return [
                { tag: "store signed out", index: 1, signedIn: false, accepted: false },
                { tag: "tickets signed out", index: 2, signedIn: false, accepted: false },
                { tag: "announcements signed out", index: 5, signedIn: false, accepted: false },
                { tag: "rewards signed out", index: 3, signedIn: false, accepted: true },
                { tag: "website signed out", index: 6, signedIn: false, accepted: true },
                { tag: "store signed in", index: 1, signedIn: true, accepted: true },
            ]
        }
        function test_menuSectionChoice(data) {
            if (data.signedIn)
                signIn()
            view.showLoginPage()
            view.showMenuPage()
            view.menuPage.sectionSelected(data.index)
            if (!data.accepted) {
                verify(view.showingMenu)
                compare(view.authPage, "login")
                compare(view.currentSection, 0)
                return
            }
            // The menu hides at once; the section changes on the next turn.
            verify(!view.showingMenu)
            compare(view.currentSection, 0)
            wait(0)
            compare(view.currentSection, data.index)
            compare(view.authPage, "")
            compare(activeIndices(), [data.index])
        }

        function test_chosingTheShownSectionActivatesItAgain() {
            view.showMenuPage()
            view.menuPage.sectionSelected(0)
            wait(0)
            compare(view.subscriptionsPage.activeChanges, [true, false, true])
        }

        function test_pageRequests() {
            signIn()
            view.subscriptionsPage.openStoreRequested()
            compare(view.currentSection, 1)
            view.currentSection = 3
            view.rewardPage.openStoreRequested()
            compare(view.currentSection, 1)

            view.subscriptionsPage.loginRequested()
            compare(view.authPage, "login")
            view.loginView.navigateToRegister()
            compare(view.authPage, "register")
            view.registerView.navigateToLogin()
            compare(view.authPage, "login")
            view.loginView.navigateToRegister()
            view.registerView.navigateToLoginWithContact("phone", "13800138000")
            compare(view.authPage, "login")
            compare(view.loginView.filledContact, ["phone", "13800138000"])
            view.loginView.navigateToResetPassword("phone")
            compare([view.authPage, view.resetPasswordView.resetMode], ["reset", "phone"])
            view.resetPasswordView.resetModeChangeRequested("email")
            compare(view.resetPasswordView.resetMode, "email")
            view.resetPasswordView.navigateToLogin()
            compare(view.authPage, "login")

            view.subscriptionsPage.showMessage("Title", "Text")
            compare(messages.count, 1)
            compare([messages.signalArguments[0][0], messages.signalArguments[0][1]], ["Title", "Text"])
        }

        function test_resetModeOtherThanPhoneIsEmail_data() {
            return [{ tag: "Phone", mode: "Phone" }, { tag: "empty", mode: "" }, { tag: "none", mode: undefined }]
        }
        function test_resetModeOtherThanPhoneIsEmail(data) {
            view.showResetPasswordPage("phone")
            view.showResetPasswordPage(data.mode)
            compare(view.resetPasswordMode, "email")
        }

        function test_menuButtonBlockedByPaymentOverlay() {
            signIn()
            var button = findChild(view, "menuButton")
            view.storePage.paymentOverlayOpen = true
            verify(button.enabled)
            view.currentSection = 1
            verify(!button.enabled)
            compare(button.opacity, 0.38)
            verify(!view.canShowStartupAnnouncement)
            mouseClick(button)
            verify(!view.showingMenu)
            view.currentSection = 0
            verify(button.enabled)
            verify(view.canShowStartupAnnouncement)
        }

        function test_menuRequests() {
            view.showMenuPage()
            var dark = Theme.darkMode
            view.menuPage.themeToggleRequested()
            compare(Theme.darkMode, !dark)
            verify(view.showingMenu)
            Theme.darkMode = dark

            view.menuPage.aboutRequested()
            verify(findChild(view, "aboutDialog").opened || findChild(view, "aboutDialog").visible)
            verify(view.showingMenu)
            findChild(view, "aboutDialog").close()

            view.menuPage.closeRequested()
            verify(!view.showingMenu)
        }

        function test_menuBindings() {
            auth.set("userEmail", "demo@brelvix.test")
            signIn()
            view.currentSection = 5
            compare(view.menuPage.isLoggedIn, true)
            compare(view.menuPage.userEmail, "demo@brelvix.test")
            compare(view.menuPage.currentSection, 5)
            view.showMenuPage()
            compare(view.storePage.menuOpen, true)
        }

        // Sign-in and sign-out ----------------------------------------------------------------------

        function test_signInLoadsTheShownSectionOnce() {
            view.currentSection = 2
            view.showLoginPage()
            auth.set("isLoggedIn", true)
            auth.loginSucceeded()
            compare(view.authPage, "")
            compare(view.currentSection, 0)
            compare(view.subscriptionsPage.ensureCalls, 0)
            wait(0)
            compare(view.subscriptionsPage.ensureCalls, 1)
            verify(findChild(view, "subscriptionSnapshotRefreshTimer").running)
        }

        function test_registrationReturnsToTheSectionBefore() {
            view.currentSection = 5
            view.showRegisterPage()
            auth.set("isLoggedIn", true)
            compare(view.authPage, "")
            compare(view.currentSection, 5)
            wait(0)
            compare(view.announcementPage.ensureCalls, 1)
        }

        function test_signOutFromMenuDisconnectsFirst() {
            signIn()
            service.set("isConnected", true)
            var order = []
            var record = function (method) { if (method === "forceDisconnect" || method === "logout") order.push(method) }
            service.called.connect(record)
            auth.called.connect(record)
            view.showMenuPage()
            view.menuPage.logoutRequested()
            view.menuPage.closeRequested()
            service.called.disconnect(record)
            auth.called.disconnect(record)
            compare(order, ["forceDisconnect", "logout"])
            compare([view.currentSection, view.authPage, view.showingMenu], [0, "login", false])
            verify(!findChild(view, "subscriptionSnapshotRefreshTimer").running)
            verify(!findChild(view, "connectedSubscriptionExpiryTimer").running)
        }

        function test_signOutWhileDisconnectedDoesNotDisconnect() {
            signIn()
            view.menuPage.logoutRequested()
            compare(service.callCount("forceDisconnect"), 0)
            compare(auth.callCount("logout"), 1)
        }

        // A session that ends by itself takes the tunnel down, so nothing is left running that the
        // signed-out screens could not stop.
        function test_involuntarySignOutStopsTheTunnel() {
            signIn()
            service.set("isConnected", true)
            view.currentSection = 3
            view.showMenuPage()
            view.subscriptionsPage.suppressNextFetchFailure = true
            auth.set("isLoggedIn", false)
            compare(service.callCount("forceDisconnect"), 1)
            compare([view.currentSection, view.authPage, view.showingMenu], [0, "login", false])
            verify(!view.subscriptionsPage.suppressNextFetchFailure)
            verify(!findChild(view, "subscriptionSnapshotRefreshTimer").running)
        }

        // A background refresh dropped at a sign-in change never reports, so its mark must not
        // swallow the next real failure.
        function test_signInChangeClearsTheSuppressedFailure() {
            signIn()
            view.refreshSubscriptionSnapshot()
            verify(view.subscriptionsPage.suppressNextFetchFailure)
            auth.set("isLoggedIn", false)
            verify(!view.subscriptionsPage.suppressNextFetchFailure)
        }

        // Watch ------------------------------------------------------------------------------------

        function test_refreshGuards_data() {
            return [
                { tag: "signed out", loggedIn: false, initializing: false, loading: false, fetches: 0 },
                { tag: "initializing", loggedIn: true, initializing: true, loading: false, fetches: 0 },
                { tag: "already loading", loggedIn: true, initializing: false, loading: true, fetches: 0 },
                { tag: "idle", loggedIn: true, initializing: false, loading: false, fetches: 1 },
            ]
        }
        function test_refreshGuards(data) {
            auth.set("isLoggedIn", data.loggedIn)
            auth.set("isInitializing", data.initializing)
            subscribeHandler.set("isLoading", data.loading)
            view.subscriptionsPage.suppressNextFetchFailure = false
            view.refreshSubscriptionSnapshot()
            compare(subscribeHandler.callCount("fetchNodes"), data.fetches)
            compare(view.subscriptionsPage.suppressNextFetchFailure, data.fetches === 1)
        }

        function test_menuOpeningRefreshesAndRestartsThePeriod() {
            signIn()
            view.showMenuPage()
            compare(subscribeHandler.callCount("fetchNodes"), 1)
            subscribeHandler.set("isLoading", true)
            view.showMenuPage()
            compare(subscribeHandler.callCount("fetchNodes"), 1)
            verify(findChild(view, "subscriptionSnapshotRefreshTimer").running)
        }

        function test_refreshPeriodFollowsTheConnection() {
            signIn()
            var timer = findChild(view, "subscriptionSnapshotRefreshTimer")
            compare(timer.interval, 300000)
            service.set("isConnected", true)
            compare(timer.interval, 60000)
            verify(timer.running)
            auth.set("isInitializing", true)
            verify(!timer.running)
            auth.set("isInitializing", false)
            verify(timer.running)
        }

        function test_periodicRefreshFires() {
            view.idleSubscriptionRefreshMs = 30
            signIn()
            tryVerify(function () { return subscribeHandler.callCount("fetchNodes") >= 2 }, 5000)
        }

        function connect(issue) {
            subscribeHandler.script("connectionUsabilityIssueForSubscription", { result: issue })
            service.set("isConnected", true)
        }

        function setIssue(issue) {
            subscribeHandler.script("connectionUsabilityIssueForSubscription", { result: issue })
            subscribeHandler.subscriptionsChanged()
        }

        function test_healthIssuesAreShownOncePerAppearance_data() {
            return [
                { tag: "same code twice", codes: ["subscription_expired", "subscription_expired"], shown: 1 },
                { tag: "A B A", codes: ["no_remaining_traffic", "subscription_changed", "no_remaining_traffic"], shown: 3 },
                { tag: "A, none, A", codes: ["subscription_changed", "", "subscription_changed"], shown: 2 },
            ]
        }
        function test_healthIssuesAreShownOncePerAppearance(data) {
            signIn()
            connect("")
            data.codes.forEach(setIssue)
            compare(messages.count, data.shown)
        }

        function test_issueAtConnectComesFirst() {
            signIn()
            service.set("selectedSubscription", "")
            connect("subscription_unavailable")
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], "Subscription unavailable")
            verify(!findChild(view, "connectedSubscriptionExpiryTimer").running)
            // A disconnect clears the memory: the next connection reports it again.
            service.set("isConnected", false)
            compare(view.lastConnectionHealthIssue, "")
            service.set("isConnected", true)
            compare(messages.count, 2)
        }

        function test_connectionFailureMessages_data() {
            return [
                { tag: "expired", error: "subscription_expired", title: "Plan expired" },
                { tag: "traffic", error: "no_remaining_traffic", title: "No remaining traffic" },
                { tag: "unavailable", error: "subscription_unavailable", title: "Subscription unavailable" },
                { tag: "verify", error: "subscription_verify_failed", title: "Could not verify subscription" },
                { tag: "changed", error: "subscription_changed", title: "Subscription updated" },
                { tag: "case differs", error: "Subscription_Expired", title: "Connection failed" },
                { tag: "core error", error: "listen tcp 127.0.0.1:7890: bind: address already in use", title: "Connection failed" },
                { tag: "empty", error: "", title: "Connection failed" },
            ]
        }
        function test_connectionFailureMessages(data) {
            service.connectionFailed(data.error)
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], data.title)
            verify(messages.signalArguments[0][1].length > 0)
            verify(messages.signalArguments[0][1].indexOf(data.error || "\u0000") < 0)
        }

        function test_authFailureWhileConnectedIsShownOnce_data() {
            return [
                { tag: "expired, connected", error: "Authentication expired, please log in again", connected: true, shown: 1 },
                { tag: "not logged in, connected", error: "Not logged in", connected: true, shown: 1 },
                { tag: "time-out, connected", error: "Connection timed out", connected: true, shown: 0 },
                { tag: "expired, disconnected", error: "Authentication expired, please log in again", connected: false, shown: 0 },
            ]
        }
        function test_authFailureWhileConnectedIsShownOnce(data) {
            signIn()
            if (data.connected)
                connect("")
            for (var i = 0; i < 3; ++i)
                subscribeHandler.fetchFailed(data.error)
            compare(messages.count, data.shown)
            if (data.shown === 0)
                return
            // A successful refresh lets the next failure speak again.
            subscribeHandler.nodesFetched()
            subscribeHandler.fetchFailed(data.error)
            compare(messages.count, 2)
        }

        function selectSubscription(expireTime) {
            subscribeHandler.set("hasFetchedNodes", true)
            subscribeHandler.set("subscriptionCount", 1)
            var item = { url: "https://api.test/sub?token=t" }
            if (expireTime !== undefined)
                item.expire_time = expireTime
            subscribeHandler.script("getSubscription", { when: [0], result: item })
            service.set("selectedSubscription", item.url)
        }

        function test_expiryTimerArming_data() {
            var day = 24 * 3600 * 1000
            return [
                { tag: "no expiry", expire: 0, running: false },
                { tag: "negative", expire: -1, running: false },
                { tag: "missing", expire: undefined, running: false },
                { tag: "in a minute", expire: Date.now() + 60000, running: true, min: 59000, max: 61000 },
                { tag: "passed", expire: Date.now() - 60000, running: true, min: 1000, max: 1000 },
                { tag: "30 days", expire: Date.now() + 30 * day, running: true, min: 2147483647, max: 2147483647 },
            ]
        }
        function test_expiryTimerArming(data) {
            signIn()
            selectSubscription(data.expire)
            connect("")
            var timer = findChild(view, "connectedSubscriptionExpiryTimer")
            compare(timer.running, data.running)
            if (!data.running)
                return
            verify(timer.interval >= data.min && timer.interval <= data.max, String(timer.interval))
            service.set("isConnected", false)
            verify(!timer.running)
        }

        // After the expiry with refreshes failing, the check falls back to the idle period instead of
        // a fetch every second.
        function test_expiredPlanBacksOffToTheIdlePeriod() {
            view.idleSubscriptionRefreshMs = 5000
            signIn()
            selectSubscription(Date.now() - 1000)
            connect("subscription_expired")
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], "Plan expired")
            var timer = findChild(view, "connectedSubscriptionExpiryTimer")
            compare(timer.interval, 1000)
            var fetches = subscribeHandler.callCount("fetchNodes")
            timer.triggered()
            compare(timer.interval, 5000)
            verify(timer.running)
            compare(messages.count, 1)
            compare(subscribeHandler.callCount("fetchNodes"), fetches + 1)
            subscribeHandler.fetchFailed("Connection timed out")
            subscribeHandler.subscriptionsChanged()
            compare(timer.interval, 5000)
        }

        function test_connectWithoutAListFetchesFirst() {
            signIn()
            subscribeHandler.set("hasFetchedNodes", false)
            connect("")
            verify(subscribeHandler.callCount("fetchNodes") >= 1)
            verify(!findChild(view, "connectedSubscriptionExpiryTimer").running)
        }

        function test_applicationActivation_data() {
            return [
                { tag: "signed out", loggedIn: false, initializing: false, fetches: 0 },
                { tag: "initializing", loggedIn: true, initializing: true, fetches: 0 },
                { tag: "signed in", loggedIn: true, initializing: false, fetches: 1 },
            ]
        }
        function test_applicationActivation(data) {
            auth.set("isLoggedIn", data.loggedIn)
            auth.set("isInitializing", data.initializing)
            var before = subscribeHandler.callCount("fetchNodes")
            view.handleApplicationActivated()
            compare(subscribeHandler.callCount("fetchNodes") - before, data.fetches)
        }
    }
}

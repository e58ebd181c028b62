import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "standInPages.js" as StandInPages
import "qrc:/appclient/shell/ShellRules.js" as ShellRules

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

        Component {
            id: realViewComponent
            MainView { width: 400; height: 800 }
        }

        // Pages that each hold a control, the sign-in form a field.
        Component {
            id: pageWithButton
            StandInPage { Button { objectName: "pageButton"; text: "page" } }
        }
        Component {
            id: formWithField
            StandInPage { TextField { objectName: "formField" } }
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
            // The reset shortcut chooses the offer once the store is shown, after its entry
            // cleared the choice.
            view.currentSection = 0
            view.subscriptionsPage.resetTrafficRequested(501)
            compare(view.currentSection, 1)
            compare(view.storePage.resetOffersSelected, [[501, true]])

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

        // The window takes its size after the view is complete: the closed menu must stay off the
        // page in every frame, and only opening and closing slide.
        function test_closedMenuStaysOffThePageWhileTheWidthSettles() {
            var overlay = findChild(view, "menuOverlay")
            view.width = 0
            view.width = 400
            compare(overlay.x, -400)
            view.width = 360
            compare(overlay.x, -360)

            view.showMenuPage()
            verify(overlay.x < 0)
            tryCompare(overlay, "x", 0)
            view.hideMenuPage()
            verify(overlay.x > -360)
            tryCompare(overlay, "x", -360)
        }

        function within(item, ancestor) {
            for (var node = item; node; node = node.parent) {
                if (node === ancestor)
                    return true
            }
            return false
        }

        // Tab goes round the controls the user sees: never to the closed menu's, off the window,
        // nor, while the menu is open, to the page beneath it.
        function test_tabStaysOnWhatIsShown_data() {
            return [
                { tag: "menu closed", menuOpen: false, start: "menuButton" },
                { tag: "menu open", menuOpen: true, start: "closeButton" },
            ]
        }
        function test_tabStaysOnWhatIsShown(data) {
            view.visible = false // the stand-in view's controls are no part of this chain
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            if (data.menuOpen) {
                real.showMenuPage()
                // openness compares fuzzily: the page beneath leaves the Tab chain only once the
                // menu is fully open
                tryCompare(findChild(real, "pageColumn"), "enabled", false)
            }
            var start = findChild(real, data.start)
            start.forceActiveFocus(Qt.TabFocusReason)
            var stops = []
            for (var i = 0; i < 30; ++i) {
                keyClick(Qt.Key_Tab)
                var focused = real.Window.activeFocusItem
                verify(focused, "focus lost after " + stops.length + " stops")
                compare(within(focused, overlay), data.menuOpen, "Tab reached a hidden control: " + focused)
                stops.push(focused)
                if (focused === start)
                    break
            }
            compare(stops[stops.length - 1], start, "Tab did not come round")
        }

        // However a sign-in form comes to show, its first field takes typing at once: the keyboard
        // neither stays with what left nor falls back to the menu button.
        function test_shownFormTakesTyping_data() {
            return [
                { tag: "sign-out from the menu", signedIn: true, form: "loginView", field: "emailField" },
                { tag: "sign-in from the menu", signedIn: false, form: "loginView", field: "emailField" },
                { tag: "Sign in on the connection page", signedIn: false, form: "loginView",
                  field: "emailField" },
                { tag: "the register form's sign-in link", signedIn: false, form: "loginView",
                  field: "emailField" },
                { tag: "a new account sent to sign in", signedIn: false, form: "loginView",
                  field: "passwordField" },
                { tag: "the login form's register link", signedIn: false, form: "registerView",
                  field: "emailField" },
                { tag: "the login form's forgotten-password link", signedIn: false,
                  form: "resetPasswordView", field: "emailField" }
            ]
        }
        function test_shownFormTakesTyping(data) {
            view.visible = false
            auth.set("isLoggedIn", data.signedIn)
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            switch (data.tag) {
            case "sign-out from the menu":
            case "sign-in from the menu":
                real.showMenuPage()
                tryCompare(overlay, "openness", 1)
                verify(within(real.Window.activeFocusItem, overlay), "the open menu holds the keyboard")
                // Pressed from the keyboard: the button that had the keyboard goes with the menu.
                var logout = findChild(overlay, "logoutButton")
                logout.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
                break
            case "Sign in on the connection page":
                var signIn = findChild(real.subscriptionsPage, "emptyNodeSelectorArea")
                tryVerify(function () { return signIn.width > 0 })
                mouseClick(signIn)
                break
            case "the register form's sign-in link":
                real.showRegisterPage()
                mouseClick(findChild(real.registerView, "loginLinkButton"))
                break
            case "a new account sent to sign in":
                real.showRegisterPage()
                real.registerView.navigateToLoginWithContact("email", "new@example.com")
                break
            case "the login form's register link":
                real.showLoginPage()
                mouseClick(findChild(real.loginView, "registerLinkButton"))
                break
            case "the login form's forgotten-password link":
                real.showLoginPage()
                mouseClick(findChild(real.loginView, "forgotPasswordArea"))
                break
            }
            var form = real[data.form]
            tryVerify(function () { return form.visible })
            var field = findChild(form, data.field)
            tryVerify(function () { return field.activeFocus }, harness.patienceMs,
                      "the keyboard is on " + real.Window.activeFocusItem)
            tryCompare(overlay, "openness", 0)
            verify(field.activeFocus, "the closing menu kept the keyboard")
            var before = field.text
            keyClick(Qt.Key_X)
            compare(field.text, before + "x")
        }

        // Switching between e-mail and mobile number hands the keyboard to the field now shown: the
        // one that had it is hidden and would swallow the typing.
        function test_contactSwitchMovesTheKeyboard_data() {
            return [
                { tag: "login", show: "showLoginPage", form: "loginView", link: "switchLoginMethodButton" },
                { tag: "register", show: "showRegisterPage", form: "registerView",
                  link: "switchRegisterMethodButton" },
                { tag: "reset", show: "showResetPasswordPage", form: "resetPasswordView",
                  link: "switchResetMethodButton" }
            ]
        }
        function test_contactSwitchMovesTheKeyboard(data) {
            view.visible = false
            auth.set("phoneRegistrationEnabled", true)
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            real[data.show]()
            var form = real[data.form]
            var email = findChild(form, "emailField")
            var phone = findChild(form, "phoneField")
            var link = findChild(form, data.link)
            tryVerify(function () { return email.activeFocus && link.width > 0 })
            mouseClick(link)
            verify(phone.visible)
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_3)
            compare(phone.text, "13")
            mouseClick(link)
            verify(email.visible)
            keyClick(Qt.Key_A)
            compare(email.text, "a")
        }

        // Opening the menu over the sign-in form and closing it again leaves the form as it was.
        function test_menuOverTheFormKeepsWhatWasTyped() {
            view.visible = false
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            real.showLoginPage()
            var email = findChild(real.loginView, "emailField")
            var password = findChild(real.loginView, "passwordField")
            email.text = "demo@brelvix.test"
            password.text = "Secret12"
            var overlay = findChild(real, "menuOverlay")
            real.showMenuPage()
            tryCompare(overlay, "openness", 1)
            real.hideMenuPage()
            tryCompare(overlay, "openness", 0)
            compare(real.authPage, "login")
            compare(email.text, "demo@brelvix.test")
            compare(password.text, "Secret12")
        }

        // The open menu takes the keyboard from what had it: Escape closes the menu and gives it
        // back, to the field that takes typing again, or to the menu button that opened it, with
        // its ring when Tab had brought the keyboard there.
        function test_escapeClosesTheMenu_data() {
            return [
                { tag: "opened over the sign-in form's field", from: "field" },
                { tag: "opened by its button from the keyboard", from: "button" }
            ]
        }
        function test_escapeClosesTheMenu(data) {
            view.visible = false
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            real.showLoginPage()
            var email = findChild(real.loginView, "emailField")
            var menuButton = findChild(real, "menuButton")
            tryVerify(function () { return email.activeFocus }, harness.patienceMs, "the form's field takes typing")
            wait(0) // the shown page's deferred hand-over
            var overlay = findChild(real, "menuOverlay")
            if (data.from === "field") {
                real.showMenuPage()
            } else {
                menuButton.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            }
            tryCompare(overlay, "openness", 1)
            keyClick(Qt.Key_Escape)
            verify(!real.showingMenu, "Escape closed the menu")
            tryCompare(overlay, "openness", 0)
            compare(email.text, "", "Escape reached the field beneath")
            if (data.from === "field") {
                verify(email.activeFocus, "the field has the keyboard back; it is on "
                       + real.Window.activeFocusItem)
                keyClick(Qt.Key_X)
                compare(email.text, "x")
            } else {
                verify(menuButton.activeFocus && menuButton.visualFocus,
                       "the menu button has the keyboard back with its ring; it is on "
                       + real.Window.activeFocusItem)
            }
        }

        // The keyboard follows a walk through the menu: the menu holds it as it opens and its
        // first Tab rings its first control; a section chosen from it holds the keyboard on its
        // page, not on a row of the menu that slid away, and the first Tab rings the page's first
        // control; the menu closed from its own button gives it back to the button that opened it.
        function test_keyboardFollowsTheMenu() {
            view.visible = false
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            var menuButton = findChild(real, "menuButton")
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(overlay, "openness", 1)
            keyClick(Qt.Key_Tab)
            compare(real.Window.activeFocusItem, findChild(overlay, "closeButton"),
                    "the first Tab in the menu rings its first control")
            findChild(overlay, "languageButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(overlay, "openness", 0)
            compare(real.currentSection, 4)
            var holder = findChild(real, "pageKeyboardWaitPoint")
            tryVerify(function () { return holder.activeFocus }, harness.patienceMs, "the page holds the keyboard")
            keyClick(Qt.Key_Tab)
            var row = findChild(real.languagePage, "languageOption_en")
            verify(row.activeFocus && row.visualFocus, "the first Tab rings the page's first row; "
                   + "the keyboard is on " + real.Window.activeFocusItem)

            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(overlay, "openness", 1)
            findChild(overlay, "closeButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(overlay, "openness", 0)
            verify(menuButton.activeFocus && menuButton.visualFocus,
                   "the menu button has the keyboard back with its ring; it is on "
                   + real.Window.activeFocusItem)
        }

        // A menu asked to close takes no key while it slides away: Backtab and Space then reach
        // none of its controls.
        function test_closingMenuTakesNoKey() {
            view.visible = false
            harness.slowAnimationClock(10)
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            var menuButton = findChild(real, "menuButton")
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(overlay, "openness", 1, 10000)
            findChild(overlay, "languageButton").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Escape)
            verify(overlay.openness > 0, "the menu slides away")
            // The menu button has the keyboard back at once; Backtab goes back from it.
            keyClick(Qt.Key_Backtab)
            var holder = real.Window.activeFocusItem
            verify(!holder || !ShellRules.isInside(holder, overlay),
                   "a control of the closing menu took the keyboard: " + holder)
            keyClick(Qt.Key_Space)
            verify(overlay.openness > 0, "the keys came while the menu slid away")
            tryCompare(overlay, "openness", 0, 10000)
            compare(real.currentSection, 0, "a key chose a section in the closing menu")
        }

        // The keyboard never stays with a page that went: the page shown next holds it, and the
        // first Tab rings its first control.
        function test_keyboardLeavesThePageThatWent_data() {
            return [
                { tag: "signed in from the form", from: "login", to: "subscriptionsPage" },
                { tag: "the connection page opens the store", from: "subscriptionsPage", to: "storePage" }
            ]
        }
        function test_keyboardLeavesThePageThatWent(data) {
            view.visible = false
            var pages = StandInPages.all(standIn)
            pages.subscriptionsPage = pageWithButton
            pages.storePage = pageWithButton
            pages.loginView = formWithField
            var shown = createTemporaryObject(viewComponent, root, { pageComponents: pages })
            wait(0)
            if (data.from === "login") {
                shown.showLoginPage()
                var field = findChild(shown.loginView, "formField")
                tryVerify(function () { return field.activeFocus })
                auth.loginSucceeded()
            } else {
                var button = findChild(shown.subscriptionsPage, "pageButton")
                button.forceActiveFocus(Qt.TabFocusReason)
                shown.subscriptionsPage.openStoreRequested()
            }
            var holder = findChild(shown, "pageKeyboardWaitPoint")
            tryVerify(function () { return holder.activeFocus }, harness.patienceMs, "the shown page holds the keyboard")
            keyClick(Qt.Key_Tab)
            var next = findChild(shown[data.to], "pageButton")
            verify(next.activeFocus && next.visualFocus, "the first Tab rings the page's button; "
                   + "the keyboard is on " + shown.Window.activeFocusItem)
        }

        // In the smallest window the menu scrolls: every control Tab reaches in it lies in the
        // menu's view, ring and all, so Space and Return never act on a row below the fold.
        function test_menuKeepsTheControlTabReachedInSight_data() {
            return [{ tag: "signed in with a plan", signedIn: true }, { tag: "signed out", signedIn: false }]
        }
        function test_menuKeepsTheControlTabReachedInSight(data) {
            view.visible = false
            if (data.signedIn) {
                auth.set("isLoggedIn", true)
                subscribeHandler.script("getSubscription", { when: [0], result: {
                    url: "https://sub.example/a", tier: "vip", traffic: 1e11, download: 1e10,
                    upload: 0, has_remaining_traffic: true, expire_time: 0, reset_time: 0 } })
                subscribeHandler.set("subscriptionCount", 1)
            }
            var real = createTemporaryObject(realViewComponent, root, { width: 360, height: 560 })
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            var list = findChild(overlay, "menuFlickable")
            var menuButton = findChild(real, "menuButton")
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            tryCompare(overlay, "openness", 1)
            waitForRendering(overlay)
            verify(list.contentHeight > list.height, "the menu scrolls at this size")
            var reached = []
            for (var step = 0; step < 30; ++step) {
                keyClick(Qt.Key_Tab)
                var control = real.Window.activeFocusItem
                if (reached.indexOf(control) >= 0)
                    break
                reached.push(control)
                var name = control.objectName || control.toString()
                verify(within(control, list.contentItem), name + " lies in the menu")
                var top = control.mapToItem(list, 0, 0).y
                verify(top >= 0 && top + control.height <= list.height,
                       name + " lies in the menu's view after Tab: " + top + " + " + control.height
                       + " in " + list.height)
            }
            var names = reached.map(function (item) { return item.objectName })
            verify(names.indexOf("logoutButton") >= 0, "Tab reached the last entry: " + names)
        }

        // A menu left scrolled down opens at its top the next time.
        function test_menuOpensAtItsTop() {
            view.visible = false
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var overlay = findChild(real, "menuOverlay")
            var list = findChild(real, "menuFlickable")
            real.showMenuPage()
            tryCompare(overlay, "openness", 1)
            list.contentY = 120
            real.hideMenuPage()
            // openness compares fuzzily: a last step of 1e-7 still shows the menu
            tryCompare(overlay, "visible", false)
            real.showMenuPage()
            tryCompare(overlay, "openness", 1)
            compare(list.contentY, 0)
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

        // A page that did not load leaves its slot empty; loading the shown section skips it.
        function test_sectionWhosePageDidNotLoadLoadsNothing() {
            var components = StandInPages.all(standIn)
            ignoreWarning(/MissingPage\.qml/)
            components.ticketPage = Qt.createComponent("qrc:/MissingPage.qml")
            var partial = createTemporaryObject(viewComponent, root, { pageComponents: components })
            compare(partial.ticketPage, null)
            signIn()
            partial.currentSection = 2
            partial.ensureCurrentSectionLoaded()
            partial.currentSection = 0
            partial.ensureCurrentSectionLoaded()
            compare(partial.subscriptionsPage.ensureCalls, 2)
        }

        // The view loads the shown section through its page's ensureLoaded(); a page without it
        // would never load.
        function test_everyRealSectionPageHasTheLoadCall() {
            var real = createTemporaryObject(realViewComponent, root)
            compare(real.sections.length, 7)
            real.sections.forEach(function (section, index) {
                verify(real.sectionPages[index] !== null, section.titleKey)
                compare(typeof real.sectionPages[index].ensureLoaded, "function", section.titleKey)
            })
        }

        // The entries of the real side menu that open a section, in their order.
        function sectionEntries(item, found) {
            if (item.section !== undefined && item.clicked !== undefined) {
                if (item.section >= 0 && found.indexOf(item) < 0)
                    found.push(item)
                return found
            }
            for (var i = 0; i < item.children.length; ++i)
                sectionEntries(item.children[i], found)
            if (item.contentItem)
                sectionEntries(item.contentItem, found)
            return found
        }

        // The text an entry shows as its title.
        function shownTitle(entry) {
            var row = entry.contentItem.children
            for (var i = 0; i < row.length; ++i) {
                if (typeof row[i].text === "string" && row[i].elide !== undefined)
                    return row[i].text
            }
            return undefined
        }

        // Each entry of the side menu is named as the section it opens is titled, and every
        // section has one entry.
        function test_everyMenuEntryIsNamedAfterTheSectionItOpens() {
            view.visible = false
            signIn()
            var real = createTemporaryObject(realViewComponent, root)
            wait(0)
            var entries = sectionEntries(real.menuPage, [])
            var opened = []
            entries.forEach(function (entry) {
                real.showMenuPage()
                entry.clicked()
                wait(0)
                verify(!real.showingMenu, entry.objectName)
                opened.push(real.currentSection)
                compare(shownTitle(entry), findChild(real, "headerTitle").text, entry.objectName)
            })
            compare(opened.sort(), real.sections.map(function (section, index) { return index }))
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

        // Signed out on Rewards, Redeem leads to the sign-in forms; a registration there signs in
        // and shows Rewards again, its first showing after the sign-in: one request for the
        // user's information and one load of the store's data, and no second request when the
        // page is opened again.
        function test_registrationOnTheRewardsRoadLoadsTheRewardsOnce() {
            var pages = StandInPages.all(standIn)
            delete pages.rewardPage
            var real = createTemporaryObject(viewComponent, root, { pageComponents: pages })
            real.selectMenuSection(3)
            wait(0)
            mouseClick(findChild(real.rewardPage, "redeemButton"))
            compare(real.authPage, "login")
            real.showRegisterPage()
            compare(auth.callCount("refreshUserInfo") + store.calls().length, 0)

            auth.set("isLoggedIn", true)
            auth.registrationSucceeded()
            wait(0)
            compare([real.currentSection, real.authPage], [3, ""])
            verify(real.rewardPage.active)
            compare(auth.callCount("refreshUserInfo"), 1)
            compare(store.callCount("ensureStoreData"), 1)
            real.selectMenuSection(4)
            wait(0)
            real.selectMenuSection(3)
            wait(0)
            compare(auth.callCount("refreshUserInfo"), 1)
        }

        // Whatever the tunnel is doing, the menu's sign-out ends it before the session: a connect
        // still starting as much as a connection that is up.
        function test_signOutFromMenuEndsTheTunnelFirst_data() {
            return [
                { tag: "disconnected", connected: false, connecting: false },
                { tag: "connecting", connected: false, connecting: true },
                { tag: "connected", connected: true, connecting: false },
            ]
        }

        function test_signOutFromMenuEndsTheTunnelFirst(data) {
            signIn()
            service.set("isConnected", data.connected)
            service.set("isConnecting", data.connecting)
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
            compare([service.isConnected, service.isConnecting], [false, false])
            // The user asked for it: no message about a session that ended.
            compare(messages.count, 0)
            compare([view.currentSection, view.authPage, view.showingMenu], [0, "login", false])
            verify(!findChild(view, "subscriptionSnapshotRefreshTimer").running)
            verify(!findChild(view, "connectedSubscriptionExpiryTimer").running)
        }

        function test_sessionEndingByItselfShowsTheLoginPage() {
            signIn()
            view.currentSection = 3
            view.showMenuPage()
            view.subscriptionsPage.suppressNextFetchFailure = true
            auth.set("isLoggedIn", false)
            compare([view.currentSection, view.authPage, view.showingMenu], [0, "login", false])
            verify(!findChild(view, "subscriptionSnapshotRefreshTimer").running)
            // A background fetch dropped with the session never reports: its mark goes with it.
            verify(!view.subscriptionsPage.suppressNextFetchFailure)
        }

        // A start that could not reach the backend signs this run out and keeps the account for a
        // start that can: the user is told to try again. A session that ended is not.
        function test_startThatCouldNotReachTheBackendSaysSo_data() {
            return [
                { tag: "backend unreachable", kept: true },
                { tag: "session refused", kept: false },
            ]
        }

        function test_startThatCouldNotReachTheBackendSaysSo(data) {
            signIn()
            auth.set("isLoggedIn", false)
            if (data.kept)
                auth.sessionKeptForNextStart()
            auth.sessionExpired()
            compare([view.currentSection, view.authPage], [0, "login"])
            compare(messages.count, data.kept ? 1 : 0)
            if (data.kept)
                compare([messages.signalArguments[0][0], messages.signalArguments[0][1]],
                        ["Connection error", "Please restart the app and try again."])
        }

        // The watch ------------------------------------------------------------------------------

        function test_menuOpeningRefreshesAndRestartsThePeriod() {
            signIn()
            view.showMenuPage()
            compare(subscribeHandler.callCount("fetchNodes"), 1)
            // The watch's own fetch: a failure of it is not the connection page's to report.
            verify(view.subscriptionsPage.suppressNextFetchFailure)
            subscribeHandler.set("isLoading", true)
            view.showMenuPage()
            compare(subscribeHandler.callCount("fetchNodes"), 1)
            verify(findChild(view, "subscriptionSnapshotRefreshTimer").running)
        }
    }
}

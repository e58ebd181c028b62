import QtQuick
import QtTest
import appclient
import "../shell"
import "../shell/standInPages.js" as StandInPages
import "../shared/windowFit.js" as WindowFit

// The sign-in screens in the navigation view of a window at its minimum size (360 × 560): every
// control of every step, with a failure shown, can be brought into view with the mouse wheel,
// in English and in Chinese; a focused field is scrolled into view.
Item {
    id: root
    width: 360
    height: 560

    Component { id: standIn; StandInPage {} }
    Component {
        id: viewComponent
        MainView {
            anchors.fill: parent
            pageComponents: {
                var pages = StandInPages.all(standIn)
                delete pages.loginView
                delete pages.registerView
                delete pages.resetPasswordView
                return pages
            }
        }
    }

    TestCase {
        id: testCase
        name: "MinimumWindow"
        when: windowShown

        property var mainView: null

        function init() {
            harness.reset()
            auth.set("isLoggedIn", false)
            auth.set("phoneRegistrationEnabled", true)
            mainView = createTemporaryObject(viewComponent, root)
            wait(0)
        }

        function cleanup() {
            Translations.setLanguagePreference("en")
            root.width = 360
            root.height = 560
        }

        function page(name) {
            return name === "login" ? mainView.loginView
                 : name === "register" ? mainView.registerView : mainView.resetPasswordView
        }

        function named(view, name) {
            var found = findChild(view, name)
            verify(found, "no item " + name)
            return found
        }

        // A long failure, wrapped over two lines in the narrow card.
        function showFailure(view) {
            named(view, "errorBox").text = Translations.t("error_update_url_unavailable")
        }

        // Each step as the session leaves it, with what makes it tallest shown.
        function showStep(row) {
            if (row.page === "login")
                mainView.showLoginPage()
            else if (row.page === "register")
                mainView.showRegisterPage()
            else
                mainView.showResetPasswordPage(row.phone ? "phone" : "email")
            var view = page(row.page)
            // Switched by the screens' own functions: the switch may lie below the fold.
            if (row.page === "login" && row.phone)
                view.switchLoginMode("phone")
            if (row.page === "register" && row.phone)
                view.switchRegistrationMode("phone")
            if (row.state !== undefined)
                auth.set(row.page === "register" ? "registrationState" : "passwordResetState", row.state)
            if (row.state === 4) {
                named(view, "passwordField").text = "Secret12"
                named(view, "confirmPasswordField").text = "Secret1"
            }
            showFailure(view)
            waitForRendering(mainView)
            return view
        }

        function test_everyControlIsReachable_data() {
            var steps = [
                { tag: "login", page: "login",
                  controls: ["emailField", "passwordField", "forgotPasswordArea", "errorBox", "loginButton",
                             "switchLoginMethodButton", "registerLinkButton"] },
                { tag: "login by phone", page: "login", phone: true,
                  controls: ["phoneField", "passwordField", "forgotPasswordArea", "errorBox", "loginButton",
                             "switchLoginMethodButton", "registerLinkButton"] },
                { tag: "registration contact", page: "register", phone: true, fits: true,
                  controls: ["phoneField", "sendCodeButton", "errorBox", "switchRegisterMethodButton",
                             "loginLinkButton"] },
                { tag: "registration code", page: "register", state: 2,
                  controls: ["codeField", "resendLink", "verifyButton", "errorBox",
                             "switchRegisterMethodButton", "loginLinkButton"] },
                { tag: "registration password", page: "register", state: 4,
                  controls: ["passwordField", "lengthRule", "confirmPasswordField", "inviteCodeField",
                             "passwordMatchBox", "createButton", "errorBox", "switchRegisterMethodButton",
                             "loginLinkButton"] },
                { tag: "reset contact", page: "reset", fits: true,
                  controls: ["emailField", "sendCodeButton", "errorBox", "switchResetMethodButton",
                             "loginLinkButton"] },
                { tag: "reset code", page: "reset", phone: true, state: 2,
                  controls: ["codeField", "resendLink", "verifyButton", "errorBox", "switchResetMethodButton",
                             "loginLinkButton"] },
                { tag: "reset password", page: "reset", state: 4,
                  controls: ["passwordField", "confirmPasswordField", "passwordMatchBox", "resetButton",
                             "errorBox", "switchResetMethodButton", "loginLinkButton"] },
                { tag: "reset completed", page: "reset", state: 6, fits: true,
                  controls: ["successBox", "errorBox", "loginLinkButton"] }
            ]
            var rows = []
            ;["en", "zh"].forEach(function (language) {
                steps.forEach(function (step) {
                    var row = Object.assign({}, step)
                    row.tag = language + ": " + step.tag
                    row.language = language
                    rows.push(row)
                })
            })
            return rows
        }

        function test_everyControlIsReachable(data) {
            Translations.setLanguagePreference(data.language)
            var view = showStep(data)
            var scroller = named(view, "authScroller")
            verify(WindowFit.within(WindowFit.sceneRect(scroller), Qt.rect(0, 0, root.width, root.height)),
                   "the card leaves the window")
            if (!data.fits)
                verify(scroller.contentHeight > scroller.height, "the step fits; nothing was tried")
            data.controls.forEach(function (name) {
                var control = named(view, name)
                verify(control.visible, name + " hidden")
                WindowFit.wheelTo(testCase, scroller, control)
                verify(WindowFit.within(WindowFit.sceneRect(control), WindowFit.shownArea(scroller)),
                       name + " out of reach")
            })
        }

        // A field that takes the focus outside the shown part of the form is scrolled to.
        function test_focusedFieldComesIntoView_data() {
            return [
                { tag: "first field, form at its end", page: "login", field: "emailField", end: true },
                { tag: "invite code, form at its top", page: "register", state: 4, field: "inviteCodeField",
                  height: 460 }
            ]
        }

        function test_focusedFieldComesIntoView(data) {
            if (data.height)
                root.height = data.height
            var view = showStep(data)
            var scroller = named(view, "authScroller")
            // The form shown gave its first field the keyboard: take it away first.
            view.forceActiveFocus()
            scroller.contentY = data.end ? scroller.contentHeight - scroller.height : 0
            var field = named(view, data.field)
            verify(!WindowFit.within(WindowFit.sceneRect(field), WindowFit.shownArea(scroller)), "already in view")
            field.forceActiveFocus()
            verify(WindowFit.within(WindowFit.sceneRect(field), WindowFit.shownArea(scroller)))
        }

        // A failure that appears below the fold, after a click at the form's end, is scrolled to
        // whole, in both languages (the Chinese text wraps differently).
        function test_failureAfterCreateAccountComesIntoView_data() {
            return [{ tag: "en", language: "en" }, { tag: "zh", language: "zh" }]
        }

        function test_failureAfterCreateAccountComesIntoView(data) {
            Translations.setLanguagePreference(data.language)
            mainView.showRegisterPage()
            var view = page("register")
            auth.set("registrationState", 4)
            named(view, "passwordField").text = "Secret12"
            named(view, "confirmPasswordField").text = "Secret12"
            waitForRendering(mainView)
            var scroller = named(view, "authScroller")
            var button = named(view, "createButton")
            // Scrolled as little as shows the button: its lower edge at the fold.
            scroller.contentY = button.mapToItem(scroller.contentItem, 0, button.height).y - scroller.height
            verify(WindowFit.within(WindowFit.sceneRect(button), WindowFit.shownArea(scroller)))
            var errorBox = named(view, "errorBox")
            verify(!errorBox.visible)
            auth.failNext("registerAccountAsync", "Registration failed")
            mouseClick(button)
            tryVerify(function () { return auth.pendingAnswers() === 0 })
            tryVerify(function () { return errorBox.visible && errorBox.height > 0 })
            tryVerify(function () {
                return WindowFit.within(WindowFit.sceneRect(errorBox), WindowFit.shownArea(scroller))
            }, 1000, "the failure is left below the fold")
        }

        // A control reached by Tab shows its whole ring: the card's clip leaves room for it, and
        // a form that scrolls brings the ring into view with the control.
        function test_focusRingIsDrawnWhole_data() {
            return [
                { tag: "login button", page: "login", control: "loginButton", height: 900 },
                { tag: "register link", page: "login", control: "registerLinkButton", height: 900 },
                { tag: "create account", page: "register", state: 4, control: "createButton", height: 900 },
                { tag: "register link, scrolled to", page: "login", control: "registerLinkButton",
                  height: 560 },
                { tag: "register's last link, scrolled to", page: "register", state: 4,
                  control: "loginLinkButton", height: 560 },
                { tag: "reset's last link, scrolled to", page: "reset", state: 4,
                  control: "loginLinkButton", height: 560 },
            ]
        }

        function test_focusRingIsDrawnWhole(data) {
            root.height = data.height
            var view = showStep(data)
            if (data.page === "login")
                named(view, "emailField").text = "demo@brelvix.test"
            named(view, "passwordField").text = "Secret12"
            if (data.state === 4)
                named(view, "confirmPasswordField").text = "Secret12"
            var control = named(view, data.control)
            control.forceActiveFocus(Qt.TabFocusReason)
            var ring = findChild(control, "focusRing")
            tryVerify(function () { return ring && ring.visible }, harness.patienceMs, "no ring shown")
            verify(ring.width > control.width, "the ring is drawn inside the control")
            verify(WindowFit.within(WindowFit.sceneRect(ring), WindowFit.shownArea(named(view, "authScroller"))),
                   "the ring is cut off")
        }

        // A screen left scrolled down shows its first field on the next visit.
        function test_aNewVisitStartsAtTheTop() {
            var view = showStep({ page: "login" })
            var scroller = named(view, "authScroller")
            scroller.contentY = scroller.contentHeight - scroller.height
            mainView.showRegisterPage()
            mainView.showLoginPage()
            compare(scroller.contentY, 0)
        }

        // A form that scrolls has the page's whole height bar a thin margin, and scrolls from
        // edge to edge of its card: no empty band above or below it.
        function test_aScrollingFormUsesTheHeightItHas_data() {
            return [
                { tag: "login", page: "login" },
                { tag: "registration password", page: "register", state: 4 }
            ]
        }

        function test_aScrollingFormUsesTheHeightItHas(data) {
            var view = showStep(data)
            var scroller = named(view, "authScroller")
            var card = scroller.parent
            verify(scroller.contentHeight > scroller.height, "the step fits; nothing was tried")
            verify(view.height - card.height <= 16, "card " + card.height + " of " + view.height)
            compare(scroller.height, card.height)
        }

        // A form that fits with nothing to spare shows no bar and does not scroll.
        function test_aFormThatJustFitsShowsNoBar() {
            root.width = 400
            root.height = 760
            mainView.showRegisterPage()
            auth.set("registrationState", 4)
            var view = page("register")
            waitForRendering(mainView)
            var scroller = named(view, "authScroller")
            compare(scroller.contentHeight, scroller.height)
            verify(!named(view, "authScrollBar").visible)
        }

        // Where the form fits, the card is drawn as before: no scrolling, no bar.
        function test_aFormThatFitsDoesNotScroll() {
            root.height = 900
            mainView.showLoginPage()
            waitForRendering(mainView)
            var view = page("login")
            var scroller = named(view, "authScroller")
            compare(scroller.parent.height, 560)
            verify(!scroller.interactive)
            verify(!named(view, "authScrollBar").visible)
        }
    }
}

import QtQuick
import QtTest
import appclient

// A field that sent a request by Return keeps the keyboard through it: once a refusal is in, the
// user types on where they were, unless they moved the keyboard meanwhile; a step the answer moves
// the form on to takes it as it shows.
Item {
    id: root
    width: 360
    height: 560

    // The forms in the program's own frame, whose page takes a keyboard that falls to nobody.
    Component {
        id: mainComponent
        MainView { anchors.fill: parent }
    }

    SignInTestCase {
        id: testCase
        name: "KeyboardThroughRequest"

        // What the session sets as the request of that name goes out, as the real one does
        // before it returns.
        property string requestName: ""
        property var working: ({})

        Connections {
            target: auth
            function onCalled(method) {
                if (method !== testCase.requestName)
                    return
                for (var name in testCase.working)
                    auth.set(name, testCase.working[name])
            }
        }

        function init() {
            harness.reset()
            requestName = ""
            working = {}
        }

        function openForm(show, form) {
            auth.set("isLoggedIn", false)
            var main = createTemporaryObject(mainComponent, root)
            verify(main, "the main view was not created")
            wait(0) // the completion's deferred steps
            show(main)
            view = main[form]
            tryVerify(function () { return view.visible }, harness.patienceMs, form + " shows")
            waitForRendering(view)
        }

        function openLogin() {
            openForm(function (main) { main.showLoginPage() }, "loginView")
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "wrong123")
        }

        function openResetCodeStep() {
            auth.script("resetPasswordResetState", { set: { passwordResetState: 0 } })
            openForm(function (main) { main.showResetPasswordPage("email") }, "resetPasswordView")
            typeInto("emailField", "user@example.com")
            auth.scriptNext("sendPasswordResetCodeAsync",
                            { set: { passwordResetState: 2 }, emit: ["passwordResetCodeSent"] })
            mouseClick(item("sendCodeButton"))
            awaitAnswers()
            waitForRendering(view)
            typeInto("codeField", "654")
        }

        // Types as a user does, key by key, and finds after each key that no password field shows
        // its characters.
        function typeKeys(text) {
            for (var i = 0; i < text.length; ++i) {
                keyClick(text[i])
                verify(view.Window.activeFocusItem, "a key left the keyboard with nobody")
                for (var name of ["passwordField", "confirmPasswordField"]) {
                    var field = findChild(view, name)
                    if (field && field.visible)
                        compare(field.echoMode, TextInput.Password, name + " drawn in clear")
                }
            }
        }

        function openRegisterPasswordStep() {
            auth.script("resetRegistrationState", { set: { registrationState: 0 } })
            openForm(function (main) { main.showRegisterPage() }, "registerView")
            flow = registrationFlow
            reachPasswordStep(false)
        }

        function openResetPasswordStep() {
            auth.script("resetPasswordResetState", { set: { passwordResetState: 0 } })
            openForm(function (main) { main.showResetPasswordPage("email") }, "resetPasswordView")
            flow = resetFlow
            reachPasswordStep(false)
        }

        function openLoginAtContact() {
            openForm(function (main) { main.showLoginPage() }, "loginView")
            item("emailField").forceActiveFocus()
        }

        readonly property var registrationFlow: ({
            state: "registrationState", email: "new@example.com",
            sendCode: ["sendVerificationCodeAsync"], codeSent: "verificationCodeSent",
            verifyCode: ["verifyCodeAsync"], codeVerified: "codeVerified" })
        readonly property var resetFlow: ({
            state: "passwordResetState", email: "user@example.com",
            sendCode: ["sendPasswordResetCodeAsync"], codeSent: "passwordResetCodeSent",
            verifyCode: ["verifyPasswordResetCodeAsync"], codeVerified: "passwordResetCodeVerified" })

        // The habit "one field, Tab, the next, Return" fills both fields as typed and sends them,
        // the password never shown; the eye of the first field takes no part in it.
        function test_fieldTabFieldReturn_data() {
            return [
                { tag: "registration", open: openRegisterPasswordStep, first: "passwordField",
                  typed: ["Secret12", "Secret12"], second: "confirmPasswordField",
                  call: "registerAccountAsync", args: ["new@example.com", "Secret12", ""] },
                { tag: "reset", open: openResetPasswordStep, first: "passwordField",
                  typed: ["Secret12", "Secret12"], second: "confirmPasswordField",
                  call: "resetPasswordAsync", args: ["user@example.com", "Secret12"] },
                { tag: "sign-in", open: openLoginAtContact, first: "emailField",
                  typed: ["user@example.com", "Secret12"], second: "passwordField",
                  call: "loginAsync", args: ["user@example.com", "Secret12"] }
            ]
        }

        function test_fieldTabFieldReturn(data) {
            data.open()
            compare(keyboardHolder(), data.first)
            markCalls()
            typeKeys(data.typed[0])
            keyClick(Qt.Key_Tab)
            compare(keyboardHolder(), data.second, "Tab from " + data.first)
            typeKeys(data.typed[1])
            compare(item(data.first).text, data.typed[0])
            compare(item(data.second).text, data.typed[1])
            keyClick(Qt.Key_Return)
            var sent = requests()
            compare(sent.length, 1, "Return sent one request")
            compare(sent[0].method, data.call)
            compare(sent[0].args, data.args)
        }

        // Reached by Shift+Tab from the control after its field, the eye shows its ring and takes
        // none of the typing: the field it sits in, its ring not shown, keeps its text.
        function test_eyeTakesNoTyping_data() {
            return [
                { tag: "registration", open: openRegisterPasswordStep, field: "passwordField",
                  after: "confirmPasswordField" },
                { tag: "reset, confirmation", open: openResetPasswordStep, also: "passwordField",
                  field: "confirmPasswordField", after: "resetButton" },
                { tag: "sign-in", open: openLoginAtContact, field: "passwordField",
                  after: "forgotPasswordArea" }
            ]
        }

        function test_eyeTakesNoTyping(data) {
            data.open()
            if (data.also)
                typeInto(data.also, "Secret12")
            typeInto(data.field, "Secret12")
            item(data.after).forceActiveFocus(Qt.TabFocusReason)
            markCalls()
            keyClick(Qt.Key_Backtab)
            var eye = item(data.field + "Toggle")
            verify(eye.activeFocus, "Shift+Tab from " + data.after + " reaches the eye")
            verify(findChild(eye, "focusRing").visible, "the eye shows its ring")
            typeKeys("ab9")
            keyClick(Qt.Key_Backspace)
            compare(item(data.field).text, "Secret12", "keys on the eye typed into its field")
            verify(eye.activeFocus, "the eye keeps the keyboard")
            compare(requests().length, 0, "a key on the eye sent a request")
            keyClick(Qt.Key_Tab)
            compare(keyboardHolder(), data.after, "Tab from the eye goes on")
        }

        function test_keyboardAfterTheAnswer_data() {
            var login = { open: openLogin, request: "loginAsync", working: { isLoading: true } }
            var refusedLogin = { set: { isLoading: false }, emit: ["loginFailed", "Invalid email or password"] }
            var reset = { open: openResetCodeStep, request: "verifyPasswordResetCodeAsync",
                          working: { isLoading: true, passwordResetState: 3 } }
            var refusedCode = { set: { isLoading: false, passwordResetState: 2 },
                                emit: ["passwordResetCodeVerificationFailed", "Invalid code"] }
            return [
                { tag: "login password, refused", flow: login, field: "passwordField",
                  answer: refusedLogin, holder: "passwordField" },
                { tag: "login, keyboard moved meanwhile", flow: login, field: "passwordField",
                  answer: refusedLogin, moveTo: "emailField", holder: "emailField" },
                { tag: "reset code, refused", flow: reset, field: "codeField",
                  answer: refusedCode, holder: "codeField" },
                { tag: "reset code, accepted", flow: reset, field: "codeField",
                  answer: { set: { isLoading: false, passwordResetState: 4 },
                            emit: ["passwordResetCodeVerified"] },
                  holder: "passwordField" }
            ]
        }

        function test_keyboardAfterTheAnswer(data) {
            data.flow.open()
            requestName = data.flow.request
            working = data.flow.working
            // The answer is the test's to give, after whatever the user does meanwhile.
            auth.scriptNext(data.flow.request, { emit: [] })
            keyClick(Qt.Key_Return)
            compare(auth.callCount(data.flow.request), 1, "Return sent the request")
            awaitAnswers()
            verify(auth.isLoading, "the request runs")
            if (data.moveTo)
                mouseClick(item(data.moveTo))
            for (var name in data.answer.set)
                auth.set(name, data.answer.set[name])
            auth[data.answer.emit[0]].apply(auth, data.answer.emit.slice(1))
            waitForRendering(view)

            compare(keyboardHolder(), data.holder, "who has the keyboard once the answer is in")
            var holder = item(data.holder)
            var before = holder.text
            keyClick(Qt.Key_1)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_3)
            // Where a click left the cursor, the letters go.
            compare(holder.text.length, before.length + 3, "typing goes into " + data.holder)
        }
    }
}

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
            tryVerify(function () { return view.visible }, 1000, form + " shows")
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

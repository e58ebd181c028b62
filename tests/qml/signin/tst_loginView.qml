import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 420
    height: 720

    Component {
        id: loginComponent
        LoginView { anchors.fill: parent }
    }

    SignalSpy { id: registerSpy; signalName: "navigateToRegister" }
    SignalSpy { id: resetSpy; signalName: "navigateToResetPassword" }

    SignInTestCase {
        name: "LoginView"

        function init() {
            harness.reset()
            createView(loginComponent, root)
            registerSpy.target = view
            resetSpy.target = view
            registerSpy.clear()
            resetSpy.clear()
        }

        function test_submit_data() {
            return [
                { tag: "e-mail trimmed", mode: "email", contact: "  user@example.com \t", password: "secret 1",
                  enabled: true, call: "loginAsync", args: ["user@example.com", "secret 1"] },
                { tag: "e-mail keeps its capitals", mode: "email", contact: "John@Example.COM", password: "pw",
                  enabled: true, call: "loginAsync", args: ["John@Example.COM", "pw"] },
                { tag: "password sent as typed", mode: "email", contact: "user@example.com", password: "  p w  ",
                  enabled: true, call: "loginAsync", args: ["user@example.com", "  p w  "] },
                { tag: "e-mail of blanks only", mode: "email", contact: "   ", password: "pw",
                  enabled: true, errorKey: "error_invalid_email" },
                { tag: "e-mail without at sign", mode: "email", contact: "user.example.com", password: "pw",
                  enabled: true, errorKey: "error_invalid_email" },
                { tag: "e-mail alias allowed here", mode: "email", contact: "first.last+x@example.com",
                  password: "pw", enabled: true, call: "loginAsync", args: ["first.last+x@example.com", "pw"] },
                { tag: "empty e-mail", mode: "email", contact: "", password: "pw", enabled: false,
                  errorKey: "error_invalid_email" },
                { tag: "empty password", mode: "email", contact: "user@example.com", password: "", enabled: false,
                  errorKey: "error_password_required" },
                { tag: "mobile number", mode: "phone", contact: "13800138000", password: "pw",
                  enabled: true, call: "loginWithPhonePasswordAsync", args: ["13800138000", "pw"] },
                { tag: "mobile, second digit 9", mode: "phone", contact: "19912345678", password: "pw",
                  enabled: true, call: "loginWithPhonePasswordAsync", args: ["19912345678", "pw"] },
                { tag: "ten digits", mode: "phone", contact: "1380013800", password: "pw", enabled: false,
                  errorKey: "error_invalid_phone" },
                { tag: "second digit 2", mode: "phone", contact: "12800138000", password: "pw", enabled: false,
                  errorKey: "error_invalid_phone" },
                { tag: "86 area code typed in front", mode: "phone", contact: "8613800138000", password: "pw",
                  enabled: false, phoneText: "86138001380", errorKey: "error_invalid_phone" },
                { tag: "plus and blanks refused", mode: "phone", contact: " +86 138 0013 8000 ", password: "pw",
                  enabled: false, phoneText: "", errorKey: "error_invalid_phone" },
                { tag: "mobile without password", mode: "phone", contact: "13800138000", password: "", enabled: false,
                  errorKey: "error_password_required" },
                { tag: "neither", mode: "email", contact: "", password: "", enabled: false,
                  errorKey: "error_invalid_email" }
            ]
        }

        function test_submit(data) {
            if (data.mode === "phone")
                mouseClick(item("switchLoginMethodButton"))
            compare(view.loginMode, data.mode)
            typeInto(data.mode === "phone" ? "phoneField" : "emailField", data.contact)
            typeInto("passwordField", data.password)
            if (data.phoneText !== undefined)
                compare(item("phoneField").text, data.phoneText)
            compare(item("loginButton").enabled, data.enabled)
            // The button guards the user; the rule itself must refuse too.
            view.submitLogin()
            var calls = requests()
            if (data.call) {
                compare(calls.length, 1)
                compare(calls[0].method, data.call)
                compare(calls[0].args, data.args)
                compare(errorText(), "")
            } else {
                compare(calls.length, 0)
                compare(errorText(), Translations.t(data.errorKey))
            }
        }

        function test_phoneFieldTakesElevenDigitsOnly() {
            mouseClick(item("switchLoginMethodButton"))
            typeInto("phoneField", "138ab00")
            compare(item("phoneField").text, "", "a paste with letters is refused whole")
            typeInto("phoneField", "1380013800012345")
            compare(item("phoneField").text, "13800138000")
        }

        function test_enterInPasswordFieldSubmitsOnlyWhenEnabled() {
            typeInto("passwordField", "pw")
            pressKey("passwordField", Qt.Key_Return)
            compare(requests().length, 0)
            typeInto("emailField", "user@example.com")
            pressKey("emailField", Qt.Key_Return)
            compare(requests().length, 0, "Enter in the e-mail field never submits")
            pressKey("passwordField", Qt.Key_Enter)
            compare(requests().length, 1)
            compare(requests()[0].method, "loginAsync")
        }

        function test_switchModeKeepsEmailOnly() {
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret12")
            mouseClick(item("passwordFieldToggle"))
            verify(view.passwordVisible)
            auth.loginFailed("Invalid email or password")
            verify(errorText() !== "")

            mouseClick(item("switchLoginMethodButton"))
            compare(view.loginMode, "phone")
            compare(item("passwordField").text, "")
            verify(!view.passwordVisible)
            compare(item("passwordField").echoMode, TextInput.Password)
            compare(errorText(), "")
            verify(!item("emailField").visible)
            verify(item("phoneInput").visible)
            typeInto("phoneField", "13800138000")

            mouseClick(item("switchLoginMethodButton"))
            compare(view.loginMode, "email")
            compare(item("emailField").text, "user@example.com")
            compare(item("phoneField").text, "")
        }

        function test_failureShowsTranslatedTextUntilNextEdit_data() {
            return [
                { tag: "e-mail field", field: "emailField", text: "x" },
                { tag: "password field", field: "passwordField", text: "x" },
                { tag: "phone field", field: "phoneField", text: "1", phone: true }
            ]
        }

        function test_failureShowsTranslatedTextUntilNextEdit(data) {
            if (data.phone)
                mouseClick(item("switchLoginMethodButton"))
            typeInto("passwordField", "secret12")
            auth.loginFailed("Too many requests")
            compare(errorText(), Translations.t("error_rate_limited"))
            verify(item("errorBox").visible)
            compare(item("passwordField").text, "secret12", "a failure keeps what was typed")
            typeInto(data.field, data.text)
            compare(errorText(), "")
            verify(!item("errorBox").visible)
        }

        // The backend words a wrong password the same for both kinds of sign-in.
        function test_refusedPasswordNamesTheContactTyped_data() {
            return [
                { tag: "e-mail, backend wording", phone: false, raw: "User password error",
                  key: "error_invalid_credentials" },
                { tag: "phone, backend wording", phone: true, raw: "User password error",
                  key: "error_invalid_phone_credentials" },
                { tag: "phone, e-mail wording", phone: true, raw: "Invalid email or password",
                  key: "error_invalid_phone_credentials" },
                { tag: "phone, own wording", phone: true, raw: "Invalid phone number or password",
                  key: "error_invalid_phone_credentials" },
                { tag: "phone, other failure kept", phone: true, raw: "Invalid verification code",
                  key: "error_invalid_code" }
            ]
        }

        function test_refusedPasswordNamesTheContactTyped(data) {
            if (data.phone)
                mouseClick(item("switchLoginMethodButton"))
            auth.loginFailed(data.raw)
            compare(errorText(), Translations.t(data.key))
        }

        function test_unknownBackendMessageShownWordForWord() {
            auth.loginFailed("Account frozen until Monday")
            compare(errorText(), Translations.translateError("Account frozen until Monday"))
        }

        function test_whileLoadingNothingAnswers() {
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret12")
            auth.set("isLoading", true)
            verify(!item("loginButton").enabled)
            compare(item("loginButton").text, Translations.t("logging_in"))
            keyClick(Qt.Key_X)
            compare(item("passwordField").text, "secret12", "a key typed while loading")
            verify(item("passwordField").activeFocus, "the field keeps the keyboard while loading")
            verify(item("emailField").readOnly)
            verify(!item("switchLoginMethodButton").enabled)
            verify(!item("registerLinkButton").enabled)
            mouseClick(item("passwordFieldToggle"))
            verify(!view.passwordVisible)
            auth.set("isLoading", false)
            compare(item("loginButton").text, Translations.t("login"))
            verify(item("loginButton").enabled)
        }

        function test_signOutClearsEverything() {
            typeInto("emailField", "user@example.com")
            mouseClick(item("switchLoginMethodButton"))
            typeInto("phoneField", "13800138000")
            typeInto("passwordField", "secret12")
            mouseClick(item("passwordFieldToggle"))
            auth.loginFailed("Login failed.")
            auth.set("isLoggedIn", true)
            auth.set("isLoggedIn", false)
            compare(view.loginMode, "email")
            compare(item("emailField").text, "")
            compare(item("phoneField").text, "")
            compare(item("passwordField").text, "")
            verify(!view.passwordVisible)
            compare(errorText(), "")
        }

        function test_successKeepsOnlyTheEmail() {
            typeInto("emailField", "user@example.com")
            mouseClick(item("switchLoginMethodButton"))
            typeInto("phoneField", "13800138000")
            typeInto("passwordField", "secret12")
            mouseClick(item("passwordFieldToggle"))
            auth.loginSucceeded()
            compare(view.loginMode, "email")
            compare(item("emailField").text, "user@example.com")
            compare(item("phoneField").text, "")
            compare(item("passwordField").text, "")
            verify(!view.passwordVisible)
        }

        function test_visibilityClearsTheForm() {
            typeInto("emailField", "user@example.com")
            typeInto("passwordField", "secret12")
            view.visible = false
            compare(item("passwordField").text, "", "the password does not outlive the visit")
            compare(item("emailField").text, "user@example.com")
            view.visible = true
            compare(item("emailField").text, "", "signed out, a new visit starts empty")
        }

        // After a registration that signed nobody in: the contact is there, the password is next.
        function test_filledContactSignsIn_data() {
            return [
                { tag: "e-mail", mode: "email", contact: "new@example.com", call: "loginAsync" },
                { tag: "mobile", mode: "phone", contact: "13800138000", call: "loginWithPhonePasswordAsync" }
            ]
        }

        function test_filledContactSignsIn(data) {
            typeInto("passwordField", "stale")
            view.fillContact(data.mode, data.contact)
            compare(view.loginMode, data.mode)
            compare(item(data.mode === "phone" ? "phoneField" : "emailField").text, data.contact)
            compare(item("passwordField").text, "")
            verify(item("passwordField").activeFocus)
            keyClick("p")
            keyClick("w")
            keyClick(Qt.Key_Return)
            compare(requests().length, 1)
            compare(requests()[0].method, data.call)
            compare(requests()[0].args, [data.contact, "pw"])
        }

        function test_passwordFieldAsksForSensitiveInput() {
            var hints = item("passwordField").inputMethodHints
            verify(hints & Qt.ImhSensitiveData)
            verify(hints & Qt.ImhNoPredictiveText)
            verify(hints & Qt.ImhNoAutoUppercase)
        }

        // Password reset is reached from the keyboard: Tab on from the password field, then Space.
        function test_forgotPasswordByKeyboard() {
            item("passwordField").forceActiveFocus()
            const link = item("forgotPasswordArea")
            for (let presses = 0; presses < 4 && !link.activeFocus; ++presses)
                keyClick(Qt.Key_Tab)
            verify(link.activeFocus, "Tab never reaches the link")
            verify(findChild(link, "focusRing").visible)
            keyClick(Qt.Key_Space)
            compare(resetSpy.count, 1)
        }

        // Tab from the field goes on past its eye; Shift+Tab from the control after the field
        // reaches the eye, ringed, and each pressing key flips what shows; a click on it leaves the
        // keyboard in the field, where the typing goes on.
        function test_passwordEyeFromTheKeyboard() {
            typeInto("passwordField", "pw")
            keyClick(Qt.Key_Tab)
            verify(item("forgotPasswordArea").activeFocus, "Tab goes from the field past its eye")
            keyClick(Qt.Key_Backtab)
            var eye = item("passwordFieldToggle")
            verify(eye.activeFocus, "Shift+Tab goes back to the eye")
            verify(findChild(eye, "focusRing").visible, "the eye shows its ring")
            var keys = [Qt.Key_Space, Qt.Key_Return, Qt.Key_Enter]
            for (var i = 0; i < keys.length; ++i) {
                keyClick(keys[i])
                compare(view.passwordVisible, i % 2 === 0, "after key " + (i + 1))
                compare(item("passwordField").echoMode, i % 2 === 0 ? TextInput.Normal : TextInput.Password)
            }
            compare(requests().length, 0, "no key on the eye signs in")

            item("passwordField").forceActiveFocus()
            mouseClick(eye)
            verify(!view.passwordVisible)
            verify(item("passwordField").activeFocus, "the field keeps the keyboard")
            keyClick("x")
            compare(item("passwordField").text, "pwx")
        }

        function test_navigationSignals() {
            mouseClick(item("registerLinkButton"))
            compare(registerSpy.count, 1)
            var row = item("forgotPasswordRow")
            mouseClick(row, 4, row.height / 2) // the empty left part counts too
            compare(resetSpy.count, 1)
            compare(resetSpy.signalArguments[0][0], "email")
            mouseClick(item("switchLoginMethodButton"))
            auth.set("isLoading", true) // the link stays live during a request
            mouseClick(item("forgotLink"))
            compare(resetSpy.count, 2)
            compare(resetSpy.signalArguments[1][0], "phone")
        }
    }
}

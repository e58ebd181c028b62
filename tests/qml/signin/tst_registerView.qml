import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 420
    height: 760

    Component {
        id: registerComponent
        RegisterView { anchors.fill: parent }
    }

    SignalSpy { id: loginSpy; signalName: "navigateToLogin" }
    SignalSpy { id: contactLoginSpy; signalName: "navigateToLoginWithContact" }

    SignInTestCase {
        name: "RegisterView"
        flow: ({ state: "registrationState", email: "new@example.com",
                 sendCode: ["sendVerificationCodeAsync", "sendPhoneVerificationCodeAsync"], codeSent: "verificationCodeSent",
                 verifyCode: ["verifyCodeAsync", "verifyPhoneCodeAsync"], codeVerified: "codeVerified" })

        function init() {
            harness.reset()
            auth.script("resetRegistrationState", { set: { registrationState: 0 } })
            auth.set("phoneRegistrationEnabled", true)
            createView(registerComponent, root, { active: true })
            loginSpy.target = view
            loginSpy.clear()
            contactLoginSpy.target = view
            contactLoginSpy.clear()
        }

        function switchToPhone() {
            mouseClick(item("switchRegisterMethodButton"))
        }

        function test_stepByState_data() {
            return [
                { tag: "0 idle", state: 0, loading: false, step: "contactStep", button: "sendCodeButton", text: "send_verification_code" },
                { tag: "1 sending", state: 1, loading: true, step: "contactStep", button: "sendCodeButton", text: "sending" },
                { tag: "2 code sent", state: 2, loading: false, step: "codeStep", button: "verifyButton", text: "confirm" },
                { tag: "3 verifying", state: 3, loading: true, step: "codeStep", button: "verifyButton", text: "verifying" },
                { tag: "4 verified", state: 4, loading: false, step: "passwordStep", button: "createButton", text: "create_account" },
                { tag: "5 registering", state: 5, loading: true, step: "passwordStep", button: "createButton", text: "creating_account" },
                { tag: "6 completed", state: 6, loading: false, step: "", button: "", text: "" }
            ]
        }

        function test_stepByState(data) {
            auth.set("isLoading", data.loading)
            setState(data.state)
            var steps = ["contactStep", "codeStep", "passwordStep"]
            for (var i = 0; i < steps.length; ++i)
                compare(item(steps[i]).visible, steps[i] === data.step, steps[i])
            if (data.button !== "") {
                compare(item(data.button).text, Translations.t(data.text))
                if (data.loading)
                    verify(!item(data.button).enabled)
            }
            verify(item("loginLinkButton").visible)
            compare(item("loginLinkButton").enabled, !data.loading)
            compare(item("switchRegisterMethodButton").enabled, !data.loading)
        }

        function test_sendCode_data() {
            return [
                { tag: "trimmed e-mail", phone: false, contact: "  new@example.com ", call: "sendVerificationCodeAsync",
                  arg: "new@example.com", label: "new@example.com" },
                { tag: "capitals kept", phone: false, contact: "New@Example.COM", call: "sendVerificationCodeAsync",
                  arg: "New@Example.COM", label: "New@Example.COM" },
                { tag: "blanks only", phone: false, contact: "   ", errorKey: "error_invalid_email" },
                { tag: "invalid e-mail", phone: false, contact: "new@example", errorKey: "error_invalid_email" },
                { tag: "plus alias", phone: false, contact: "new+tag@example.com", errorKey: "error_email_alias_not_allowed" },
                { tag: "dot alias", phone: false, contact: "first.last@example.com", errorKey: "error_email_alias_not_allowed" },
                { tag: "mobile number", phone: true, contact: "13912345678", call: "sendPhoneVerificationCodeAsync",
                  arg: "13912345678", label: "+86 13912345678" }
            ]
        }

        function test_sendCode(data) {
            if (data.phone)
                mouseClick(item("switchRegisterMethodButton"))
            typeInto(data.phone ? "phoneField" : "emailField", data.contact)
            verify(item("sendCodeButton").enabled)
            mouseClick(item("sendCodeButton"))
            var calls = requests()
            if (data.errorKey) {
                compare(calls.length, 0)
                compare(errorText(), Translations.t(data.errorKey))
                compare(view.pendingEmail, "")
                return
            }
            compare(calls.length, 1)
            compare(calls[0].method, data.call)
            compare(calls[0].args, [data.arg])
            setState(2)
            auth.verificationCodeSent()
            compare(item("codeSentLine").text, Translations.t("enter_code_sent_to") + " " + data.label)
        }

        // Enter in the contact field does what the send button does, and nothing while the button
        // would not: not even the complaint a send would bring.
        function test_enterInContactFieldSendsTheCode_data() {
            return [
                { tag: "e-mail", phone: false, contact: "new@example.com", call: "sendVerificationCodeAsync" },
                { tag: "mobile number", phone: true, contact: "13912345678", call: "sendPhoneVerificationCodeAsync" },
                { tag: "mobile number too short", phone: true, contact: "1391234567" },
                { tag: "nothing typed", phone: false, contact: "" }
            ]
        }
        function test_enterInContactFieldSendsTheCode(data) {
            if (data.phone)
                switchToPhone()
            typeInto(data.phone ? "phoneField" : "emailField", data.contact)
            keyClick(Qt.Key_Return)
            compare(requests().map(function (call) { return [call.method, call.args] }),
                    data.call ? [[data.call, [data.contact]]] : [])
            compare(errorText(), "")
        }

        function test_sendButtonNeedsAValidMobileNumber_data() {
            return [
                { tag: "ten digits", number: "1391234567", enabled: false },
                { tag: "second digit 2", number: "12912345678", enabled: false },
                { tag: "second digit 3", number: "13012345678", enabled: true },
                { tag: "86 typed in front", number: "8613912345678", enabled: false }
            ]
        }

        function test_sendButtonNeedsAValidMobileNumber(data) {
            mouseClick(item("switchRegisterMethodButton"))
            compare(findChild(item("phoneInput"), "phonePrefix").text, "+86")
            verify(findChild(item("phoneInput"), "phoneFlag").visible)
            typeInto("phoneField", data.number)
            compare(item("sendCodeButton").enabled, data.enabled)
        }

        function test_codeStepUsesTheRememberedContact() {
            typeInto("emailField", " new@example.com")
            mouseClick(item("sendCodeButton"))
            setState(2)
            auth.verificationCodeSent()
            markCalls()
            item("emailField").text = "other@example.com" // the hidden field no longer matters

            typeInto("codeField", "12a4567")
            compare(item("codeField").text, "12a456", "any six characters, no more")
            keyClick(Qt.Key_Return)
            compare(requests()[0].method, "verifyCodeAsync")
            compare(requests()[0].args, ["new@example.com", "12a456"])
            compare(errorText(), "")

            auth.failNext("verifyCodeAsync", "Invalid code")
            keyClick(Qt.Key_Return)
            compare(errorText(), Translations.translateError("Invalid code"))
            view.resendCooldown = 0
            markCalls()
            var errorAtRequest = ""
            var recordError = function() { errorAtRequest = errorText() }
            auth.called.connect(recordError)
            mouseClick(item("resendLink"))
            auth.called.disconnect(recordError)
            compare(requests()[0].method, "sendVerificationCodeAsync")
            compare(requests()[0].args, ["new@example.com"])
            verify(errorAtRequest !== "", "a resend does not clear the error before its request")
        }

        function test_enterInCodeFieldOnlyWhileVerifyIsEnabled() {
            setState(2)
            item("codeField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(requests().length, 0)
        }

        function test_resendCountdown() {
            // No second passes while the first state is checked, however slow the frame.
            view.resendTickInterval = 3600000
            var link = item("resendLink")
            var seen = []
            view.resendCooldownChanged.connect(function() {
                seen.push({ seconds: view.resendCooldown, text: link.text, active: link.active })
            })
            typeInto("emailField", "new@example.com")
            auth.scriptNext("sendVerificationCodeAsync", { set: { registrationState: 2 }, emit: ["verificationCodeSent"] })
            mouseClick(item("sendCodeButton"))
            waitForRendering(view)
            compare(link.text, Translations.t("resend_in").arg(60))
            verify(!link.active)
            compare(item("resendText").color, Theme.authMutedTextColor)
            markCalls()
            mouseClick(link)
            compare(requests().length, 0, "a waiting link ignores clicks")

            view.resendTickInterval = 5
            tryCompare(view, "resendCooldown", 0, 5000)
            compare(seen.length, 61)
            for (var i = 0; i < seen.length; ++i) {
                var seconds = 60 - i
                compare(seen[i].seconds, seconds)
                compare(seen[i].text, seconds > 0 ? Translations.t("resend_in").arg(seconds)
                                                  : Translations.t("resend_code"))
                compare(seen[i].active, seconds === 0)
            }
            compare(item("resendText").color, Theme.authAccentStrongColor)

            auth.set("isLoading", true)
            verify(!link.active, "no resend while a request runs")
            mouseClick(link)
            compare(requests().length, 0)
            auth.set("isLoading", false)
            item("codeField").forceActiveFocus()
            mouseClick(link)
            compare(requests().length, 1)
            verify(item("codeField").activeFocus, "a click leaves the keyboard in the code field")
        }

        function test_resendFromTheKeyboard_data() {
            return [
                { tag: "e-mail, Space", key: Qt.Key_Space, call: "sendVerificationCodeAsync",
                  args: ["new@example.com"] },
                { tag: "e-mail, Return", key: Qt.Key_Return, call: "sendVerificationCodeAsync",
                  args: ["new@example.com"] },
                { tag: "mobile, keypad Enter", phone: true, key: Qt.Key_Enter,
                  call: "sendPhoneVerificationCodeAsync", args: ["13800138000"] }
            ]
        }

        function test_resendFromTheKeyboard(data) {
            var sent = resendFromTheKeyboard(data.phone, switchToPhone, data.key)
            compare(sent.length, 1)
            compare(sent[0].method, data.call)
            compare(sent[0].args, data.args)
        }

        function test_failedSendKeepsContact() {
            typeInto("emailField", "new@example.com")
            auth.failNext("sendVerificationCodeAsync", "Failed to send code")
            mouseClick(item("sendCodeButton"))
            awaitAnswers()
            compare(errorText(), Translations.translateError("Failed to send code"))
            compare(view.resendCooldown, 0)
            compare(item("emailField").text, "new@example.com")
            typeInto("emailField", "x")
            compare(errorText(), "")
        }

        function test_passwordChecklist_data() {
            return [
                { tag: "empty", password: "", marks: [false, false, false] },
                { tag: "eight letters", password: "abcdefgh", marks: [true, true, false] },
                { tag: "eight digits", password: "12345678", marks: [true, false, true] },
                { tag: "seven with letter and digit", password: "abc1234", marks: [false, true, true] },
                { tag: "seven letters and a digit", password: "abcdefg1", marks: [true, true, true] },
                { tag: "symbols count", password: "!@#$%^&*()_+-=[]{};':\"\\|,.<>/?~a1", marks: [true, true, true] },
                { tag: "64 characters", password: "a1" + "x".repeat(62), marks: [true, true, true] }
            ]
        }

        function test_passwordChecklist(data) {
            setState(4)
            typeInto("passwordField", data.password)
            compare(item("passwordField").text, data.password)
            var rows = ["lengthRule", "letterRule", "numberRule"]
            for (var i = 0; i < rows.length; ++i) {
                var mark = findChild(item(rows[i]), "mark")
                compare(mark.text, data.marks[i] ? "\u2713" : "\u25CB", rows[i])
                compare(mark.color, data.marks[i] ? Theme.authAccentStrongColor : Theme.authMutedTextColor)
            }
            typeInto("confirmPasswordField", data.password)
            compare(item("createButton").enabled, data.marks[0] && data.marks[1] && data.marks[2])
            compare(view.passwordMeetsRequirements(), data.marks[0] && data.marks[1] && data.marks[2])
        }

        function test_passwordFieldsRefuseCharacters_data() {
            return [
                { tag: "space", text: "abc 1234" },
                { tag: "backtick", text: "abc`1234" },
                { tag: "accented letter", text: "abcé1234" },
                { tag: "Chinese character", text: "密码abc123" },
                { tag: "tab", text: "abc\t1234" }
            ]
        }

        function test_passwordFieldsRefuseCharacters(data) {
            setState(4)
            typeInto("passwordField", "Ab1")
            typeInto("passwordField", data.text)
            compare(item("passwordField").text, "Ab1")
            typeInto("confirmPasswordField", data.text)
            compare(item("confirmPasswordField").text, "")
        }

        function test_passwordStopsAt64() {
            setState(4)
            typeInto("passwordField", "a1" + "x".repeat(63))
            compare(item("passwordField").text.length, 64)
        }

        function test_mismatchBoxAndButton_data() {
            return [
                { tag: "empty confirmation", confirm: "", mismatch: false, enabled: false },
                { tag: "one character off", confirm: "Secret12x", mismatch: true, enabled: false },
                { tag: "letter case differs", confirm: "secret12", mismatch: true, enabled: false },
                { tag: "equal", confirm: "Secret12", mismatch: false, enabled: true }
            ]
        }

        function test_mismatchBoxAndButton(data) {
            setState(4)
            typeInto("passwordField", "Secret12")
            typeInto("confirmPasswordField", data.confirm)
            compare(item("passwordMatchBox").visible, data.mismatch)
            compare(item("createButton").enabled, data.enabled)
        }

        function test_createAccount_data() {
            return [
                { tag: "e-mail, no invite", phone: false, invite: "", call: "registerAccountAsync",
                  args: ["new@example.com", "Secret12", ""] },
                { tag: "e-mail, invite of blanks", phone: false, invite: "  ", call: "registerAccountAsync",
                  args: ["new@example.com", "Secret12", "  "] },
                { tag: "mobile with invite", phone: true, invite: "FRIEND", call: "registerPhoneAccountAsync",
                  args: ["13800138000", "Secret12", "FRIEND"] }
            ]
        }

        // The step the flow moves on to takes typing at once, as the form's first field did.
        function test_eachStepTakesTheKeyboard_data() {
            return [{ tag: "e-mail", phone: false }, { tag: "mobile", phone: true }]
        }
        function test_eachStepTakesTheKeyboard(data) {
            compare(reachPasswordStep(data.phone, switchToPhone), ["codeField", "passwordField"])
        }

        function test_createAccount(data) {
            reachPasswordStep(data.phone, switchToPhone)
            typeInto("passwordField", "Secret12")
            typeInto("inviteCodeField", data.invite)
            keyClick(Qt.Key_Return)
            typeInto("confirmPasswordField", "Secret12")
            item("passwordField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(requests().length, 0, "Enter in the password or invite field never submits")
            item("confirmPasswordField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(requests().length, 1)
            compare(requests()[0].method, data.call)
            compare(requests()[0].args, data.args)
        }

        function test_refusedRegistrationKeepsEntries_data() {
            return [
                { tag: "backend message", error: "Invite code does not exist" },
                { tag: "refused without a message", error: "Registration failed" }
            ]
        }

        function test_refusedRegistrationKeepsEntries(data) {
            reachPasswordStep(false)
            typeInto("passwordField", "Secret12")
            typeInto("confirmPasswordField", "Secret12")
            typeInto("inviteCodeField", "FRIEND")
            mouseClick(item("passwordFieldToggle"))
            auth.failNext("registerAccountAsync", data.error)
            mouseClick(item("createButton"))
            awaitAnswers()
            compare(errorText(), Translations.translateError(data.error))
            verify(item("errorBox").visible)
            verify(item("passwordStep").visible)
            compare(item("passwordField").text, "Secret12")
            compare(item("inviteCodeField").text, "FRIEND")
            verify(view.passwordsVisible)
            typeInto("inviteCodeField", "S")
            compare(errorText(), "")
        }

        function test_successfulRegistrationClearsPasswords() {
            reachPasswordStep(false)
            typeInto("passwordField", "Secret12")
            typeInto("confirmPasswordField", "Secret12")
            mouseClick(item("confirmPasswordFieldToggle"))
            verify(view.passwordsVisible)
            compare(item("passwordField").echoMode, TextInput.Normal, "one eye shows both fields")
            auth.scriptNext("registerAccountAsync", { set: { registrationState: 6, isLoggedIn: true },
                                                 emit: ["registrationSucceeded"] })
            mouseClick(item("createButton"))
            awaitAnswers()
            compare(auth.lastArgs("registerAccountAsync"), ["new@example.com", "Secret12", ""])
            compare(item("passwordField").text, "")
            compare(item("confirmPasswordField").text, "")
            verify(!view.passwordsVisible)
            compare(contactLoginSpy.count, 0, "signed in, there is no login to lead to")
            view.active = false
            compare(view.registrationMode, "email")
            compare(auth.registrationState, 0)
        }

        // The account exists but the answer signed nobody in: on to the login, contact filled in.
        function test_accountWithoutSessionLeadsToLogin_data() {
            return [
                { tag: "e-mail", phone: false, call: "registerAccountAsync", mode: "email", contact: "new@example.com" },
                { tag: "mobile", phone: true, call: "registerPhoneAccountAsync", mode: "phone", contact: "13800138000" }
            ]
        }

        function test_accountWithoutSessionLeadsToLogin(data) {
            reachPasswordStep(data.phone, switchToPhone)
            typeInto("passwordField", "Secret12")
            typeInto("confirmPasswordField", "Secret12")
            auth.scriptNext(data.call, { set: { registrationState: 6 }, emit: ["registrationSucceeded"] })
            mouseClick(item("createButton"))
            awaitAnswers()
            compare(contactLoginSpy.count, 1)
            compare([contactLoginSpy.signalArguments[0][0], contactLoginSpy.signalArguments[0][1]], [data.mode, data.contact])
            compare(errorText(), "")
            compare(item("passwordField").text, "")
        }

        function test_sensitiveInputHints_data() {
            return [ { tag: "password", field: "passwordField" },
                     { tag: "confirmation", field: "confirmPasswordField" },
                     { tag: "code", field: "codeField" } ]
        }

        function test_sensitiveInputHints(data) {
            var hints = item(data.field).inputMethodHints
            verify(hints & Qt.ImhSensitiveData)
            verify(hints & Qt.ImhNoPredictiveText)
            verify(hints & Qt.ImhNoAutoUppercase)
        }

        function test_methodSwitchResetsFromAnyStep() {
            reachPasswordStep(false)
            typeInto("passwordField", "Secret12")
            view.resendCooldown = 30
            mouseClick(item("switchRegisterMethodButton"))
            compare(auth.registrationState, 0)
            compare(view.registrationMode, "phone")
            verify(item("contactStep").visible)
            verify(item("phoneInput").visible)
            compare(item("passwordField").text, "")
            compare(view.pendingEmail, "")
            compare(view.resendCooldown, 0)
            compare(item("switchRegisterMethodButton").text, Translations.t("register_with_email"))
        }

        function test_methodSwitchOnlyWithPhoneRegistration() {
            auth.set("phoneRegistrationEnabled", false)
            verify(!item("switchRegisterMethodButton").visible)
            verify(item("loginLinkButton").visible)
        }

        function test_registrationMethodsChanged_data() {
            return [
                { tag: "phone mode, turned off, hidden page", phone: true, enabled: false, reset: true },
                { tag: "phone mode, still offered", phone: true, enabled: true, reset: false },
                { tag: "e-mail mode, turned off", phone: false, enabled: false, reset: false }
            ]
        }

        function test_registrationMethodsChanged(data) {
            view.active = false
            if (data.phone)
                view.switchRegistrationMode("phone")
            var field = data.phone ? "phoneField" : "emailField"
            typeInto(field, data.phone ? "13800138000" : "new@example.com")
            view.pendingPhone = "13800138000"
            auth.set("phoneRegistrationEnabled", data.enabled)
            auth.registrationMethodsChanged()
            compare(view.registrationMode, data.phone && !data.reset ? "phone" : "email")
            compare(item(field).text === "", data.reset)
            compare(view.pendingPhone === "", data.reset)
        }

        function test_activationResetsTheForm() {
            typeInto("emailField", "new@example.com")
            mouseClick(item("sendCodeButton"))
            setState(2)
            auth.verificationCodeSent()
            typeInto("codeField", "123")
            view.active = false
            compare(auth.registrationState, 0)
            compare(view.pendingEmail, "")
            compare(view.resendCooldown, 0)
            compare(item("codeField").text, "")
            compare(item("emailField").text, "")
            verify(item("contactStep").visible)
        }

        function test_loginLink() {
            setState(2)
            mouseClick(item("loginLinkButton"))
            compare(auth.registrationState, 0)
            compare(loginSpy.count, 1)
        }
    }
}

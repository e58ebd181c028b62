import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 420
    height: 720

    Component {
        id: resetComponent
        ResetPasswordView { anchors.fill: parent }
    }

    SignalSpy { id: loginSpy; signalName: "navigateToLogin" }
    SignalSpy { id: modeSpy; signalName: "resetModeChangeRequested" }

    SignInTestCase {
        name: "ResetPasswordView"
        flow: ({ state: "passwordResetState", email: "user@example.com",
                 sendCode: ["sendPasswordResetCodeAsync", "sendPhonePasswordResetCodeAsync"], codeSent: "passwordResetCodeSent",
                 verifyCode: ["verifyPasswordResetCodeAsync", "verifyPhonePasswordResetCodeAsync"],
                 codeVerified: "passwordResetCodeVerified" })

        function init() {
            harness.reset()
            auth.script("resetPasswordResetState", { set: { passwordResetState: 0 } })
            auth.set("phoneRegistrationEnabled", true)
            createView(resetComponent, root, { active: true })
            loginSpy.target = view
            modeSpy.target = view
            loginSpy.clear()
            modeSpy.clear()
        }

        function switchToPhone() {
            view.resetMode = "phone"
        }

        function test_blocksByState_data() {
            return [
                { tag: "0 idle", state: 0, loading: false, step: "contactStep", success: false, methodSwitch: true },
                { tag: "1 sending", state: 1, loading: true, step: "contactStep", success: false, methodSwitch: true },
                { tag: "2 code sent", state: 2, loading: false, step: "codeStep", success: false, methodSwitch: true },
                { tag: "3 verifying", state: 3, loading: true, step: "codeStep", success: false, methodSwitch: true },
                { tag: "4 verified", state: 4, loading: false, step: "passwordStep", success: false, methodSwitch: true },
                { tag: "5 resetting", state: 5, loading: true, step: "passwordStep", success: false, methodSwitch: true },
                { tag: "6 completed", state: 6, loading: false, step: "", success: true, methodSwitch: false },
                { tag: "6 completed, phone", state: 6, loading: false, step: "", success: true, methodSwitch: false, phone: true }
            ]
        }

        function test_blocksByState(data) {
            if (data.phone)
                view.resetMode = "phone"
            auth.set("isLoading", data.loading)
            setState(data.state)
            var steps = ["contactStep", "codeStep", "passwordStep"]
            for (var i = 0; i < steps.length; ++i)
                compare(item(steps[i]).visible, steps[i] === data.step, steps[i])
            compare(item("successBox").visible, data.success)
            compare(item("switchResetMethodButton").visible, data.methodSwitch)
            compare(item("switchResetMethodButton").enabled, !data.loading)
            verify(item("loginLinkButton").visible)
            compare(item("loginLinkButton").enabled, !data.loading)
            if (data.step === "passwordStep")
                compare(item("resetButton").text, Translations.t(data.loading ? "resetting_password" : "reset_password"))
        }

        function test_sendCode_data() {
            return [
                { tag: "trimmed e-mail", phone: false, contact: " user@example.com  ", call: "sendPasswordResetCodeAsync",
                  arg: "user@example.com", label: "user@example.com" },
                { tag: "plus alias accepted", phone: false, contact: "user+x@example.com", call: "sendPasswordResetCodeAsync",
                  arg: "user+x@example.com", label: "user+x@example.com" },
                { tag: "no at sign", phone: false, contact: "user.example.com", errorKey: "error_invalid_email" },
                { tag: "mobile number", phone: true, contact: "13800138000", call: "sendPhonePasswordResetCodeAsync",
                  arg: "13800138000", label: "+86 13800138000" }
            ]
        }

        function test_sendCode(data) {
            if (data.phone)
                view.resetMode = "phone"
            typeInto(data.phone ? "phoneField" : "emailField", data.contact)
            mouseClick(item("sendCodeButton"))
            if (data.errorKey) {
                compare(requests().length, 0)
                compare(errorText(), Translations.t(data.errorKey))
                return
            }
            compare(requests().length, 1)
            compare(requests()[0].method, data.call)
            compare(requests()[0].args, [data.arg])
            setState(2)
            auth.passwordResetCodeSent()
            compare(view.resendCooldown, 60)
            compare(item("codeSentLine").text, Translations.t("enter_code_sent_to") + " " + data.label)
        }

        function test_sendButtonNeedsAValidMobileNumber_data() {
            return [
                { tag: "second digit 0", number: "10012345678", enabled: false },
                { tag: "second digit 1", number: "11012345678", enabled: false },
                { tag: "second digit 2", number: "12012345678", enabled: false },
                { tag: "ten digits", number: "1381234567", enabled: false },
                { tag: "valid", number: "15012345678", enabled: true }
            ]
        }

        function test_sendButtonNeedsAValidMobileNumber(data) {
            view.resetMode = "phone"
            compare(findChild(item("phoneInput"), "phonePrefix").text, "CN +86")
            typeInto("phoneField", data.number)
            compare(item("sendCodeButton").enabled, data.enabled)
        }

        function test_failedSendAndFailedResend() {
            typeInto("emailField", "user@example.com")
            auth.failNext("sendPasswordResetCodeAsync", "Failed to send code")
            mouseClick(item("sendCodeButton"))
            awaitAnswers()
            compare(errorText(), Translations.translateError("Failed to send code"))
            verify(item("contactStep").visible)
            compare(item("emailField").text, "user@example.com")

            mouseClick(item("sendCodeButton"))
            compare(errorText(), "", "a new request clears the error")
            setState(2)
            auth.passwordResetCodeSent()
            typeInto("codeField", "12")
            view.resendCooldown = 0
            markCalls()
            auth.scriptNext("sendPasswordResetCodeAsync", { set: { passwordResetState: 0 },
                                                       emit: ["passwordResetCodeFailed", "Unable to connect to server"] })
            mouseClick(item("resendLink"))
            compare(requests()[0].method, "sendPasswordResetCodeAsync")
            compare(requests()[0].args, ["user@example.com"])
            waitForRendering(view)
            verify(item("contactStep").visible)
            compare(errorText(), Translations.translateError("Unable to connect to server"))
            compare(item("emailField").text, "user@example.com")
        }

        function test_resendFromTheKeyboard() {
            var sent = resendFromTheKeyboard(true, switchToPhone, Qt.Key_Return)
            compare(sent.length, 1)
            compare(sent[0].method, "sendPhonePasswordResetCodeAsync")
            compare(sent[0].args, ["13800138000"])
        }

        function test_wrongCodeKeepsStep() {
            typeInto("emailField", "user@example.com")
            mouseClick(item("sendCodeButton"))
            setState(2)
            auth.passwordResetCodeSent()
            typeInto("codeField", "654321")
            auth.failNext("verifyPasswordResetCodeAsync", "Invalid code")
            keyClick(Qt.Key_Return)
            compare(requests()[1].method, "verifyPasswordResetCodeAsync")
            compare(requests()[1].args, ["user@example.com", "654321"])
            compare(errorText(), Translations.translateError("Invalid code"))
            compare(item("codeField").text, "654321")
            item("codeField").remove(5, 6) // a user edit
            compare(errorText(), "")
        }

        // The step the flow moves on to takes typing at once, as the form's first field did.
        function test_eachStepTakesTheKeyboard_data() {
            return [{ tag: "e-mail", phone: false }, { tag: "mobile", phone: true }]
        }
        function test_eachStepTakesTheKeyboard(data) {
            compare(reachPasswordStep(data.phone, switchToPhone), ["codeField", "passwordField"])
        }

        function test_resetRequest_data() {
            return [
                { tag: "e-mail", phone: false, call: "resetPasswordAsync", contact: "user@example.com" },
                { tag: "mobile", phone: true, call: "resetPhonePasswordAsync", contact: "13800138000" }
            ]
        }

        function test_resetRequest(data) {
            reachPasswordStep(data.phone, switchToPhone)
            typeInto("passwordField", "NewPass99")
            item("passwordField").forceActiveFocus()
            keyClick(Qt.Key_Return)
            typeInto("confirmPasswordField", "NewPass9")
            keyClick(Qt.Key_Return)
            verify(item("passwordMatchBox").visible)
            compare(requests().length, 0)
            typeInto("confirmPasswordField", "9")
            verify(!item("passwordMatchBox").visible)
            keyClick(Qt.Key_Return)
            compare(requests().length, 1)
            compare(requests()[0].method, data.call)
            compare(requests()[0].args, [data.contact, "NewPass99"])
        }

        function test_refusedResetKeepsPasswords() {
            reachPasswordStep(false)
            typeInto("passwordField", "NewPass99")
            typeInto("confirmPasswordField", "NewPass99")
            auth.failNext("resetPasswordAsync", "Failed to reset password")
            mouseClick(item("resetButton"))
            awaitAnswers()
            compare(errorText(), Translations.translateError("Failed to reset password"))
            compare(item("passwordField").text, "NewPass99")
            compare(item("confirmPasswordField").text, "NewPass99")
            item("confirmPasswordField").remove(8, 9)
            compare(errorText(), "")
        }

        function test_successClearsPasswordsAndShowsNotice() {
            reachPasswordStep(false)
            typeInto("passwordField", "NewPass99")
            typeInto("confirmPasswordField", "NewPass99")
            mouseClick(item("passwordFieldToggle"))
            verify(view.passwordsVisible)
            compare(item("confirmPasswordField").echoMode, TextInput.Normal)
            auth.passwordResetFailed("Server error, please try again later")
            auth.scriptNext("resetPasswordAsync", { set: { passwordResetState: 6 }, emit: ["passwordResetSucceeded"] })
            mouseClick(item("resetButton"))
            waitForRendering(view)
            compare(errorText(), "")
            compare(item("successText").text, Translations.t("password_reset_success"))
            compare(item("passwordField").text, "")
            compare(item("confirmPasswordField").text, "")
            verify(!view.passwordsVisible)

            mouseClick(item("loginLinkButton"))
            compare(auth.passwordResetState, 0)
            compare(loginSpy.count, 1)
        }

        function test_methodSwitch_data() {
            return [
                { tag: "e-mail, phone sign-up on", mode: "email", enabled: true, shown: true, text: "reset_with_phone", asks: "phone" },
                { tag: "e-mail, phone sign-up off", mode: "email", enabled: false, shown: false },
                { tag: "phone, phone sign-up off", mode: "phone", enabled: false, shown: true, text: "reset_with_email", asks: "email" }
            ]
        }

        function test_methodSwitch(data) {
            view.resetMode = data.mode
            auth.set("phoneRegistrationEnabled", data.enabled)
            waitForRendering(view)
            var button = item("switchResetMethodButton")
            compare(button.visible, data.shown)
            if (!data.shown)
                return
            compare(button.text, Translations.t(data.text))
            mouseClick(button)
            compare(modeSpy.count, 1)
            compare(modeSpy.signalArguments[0][0], data.asks)
            compare(view.resetMode, data.mode, "the page never writes its mode")
        }

        function test_modeChangeResetsFromAnyStep() {
            reachPasswordStep(false)
            typeInto("passwordField", "NewPass99")
            auth.passwordResetFailed("x")
            view.resetMode = "phone"
            compare(auth.passwordResetState, 0)
            verify(item("contactStep").visible)
            verify(item("phoneInput").visible)
            compare(item("passwordField").text, "")
            compare(view.pendingEmail, "")
            compare(view.resendCooldown, 0)
            compare(errorText(), "")
        }

        function test_leavingResetsTheForm() {
            typeInto("emailField", "user@example.com")
            mouseClick(item("sendCodeButton"))
            setState(2)
            auth.passwordResetCodeSent()
            view.active = false
            compare(auth.passwordResetState, 0)
            compare(item("emailField").text, "")
            compare(view.resendCooldown, 0)
            view.active = true
            verify(item("contactStep").visible)
        }
    }
}

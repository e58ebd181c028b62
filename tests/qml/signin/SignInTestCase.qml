import QtQuick
import QtTest
import appclient

// What the tests of the three sign-in screens share: the screen under test, its items by name,
// typing as a user types, the requests sent to the session since a mark, and the walk through
// a code flow to its password step.
TestCase {
    id: fixture

    // The screen under test, made fresh by createView() for each test function.
    property var view: null
    // The code flow of the screen, for setState() and reachPasswordStep():
    // { state, sendCode: [email, phone], codeSent, verifyCode: [email, phone], codeVerified, email }
    property var flow: null
    property int callsMark: 0

    when: windowShown

    // After harness.reset() and the fakes' scripts of the test.
    function createView(component, parent, properties) {
        callsMark = 0
        view = createTemporaryObject(component, parent, properties || {})
        verify(view, "the screen was not created")
        return view
    }

    function markCalls() {
        callsMark = auth.calls().length
    }

    // Calls since the last mark, without the form resets the screens make themselves.
    function requests() {
        return auth.calls().slice(callsMark).filter(function(call) {
            return call.method !== "resetRegistrationState" && call.method !== "resetPasswordResetState"
        })
    }

    // The session's steps answer from the event loop, after the click that asked.
    function awaitAnswers() {
        tryVerify(function() { return auth.pendingAnswers() === 0 }, harness.patienceMs, "the session never answered")
    }

    function item(name) {
        var found = findChild(view, name)
        verify(found, "no item " + name)
        return found
    }

    // Types like a user: the validators, the length limit and textEdited all apply.
    function typeInto(name, text) {
        var field = item(name)
        field.forceActiveFocus()
        field.insert(field.cursorPosition, text)
    }

    function pressKey(name, key) {
        item(name).forceActiveFocus()
        keyClick(key)
    }

    function errorText() {
        return item("errorText").text
    }

    // Step changes relayout the shell; clicks must wait for the new geometry.
    function setState(state) {
        auth.set(flow.state, state)
        waitForRendering(view)
    }

    // The objectName of the item that has the keyboard; "" when none has it.
    function keyboardHolder() {
        var holder = view.Window.activeFocusItem
        return holder ? holder.objectName : ""
    }

    // Walks the screen to its password step the way the session would answer; the requests of
    // the walk are behind the mark afterwards. switchToPhone() puts the screen in phone mode.
    // Returns which item had the keyboard as the code step, then the password step came up.
    function reachPasswordStep(phone, switchToPhone) {
        var holders = []
        if (phone) {
            switchToPhone()
            typeInto("phoneField", "13800138000")
        } else {
            typeInto("emailField", flow.email)
        }
        var sent = {}
        sent[flow.state] = 2
        auth.scriptNext(flow.sendCode[phone ? 1 : 0], { set: sent, emit: [flow.codeSent] })
        mouseClick(item("sendCodeButton"))
        awaitAnswers()
        waitForRendering(view)
        holders.push(keyboardHolder())
        typeInto("codeField", "123456")
        var verified = {}
        verified[flow.state] = 4
        auth.scriptNext(flow.verifyCode[phone ? 1 : 0], { set: verified, emit: [flow.codeVerified] })
        mouseClick(item("verifyButton"))
        awaitAnswers()
        waitForRendering(view)
        holders.push(keyboardHolder())
        markCalls()
        return holders
    }

    // Walks the screen to its code step, where the code field has the keyboard: while "Resend
    // code" waits, Tab passes it by; once the wait is over, Tab from the field reaches it with its
    // ring, and key presses it. Returns the requests that key sent.
    function resendFromTheKeyboard(phone, switchToPhone, key) {
        if (phone) {
            switchToPhone()
            typeInto("phoneField", "13800138000")
        } else {
            typeInto("emailField", flow.email)
        }
        var sent = {}
        sent[flow.state] = 2
        auth.scriptNext(flow.sendCode[phone ? 1 : 0], { set: sent, emit: [flow.codeSent] })
        mouseClick(item("sendCodeButton"))
        awaitAnswers()
        waitForRendering(view)
        compare(keyboardHolder(), "codeField")
        var link = item("resendLink")
        keyClick(Qt.Key_Tab)
        verify(!link.activeFocus, "Tab passes the waiting link by")

        view.resendCooldown = 0
        item("codeField").forceActiveFocus()
        markCalls()
        keyClick(Qt.Key_Tab)
        verify(link.activeFocus, "Tab goes from the code field to the link")
        verify(findChild(link, "focusRing").visible, "the link shows its ring")
        keyClick(key)
        return requests()
    }
}

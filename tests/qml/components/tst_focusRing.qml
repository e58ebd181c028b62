import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import QtTest
import appclient

// The project's buttons show where the keyboard is: a ring after Tab, none after a click.
Item {
    id: root
    width: 420
    height: 300

    Component { id: accentButton; AccentButton { text: "Accent" } }
    Component { id: outlineButton; OutlineButton { text: "Outline" } }
    Component { id: authPrimaryButton; AuthPrimaryButton { text: "Primary" } }
    Component { id: authLinkButton; AuthLinkButton { text: "Link" } }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
    }

    TestCase {
        name: "FocusRing"
        when: windowShown

        function init() {
            harness.reset()
        }

        function test_ringFollowsTheKeyboard_data() {
            return [
                { tag: "accent", component: accentButton },
                { tag: "outline", component: outlineButton },
                { tag: "sign-in action", component: authPrimaryButton },
                { tag: "sign-in link", component: authLinkButton }
            ]
        }

        function test_ringFollowsTheKeyboard(data) {
            var first = createTemporaryObject(data.component, column)
            var second = createTemporaryObject(data.component, column)
            waitForRendering(column)
            var firstRing = findChild(first, "focusRing")
            var secondRing = findChild(second, "focusRing")
            verify(firstRing && secondRing, "no ring")

            mouseClick(first)
            verify(first.activeFocus)
            verify(!firstRing.visible, "a click shows no ring")

            keyClick(Qt.Key_Tab)
            verify(second.activeFocus)
            verify(secondRing.visible, "Tab shows the ring")
            verify(!firstRing.visible)
            verify(secondRing.width > second.width, "the ring lies around the button")
        }

        // A button disabled for a moment (a reload) gets the keyboard back as it had it: with
        // the ring Tab gave it, without one after a click.
        function test_ringOutlastsAMomentDisabled_data() {
            return [
                { tag: "reached by Tab", tab: true, ring: true },
                { tag: "clicked", tab: false, ring: false }
            ]
        }

        function test_ringOutlastsAMomentDisabled(data) {
            var first = createTemporaryObject(accentButton, column)
            var second = createTemporaryObject(accentButton, column)
            waitForRendering(column)
            first.forceActiveFocus()
            if (data.tab)
                keyClick(Qt.Key_Tab)
            else
                mouseClick(second)
            verify(second.activeFocus)
            second.enabled = false
            second.enabled = true
            verify(second.activeFocus)
            compare(findChild(second, "focusRing").visible, data.ring)
        }

        // Another window that takes the keyboard for a while (the payment page in the browser)
        // leaves the ring where Tab had put it once this window has the keyboard again: the
        // button still takes Space and Return.
        function test_ringOutlastsAnotherWindow_data() {
            return [
                { tag: "reached by Tab", tab: true, ring: true },
                { tag: "clicked", tab: false, ring: false }
            ]
        }

        function test_ringOutlastsAnotherWindow(data) {
            var first = createTemporaryObject(accentButton, column)
            var second = createTemporaryObject(accentButton, column)
            waitForRendering(column)
            first.forceActiveFocus()
            if (data.tab)
                keyClick(Qt.Key_Tab)
            else
                mouseClick(second)
            var window = root.Window.window
            var other = createTemporaryObject(otherWindow, null)
            other.requestActivate()
            tryVerify(function () { return other.active && !window.active }, harness.patienceMs, "the other window has the keyboard")
            window.requestActivate()
            tryVerify(function () { return window.active }, harness.patienceMs, "this window has the keyboard again")
            verify(second.activeFocus, "the button has the keyboard again")
            compare(findChild(second, "focusRing").visible, data.ring, "the ring as the button had it")
        }
    }

    Component {
        id: otherWindow
        Window { width: 80; height: 80; visible: true }
    }
}

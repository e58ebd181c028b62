import QtQuick
import QtQuick.Controls
import QtTest
import appclient

Item {
    id: page
    width: 400
    height: 300

    property int keysSeen: 0
    property int clicksSeen: 0
    property int wheelsSeen: 0
    property bool busy: false
    // As the navigation view's page: a control without its ring gets no keyboard back to act on.
    readonly property Item keyboardWaitPoint: pageHolder

    KeyboardWaitPoint { id: pageHolder }

    // A field: it takes typing, ring or not.
    TextInput {
        id: field
        width: 120
        height: 120
        focus: true
        Keys.onPressed: page.keysSeen++

        MouseArea {
            anchors.fill: parent
            onClicked: page.clicksSeen++
            onWheel: function(wheel) { page.wheelsSeen++ }
        }
    }

    PageLoadingOverlay {
        id: pageOverlay
        active: page.busy
    }

    PageLoadingOverlay {
        id: windowOverlay
        z: 100
    }

    // Stands in for a synchronous backend call: the overlay goes up, then a key arrives
    // while the call still runs, as it would from the call's nested event loop.
    function synchronousCall(whileWaiting) {
        busy = true
        whileWaiting()
        busy = false
    }

    Button {
        id: button
        x: 200
        text: "Closed"
    }

    Component {
        id: shownOverlay
        PageLoadingOverlay { active: true }
    }

    Popup {
        id: notice
        focus: true
        width: 80
        height: 80
    }

    TestCase {
        id: testCase
        name: "PageLoadingOverlay"
        when: windowShown

        function init() {
            page.busy = false
            windowOverlay.active = false
            page.keysSeen = 0
            page.clicksSeen = 0
            page.wheelsSeen = 0
            field.forceActiveFocus()
        }

        function test_coversTheWindowContent() {
            page.busy = true
            var layer = findChild(page.Window.window.contentItem, "overlayLayer")
            compare(layer.parent, page.Window.window.contentItem)
            compare(layer.width, page.Window.window.contentItem.width)
            compare(layer.z, 95)
        }

        function test_swallowsMouseButLetsTheWheelThrough() {
            mouseClick(field, 20, 20)
            compare(page.clicksSeen, 1)
            page.busy = true
            mouseClick(field, 20, 20)
            mouseClick(field, 20, 20, Qt.RightButton)
            compare(page.clicksSeen, 1)
            mouseWheel(field, 20, 20, 0, -120)
            compare(page.wheelsSeen, 1)
            page.busy = false
            mouseClick(field, 20, 20)
            compare(page.clicksSeen, 2)
        }

        function test_swallowsKeysAndGivesTheFocusBack() {
            page.busy = true
            verify(!field.activeFocus)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Return)
            compare(page.keysSeen, 0)
            page.busy = false
            verify(field.activeFocus)
            keyClick(Qt.Key_A)
            compare(page.keysSeen, 1)
        }

        function test_blocksKeysDuringASynchronousCall() {
            page.synchronousCall(function() { keyClick(Qt.Key_Space) })
            compare(page.keysSeen, 0)
            verify(field.activeFocus)
        }

        function test_anOverlayCreatedShownTakesTheKeys() {
            var overlay = createTemporaryObject(shownOverlay, page)
            keyClick(Qt.Key_A)
            compare(page.keysSeen, 0)
            overlay.active = false
            verify(field.activeFocus)
        }

        // A veil that lifts with nobody to give the keyboard back to lets it go to the window:
        // hidden, it would hold it still and eat every key, Tab too.
        function test_liftedVeilLetsTheKeyboardGo_data() {
            return [
                { tag: "nothing had it", before: "none" },
                { tag: "what had it hid meanwhile", before: "hidden" }
            ]
        }

        function test_liftedVeilLetsTheKeyboardGo(data) {
            var window = page.Window.window
            if (data.before === "none")
                field.focus = false
            page.busy = true
            var layer = findChild(window.contentItem, "overlayLayer")
            verify(layer.activeFocus)
            if (data.before === "hidden")
                field.visible = false
            page.busy = false
            verify(!layer.activeFocus, "the hidden veil keeps the keyboard")
            compare(window.activeFocusItem, window.contentItem)
            field.visible = true
        }

        // A control gets the keyboard back with its ring when Tab had brought it there; after a
        // click, the page holds the keyboard in front of it, and the first Tab rings it.
        function test_controlGetsTheKeyboardBackAsItHadIt_data() {
            return [
                { tag: "reached by Tab", reason: Qt.TabFocusReason, ring: true },
                { tag: "clicked", reason: Qt.MouseFocusReason, ring: false }
            ]
        }

        function test_controlGetsTheKeyboardBackAsItHadIt(data) {
            button.forceActiveFocus(data.reason)
            compare(button.visualFocus, data.ring)
            page.busy = true
            verify(!button.activeFocus, "the veil holds the keyboard")
            page.busy = false
            if (!data.ring) {
                verify(pageHolder.activeFocus, "the page holds the keyboard in front of the clicked control")
                keyClick(Qt.Key_Tab)
            }
            verify(button.activeFocus, "the control has the keyboard back")
            verify(button.visualFocus, "the control shows its ring")
        }

        // A pop-up open when the veil comes keeps the keyboard: it lies above the veil.
        function test_openPopupKeepsTheKeyboard() {
            notice.open()
            tryCompare(notice, "opened", true)
            verify(notice.activeFocus, "the opened pop-up holds the keyboard")
            page.busy = true
            verify(notice.activeFocus, "the veil that came took the keyboard from the pop-up")
            notice.close()
            tryCompare(notice, "visible", false)
            page.busy = false
        }

        function test_twoOverlaysHidingInEitherOrder_data() {
            return [
                { tag: "last shown hides first", windowOverlayFirst: false },
                { tag: "first shown hides first", windowOverlayFirst: true },
            ]
        }

        function test_twoOverlaysHidingInEitherOrder(data) {
            windowOverlay.active = true
            page.busy = true
            if (data.windowOverlayFirst)
                windowOverlay.active = false
            else
                page.busy = false
            keyClick(Qt.Key_A)
            compare(page.keysSeen, 0)
            windowOverlay.active = false
            page.busy = false
            verify(field.activeFocus)
            keyClick(Qt.Key_A)
            compare(page.keysSeen, 1)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// A dialog opened from the keyboard holds it: keys go to the dialog, not to the page beneath;
// Return presses its one answer, Escape closes it, and the control that opened it has the
// keyboard back, ring and all.
Item {
    id: root
    width: 400
    height: 800

    Button {
        id: opener
        objectName: "opener"
        text: "Open"
        property int clicks: 0
        onClicked: ++clicks
    }

    Component { id: aboutDialog; AboutDialog {} }
    Component { id: openLinkFailedDialog; OpenLinkFailedDialog {} }
    Component { id: storePromptDialog; StorePromptDialog { titleText: "Upgrade"; messageText: "Buy a plan" } }
    Component { id: noRefundDialog; NoRefundDialog {} }
    Component { id: announcementDialog; AnnouncementDialog {} }
    Component { id: messageDialog; MessageDialog {} }

    SignalSpy { id: answered }

    TestCase {
        name: "DialogKeyboard"
        when: windowShown

        function init() {
            harness.reset()
            opener.clicks = 0
            answered.target = null
            answered.clear()
        }

        function holder() {
            return root.Window.activeFocusItem
        }

        function isInside(item, ancestor) {
            for (var node = item; node; node = node.parent) {
                if (node === ancestor)
                    return true
            }
            return false
        }

        // The dialog open over the opener, which Tab had given the keyboard.
        function openFromTheKeyboard(data) {
            opener.forceActiveFocus(Qt.TabFocusReason)
            verify(opener.visualFocus)
            var dialog = createTemporaryObject(data.dialog, root)
            if (data.answer) {
                answered.signalName = data.answer
                answered.target = dialog
            }
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(isInside(holder(), dialog.contentItem), "the dialog holds the keyboard")
            return dialog
        }

        function test_dialogHoldsTheKeyboard_data() {
            return [
                { tag: "about", dialog: aboutDialog },
                { tag: "announcement", dialog: announcementDialog },
                { tag: "link not opened", dialog: openLinkFailedDialog },
                { tag: "store prompt", dialog: storePromptDialog, answer: "storeRequested" },
                { tag: "no-refund policy", dialog: noRefundDialog, answer: "acknowledged", hostCloses: true }
            ]
        }

        // A dialog with one answer shows it as its default: opened by a click as from the
        // keyboard, that answer has the keyboard with its ring, keeps it through Tab, and Return
        // presses it.
        function test_oneAnswerIsTheDefault_data() {
            return [
                { tag: "no-refund policy", dialog: noRefundDialog, answer: "noRefundUnderstandButton",
                  signal: "acknowledged" },
                { tag: "about", dialog: aboutDialog, answer: "aboutCloseButton" },
                { tag: "store prompt", dialog: storePromptDialog, answer: "StoreButton",
                  signal: "storeRequested" },
                { tag: "notice", dialog: messageDialog, answer: "messageOkButton" }
            ]
        }

        function test_oneAnswerIsTheDefault(data) {
            mouseClick(opener)
            var dialog = createTemporaryObject(data.dialog, root)
            if (data.signal) {
                answered.signalName = data.signal
                answered.target = dialog
            }
            dialog.open()
            tryCompare(dialog, "opened", true)
            var answer = findChild(dialog.contentItem, data.answer)
            verify(answer.activeFocus, data.answer + " has the keyboard; it is on " + holder())
            verify(answer.visualFocus, data.answer + " shows its ring as the dialog opens")
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Backtab)
            compare(holder(), answer, "Tab and Backtab come back to " + data.answer)
            verify(answer.visualFocus, data.answer + " shows its ring after Tab")
            keyClick(Qt.Key_Return)
            if (data.signal)
                compare(answered.count, 1, "Return pressed " + data.answer)
            else
                tryCompare(dialog, "visible", false)
            compare(opener.clicks, 1, "no key reached the page beneath")
        }

        function test_dialogHoldsTheKeyboard(data) {
            var dialog = openFromTheKeyboard(data)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(opener.clicks, 0, "no key reached the page beneath")
            compare(holder(), opener)
            verify(opener.visualFocus, "the opener has its ring back")
            compare(answered.count, 0, "Escape answers nothing")

            dialog.open()
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Return)
            if (data.answer)
                compare(answered.count, 1)
            if (data.hostCloses)
                dialog.close()
            tryCompare(dialog, "visible", false)
            compare(opener.clicks, 0)
        }

        // The close cross of a dialog's header is a control too: Tab reaches it with its ring and
        // a pressing key closes the dialog. (The window hands a notice's keyboard back itself.)
        function test_crossClosesFromTheKeyboard_data() {
            return [
                { tag: "announcement, Space", dialog: announcementDialog, cross: "announcementCloseX",
                  key: Qt.Key_Space, handsBack: true },
                { tag: "link not opened, Return", dialog: openLinkFailedDialog, cross: "openLinkFailedCloseX",
                  key: Qt.Key_Return, handsBack: true },
                { tag: "notice, keypad Enter", dialog: messageDialog, cross: "messageCloseX", key: Qt.Key_Enter }
            ]
        }

        function test_crossClosesFromTheKeyboard(data) {
            var dialog = openFromTheKeyboard(data)
            var cross = findChild(dialog, data.cross)
            for (var presses = 0; presses < 6 && !cross.activeFocus; ++presses)
                keyClick(Qt.Key_Tab)
            verify(cross.activeFocus, "Tab reaches the cross")
            verify(findChild(cross, "focusRing").visible, "the cross shows its ring")
            keyClick(data.key)
            tryCompare(dialog, "visible", false)
            compare(opener.clicks, 0, "no key reached the page beneath")
            if (data.handsBack) {
                compare(holder(), opener)
                verify(opener.visualFocus, "the opener has its ring back")
            }
        }

        // A dialog opened from a control of another dialog (a legal page of About that the
        // desktop could not open): closed, it gives that control its ring back, so the next key
        // acts where the user sees it.
        function test_dialogOverADialogGivesTheRingBack() {
            harness.desktopOpens = false
            versionChecker.set("updateUrl", "https://brelvix.example/")
            var about = createTemporaryObject(aboutDialog, root)
            var notice = createTemporaryObject(openLinkFailedDialog, root)
            var present = function (address) { notice.present(address) }
            desktopOpener.openFailed.connect(present)
            about.open()
            tryCompare(about, "opened", true)
            keyClick(Qt.Key_Tab)
            var terms = findChild(about, "termsRow")
            verify(terms.visualFocus, "Tab rings the terms")
            keyClick(Qt.Key_Return)
            tryCompare(notice, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(notice, "visible", false)
            desktopOpener.openFailed.disconnect(present)
            compare(holder(), terms)
            verify(terms.visualFocus, "the terms have their ring back")
            verify(about.visible)
        }

        // A legal page pressed with the pointer leaves the keyboard where it was: once the notice
        // that the desktop could not open it closes, Return closes About, and never opens the
        // page again from a row that shows no ring.
        function test_pointerOnALinkLeavesTheKeyboardWhereItWas() {
            harness.desktopOpens = false
            versionChecker.set("updateUrl", "https://brelvix.example/")
            var about = createTemporaryObject(aboutDialog, root)
            var notice = createTemporaryObject(openLinkFailedDialog, root)
            var present = function (address) { notice.present(address) }
            desktopOpener.openFailed.connect(present)
            about.open()
            tryCompare(about, "opened", true)
            var terms = findChild(about, "termsRow")
            mouseClick(terms)
            tryCompare(notice, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(notice, "visible", false)
            desktopOpener.openFailed.disconnect(present)
            verify(!terms.activeFocus, "the terms took no keyboard from the pointer")
            compare(holder(), findChild(about, "aboutCloseButton"))
            keyClick(Qt.Key_Return)
            tryCompare(about, "visible", false)
            compare(harness.openedUrls.length, 1, "the page was asked for once")
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "standInPages.js" as StandInPages

// Every kind of thing that takes the keyboard for a while gives it back to the control that
// opened it, in the navigation view as the program shows it: with its ring when Tab had brought
// the keyboard there; after a click, the page holds the keyboard in front of the control, no key
// acts on it, and the first Tab rings it.
Item {
    id: root
    width: 400
    height: 800

    Component { id: standIn; StandInPage {} }

    // A page with a control that opens one kind of pop-up, and the pop-ups themselves.
    Component {
        id: openerPage
        StandInPage {
            id: page
            property string kind: ""
            property int opens: 0
            readonly property Item opener: openerButton

            function openKind() {
                ++opens
                switch (kind) {
                case "notice": notice.present("Notice", "Something happened"); break
                case "dialog": dialog.open(); break
                case "drawer": drawer.open(); break
                case "overlay": overlay.visible = true; break
                case "veil": veil.active = true; break
                }
            }

            Column {
                spacing: 12
                Button { objectName: "before"; text: "Before" }
                Button {
                    id: openerButton
                    objectName: "opener"
                    text: "Open"
                    onClicked: page.openKind()
                }
                // Shares its name with the one in the second column: found again after a
                // rebuild, the one that had the keyboard is meant.
                Loader {
                    id: twinSlot
                    objectName: "twinSlot"
                    sourceComponent: Button { objectName: "twin"; text: "Twin one" }
                }
                Button { objectName: "after"; text: "After" }
            }

            Column {
                y: 200
                Button { objectName: "twin"; text: "Twin two" }
            }

            MessageDialog { id: notice; objectName: "notice" }
            NoRefundDialog { id: dialog; objectName: "dialog"; onAcknowledged: close() }
            PlanCheckoutDrawer { id: drawer; objectName: "drawer" }
            PaymentOverlay {
                id: overlay
                objectName: "overlay"
                parent: page.Window.window ? page.Window.window.contentItem : page
                visible: false
                paymentState: "waiting"
                onOkRequested: visible = false
            }
            PageLoadingOverlay { id: veil; objectName: "veil" }
            // A veil over the page alone.
            PageLoadingOverlay { objectName: "pageVeil"; coverWindow: false }
        }
    }

    Component {
        id: otherWindow
        Window { width: 80; height: 80; visible: true }
    }

    Component {
        id: viewComponent
        MainView { width: 400; height: 800 }
    }

    TestCase {
        id: testCase
        name: "KeyboardHandBack"
        when: windowShown

        function init() {
            harness.reset()
        }

        function holder() {
            return root.Window.activeFocusItem
        }

        // The navigation view with the connection page shown: a page with an opener of that
        // kind, or the real connection page, whose route button opens the country picker.
        function showView(kind) {
            var pages = StandInPages.all(standIn)
            if (kind === "picker") {
                auth.set("isLoggedIn", true)
                subscribeHandler.script("getSubscription", { when: [0], result: { url: "https://sub.example/a", tier: "vip", traffic: 1e11, download: 0, upload: 0, has_remaining_traffic: true, expire_time: 0, reset_time: 0 } })
                subscribeHandler.script("subscriptionTier", { when: [0], result: "vip" })
                subscribeHandler.script("getNodes", { result: [{ name: "JP::vip", section: "vip", enabled: true }] })
                subscribeHandler.set("hasFetchedNodes", true)
                subscribeHandler.set("subscriptionCount", 1)
                delete pages.subscriptionsPage
            } else {
                pages.subscriptionsPage = openerPage
            }
            var view = createTemporaryObject(viewComponent, root, { pageComponents: pages })
            var page = view.subscriptionsPage
            if (kind !== "picker")
                page.kind = kind
            // The route button, whose background is the area a press lands on.
            var opener = kind === "picker" ? findChild(page, "nodeSelectorArea").parent : page.opener
            tryVerify(function () { return opener.visible && opener.width > 0 }, harness.patienceMs, "the opener shows")
            waitForRendering(view)
            return { view: view, page: page, opener: opener }
        }

        function isShown(shown, kind) {
            switch (kind) {
            case "picker": return shown.page.nodePickerOpen
            case "overlay": return findChild(shown.page, "overlay").visible
            case "veil": return findChild(shown.page, "veil").active
            default: return findChild(shown.page, kind).opened
            }
        }

        // Closed as a user closes it: Return on a notice's OK and on the payment's OK once it
        // ended, Escape elsewhere; a veil lifts when its load ends.
        function close(shown, kind) {
            switch (kind) {
            case "notice":
                keyClick(Qt.Key_Return)
                break
            case "overlay":
                findChild(shown.page, "overlay").paymentState = "success"
                verify(findChild(shown.page, "paymentOkButton").visualFocus,
                       "the ended payment's OK has the keyboard, ring and all")
                keyClick(Qt.Key_Return)
                break
            case "veil":
                findChild(shown.page, "veil").active = false
                break
            default:
                keyClick(Qt.Key_Escape)
            }
        }

        function test_openerHasTheKeyboardBack_data() {
            var rows = []
            for (var kind of ["notice", "dialog", "drawer", "picker", "overlay", "veil"]) {
                rows.push({ tag: kind + ", opened from the keyboard", kind: kind, ring: true })
                rows.push({ tag: kind + ", opened by a click", kind: kind, ring: false })
            }
            return rows
        }

        function test_openerHasTheKeyboardBack(data) {
            var shown = showView(data.kind)
            var opener = shown.opener
            if (data.ring) {
                opener.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Space)
            } else {
                mouseClick(opener)
            }
            tryVerify(function () { return isShown(shown, data.kind) }, harness.patienceMs, data.kind + " opens")
            verify(holder() !== opener, "the " + data.kind + " holds the keyboard, not the opener")
            close(shown, data.kind)
            tryVerify(function () { return !isShown(shown, data.kind) }, harness.patienceMs, data.kind + " closes")
            // Once whatever slides away has gone.
            wait(0)
            if (data.ring) {
                compare(holder(), opener, "the opener has the keyboard back")
                verify(opener.visualFocus, "the opener shows its ring")
                return
            }
            verify(holder() !== opener, "the opener has the keyboard without its ring: " + holder())
            // Another window takes the keyboard for a while and gives it back.
            var window = root.Window.window
            var other = createTemporaryObject(otherWindow, null)
            other.requestActivate()
            tryVerify(function () { return other.active && !window.active }, harness.patienceMs, "the other window has the keyboard")
            window.requestActivate()
            tryVerify(function () { return window.active }, harness.patienceMs, "this window has the keyboard again")
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            verify(!isShown(shown, data.kind), "Space and Return before Tab opened the "
                   + data.kind + " again")
            keyClick(Qt.Key_Tab)
            compare(holder(), opener, "the first Tab rings the opener")
            verify(opener.visualFocus, "the opener shows its ring after Tab")
        }
    
        // Two notices in a row: the opener, disabled as the first closes and enabled while the
        // second shows, has the keyboard back with its ring once the second closes.
        function test_openerEnabledUnderASecondNoticeHasItsRingBack() {
            var shown = showView("notice")
            var opener = shown.opener
            var notice = findChild(shown.page, "notice")
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            notice.present("Second", "Something else happened")
            tryCompare(notice, "opened", true)
            // The page beneath goes busy as the user answers the first.
            opener.enabled = false
            keyClick(Qt.Key_Return)
            tryVerify(function () { return notice.opened && notice.messageTitle === "Second" }, harness.patienceMs,
                      "the second notice shows")
            opener.enabled = true
            verify(holder() !== opener, "the second notice keeps the keyboard")
            keyClick(Qt.Key_Return)
            tryCompare(notice, "visible", false)
            wait(0)
            compare(holder(), opener, "the opener has the keyboard back; it is on " + holder())
            verify(opener.visualFocus, "the opener shows its ring")
        }

        // A control rebuilt while a notice was up is found again as the one that had the
        // keyboard, though another shown control bears the same name.
        function test_rebuiltControlFoundAgainAmongNamesakes() {
            var shown = showView("notice")
            var twinSlot = findChild(shown.page, "twinSlot")
            var twin = twinSlot.item
            twin.forceActiveFocus(Qt.TabFocusReason)
            findChild(shown.page, "notice").present("Notice", "Something happened")
            tryCompare(findChild(shown.page, "notice"), "opened", true)
            var kind = twinSlot.sourceComponent
            twinSlot.sourceComponent = undefined
            twinSlot.sourceComponent = kind
            verify(twinSlot.item !== twin, "the control was rebuilt")
            keyClick(Qt.Key_Return)
            tryCompare(findChild(shown.page, "notice"), "visible", false)
            wait(0)
            compare(holder(), twinSlot.item, "the rebuilt control has the keyboard back")
            verify(twinSlot.item.visualFocus, "the rebuilt control shows its ring")
        }
    
        // The first Tab from a page whose waiting control was disabled meanwhile rings a
        // control all the same.
        function test_firstTabRingsPastADisabledWaitingControl() {
            var shown = showView("notice")
            mouseClick(shown.opener)
            var notice = findChild(shown.page, "notice")
            tryCompare(notice, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(notice, "visible", false)
            wait(0)
            compare(holder(), findChild(shown.view, "pageKeyboardWaitPoint"),
                    "the page holds the keyboard in front of the opener")
            shown.opener.enabled = false
            keyClick(Qt.Key_Tab)
            verify(holder() && holder().visualFocus, "the first Tab rang no control: " + holder())
        }
    
        // A page veil that lifts with nothing left to give the keyboard to (the control that had
        // it went meanwhile) leaves it with the page's own scope: the page takes it, and the
        // first Tab rings a control.
        function test_keyboardLeftWithThePageScopeIsTakenByThePage() {
            var shown = showView("notice")
            var pageVeil = findChild(shown.page, "pageVeil")
            shown.opener.forceActiveFocus(Qt.TabFocusReason)
            pageVeil.active = true
            shown.opener.visible = false
            pageVeil.active = false
            var waitPoint = findChild(shown.view, "pageKeyboardWaitPoint")
            tryVerify(function () { return waitPoint.activeFocus }, harness.patienceMs,
                      "the page never took the keyboard; it is on " + holder())
            keyClick(Qt.Key_Tab)
            verify(holder() && holder().visualFocus, "the first Tab rang no control: " + holder())
        }
    }
}

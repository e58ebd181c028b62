import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "standInPages.js" as StandInPages
import "../store/storeFixture.js" as StoreFixture

// Every pop-up, opened again, starts as it did the first time, however it was closed: after
// Tab had reached its last control and it closed (by Escape, by the pointer), Space and Return
// act on nothing unseen and send nothing, and the first Tab rings its first control. A pop-up
// with one default answer opens with that answer ringed; one whose first control is a field
// opens with the typing there.
Item {
    id: root
    width: 400
    height: 800

    Component { id: standIn; StandInPage {} }

    // A page that opens each pop-up from a button of its own, the pop-ups' host answering as the
    // real pages do: a pop-up closes on its answer.
    Component {
        id: hostPage
        StandInPage {
            id: page
            property string kind: ""

            function openKind() {
                var popup = findPopup(kind)
                if (kind === "payment")
                    popup.visible = true
                else if (kind === "notice")
                    popup.present("Notice", "Something happened")
                else
                    popup.open()
            }

            function findPopup(kind) {
                return ({ checkout: checkout, points: checkout, about: about, announcement: announcement,
                          linkFailed: linkFailed, notice: notice, noRefund: noRefund,
                          storePrompt: storePrompt, elevation: elevation, closeChoice: closeChoice,
                          payment: payment })[kind]
            }

            Button {
                objectName: "opener"
                text: "Open"
                onClicked: page.openKind()
            }

            PlanCheckoutDrawer {
                id: checkout
                objectName: "checkout"
                pointsMode: page.kind === "points"
                canSubmit: true
                pointsBalance: 100
                pointsCost: 19.9
                selectedPaymentIndex: 0
                onSubmitRequested: close()
            }
            AboutDialog { id: about; objectName: "about" }
            AnnouncementDialog { id: announcement; objectName: "announcement" }
            OpenLinkFailedDialog { id: linkFailed; objectName: "linkFailed" }
            MessageDialog { id: notice; objectName: "notice" }
            NoRefundDialog { id: noRefund; objectName: "noRefund"; onAcknowledged: close() }
            StorePromptDialog {
                id: storePrompt
                objectName: "storePrompt"
                titleText: "Upgrade"
                messageText: "Buy a plan"
                onStoreRequested: close()
            }
            ElevationDialog { id: elevation; objectName: "elevation" }
            CloseChoiceOverlay {
                id: closeChoice
                objectName: "closeChoice"
                onDismissRequested: close()
                onChoiceAccepted: close()
            }
            PaymentOverlay {
                id: payment
                objectName: "payment"
                parent: page.Window.window ? page.Window.window.contentItem : page
                visible: false
                paymentState: "waiting"
                onReturnRequested: visible = false
            }
        }
    }

    Component {
        id: viewComponent
        MainView { width: root.width; height: root.height }
    }

    // What each pop-up answers its host with; none may be sent by Space or Return unseen.
    readonly property var answers: ["submitRequested", "paymentSelected", "couponApplyRequested",
                                    "imageRequested", "acknowledged", "storeRequested",
                                    "choiceAccepted", "dismissRequested", "okRequested",
                                    "returnRequested", "cancelled"]

    TestCase {
        id: testCase
        name: "PopupOpenedAgain"
        when: windowShown

        function init() {
            harness.reset()
            StoreFixture.loadStore(store)
            ticket.script("getFollows", { result: [] })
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

        // The navigation view with the pop-up's opener shown: the host page's button, the
        // connection page's route button (the picker), the menu button (the menu).
        function showView(data) {
            var pages = StandInPages.all(standIn)
            if (data.kind === "picker") {
                auth.set("isLoggedIn", true)
                subscribeHandler.script("getSubscription", { when: [0], result: { url: "https://sub.example/a", tier: "vip", traffic: 1e11, download: 0, upload: 0, has_remaining_traffic: true, expire_time: 0, reset_time: 0 } })
                subscribeHandler.script("subscriptionTier", { when: [0], result: "vip" })
                subscribeHandler.script("getNodes", { result: [{ name: "JP::vip", section: "vip", enabled: true }, { name: "US::vip", section: "vip", enabled: true }] })
                subscribeHandler.set("hasFetchedNodes", true)
                subscribeHandler.set("subscriptionCount", 1)
                delete pages.subscriptionsPage
            } else if (data.kind === "menu") {
                delete pages.menuPage
            } else if (data.ticketPage) {
                auth.set("isLoggedIn", true)
                ticket.script("getTicket", { result: { id: 7, subject: "Help", status: 1 } })
                ticket.script("ensureTicketsAsync", { set: { ticketCount: 1 }, emit: ["ticketsChanged"] })
                ticket.script("getDetailTicket", { result: { id: 7, subject: "Help", status: 1, message: "Hello" } })
                delete pages.ticketPage
            } else {
                pages.subscriptionsPage = hostPage
            }
            var view = createTemporaryObject(viewComponent, root, { pageComponents: pages,
                                                                    currentSection: data.ticketPage ? 2 : 0 })
            var page = data.ticketPage ? view.ticketPage : view.subscriptionsPage
            var opener
            if (data.ticketPage) {
                tryVerify(function () { return findChild(page, "ticketRow_0") !== null }, harness.patienceMs, "the ticket shows")
                opener = findChild(page, data.opener)
            } else if (data.kind === "picker")
                opener = findChild(page, "nodeSelectorArea").parent
            else if (data.kind === "menu")
                opener = findChild(view, "menuButton")
            else {
                page.kind = data.kind
                opener = findChild(page, "opener")
            }
            tryVerify(function () { return opener.visible && opener.width > 0 }, harness.patienceMs, "the opener shows")
            waitForRendering(view)
            return { view: view, page: page, opener: opener,
                     popup: data.ticketPage ? findChild(page, data.kind)
                          : data.kind === "picker" ? findChild(page, "nodePickerPage")
                          : data.kind === "menu" ? findChild(view, "menuOverlay")
                          : page.findPopup(data.kind) }
        }

        function isOpen(shown, kind) {
            switch (kind) {
            case "picker": return shown.page.nodePickerOpen
            case "menu": return shown.view.showingMenu
            case "payment": return shown.popup.visible
            default: return shown.popup.opened
            }
        }

        function isClosed(shown, kind) {
            return kind === "menu" || kind === "picker" || kind === "payment"
                    ? !isOpen(shown, kind) && !shown.popup.visible : !shown.popup.visible
        }

        function open(shown, kind) {
            mouseClick(shown.opener)
            tryVerify(function () { return isOpen(shown, kind) }, harness.patienceMs, kind + " opens")
            // Whatever slides in has come to rest.
            if (kind === "menu")
                tryCompare(shown.popup, "openness", 1, harness.patienceMs)
            if (kind === "picker")
                tryCompare(shown.popup, "opacity", 1, harness.patienceMs)
            wait(0)
        }

        function closeBy(shown, data, way) {
            if (way === "Escape") {
                keyClick(Qt.Key_Escape)
            } else if (data.closer) {
                mouseClick(findChild(shown.popup, data.closer))
            } else {
                // A press on the shade outside the pop-up.
                mouseClick(shown.view, 4, 4)
            }
            tryVerify(function () { return isClosed(shown, data.kind) }, harness.patienceMs,
                      data.kind + " closes by " + way)
            wait(0)
        }

        // The ringed controls Tab walks through, from the first, until it comes round.
        function walkByTab(shown) {
            var walked = []
            for (var step = 0; step < 40; ++step) {
                keyClick(Qt.Key_Tab)
                var at = holder()
                if (walked.indexOf(at) >= 0)
                    break
                walked.push(at)
            }
            return walked
        }

        function isField(item) {
            return item.cursorPosition !== undefined
        }

        function countAnswers(popup) {
            var counter = { count: 0, disconnect: [] }
            for (var name of root.answers) {
                if (popup[name] === undefined || typeof popup[name].connect !== "function")
                    continue
                var bump = function () { ++counter.count }
                popup[name].connect(bump)
                counter.disconnect.push({ signal: popup[name], handler: bump })
            }
            return counter
        }

        function requestsSent() {
            return store.calls().length + ticket.calls().length + subscribeHandler.calls().length
                    + service.calls().length
        }

        function test_openedAgainStartsAsTheFirstTime_data() {
            var popups = [
                { kind: "checkout" },
                { kind: "points" },
                { kind: "detailDrawer", ticketPage: true, opener: "ticketRow_0", closer: "drawerBackButton" },
                { kind: "createTicketDialog", ticketPage: true, opener: "createTicketButton",
                  field: "subjectInput", closer: "cancelButton" },
                { kind: "picker", closer: "nodePickerBackButton" },
                { kind: "menu", closer: "closeButton" },
                { kind: "about", answer: "aboutCloseButton" },
                { kind: "announcement", returnCloses: true },
                { kind: "linkFailed", returnCloses: true },
                { kind: "notice", answer: "messageOkButton" },
                { kind: "noRefund", answer: "noRefundUnderstandButton", closer: "noRefundUnderstandButton" },
                { kind: "storePrompt", answer: "StoreButton", closer: "CancelButton" },
                { kind: "elevation", field: "passwordField" },
                { kind: "closeChoice", answer: "closeChoiceOkButton", closer: "closeChoiceDismissButton",
                  noEscape: true },
                { kind: "payment", closer: "paymentReturnButton", noEscape: true }
            ]
            var rows = []
            for (var popup of popups) {
                for (var way of ["Escape", "pointer"]) {
                    if (way === "Escape" && popup.noEscape)
                        continue
                    rows.push(Object.assign({ tag: popup.kind + ", closed by " + way, way: way }, popup))
                }
            }
            return rows
        }

        function test_openedAgainStartsAsTheFirstTime(data) {
            var shown = showView(data)
            open(shown, data.kind)
            var walked = walkByTab(shown)
            verify(walked.length > 0 && walked[0] !== shown.opener,
                   data.kind + " has controls Tab walks: " + walked)
            var first = walked[0]
            var last = walked[walked.length - 1]
            // Backtab from the first control comes round to the last.
            keyClick(Qt.Key_Backtab)
            compare(holder(), last, "Tab came round to the last control")
            verify(last.visualFocus || isField(last), "the last control shows its ring")
            closeBy(shown, data, data.way)

            var counter = countAnswers(shown.popup)
            open(shown, data.kind)
            var sentBefore = requestsSent()
            verify(data.answer || data.field || holder() !== last || last === first,
                   data.kind + " gave the keyboard to the control Tab had reached: " + last)
            if (data.answer) {
                var answer = findChild(shown.popup, data.answer)
                compare(holder(), answer, "the default answer has the keyboard")
                verify(answer.visualFocus, "the default answer shows its ring")
            } else if (data.field) {
                compare(holder(), findChild(shown.popup, data.field), "the first field takes typing")
                keyClick(Qt.Key_Return)
            } else {
                keyClick(Qt.Key_Space)
                if (!data.returnCloses)
                    keyClick(Qt.Key_Return)
                verify(isOpen(shown, data.kind), "Space or Return acted on " + data.kind)
                verify(!holder() || !holder().visualFocus, "a ring shows before Tab on " + holder())
            }
            compare(counter.count, 0, "Space or Return answered the host")
            compare(requestsSent(), sentBefore, "Space or Return sent a request")
            for (var connection of counter.disconnect)
                connection.signal.disconnect(connection.handler)
            if (data.answer || data.field)
                return
            keyClick(Qt.Key_Tab)
            compare(holder(), first, "the first Tab rings the first control")
            verify(first.visualFocus, "the first control shows its ring")
        }
    }
}

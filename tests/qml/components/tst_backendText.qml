import QtQuick
import QtTest
import appclient
import "../store/storeFixture.js" as Fixture

// The backend's words, wherever a screen shows them, are drawn as the characters they are: words
// that look like markup are neither styled nor let load what they name. Here they name a named
// pipe of the test's own, which would hold the window for good if anything opened it.
Item {
    id: host
    width: 420
    height: 720

    Component { id: ticketPage; TicketPage { anchors.fill: parent } }
    Component { id: announcementPage; AnnouncementPage { anchors.fill: parent } }
    Component { id: announcementDialog; AnnouncementDialog {} }
    Component { id: storePage; StorePage { anchors.fill: parent } }
    Component { id: checkoutDrawer; PlanCheckoutDrawer {} }
    Component { id: rewardPage; RewardPage { anchors.fill: parent } }
    Component { id: subscriptionsPage; SubscriptionsPage { anchors.fill: parent } }
    Component { id: loginView; LoginView { anchors.fill: parent } }
    Component { id: menuPage; MenuPage { anchors.fill: parent } }
    Component { id: messageDialog; MessageDialog {} }
    Component { id: flashMessage; FlashMessage {} }
    Component { id: paymentOverlay; PaymentOverlay {} }

    TestCase {
        id: testCase
        name: "BackendText"
        when: windowShown

        // Bold markup and an image, as a refused list's "msg" or any other of the backend's words.
        readonly property string words: "<b>x</b><img src=\"" + harness.fifoProbeAddress() + "\">"

        function init() {
            harness.reset()
        }

        // The page's first load comes after a deferral, and its answer from the event loop.
        function awaitLoad(fake, method) {
            tryVerify(function () { return fake.callCount(method) > 0 && fake.pendingAnswers() === 0 }, harness.patienceMs,
                      "the page never loaded")
        }

        // Each row makes a screen, puts the words where the backend's go, and names the texts that
        // show them: as they came ("") or within a text of the screen's own (null).
        function test_wordsShownAsTheyCame_data() {
            return [
                { tag: "support: a list refused", make: function () {
                    auth.set("isLoggedIn", true)
                    ticket.script("ensureTicketsAsync", { "set": { "ticketListFailure": words }, "fail": words })
                    const page = createTemporaryObject(ticketPage, host, { "active": true })
                    awaitLoad(ticket, "ensureTicketsAsync")
                    return page
                }, shows: { "ticketListState": "" } },
                { tag: "support: a ticket's subject and conversation", make: function () {
                    auth.set("isLoggedIn", true)
                    const page = createTemporaryObject(ticketPage, host, { "active": true })
                    ticket.script("getTicket", { "when": [0], "result": { "id": 7, "subject": words, "status": 1 } })
                    ticket.set("ticketCount", 1)
                    ticket.ticketsChanged()
                    ticket.script("getDetailTicket", { "result": { "id": 7, "subject": words, "content": words } })
                    ticket.script("getFollows", { "result": [{ "is_admin": true, "type": 1, "content": words }] })
                    page.openTicket(7)
                    tryCompare(findChild(page, "detailDrawer"), "opened", true)
                    awaitLoad(ticket, "fetchTicketDetailAsync")
                    tryCompare(findChild(page, "followsList"), "count", 2)
                    return page
                }, shows: { "ticketSubject": "", "drawerTitle": "", "bubbleText": "" } },
                { tag: "announcements: a list refused", make: function () {
                    auth.set("isLoggedIn", true)
                    announcement.script("ensurePageAnnouncementsAsync",
                                        { "set": { "pageAnnouncementsFailure": words }, "fail": words })
                    const page = createTemporaryObject(announcementPage, host, { "active": true })
                    awaitLoad(announcement, "ensurePageAnnouncementsAsync")
                    return page
                }, shows: { "announcementError": "" } },
                { tag: "announcements: a list refused before the page showed", make: function () {
                    auth.set("isLoggedIn", true)
                    announcement.set("pageAnnouncementsFailure", words)
                    const page = createTemporaryObject(announcementPage, host, { "active": true })
                    awaitLoad(announcement, "ensurePageAnnouncementsAsync")
                    return page
                }, shows: { "announcementListState": "" } },
                { tag: "announcements: a title, and a failure beside the list", make: function () {
                    auth.set("isLoggedIn", true)
                    announcement.script("getPageAnnouncement", { "when": [0], "result": { "title": words, "content": "c" } })
                    announcement.set("hasFetchedPageAnnouncements", true)
                    announcement.set("pageAnnouncementCount", 1)
                    announcement.pageAnnouncementsChanged()
                    const page = createTemporaryObject(announcementPage, host, { "active": true })
                    announcement.operationFailed(words)
                    return page
                }, shows: { "announcementTitle": "", "announcementError": "" } },
                { tag: "announcements: the dialog's title", make: function () {
                    const dialog = createTemporaryObject(announcementDialog, host,
                                                         { "announcement": { "title": words, "content": "c" } })
                    dialog.open()
                    tryCompare(dialog, "opened", true)
                    return dialog
                }, shows: { "announcementTitleText": "" } },
                { tag: "store: plan names, prices and a failure", make: function () {
                    Fixture.signIn(auth)
                    Fixture.loadStore(store, [{ id: 11, name: words, unit_price: 20, unit_time: "month", discount: [] },
                                              { id: 12, name: "Yearly", unit_price: 180, unit_time: "year", discount: [] }])
                    store.set("currencySymbol", words)
                    const page = createTemporaryObject(storePage, host, { "active": true })
                    store.operationFailed(words, 0)
                    return page
                }, shows: { "planTitle": null, "planPrice": null, "storeErrorText": "" } },
                { tag: "checkout: plan, payment method, figures and a failure", make: function () {
                    Fixture.loadStore(store, Fixture.plans, [{ id: 3, name: words, platform: "other", icon_url: "" }])
                    const drawer = createTemporaryObject(checkoutDrawer, host, {
                        "planTitle": words, "currencySymbol": words, "displayedAmount": 20,
                        "errorMessage": words, "selectedPaymentIndex": 0 })
                    drawer.open()
                    tryCompare(drawer, "opened", true)
                    return drawer
                }, shows: { "checkoutTitle": "", "paymentTitle": "", "totalAmount": null, "checkoutError": "" } },
                { tag: "rewards: the invite code, and a load that came to nothing", make: function () {
                    Fixture.signIn(auth)
                    auth.set("userReferCode", words)
                    const page = createTemporaryObject(rewardPage, host, { "active": true })
                    store.operationFailed(words, 0)
                    return page
                }, shows: { "inviteCodeText": "", "rewardLoadFailureText": "" } },
                { tag: "connection: plans that could not be fetched", make: function () {
                    auth.set("isLoggedIn", true)
                    const page = createTemporaryObject(subscriptionsPage, host, { "active": true })
                    subscribeHandler.set("plansUnavailable", true)
                    subscribeHandler.fetchFailed(words)
                    return page
                }, shows: { "fetchErrorText": "" } },
                { tag: "sign-in: a refusal", make: function () {
                    const view = createTemporaryObject(loginView, host)
                    auth.loginFailed(words)
                    return view
                }, shows: { "errorText": "" } },
                { tag: "menu: the account", make: function () {
                    return createTemporaryObject(menuPage, host, { "isLoggedIn": true, "userEmail": words })
                }, shows: { "profileTitle": "" } },
                { tag: "a notice", make: function () {
                    const dialog = createTemporaryObject(messageDialog, host)
                    dialog.present(words, words, "")
                    tryCompare(dialog, "opened", true)
                    return dialog
                }, shows: { "messageTitleText": "", "messageBodyText": "" } },
                { tag: "a flash", make: function () {
                    const flash = createTemporaryObject(flashMessage, host)
                    flash.showError(words, words)
                    return flash
                }, shows: { "flashTitle": "", "flashText": "" } },
                { tag: "a payment under way", make: function () {
                    return createTemporaryObject(paymentOverlay, host,
                                                 { "paymentState": "waiting", "statusDetail": words, "orderNo": words })
                }, shows: { "paymentOverlayMessage": "", "paymentOrderNumber": "" } },
                { tag: "a payment that failed", make: function () {
                    return createTemporaryObject(paymentOverlay, host, { "paymentState": "failed", "statusDetail": words })
                }, shows: { "paymentOverlayMessage": "" } }
            ]
        }

        function test_wordsShownAsTheyCame(row) {
            const screen = row.make()
            const scene = testCase.Window.window.contentItem
            waitForRendering(scene)
            for (const name in row.shows) {
                const shown = named(scene, name)
                verify(shown !== null, name + " is not on the screen")
                if (row.shows[name] === null)
                    verify(shown.text.indexOf(words) >= 0, name + " reads " + shown.text)
                else
                    compare(shown.text, words, name)
                tryVerify(function () { return shown.visible }, harness.patienceMs, name + " is hidden")
            }
            verify(!harness.fifoProbeOpened(), "a text opened the image its words name")
            const styled = textsShowing(scene).filter(function (item) { return !drawnAsText(item) })
            verify(styled.length === 0, "drawn as markup: " + styled.map(describe).join(", "))
        }

        // The first item of the window (pop-ups included) of that name.
        function named(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // Every text item of the window (pop-ups included) whose text holds the words.
        function textsShowing(item) {
            let found = []
            if (item.textFormat !== undefined && String(item.text).indexOf(words) >= 0)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                found = found.concat(textsShowing(item.children[i]))
            return found
        }

        // Drawn by the one text of the backend's words, or an editable plain text.
        function drawnAsText(item) {
            const backendText = String(item).indexOf("BackendText_") === 0
            const editable = item.elide === undefined
            return item.textFormat === Text.PlainText && (backendText || editable)
        }

        function describe(item) {
            return String(item) + " " + item.objectName + " in " + (item.parent ? item.parent.objectName : "")
        }
    }
}

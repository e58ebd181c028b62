import QtQuick
import QtTest
import appclient
import "qrc:/appclient/menu/support.js" as Support

Item {
    id: host
    width: 420
    height: 700

    Component {
        id: pageComponent
        TicketPage { anchors.fill: parent }
    }
    Component { id: spyComponent; SignalSpy {} }

    TestCase {
        id: testCase
        name: "TicketPage"
        when: windowShown

        readonly property var tickets: [
            { "id": 11, "subject": "Cannot connect", "status": 1 },
            { "id": 12, "subject": "Billing", "status": 2 },
            { "id": 13, "subject": "Odd status", "status": 3 },
            { "id": 14, "subject": "Solved", "status": 4 }
        ]

        function init() {
            harness.reset()
        }

        function awaitAnswers() {
            tryVerify(function () { return ticket.pendingAnswers() === 0 })
        }

        function publishTickets(list) {
            for (let i = 0; i < list.length; ++i)
                ticket.script("getTicket", { "when": [i], "result": list[i] })
            ticket.set("ticketCount", list.length)
            ticket.ticketsChanged()
        }

        function signedInPage() {
            auth.set("isLoggedIn", true)
            auth.set("userEmail", "demo@brelvix.test")
            return createTemporaryObject(pageComponent, host)
        }

        function subjects(page) {
            return page.visibleTickets.map(function (t) { return t.subject })
        }

        function test_firstVisitLoadsOnceAfterTheDeferral() {
            const page = signedInPage()
            page.active = true
            page.ensureLoaded()
            page.ensureLoaded()
            verify(page.pendingPageRefresh)
            verify(page.showingPageLoading)
            compare(ticket.callCount("ensureTicketsAsync"), 0)
            tryCompare(page, "pendingPageRefresh", false)
            compare(ticket.callCount("ensureTicketsAsync"), 1)
            compare(ticket.lastArgs("ensureTicketsAsync"), [1, 50, -1])
        }

        function test_cachedTabShowsAtOnceAndEachTabHasItsOwnList() {
            ticket.script("hasFetchedTickets", { "when": [-1, 1, 50], "result": true })
            const page = signedInPage()
            page.active = true
            verify(!page.pendingPageRefresh)
            compare(ticket.lastArgs("ensureTicketsAsync"), [1, 50, -1])

            page.statusFilter = 4
            verify(page.pendingPageRefresh)
            tryCompare(page, "pendingPageRefresh", false)
            compare(ticket.lastArgs("ensureTicketsAsync"), [1, 50, 4])
            compare(ticket.callCount("fetchTicketsAsync"), 0)
        }

        function test_deferredLoadWaitsForARunningRequest() {
            const page = signedInPage()
            ticket.set("isLoading", true)
            page.active = true
            const refreshes = createTemporaryObject(spyComponent, testCase, {
                target: findChild(page, "deferredTicketsRefreshTimer"), signalName: "triggered" })
            // Two turns of the deferral found the request still running.
            tryVerify(function () { return refreshes.count >= 2 }, 5000)
            compare(ticket.callCount("ensureTicketsAsync"), 0)
            verify(page.pendingPageRefresh)
            ticket.set("isLoading", false)
            tryCompare(page, "pendingPageRefresh", false)
            compare(ticket.callCount("ensureTicketsAsync"), 1)
        }

        function test_leavingCancelsTheDeferredLoad() {
            const page = signedInPage()
            page.active = true
            page.active = false
            verify(!page.pendingPageRefresh)
            verify(!findChild(page, "deferredTicketsRefreshTimer").running)
            compare(ticket.callCount("ensureTicketsAsync"), 0)
        }

        function test_tabsFilterTheHeldList() {
            const page = signedInPage()
            publishTickets(tickets)
            compare(subjects(page), ["Cannot connect", "Billing", "Odd status"])
            compare(page.statusText(3), Translations.t("loading"))
            page.statusFilter = 4
            compare(subjects(page), ["Solved"])
        }

        function test_sameCountRefreshShowsNewRows() {
            const page = signedInPage()
            publishTickets(tickets)
            publishTickets([{ "id": 21, "subject": "Renamed", "status": 1 }, tickets[1], tickets[2], tickets[3]])
            compare(subjects(page)[0], "Renamed")
        }

        function test_failureRouting_data() {
            return [
                { "tag": "expired", "error": "Authentication expired, please log in again",
                  "title": "error_auth_expired_title", "message": "error_auth_expired", "closes": true },
                { "tag": "expired phrase", "error": "请先登录",
                  "title": "error_auth_expired_title", "message": "error_auth_expired", "closes": true },
                { "tag": "timeout", "error": "Connection timed out",
                  "title": "error_connection_restart_title", "message": "error_connection_restart_message" },
                { "tag": "no server", "error": "Unable to connect to server",
                  "title": "error_connection_restart_title", "message": "error_connection_restart_message" },
                { "tag": "image too large", "error": "Ticket image exceeds maximum size",
                  "title": "ticket_operation_failed_title", "message": "ticket_image_too_large" },
                { "tag": "unknown text as is", "error": "Failed to fetch tickets",
                  "title": "ticket_operation_failed_title", "text": "Failed to fetch tickets" }
            ]
        }

        function test_failureRouting(data) {
            const page = signedInPage()
            page.active = true
            const dialog = findChild(page, "createTicketDialog")
            const drawer = findChild(page, "detailDrawer")
            dialog.open()
            tryCompare(dialog, "opened", true)
            ticket.operationFailed(data.error)
            const flash = findChild(page, "ticketFlash")
            compare(flash.title, Translations.t(data.title))
            compare(flash.message, data.text !== undefined ? data.text : Translations.t(data.message))
            compare(dialog.visible, data.closes !== true)
            verify(!page.pendingPageRefresh && !page.manualRefreshInProgress)
            dialog.close()
        }

        // "None" only for a list that came back empty: one that could not be fetched says why
        // until a list shows. A server out of reach is told by the line alone, with its own
        // remedy: no flash says to restart the app over it.
        function test_listSaysWhatIsKnown_data() {
            return [
                { "tag": "came back empty", "says": "no_tickets", "flash": false },
                { "tag": "server out of reach", "failure": "Unable to connect to server",
                  "says": "plans_not_loaded_connection", "flash": false },
                { "tag": "session refused", "failure": "Authentication expired, please log in again",
                  "says": "error_auth_expired", "flash": true },
                { "tag": "server error", "failure": "Server error, please try again later", "says": "error_server",
                  "flash": true },
                { "tag": "backend text", "failure": "Failed to fetch tickets", "text": "Failed to fetch tickets",
                  "flash": true }
            ]
        }

        function test_listSaysWhatIsKnown(data) {
            const page = signedInPage()
            ticket.script("ensureTicketsAsync", data.failure
                          ? { "set": { "ticketListFailure": data.failure }, "fail": data.failure }
                          : { "emit": ["ticketsChanged"] })
            page.active = true
            tryVerify(function () { return ticket.callCount("ensureTicketsAsync") === 1 && ticket.pendingAnswers() === 0 })
            verify(!page.showingPageLoading)
            const state = findChild(page, "ticketListState")
            verify(state.visible)
            compare(state.text, data.text !== undefined ? data.text : Translations.t(data.says))
            verify(state.contentWidth <= state.width, "the line runs past the page")
            compare(findChild(page, "ticketFlash").active, data.flash)

            // A list that comes is what the page shows.
            ticket.set("ticketListFailure", "")
            publishTickets(tickets)
            verify(!state.visible)
        }

        function test_flashShowsAboveTheLoadingOverlay() {
            const page = signedInPage()
            page.active = true
            verify(page.showingPageLoading)
            const flash = findChild(page, "ticketFlash")
            verify(flash.aboveOverlays)
            flash.showError("t", "m")
            verify(flash.liftedParent !== null)
        }

        function test_manualRefreshWaitsForABusyServiceInsteadOfSticking() {
            const page = signedInPage()
            page.active = true
            ticket.set("isLoading", true)
            page.manualRefreshTickets()
            wait(0)
            compare(ticket.callCount("fetchTicketsAsync"), 0)
            verify(page.manualRefreshInProgress)
            ticket.script("fetchTicketsAsync", { "emit": ["ticketsChanged"] })
            ticket.set("isLoading", false)
            tryCompare(page, "manualRefreshInProgress", false)
            compare(ticket.lastArgs("fetchTicketsAsync"), [1, 50, -1])
        }

        function test_manualRefreshEndsOnFailureAndIgnoresRepeats() {
            const page = signedInPage()
            page.active = true
            ticket.failNext("fetchTicketsAsync", "Failed to fetch tickets")
            page.manualRefreshTickets()
            page.manualRefreshTickets()
            tryCompare(page, "manualRefreshInProgress", false)
            compare(ticket.callCount("fetchTicketsAsync"), 1)
        }

        function test_createdTicketReloadsTheCurrentTab() {
            const page = signedInPage()
            page.statusFilter = 4
            ticket.ticketCreated(99)
            compare(ticket.lastArgs("fetchTicketsAsync"), [1, 50, 4])
        }

        function test_canSubmit_data() {
            return [
                { "tag": "both", "title": "Hello", "content": "Text", "ok": true },
                { "tag": "blank title", "title": " \t", "content": "Text", "ok": false },
                { "tag": "blank content", "title": "Hello", "content": "\n  \n", "ok": false },
                { "tag": "empty", "title": "", "content": "", "ok": false }
            ]
        }

        function test_canSubmit(data) {
            compare(Support.canSubmitTicket(data.title, data.content), data.ok)
            const page = signedInPage()
            const dialog = findChild(page, "createTicketDialog")
            findChild(page, "subjectInput").text = data.title
            findChild(page, "contentInput").text = data.content
            compare(dialog.canSubmit, data.ok)
            compare(findChild(page, "okButton").enabled, data.ok)
        }

        function openDialogWith(page, title, content) {
            const dialog = findChild(page, "createTicketDialog")
            dialog.open()
            tryCompare(dialog, "opened", true)
            findChild(page, "subjectInput").text = title
            findChild(page, "contentInput").text = content
            return dialog
        }

        // Key presses to whatever has the keyboard, as a user types.
        function typeKeys(text) {
            for (const character of text)
                keyClick(character)
        }

        // The dialog opens with the keyboard on its title, also when it opens again after the
        // content had it.
        function test_openedDialogTakesTypingInTheTitle() {
            const page = signedInPage()
            page.active = true
            const dialog = findChild(page, "createTicketDialog")
            const button = findChild(page, "createTicketButton")
            // The first load's veil covers the page until the list came.
            tryVerify(function () { return !page.showingPageLoading && button.width > 0 })
            mouseClick(button)
            typeKeys("Hi")
            compare(findChild(page, "subjectInput").text, "Hi")
            mouseClick(findChild(page, "contentInput"))
            typeKeys("Body")
            compare(findChild(page, "contentInput").text, "Body")
            dialog.close()
            tryCompare(dialog, "visible", false)
            mouseClick(button)
            typeKeys("!")
            compare(findChild(page, "subjectInput").text, "Hi!")
        }

        function test_submitSendsTrimmedValuesAndClearsOnSuccess() {
            const page = signedInPage()
            const dialog = openDialogWith(page, "  Hello  ", "line one\nline two  \n")
            mouseClick(findChild(page, "okButton"))
            compare(ticket.lastArgs("createTicketAsync"), ["Hello", "line one\nline two"])
            tryCompare(dialog, "visible", false)
            // Kept until the service took the ticket.
            compare(findChild(page, "subjectInput").text, "  Hello  ")
            awaitAnswers()
            compare(findChild(page, "subjectInput").text, "")
            compare(findChild(page, "contentInput").text, "")
        }

        function test_failedSubmitKeepsTheTypedText() {
            const page = signedInPage()
            ticket.failNext("createTicketAsync", "Failed to create ticket")
            openDialogWith(page, "Hello", "Body")
            mouseClick(findChild(page, "okButton"))
            awaitAnswers()
            compare(findChild(page, "subjectInput").text, "Hello")
            compare(findChild(page, "contentInput").text, "Body")
            compare(findChild(page, "ticketFlash").message, Translations.t("error_ticket_failed"))
        }

        function test_cancelClearsAndSendsNothing() {
            const page = signedInPage()
            const dialog = openDialogWith(page, "Hello", "Body")
            dialog.reject()
            compare(findChild(page, "subjectInput").text, "")
            compare(ticket.callCount("createTicketAsync"), 0)
        }

        function test_dialogClosesWhenTheSessionEndsAnyWay() {
            const page = signedInPage()
            const dialog = openDialogWith(page, "Hello", "Body")
            auth.logout()
            tryCompare(dialog, "visible", false)
            compare(findChild(page, "subjectInput").text, "Hello")
        }
    }
}

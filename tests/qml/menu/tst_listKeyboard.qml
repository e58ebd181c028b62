import QtQuick
import QtTest
import appclient
import "../shell"
import "../shell/standInPages.js" as StandInPages

// Support and the announcements worked from the keyboard alone: Tab reaches each control and row
// in turn with its ring and keeps it in sight, Space and Return open a row, and what opens holds
// the keyboard until Escape closes it, when the control that opened it has the keyboard again.
Item {
    id: root
    width: 400
    height: 900

    Component { id: ticketPageComponent; TicketPage { anchors.fill: parent } }
    Component { id: standIn; StandInPage {} }
    Component { id: viewComponent; MainView { anchors.fill: parent } }
    Component { id: announcementPageComponent; AnnouncementPage { anchors.fill: parent } }
    // As the main window shows an announcement a row hands on.
    Component {
        id: announcementDialogComponent
        AnnouncementDialog {}
    }

    TestCase {
        id: testCase
        name: "ListKeyboard"
        when: windowShown

        readonly property int rows: 10

        function init() {
            harness.reset()
            root.height = 900
        }

        function scriptTickets(count) {
            for (let i = 0; i < count; ++i)
                ticket.script("getTicket", { "when": [i], "result": { "id": 11 + i, "subject": "Ticket " + i, "status": 1 } })
        }

        function publishTickets(count) {
            scriptTickets(count)
            ticket.set("ticketCount", count)
            ticket.ticketsChanged()
        }

        // The support page of a signed-in user at its first visit, once its count tickets came.
        // inView: shown in the navigation view, where the page holds the keyboard in front of a
        // control that gets it back without its ring.
        function ticketPage(count, inView) {
            auth.set("isLoggedIn", true)
            scriptTickets(count)
            ticket.script("ensureTicketsAsync", { "set": { "ticketCount": count }, "emit": ["ticketsChanged"] })
            let page
            if (inView) {
                const pages = StandInPages.all(standIn)
                delete pages.ticketPage
                const view = createTemporaryObject(viewComponent, root, { "pageComponents": pages,
                                                                          "currentSection": 2 })
                page = view.ticketPage
            } else {
                page = createTemporaryObject(ticketPageComponent, root, { "active": true })
            }
            tryVerify(function () {
                return ticket.callCount("ensureTicketsAsync") === 1 && ticket.pendingAnswers() === 0
                    && !page.showingPageLoading
            })
            waitForRendering(page)
            return page
        }

        function announcementPage(count) {
            auth.set("isLoggedIn", true)
            for (let i = 0; i < count; ++i)
                announcement.script("getPageAnnouncement", { "when": [i], "result": { "id": i + 1, "title": "Notice " + i } })
            announcement.set("hasFetchedPageAnnouncements", true)
            announcement.set("pageAnnouncementCount", count)
            const page = createTemporaryObject(announcementPageComponent, root, { "active": true })
            waitForRendering(page)
            return page
        }

        function holder() {
            return root.Window.activeFocusItem
        }

        // A control by its name; a row by the press area that takes the keyboard for it.
        function control(page, name) {
            const item = findChild(page, name)
            if (item.activeFocusOnTab)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].activeFocusOnTab)
                    return item.children[i]
            }
            return null
        }

        function ringOf(item) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === "focusRing")
                    return item.children[i]
            }
            return null
        }

        function rowNames(prefix) {
            const names = []
            for (let i = 0; i < rows; ++i)
                names.push(prefix + i)
            return names
        }

        // At the smallest window the later rows lie below the fold: each is scrolled into sight,
        // ring and all, as Tab reaches it.
        function test_tabReachesEachControlAndRowWithItsRingInSight_data() {
            return [
                { "tag": "support", "page": "tickets", "view": "ticketList",
                  "controls": ["filterButton_-2", "filterButton_4", "createTicketButton"].concat(rowNames("ticketRow_")) },
                { "tag": "announcements", "page": "announcements", "view": "announcementScroll",
                  "controls": rowNames("announcementRow_") }
            ]
        }

        function test_tabReachesEachControlAndRowWithItsRingInSight(data) {
            root.height = 560 - 76
            const page = data.page === "tickets" ? ticketPage(rows) : announcementPage(rows)
            const view = findChild(page, data.view)
            verify(view.contentHeight > view.height, "the list scrolls at this size")
            control(page, data.controls[0]).forceActiveFocus()
            for (let i = 1; i < data.controls.length; ++i) {
                keyClick(Qt.Key_Tab)
                const reached = control(page, data.controls[i])
                verify(reached.activeFocus, data.controls[i] + " has the keyboard")
                const ring = ringOf(reached)
                verify(ring && ring.visible, data.controls[i] + " shows its ring")
                const top = ring.mapToItem(view, 0, 0).y
                verify(top >= 0 && top + ring.height <= view.height,
                       data.controls[i] + " lies in sight: " + top + " + " + ring.height + " in " + view.height)
            }
        }

        // Tickets that arrive, or a tab that shows another number of them once its first load
        // has lifted its veil, leave the keyboard on the control that had it, ring and all: the
        // list's first row takes none of it.
        function test_newRowsLeaveTheKeyboardWhereItWas_data() {
            return [{ "tag": "the page alone", "inView": false },
                    { "tag": "in the navigation view", "inView": true }]
        }

        function test_newRowsLeaveTheKeyboardWhereItWas(data) {
            const page = ticketPage(0, data.inView)
            const pending = control(page, "filterButton_-2")
            pending.forceActiveFocus(Qt.TabFocusReason)
            publishTickets(3)
            compare(holder(), pending, "the first tickets that arrived took the filter's keyboard")
            verify(ringOf(pending).visible, "the filter Tab reached keeps its ring as the first tickets arrive")
            keyClick(Qt.Key_Tab)
            const closed = control(page, "filterButton_4")
            verify(closed.activeFocus, "Tab reached the closed tickets' filter")
            keyClick(Qt.Key_Space)
            compare(page.statusFilter, 4)
            verify(page.showingPageLoading, "the other filter loads its tickets under the veil")
            tryVerify(function () { return !page.showingPageLoading && ticket.pendingAnswers() === 0 })
            compare(page.visibleTickets.length, 0)
            compare(holder(), closed)
            verify(ringOf(closed).visible, "the filter shows its ring again once its tickets are in")
        }

        function test_spaceAndReturnOpenARow_data() {
            return [
                { "tag": "ticket, Space", "page": "tickets", "key": Qt.Key_Space },
                { "tag": "ticket, Return", "page": "tickets", "key": Qt.Key_Return },
                { "tag": "announcement, Return", "page": "announcements", "key": Qt.Key_Return },
                { "tag": "announcement, keypad Enter", "page": "announcements", "key": Qt.Key_Enter }
            ]
        }

        function test_spaceAndReturnOpenARow(data) {
            const tickets = data.page === "tickets"
            const page = tickets ? ticketPage(3) : announcementPage(3)
            const chosen = []
            if (!tickets)
                page.announcementSelected.connect(function (item) { chosen.push(item.title) })
            control(page, tickets ? "ticketRow_1" : "announcementRow_1").forceActiveFocus(Qt.TabFocusReason)
            keyClick(data.key)
            if (tickets) {
                compare(ticket.lastArgs("fetchTicketDetailAsync"), [12])
                verify(findChild(page, "detailDrawer").visible, "the key opened the ticket")
            } else {
                compare(chosen, ["Notice 1"])
            }
        }

        // The ticket drawer holds the keyboard: Tab walks its controls, the reply field and the
        // send button among them, a reload leaves the ring where Tab put it, and Escape gives the
        // keyboard back to the row, ring and all.
        function test_ticketDrawerHoldsTheKeyboardUntilEscape() {
            const page = ticketPage(3)
            ticket.script("getDetailTicket", { "result": { "id": 12, "subject": "Ticket 1", "content": "Hello", "status": 1 } })
            const row = control(page, "ticketRow_1")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const drawer = findChild(page, "detailDrawer")
            tryCompare(drawer, "opened", true)
            tryVerify(function () { return ticket.pendingAnswers() === 0 })
            verify(drawer.takesReplies, "the open ticket takes replies")
            keyClick(Qt.Key_Tab)
            compare(holder().objectName, "drawerBackButton")
            keyClick(Qt.Key_Tab)
            const upload = findChild(page, "uploadImageButton")
            compare(holder(), upload)
            ticket.set("isLoading", true)
            ticket.set("isLoading", false)
            compare(holder(), upload)
            verify(ringOf(upload).visible, "a reload leaves the ring")
            keyClick(Qt.Key_Tab)
            compare(holder().objectName, "replyInput")
            keyClick("O")
            keyClick("K")
            keyClick(Qt.Key_Tab)
            const send = findChild(page, "replyButton")
            compare(holder(), send)
            verify(ringOf(send).visible, "Send shows its ring")
            keyClick(Qt.Key_Return)
            compare(ticket.lastArgs("createFollowAsync"), [12, "OK"])
            keyClick(Qt.Key_Escape)
            tryCompare(drawer, "visible", false)
            compare(holder(), row)
            verify(ringOf(row).visible, "the ticket's row has its ring back after Escape")
        }

        // A reply sent makes the list load again once the drawer goes: the page's veil that comes
        // up as it closes holds the keyboard for the row, which has it back, ring and all, when
        // the list is in.
        function test_rowHasTheKeyboardBackAfterTheVeilThatFollowsTheDrawer() {
            const page = ticketPage(3)
            ticket.script("getDetailTicket", { "result": { "id": 12, "subject": "Ticket 1", "content": "Hello", "status": 1 } })
            const row = control(page, "ticketRow_1")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const drawer = findChild(page, "detailDrawer")
            tryCompare(drawer, "opened", true)
            tryVerify(function () { return ticket.pendingAnswers() === 0 })
            page.currentTicketFilterFetched = false
            ticket.set("isLoading", true)
            keyClick(Qt.Key_Escape)
            tryCompare(drawer, "visible", false)
            verify(page.showingPageLoading, "the list loads again under the veil as the drawer goes")
            page.currentTicketFilterFetched = true
            ticket.set("isLoading", false)
            verify(!page.showingPageLoading, "the veil lifts once the list is in")
            compare(holder(), row)
            verify(ringOf(row).visible, "the ticket's row has its ring back after the veil")
        }

        // The new-ticket dialog holds the keyboard: Tab leaves the text for the buttons, and
        // Escape gives the keyboard back to the button that opened it.
        function test_newTicketDialogHoldsTheKeyboardUntilEscape() {
            const page = ticketPage(1)
            const create = control(page, "createTicketButton")
            create.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            const dialog = findChild(page, "createTicketDialog")
            tryCompare(dialog, "opened", true)
            compare(holder().objectName, "subjectInput")
            keyClick(Qt.Key_Tab)
            compare(holder().objectName, "contentInput")
            keyClick("A")
            keyClick(Qt.Key_Tab)
            compare(findChild(page, "contentInput").text, "A")
            compare(holder().objectName, "cancelButton")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(holder(), create)
            verify(ringOf(create).visible, "the new-ticket button has its ring back after Escape")
        }

        function test_announcementDialogHoldsTheKeyboardUntilEscape() {
            const page = announcementPage(3)
            const dialog = createTemporaryObject(announcementDialogComponent, root)
            page.announcementSelected.connect(function (item) {
                dialog.announcement = item
                dialog.open()
            })
            const row = control(page, "announcementRow_2")
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "opened", true)
            verify(dialog.activeFocus, "the dialog holds the keyboard")
            keyClick(Qt.Key_Tab)
            verify(!row.activeFocus, "Tab stays in the dialog")
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
            compare(holder(), row)
            verify(ringOf(row).visible, "the announcement's row has its ring back after Escape")
        }
    }
}

import QtQuick
import QtTest
import appclient
import "qrc:/appclient/menu/support.js" as Support
import "../shared/windowFit.js" as WindowFit

Item {
    id: host
    width: 420
    height: 700

    Component {
        id: pageComponent
        TicketPage { anchors.fill: parent }
    }

    // The page where the navigation view shows it: inset by 12 under the header, in a window of
    // the test's size.
    Component {
        id: shellComponent
        Item {
            property alias page: insetPage
            width: Window.width
            height: Window.height
            TicketPage {
                id: insetPage
                x: 12
                y: 77
                width: parent.width - 24
                height: parent.height - 89
            }
        }
    }

    TestCase {
        id: testCase
        name: "TicketDetailDrawer"
        when: windowShown

        readonly property var firstDetail: ({ "id": 11, "subject": "Cannot connect", "content": "It fails", "status": 1 })
        readonly property var follows: [
            { "is_admin": true, "type": 1, "content": "<b>Try</b> <img src=\"http://example.invalid/x.png\">" },
            { "is_admin": false, "type": 2, "content": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGMwaDgAAAJUAXHIMWMAAAAAAElFTkSuQmCC" }
        ]

        function init() {
            harness.reset()
        }

        function cleanup() {
            Translations.setLanguagePreference("en")
            testCase.Window.window.width = host.width
            testCase.Window.window.height = host.height
        }

        function test_drawerFitsTheWindow_data() {
            return [
                { "tag": "minimum size, English", "width": 360, "height": 560, "language": "en" },
                { "tag": "minimum size, Chinese", "width": 360, "height": 560, "language": "zh" },
                { "tag": "default size, English", "width": 400, "height": 900, "language": "en" },
                { "tag": "default size, Chinese", "width": 400, "height": 900, "language": "zh" }
            ]
        }

        function test_drawerFitsTheWindow(data) {
            const window = testCase.Window.window
            window.width = data.width
            window.height = data.height
            tryCompare(window.contentItem, "width", data.width)
            tryCompare(window.contentItem, "height", data.height)
            Translations.setLanguagePreference(data.language)
            auth.set("isLoggedIn", true)
            const shell = createTemporaryObject(shellComponent, host)
            const page = shell.page
            page.active = true
            ticket.script("getDetailTicket", { "result": firstDetail })
            ticket.script("getFollows", { "result": follows.concat([{ "is_admin": false, "type": 1,
                "content": "A reply long enough to fill its bubble to the widest it may grow to" }]) })
            page.openTicket(firstDetail.id)
            const drawer = findChild(page, "detailDrawer")
            tryCompare(drawer, "position", 1)
            waitForRendering(drawer.contentItem)
            const background = drawer.background.mapToItem(null, 0, 0)
            compare(background.x, page.mapToItem(null, 0, 0).x)
            compare(background.x + drawer.background.width, data.width)
            compare(WindowFit.unreachableControls(drawer.contentItem), [])
            // The own bubbles on the right keep clear of the scroll bar.
            const list = findChild(drawer.contentItem, "followsList")
            const bar = findChild(drawer.contentItem, "followsBar")
            const limit = bar.visible ? bar.x : list.width
            let own = 0
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const message = list.contentItem.children[i]
                if (message.fromAdmin !== false)
                    continue
                own += 1
                const right = message.mapToItem(list, message.width, 0).x
                verify(right <= limit, "own message ends at " + right + " of " + limit)
            }
            verify(own > 0)
            const status = findChild(page, "drawerStatus")
            compare(status.text, Translations.t("status_pending"))
            verify(status.width >= status.implicitWidth)
        }

        function openPageOn(detail, replies) {
            auth.set("isLoggedIn", true)
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            ticket.script("getDetailTicket", { "result": detail })
            ticket.script("getFollows", { "result": replies })
            page.openTicket(detail.id)
            const drawer = findChild(page, "detailDrawer")
            tryCompare(drawer, "opened", true)
            awaitAnswers()
            return page
        }

        function awaitAnswers() {
            tryVerify(function () { return ticket.pendingAnswers() === 0 })
        }

        function test_conversation_data() {
            return [
                { "tag": "content and replies", "detail": firstDetail, "follows": follows,
                  "senders": [false, true, false] },
                { "tag": "replies only", "detail": { "id": 1, "content": "" }, "follows": follows,
                  "senders": [true, false] },
                { "tag": "nothing", "detail": { "id": 1 }, "follows": [], "senders": [] }
            ]
        }

        function test_conversation(data) {
            const messages = Support.conversation(data.detail, data.follows)
            compare(messages.map(function (m) { return m.is_admin === true }), data.senders)
            if (data.detail.content)
                compare(messages[0], { "is_admin": false, "type": 1, "content": data.detail.content })
        }

        function test_bubbleGeometry_data() {
            return [
                { "tag": "narrow", "list": 100, "textMax": 140, "w": 140, "h": 180 },
                { "tag": "medium", "list": 300, "textMax": 234, "w": 234, "h": 180 },
                { "tag": "wide", "list": 500, "textMax": 390, "w": 360, "h": 259.2 }
            ]
        }

        function test_bubbleGeometry(data) {
            compare(Support.maxBubbleWidth(data.list), data.textMax)
            compare(Support.imageBubbleWidth(data.list), data.w)
            fuzzyCompare(Support.imageBubbleHeight(Support.imageBubbleWidth(data.list)), data.h, 0.001)
        }

        function test_sameConversation_data() {
            const text = { "is_admin": true, "type": 1, "content": "Hello" }
            return [
                { "tag": "equal copies", "a": [text], "b": [{ "is_admin": true, "type": "1", "content": "Hello" }], "same": true },
                { "tag": "one more", "a": [text], "b": [text, text], "same": false },
                { "tag": "other sender", "a": [text], "b": [{ "is_admin": false, "type": 1, "content": "Hello" }], "same": false },
                { "tag": "other content", "a": [text], "b": [{ "is_admin": true, "type": 1, "content": "Hi" }], "same": false },
                { "tag": "both empty", "a": [], "b": [], "same": true }
            ]
        }

        function test_sameConversation(data) {
            compare(Support.sameConversation(data.a, data.b), data.same)
        }

        // The 5-second reload brings the same conversation back: a reader who scrolled up stays
        // there; a new message shows the end.
        function test_reloadKeepsTheReadersPlace() {
            const replies = []
            for (let i = 0; i < 12; ++i)
                replies.push({ "is_admin": i % 2 === 0, "type": 1, "content": "Message " + i + " long enough to wrap onto a second line here" })
            const page = openPageOn(firstDetail, replies)
            const list = findChild(page, "followsList")
            verify(list.contentHeight > list.height)
            tryVerify(function () { return list.atYEnd })
            list.positionViewAtBeginning()
            verify(list.atYBeginning)

            ticket.ticketDetailFetched()
            wait(0)
            verify(list.atYBeginning)
            compare(list.count, 13)

            ticket.script("getFollows", { "result": replies.concat([{ "is_admin": true, "type": 1, "content": "New answer" }]) })
            ticket.ticketDetailFetched()
            compare(list.count, 14)
            tryVerify(function () { return list.atYEnd })
        }

        function test_staffTextIsPlainText() {
            const page = openPageOn(firstDetail, follows)
            const list = findChild(page, "followsList")
            compare(list.count, 3)
            const texts = []
            for (let i = 0; i < list.count; ++i) {
                const bubble = findChild(list.itemAtIndex(i), "bubbleText")
                if (bubble && bubble.visible) {
                    compare(bubble.textFormat, Text.PlainText)
                    texts.push(bubble.text)
                }
            }
            compare(texts, ["It fails", follows[0].content])
        }

        // The list shows these tickets; a row click is the user's road into the drawer.
        function listTickets(page, tickets) {
            tickets.forEach(function (entry, index) {
                ticket.script("getTicket", { "when": [index], "result": entry })
            })
            ticket.set("ticketCount", tickets.length)
            const list = findChild(page, "ticketList")
            tryVerify(function () { return list.count === tickets.length }, harness.patienceMs, "the list never showed the tickets")
        }

        function clickTicket(page, index) {
            const list = findChild(page, "ticketList")
            const row = list.itemAtIndex(index)
            verify(row, "no row " + index)
            mouseClick(findChild(row, "ticketMouseArea"))
        }

        function shownTexts(drawer) {
            const texts = []
            const visit = function (item) {
                if (!item || !item.visible)
                    return
                if (item.text !== undefined && typeof item.text === "string" && item.text !== "")
                    texts.push(item.text)
                for (let i = 0; i < item.children.length; ++i)
                    visit(item.children[i])
            }
            visit(drawer.contentItem)
            return texts
        }

        // A ticket opened after another whose detail the backend refuses: nothing of the other
        // one shows, no reply goes anywhere, the drawer says what happened and offers to try
        // again, and trying again shows the ticket once it comes.
        function test_refusedDetailAfterAnotherTicket() {
            auth.set("isLoggedIn", true)
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            const drawer = findChild(page, "detailDrawer")
            const other = { "id": 12, "subject": "Refund", "content": "Please refund", "status": 1 }
            listTickets(page, [firstDetail, other])
            ticket.script("getDetailTicket", { "result": firstDetail })
            ticket.script("getFollows", { "result": follows })
            clickTicket(page, 0)
            tryCompare(drawer, "opened", true)
            awaitAnswers()
            compare(findChild(page, "drawerNumber").text, "#11")
            compare(findChild(page, "followsList").count, 3)
            mouseClick(findChild(page, "drawerBackButton"))
            tryCompare(drawer, "visible", false)

            // The service still holds ticket 11's detail when 12's is refused.
            ticket.script("fetchTicketDetailAsync", { "when": [12], "fail": "Ticket does not exist" })
            clickTicket(page, 1)
            // Until the answer comes the drawer says it is loading, with nothing of ticket 11.
            compare(findChild(page, "drawerTitle").text, Translations.t("loading"))
            compare(findChild(page, "drawerNumber").text, "")
            compare(findChild(page, "followsList").count, 0)
            const input = findChild(page, "replyInput")
            verify(!input.enabled)
            tryCompare(drawer, "opened", true)
            awaitAnswers()
            // A late detail of the other ticket changes nothing.
            ticket.ticketDetailFetched()

            compare(findChild(page, "drawerTitle").text, Translations.t("ticket_detail_failed_title"))
            compare(findChild(page, "drawerNumber").text, "#12")
            compare(findChild(page, "detailFailureText").text, "Ticket does not exist")
            verify(findChild(page, "detailRetryButton").visible)
            verify(!findChild(page, "drawerStatus").visible, "a status shows for a ticket not loaded")
            const shown = shownTexts(drawer)
            for (const text of ["#11", "Cannot connect", "It fails", Translations.t("loading")])
                verify(shown.indexOf(text) < 0, "the drawer shows " + text + ": " + shown)
            compare(findChild(page, "followsList").visible, false)

            // No reply is taken, by any road.
            verify(!input.enabled)
            verify(!findChild(page, "uploadImageButton").enabled)
            input.text = "thanks"
            verify(!findChild(page, "replyButton").enabled)
            mouseClick(findChild(page, "replyButton"))
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            drawer.sendImage("file:///tmp/picture.png")
            compare(ticket.callCount("createFollowAsync"), 0)
            compare(ticket.callCount("startImageFollow"), 0)
            // Nor is it asked for again behind the user's back, failing anew every few seconds:
            // trying again is the user's.
            verify(!findChild(drawer, "refreshTimer").running)

            const retried = { "id": 12, "subject": "Refund", "content": "Please refund", "status": 1 }
            ticket.script("fetchTicketDetailAsync", { "when": [12] })
            ticket.script("getDetailTicket", { "result": retried })
            ticket.script("getFollows", { "result": [] })
            mouseClick(findChild(page, "detailRetryButton"))
            compare(ticket.lastArgs("fetchTicketDetailAsync"), [12])
            compare(findChild(page, "drawerTitle").text, Translations.t("loading"))
            awaitAnswers()
            compare(findChild(page, "drawerTitle").text, "Refund")
            compare(findChild(page, "drawerNumber").text, "#12")
            verify(input.enabled)
            mouseClick(findChild(page, "replyButton"))
            compare(ticket.lastArgs("createFollowAsync"), [12, "thanks"])
        }

        // The back arrow and Escape close the drawer in every state, and the failure flash
        // leaves the back arrow in sight.
        function test_wayOutInEveryState_data() {
            const rows = []
            for (const state of ["loading", "refused", "shown"]) {
                for (const road of ["back arrow", "Escape"])
                    rows.push({ "tag": state + ", " + road, "state": state, "road": road })
            }
            return rows
        }

        function test_wayOutInEveryState(data) {
            auth.set("isLoggedIn", true)
            const window = testCase.Window.window
            window.width = 360
            window.height = 560
            const shell = createTemporaryObject(shellComponent, host)
            const page = shell.page
            page.active = true
            const drawer = findChild(page, "detailDrawer")
            ticket.script("getDetailTicket", { "result": firstDetail })
            ticket.script("getFollows", { "result": follows })
            if (data.state === "loading")
                ticket.script("fetchTicketDetailAsync", { "emit": [] })
            if (data.state === "refused")
                ticket.script("fetchTicketDetailAsync", { "when": [12], "fail": "Ticket does not exist" })
            page.openTicket(data.state === "shown" ? 11 : 12)
            tryCompare(drawer, "opened", true)
            awaitAnswers()
            const flash = findChild(drawer.contentItem, "drawerFlash")
            compare(flash.active, data.state === "refused")
            if (data.state === "shown") {
                // A reload that fails says so over the conversation.
                ticket.operationFailed("Unable to connect to server")
                verify(flash.active)
            }
            const back = findChild(drawer.contentItem, "drawerBackButton")
            if (flash.active) {
                tryCompare(flash, "y", 16)
                const card = WindowFit.sceneRect(findChild(flash, "flashCard"))
                const arrow = WindowFit.sceneRect(back)
                verify(card.y >= arrow.y + arrow.height || card.x >= arrow.x + arrow.width,
                       "the flash covers the back arrow: " + JSON.stringify(card) + " over " + JSON.stringify(arrow))
            }
            if (data.road === "Escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(back)
            tryCompare(drawer, "visible", false)
        }

        function test_textReply_data() {
            return [
                { "tag": "sent", "typed": "  thanks  ", "fails": false, "sent": "thanks", "left": "" },
                { "tag": "failed keeps text", "typed": "thanks", "fails": true, "sent": "thanks", "left": "thanks" }
            ]
        }

        function test_textReply(data) {
            const page = openPageOn(firstDetail, [])
            if (data.fails)
                ticket.failNext("createFollowAsync", "Failed to create reply")
            const fetchesBefore = ticket.callCount("fetchTicketDetailAsync")
            const input = findChild(page, "replyInput")
            input.text = data.typed
            mouseClick(findChild(page, "replyButton"))
            compare(ticket.lastArgs("createFollowAsync"), [11, data.sent])
            // The field keeps the text until the service took the reply.
            compare(input.text, data.typed)
            awaitAnswers()
            compare(input.text, data.left)
            // A taken reply reloads the ticket so it shows.
            compare(ticket.callCount("fetchTicketDetailAsync"), fetchesBefore + (data.fails ? 0 : 1))
        }

        function test_blankReplyIsNotSent() {
            const page = openPageOn(firstDetail, [])
            const input = findChild(page, "replyInput")
            input.text = "   "
            verify(!findChild(page, "replyButton").enabled)
            input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(ticket.callCount("createFollowAsync"), 0)
        }

        function test_imageReply_data() {
            return [
                { "tag": "accepted", "state": "open", "sent": true },
                { "tag": "drawer closed", "state": "closed drawer", "sent": false },
                { "tag": "ticket closed", "state": "closed ticket", "sent": false },
                { "tag": "no ticket", "state": "no ticket", "sent": false }
            ]
        }

        function test_imageReply(data) {
            const detail = data.state === "closed ticket" ? { "id": 11, "subject": "x", "status": 4 } : firstDetail
            const page = openPageOn(detail, [])
            const drawer = findChild(page, "detailDrawer")
            if (data.state === "closed drawer") {
                drawer.close()
                tryCompare(drawer, "visible", false)
            }
            if (data.state === "no ticket")
                drawer.currentTicketId = 0
            drawer.sendImage("file:///tmp/picture.png")
            // The conversion runs without holding the window: the interface uses the form that
            // reports by signal.
            compare(ticket.callCount("createImageFollow"), 0)
            compare(ticket.callCount("startImageFollow"), data.sent ? 1 : 0)
            if (data.sent)
                compare(String(ticket.lastArgs("startImageFollow")[1]), "file:///tmp/picture.png")
        }

        function test_refusedImageShowsTheCatalogueMessage() {
            const page = openPageOn(firstDetail, [])
            ticket.failNext("startImageFollow", "Unsupported ticket image format")
            const drawer = findChild(page, "detailDrawer")
            drawer.sendImage("file:///tmp/picture.txt")
            // Said over the open conversation, not on the page under the modal drawer.
            const flash = findChild(drawer.contentItem, "drawerFlash")
            verify(flash.active)
            compare(flash.title, Translations.t("ticket_operation_failed_title"))
            compare(flash.message, Translations.t("ticket_image_format_unsupported"))
            verify(!findChild(page, "ticketFlash").active)
        }

        function test_closedTicketHasNoReplyRow() {
            const page = openPageOn({ "id": 11, "subject": "Done", "status": 4 }, [])
            verify(!findChild(page, "replyRow").visible)
            verify(findChild(page, "closedNote").visible)
        }

        function test_uploadDisablesReplyControls() {
            const page = openPageOn(firstDetail, [])
            findChild(page, "replyInput").text = "hi"
            ticket.set("isUploadingImage", true)
            verify(!findChild(page, "replyInput").enabled)
            verify(!findChild(page, "replyButton").enabled)
            verify(!findChild(page, "uploadImageButton").enabled)
        }

        // The reply row's look, once its fill has faded.
        function replyRowLook(page) {
            const input = findChild(page, "replyInput")
            return { "fill": String(input.background.color), "outline": input.background.border.width,
                     "placeholder": String(input.placeholderTextColor),
                     "icon": String(findChild(page, "uploadImageIcon").tint) }
        }

        // Controls that take nothing look it: neither the field nor the image button keeps the
        // look of the open conversation's.
        function test_replyRowThatTakesNothingLooksDisabled_data() {
            return [
                { "tag": "loading", "state": "loading" },
                { "tag": "refused", "state": "refused" },
                { "tag": "image on its way", "state": "uploading" }
            ]
        }

        function test_replyRowThatTakesNothingLooksDisabled(data) {
            const page = openPageOn(firstDetail, [])
            const input = findChild(page, "replyInput")
            verify(input.enabled)
            const usable = replyRowLook(page)
            if (data.state === "uploading") {
                ticket.set("isUploadingImage", true)
            } else {
                if (data.state === "loading")
                    ticket.script("fetchTicketDetailAsync", { "emit": [] })
                else
                    ticket.script("fetchTicketDetailAsync", { "when": [12], "fail": "Ticket does not exist" })
                page.openTicket(12)
                awaitAnswers()
            }
            verify(!input.enabled)
            verify(!findChild(page, "uploadImageButton").enabled)
            verify(findChild(page, "replyRow").visible)
            // The fill fades; each part of the look differs from the usable one once it is done.
            tryVerify(function () {
                const look = replyRowLook(page)
                return look.fill !== usable.fill && look.outline !== usable.outline
                    && look.placeholder !== usable.placeholder
            }, 2000, "the field looks usable: " + JSON.stringify(replyRowLook(page)))
            if (data.state !== "uploading")
                verify(replyRowLook(page).icon !== usable.icon, "the image button looks usable")
        }

        // The drawer went on to another ticket while the one before still loaded: the late
        // failure of that one leaves the open ticket alone, loading or shown.
        function test_lateFailureOfTheTicketBefore_data() {
            return [
                { "tag": "open ticket loading", "openShown": false },
                { "tag": "open ticket shown", "openShown": true }
            ]
        }

        function test_lateFailureOfTheTicketBefore(data) {
            auth.set("isLoggedIn", true)
            const page = createTemporaryObject(pageComponent, host, { "active": true })
            const drawer = findChild(page, "detailDrawer")
            const other = { "id": 12, "subject": "Refund", "content": "Please refund", "status": 1 }
            listTickets(page, [firstDetail, other])
            ticket.script("fetchTicketDetailAsync", { "emit": [] })
            clickTicket(page, 0)
            tryCompare(drawer, "opened", true)
            mouseClick(findChild(page, "drawerBackButton"))
            tryCompare(drawer, "visible", false)

            if (data.openShown) {
                ticket.script("fetchTicketDetailAsync", { "when": [12], "emit": ["ticketDetailFetched"] })
                ticket.script("getDetailTicket", { "result": other })
                ticket.script("getFollows", { "result": [] })
            }
            clickTicket(page, 1)
            tryCompare(drawer, "opened", true)
            awaitAnswers()
            ticket.ticketDetailFailed(11, "Ticket does not exist")

            verify(!findChild(page, "detailFailurePanel").visible, "the open ticket is said to have failed")
            compare(findChild(page, "drawerTitle").text, data.openShown ? "Refund" : Translations.t("loading"))
            compare(findChild(page, "drawerNumber").text, data.openShown ? "#12" : "")
            verify(findChild(page, "followsList").visible)
            compare(findChild(page, "replyInput").enabled, data.openShown)
        }

        function test_reloadSkipsATickWhileARequestRuns() {
            const page = openPageOn(firstDetail, [])
            const drawer = findChild(page, "detailDrawer")
            const before = ticket.callCount("fetchTicketDetailAsync")
            ticket.set("isLoading", true)
            drawer.reloadDetail()
            compare(ticket.callCount("fetchTicketDetailAsync"), before)
            ticket.set("isLoading", false)
            drawer.reloadDetail()
            compare(ticket.lastArgs("fetchTicketDetailAsync"), [11])
        }

        function test_deactivationAndSessionEndCloseTheDrawer() {
            const page = openPageOn(firstDetail, [])
            const drawer = findChild(page, "detailDrawer")
            page.active = false
            tryCompare(drawer, "visible", false)
            compare(drawer.currentTicketId, 0)

            page.active = true
            page.openTicket(11)
            tryCompare(drawer, "opened", true)
            auth.logout()
            tryCompare(drawer, "visible", false)
        }
    }
}

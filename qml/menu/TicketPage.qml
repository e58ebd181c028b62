import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "support.js" as Support
import "../catalogue/CatalogueRules.js" as CatalogueRules

// Support section: the user's tickets under two tabs, the new-ticket dialog and the drawer of one
// ticket. Lists come from the ticket service, loaded once per user and tab, then from its cache.
Item {
    id: ticketPage

    property bool active: false
    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    // A pull that came while another ticket request ran; it is sent once that request ends.
    property bool manualRefreshWaiting: false
    property int statusFilter: Support.pendingFilter
    readonly property var visibleTickets: {
        ticketListRevision
        const tickets = []
        for (let i = 0; i < ticket.ticketCount; ++i) {
            const entry = ticket.getTicket(i)
            if (Support.ticketMatchesFilter(entry, statusFilter))
                tickets.push(entry)
        }
        return tickets
    }
    property int ticketListRevision: 0
    // How many rows the list shows: the length of visibleTickets, set by showRowCount().
    property int rowCount: 0

    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 64
    readonly property int controlHeight: 44
    readonly property int titleFontSize: Theme.emphasisFontSize
    readonly property int bodyFontSize: Theme.bodyFontSize
    readonly property int metaFontSize: Theme.metaFontSize
    readonly property int heroFontSize: 19
    property real ticketHeaderHeight: controlHeight + 13
    // The service announces no change of its cache, so this is read at creation and per tab.
    property bool currentTicketFilterFetched: false
    readonly property bool showingPageLoading: manualRefreshInProgress
                                               || (pendingPageRefresh && !currentTicketFilterFetched)
                                               || (ticket.isLoading && !currentTicketFilterFetched
                                                   && !manualRefreshInProgress && !detailDrawer.visible)
    // No list to show, and why: it could not be fetched.
    readonly property bool listUnknown: visibleTickets.length === 0 && ticket.ticketListFailure !== ""
    readonly property color statusActiveColor: Theme.accentColor
    readonly property color statusClosedColor: Theme.mutedTextColor

    function statusText(status) { return Translations.t(Support.ticketStatusKey(status)) }

    function statusColor(status) {
        if (status === 1 || status === 2)
            return statusActiveColor
        if (status === Support.closedStatus)
            return statusClosedColor
        return Theme.mutedTextColor
    }

    function backendTicketStatus() { return Support.backendTicketStatus(statusFilter) }

    function readFilterFetched() {
        currentTicketFilterFetched = ticket.hasFetchedTickets(backendTicketStatus(), 1, 50)
    }

    // A new number of rows makes the list view take its first row as its current one and give
    // that the keyboard; the keyboard stays with the control that had it (a filter, the new-ticket
    // button), ring and all.
    function showRowCount() {
        if (rowCount !== visibleTickets.length)
            rowsHandBack.keepThrough(function () { rowCount = visibleTickets.length })
    }

    function refreshTickets() {
        pendingPageRefresh = false
        ticket.fetchTicketsAsync(1, 50, backendTicketStatus())
    }

    function ensureLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            return
        }
        if (ticket.hasFetchedTickets(backendTicketStatus(), 1, 50)) {
            pendingPageRefresh = false
            ticket.ensureTicketsAsync(1, 50, backendTicketStatus())
            return
        }
        pendingPageRefresh = true
        deferredTicketsRefreshTimer.restart()
    }

    function endManualRefresh() {
        manualRefreshInProgress = false
        manualRefreshWaiting = false
    }

    function manualRefreshTickets() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        manualRefreshInProgress = true
        pendingPageRefresh = false
        Qt.callLater(sendManualRefresh)
    }

    // The service answers a fetch made while it is busy with success and no request; waiting for
    // the running request keeps the pull from ending in an overlay that never goes away.
    function sendManualRefresh() {
        if (!manualRefreshInProgress)
            return
        if (ticket.isLoading) {
            manualRefreshWaiting = true
            return
        }
        manualRefreshWaiting = false
        // Its answer, or its failure, ends the pull.
        ticket.fetchTicketsAsync(1, 50, backendTicketStatus())
    }

    // The drawer opens at once in its loading state; the detail follows when it arrives. Open
    // before the request, the drawer keeps the page's loading veil from coming up for it, and from
    // taking the keyboard the drawer hands back to the row when it closes.
    function openTicket(ticketId) {
        detailDrawer.showTicket(ticketId)
        detailDrawer.open()
        ticket.fetchTicketDetailAsync(ticketId)
    }

    // A detail belongs on screen only when it is the ticket the drawer shows.
    function acceptDetail() {
        const fetched = ticket.getDetailTicket()
        if (detailDrawer.currentTicketId > 0 && fetched.id === detailDrawer.currentTicketId)
            detailDrawer.detail = fetched
    }

    // The notice a user sees now: the open conversation's, else the page's.
    function visibleFlash() {
        return detailDrawer.visible ? detailDrawer.flash : ticketFlash
    }

    function showTicketFailure(error) {
        const key = Translations.errorKey(error)
        switch (CatalogueRules.failureKind(key)) {
        case "session":
            createTicketDialog.close()
            detailDrawer.close()
            ticketFlash.showError(Translations.t("error_auth_expired_title"), Translations.t("error_auth_expired"))
            break
        case "connection":
            visibleFlash().showConnectionRestart()
            break
        default:
            visibleFlash().showError(Translations.t("ticket_operation_failed_title"),
                                     Translations.translateError(error))
        }
    }

    onStatusFilterChanged: {
        readFilterFetched()
        if (active)
            ensureLoaded()
    }

    onActiveChanged: {
        if (active) {
            if (auth.isLoggedIn)
                ensureLoaded()
            return
        }
        deferredTicketsRefreshTimer.stop()
        pendingPageRefresh = false
        endManualRefresh()
        detailDrawer.close()
        detailDrawer.currentTicketId = 0
    }

    onVisibleTicketsChanged: showRowCount()

    Component.onCompleted: {
        readFilterFetched()
        showRowCount()
    }

    Timer {
        id: deferredTicketsRefreshTimer
        objectName: "deferredTicketsRefreshTimer"
        interval: 280
        repeat: false
        onTriggered: {
            if (!ticketPage.active) {
                ticketPage.pendingPageRefresh = false
                return
            }
            if (ticket.isLoading && !ticket.hasFetchedTickets(ticketPage.backendTicketStatus(), 1, 50)) {
                restart()
                return
            }
            ticket.ensureTicketsAsync(1, 50, ticketPage.backendTicketStatus())
            ticketPage.pendingPageRefresh = false
        }
    }

    TicketImageDialog {
        id: ticketImageDialog
        onAccepted: detailDrawer.sendImage(selectedFile)
    }

    ListView {
        id: ticketList
        ScrollBar.vertical: FoldScrollBar { id: ticketListBar }
        objectName: "ticketList"
        anchors.fill: parent
        clip: true
        spacing: 4
        boundsBehavior: Flickable.DragOverBounds
        model: ticketPage.rowCount
        // The keyboard goes from row to row by Tab, each row a control of its own, never to a
        // current row as the list's own arrows would move it; every row is made, also those out
        // of sight, so Tab finds each in turn.
        keyNavigationEnabled: false
        cacheBuffer: count * (ticketPage.rowHeight + spacing)

        FocusInView { view: ticketList }

        header: Item {
            id: ticketToolbarHeader
            // Room above the toolbar for the focus ring of the new-ticket button, which the list
            // would clip.
            readonly property int ringRoom: 4
            width: ticketList.width - ticketListBar.reservedWidth
            height: ringRoom + ticketToolbar.implicitHeight + 13
            Component.onCompleted: ticketPage.ticketHeaderHeight = height
            onHeightChanged: ticketPage.ticketHeaderHeight = height

            Flow {
                id: ticketToolbar
                y: ticketToolbarHeader.ringRoom
                width: parent.width
                height: implicitHeight
                spacing: 8

                Repeater {
                    model: [
                        { "status": Support.pendingFilter, "key": "status_pending" },
                        { "status": Support.closedStatus, "key": "status_closed" }
                    ]
                    delegate: Button {
                        id: filterButton
                        // Inside the edge: the list clips what lies beyond its first row.
                        FocusRing { outside: false }
                        objectName: "filterButton_" + modelData.status
                        required property var modelData
                        readonly property bool selected: ticketPage.statusFilter === modelData.status
                        width: 96
                        height: ticketPage.controlHeight
                        hoverEnabled: true
                        leftPadding: 14
                        rightPadding: 14
                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                        background: Rectangle {
                            radius: ticketPage.rowRadius
                            color: Theme.rowBackground(filterButton.selected, filterButton.hovered, filterButton.down)
                            Behavior on color { ColorAnimation { duration: 140 } }
                        }
                        contentItem: Text {
                            text: Translations.t(filterButton.modelData.key)
                            color: filterButton.selected ? Theme.accentColor : Theme.mutedTextColor
                            font.pixelSize: ticketPage.bodyFontSize
                            font.weight: filterButton.selected ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        onClicked: ticketPage.statusFilter = modelData.status
                    }
                }

                Button {
                    id: createTicketButton
                    FocusRing {}
                    objectName: "createTicketButton"
                    height: ticketPage.controlHeight
                    hoverEnabled: true
                    leftPadding: 14
                    rightPadding: 16
                    implicitWidth: leftPadding + rightPadding + createTicketContent.implicitWidth
                    width: Math.min(implicitWidth, ticketToolbar.width)
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    background: Rectangle {
                        radius: ticketPage.rowRadius
                        color: createTicketButton.down || createTicketButton.hovered ? Theme.accentStrongColor : Theme.accentColor
                        Behavior on color { ColorAnimation { duration: 140 } }
                    }
                    contentItem: RowLayout {
                        id: createTicketContent
                        spacing: 8
                        AppIcon {
                            id: createTicketIcon
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: 16
                            implicitHeight: 16
                            source: "qrc:/icons/plus.svg"
                            tint: Theme.textOnAccentColor
                        }
                        Text {
                            id: createTicketLabel
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            text: Translations.t("create_ticket")
                            color: Theme.textOnAccentColor
                            font.pixelSize: ticketPage.bodyFontSize
                            font.weight: Theme.emphasisFontWeight
                            elide: Text.ElideRight
                        }
                    }
                    onClicked: createTicketDialog.open()
                }
            }

            Rectangle {
                id: ticketToolbarDivider
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.dividerColor
            }
        }

        delegate: Item {
            id: ticketRow
            required property int index
            readonly property var ticketData: ticketPage.visibleTickets[index] || ({})
            objectName: "ticketRow_" + index
            width: ticketList.width - ticketListBar.reservedWidth
            height: ticketPage.rowHeight

            Rectangle {
                id: rowBg
                anchors.fill: parent
                radius: ticketPage.rowRadius
                color: Theme.rowBackground(false, ticketMouseArea.hovered, ticketMouseArea.pressed)
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 2
                    BackendText {
                        objectName: "ticketSubject"
                        Layout.fillWidth: true
                        text: String(ticketRow.ticketData.subject || "")
                        color: Theme.textColor
                        font.pixelSize: ticketPage.bodyFontSize
                        font.weight: Theme.emphasisFontWeight
                        elide: Text.ElideRight
                    }
                    Text {
                        text: "#" + ticketRow.ticketData.id
                        textFormat: Text.PlainText
                        color: Theme.mutedTextColor
                        font.pixelSize: ticketPage.metaFontSize
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 6
                    Rectangle {
                        width: 8
                        height: 8
                        radius: 4
                        color: ticketPage.statusColor(ticketRow.ticketData.status)
                    }
                    Text {
                        text: ticketPage.statusText(ticketRow.ticketData.status)
                        color: ticketPage.statusColor(ticketRow.ticketData.status)
                        font.pixelSize: ticketPage.metaFontSize
                        font.weight: Theme.emphasisFontWeight
                    }
                }
            }
            PressArea {
                id: ticketMouseArea
                objectName: "ticketMouseArea"
                anchors.fill: parent
                radius: ticketPage.rowRadius
                ringOutside: false
                onClicked: ticketPage.openTicket(ticketRow.ticketData.id)
            }
        }

        footer: Item {
            readonly property bool showing: ticketPage.visibleTickets.length === 0 && !ticket.isLoading
            width: ticketList.width - ticketListBar.reservedWidth
            height: showing ? Math.max(160, ticketList.height - ticketPage.ticketHeaderHeight + 1) : 0
            // "None" only for a list that came back empty; one that could not be fetched says why.
            BackendText {
                objectName: "ticketListState"
                anchors.centerIn: parent
                anchors.verticalCenterOffset: 28
                width: parent.width - 32
                visible: parent.showing
                text: ticketPage.listUnknown ? Translations.listFailureText(ticket.ticketListFailure)
                                             : Translations.t("no_tickets")
                color: Theme.mutedTextColor
                font.pixelSize: ticketPage.bodyFontSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }

    KeyboardHandBack {
        id: rowsHandBack
        region: ticketPage
    }

    PageLoadingOverlay {
        objectName: "ticketLoadingOverlay"
        active: ticketPage.showingPageLoading
    }

    PullToRefresh {
        id: ticketPullToRefresh
        objectName: "ticketPullToRefresh"
        targetFlickable: ticketList
        enabled: ticketPage.active && auth.isLoggedIn && !detailDrawer.visible && !createTicketDialog.opened
                 && !ticketPage.showingPageLoading
        refreshing: ticketPage.manualRefreshInProgress && ticket.isLoading
        onRefreshRequested: ticketPage.manualRefreshTickets()
    }

    FlashMessage {
        id: ticketFlash
        objectName: "ticketFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        aboveOverlays: ticketPage.showingPageLoading
        pageSaysWhy: ticketPage.listUnknown
    }

    NewTicketDialog {
        id: createTicketDialog
        objectName: "createTicketDialog"
        page: ticketPage
    }

    TicketDetailDrawer {
        id: detailDrawer
        objectName: "detailDrawer"
        page: ticketPage
        onImageRequested: ticketImageDialog.open()
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (auth.isLoggedIn) {
                if (ticketPage.active)
                    ticketPage.ensureLoaded()
                return
            }
            ticketPage.pendingPageRefresh = false
            ticketPage.endManualRefresh()
            // However the session ended, nothing of it stays open; typed text is kept.
            createTicketDialog.close()
            detailDrawer.close()
        }
    }

    Connections {
        target: ticket
        function onTicketDetailFetched() { ticketPage.acceptDetail() }
        function onFollowCreated() {
            if (detailDrawer.currentTicketId > 0)
                ticket.fetchTicketDetailAsync(detailDrawer.currentTicketId)
        }
        function onTicketClosed() {
            ticketPage.acceptDetail()
            if (detailDrawer.currentTicketId > 0)
                ticket.fetchTicketDetailAsync(detailDrawer.currentTicketId)
            ticketPage.refreshTickets()
        }
        function onTicketCreated(ticketId) { ticketPage.refreshTickets() }
        function onTicketsChanged() {
            ticketPage.ticketListRevision++
            ticketPage.pendingPageRefresh = false
            ticketPage.endManualRefresh()
        }
        function onIsLoadingChanged() {
            if (!ticket.isLoading && ticketPage.manualRefreshWaiting)
                Qt.callLater(ticketPage.sendManualRefresh)
        }
        function onOperationFailed(error) {
            ticketPage.pendingPageRefresh = false
            ticketPage.endManualRefresh()
            ticketPage.showTicketFailure(error)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "support.js" as Support
import "../catalogue/CatalogueRules.js" as CatalogueRules

// The announcements of the operator as title rows; a click hands the item to the main window's
// dialog. Loaded once per user, then from the client's list until a pull asks again.
Item {
    id: announcementPage

    property bool active: false
    property bool pendingPageRefresh: false
    property bool manualRefreshInProgress: false
    property bool manualRefreshWaiting: false
    property string errorMessage: ""
    // Counts the client's list changes, so rows re-read their item after every load.
    property int listRevision: 0

    readonly property int sectionSpacing: 14
    readonly property int cardRadius: 14
    readonly property int rowHeight: 58
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize
    // No list to show, and why: it could not be fetched.
    readonly property bool listUnknown: announcement.pageAnnouncementCount === 0
                                        && announcement.pageAnnouncementsFailure !== ""
    readonly property bool showingPageLoading: manualRefreshInProgress
                                               || (pendingPageRefresh && !announcement.hasFetchedPageAnnouncements)
                                               || (announcement.isLoading && !announcement.hasFetchedPageAnnouncements
                                                   && !manualRefreshInProgress)

    signal announcementSelected(var item)

    function ensureLoaded() {
        if (!auth.isLoggedIn) {
            pendingPageRefresh = false
            errorMessage = ""
            return
        }
        if (announcement.hasFetchedPageAnnouncements) {
            pendingPageRefresh = false
            errorMessage = ""
            announcement.ensurePageAnnouncementsAsync()
            return
        }
        pendingPageRefresh = true
        deferredAnnouncementRefreshTimer.restart()
    }

    function endManualRefresh() {
        manualRefreshInProgress = false
        manualRefreshWaiting = false
    }

    function manualRefreshAnnouncements() {
        if (!auth.isLoggedIn || manualRefreshInProgress)
            return
        manualRefreshInProgress = true
        pendingPageRefresh = false
        errorMessage = ""
        Qt.callLater(sendManualRefresh)
    }

    // The client refuses a fetch while another waits; the pull waits for that one to end and
    // then asks, instead of ending in an overlay that never goes away.
    function sendManualRefresh() {
        if (!manualRefreshInProgress)
            return
        if (announcement.isLoading) {
            manualRefreshWaiting = true
            return
        }
        manualRefreshWaiting = false
        // Its answer, or its failure, ends the pull.
        announcement.fetchPageAnnouncementsAsync()
    }

    function showAnnouncementFailure(error) {
        const key = Translations.errorKey(error)
        const message = key !== "" ? Translations.t(key) : Translations.translateError(error)
        switch (CatalogueRules.failureKind(key)) {
        case "session":
            errorMessage = ""
            announcementFlash.showError(Translations.t("error_auth_expired_title"), message)
            break
        case "connection":
            errorMessage = ""
            announcementFlash.showConnectionRestart()
            break
        default:
            errorMessage = message
        }
    }

    function announcementTitle(item, index) {
        return Support.announcementTitle(item, index, Translations.t("announcement"))
    }

    onActiveChanged: {
        if (active) {
            ensureLoaded()
            return
        }
        deferredAnnouncementRefreshTimer.stop()
        pendingPageRefresh = false
        endManualRefresh()
    }

    Component.onCompleted: {
        if (active)
            ensureLoaded()
    }

    Connections {
        target: auth
        function onIsLoggedInChanged() {
            if (auth.isLoggedIn)
                return
            announcementPage.pendingPageRefresh = false
            announcementPage.endManualRefresh()
            announcementPage.errorMessage = ""
        }
        function onLoginSucceeded() {
            if (announcementPage.active)
                announcementPage.ensureLoaded()
        }
        function onSessionRestored() {
            if (announcementPage.active)
                announcementPage.ensureLoaded()
        }
    }

    Timer {
        id: deferredAnnouncementRefreshTimer
        interval: 280
        repeat: false
        onTriggered: {
            if (!announcementPage.active) {
                announcementPage.pendingPageRefresh = false
                return
            }
            if (announcement.isLoading && !announcement.hasFetchedPageAnnouncements) {
                restart()
                return
            }
            announcement.ensurePageAnnouncementsAsync()
            announcementPage.pendingPageRefresh = false
        }
    }

    Connections {
        target: announcement
        function onIsLoadingChanged() {
            if (!announcement.isLoading && announcementPage.manualRefreshWaiting)
                Qt.callLater(announcementPage.sendManualRefresh)
        }
        function onOperationFailed(error) {
            if (!announcementPage.active)
                return
            announcementPage.pendingPageRefresh = false
            announcementPage.endManualRefresh()
            announcementPage.showAnnouncementFailure(error)
        }
        function onPageAnnouncementsChanged() {
            announcementPage.listRevision++
            announcementPage.errorMessage = ""
            announcementPage.pendingPageRefresh = false
            announcementPage.endManualRefresh()
        }
    }

    Flickable {
        id: announcementScroll
        ScrollBar.vertical: FoldScrollBar { id: announcementScrollBar }
        objectName: "announcementScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: announcementContent.implicitHeight

        FocusInView { view: announcementScroll }

        ColumnLayout {
            id: announcementContent
            width: announcementScroll.width - announcementScrollBar.reservedWidth
            spacing: announcementPage.sectionSpacing

            BackendText {
                objectName: "announcementError"
                Layout.fillWidth: true
                visible: announcementPage.errorMessage !== ""
                text: announcementPage.errorMessage
                color: Theme.dangerColor
                font.pixelSize: announcementPage.metaSize
                wrapMode: Text.WordWrap
            }
            Text {
                objectName: "announcementFetching"
                Layout.fillWidth: true
                visible: announcement.isLoading && announcement.pageAnnouncementCount === 0
                         && !announcementPage.showingPageLoading
                text: Translations.t("fetching")
                color: Theme.mutedTextColor
                font.pixelSize: announcementPage.bodySize
                horizontalAlignment: Text.AlignHCenter
                topPadding: 32
            }
            // "None" only for a list that came back empty; one that could not be fetched says why.
            BackendText {
                objectName: "announcementListState"
                Layout.fillWidth: true
                visible: !announcement.isLoading && announcement.pageAnnouncementCount === 0
                         && announcementPage.errorMessage === ""
                         && (announcement.hasFetchedPageAnnouncements || announcementPage.listUnknown)
                text: announcementPage.listUnknown ? Translations.listFailureText(announcement.pageAnnouncementsFailure)
                                                   : Translations.t("no_available_announcements")
                color: Theme.mutedTextColor
                font.pixelSize: announcementPage.bodySize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                topPadding: 32
            }
            Rectangle {
                objectName: "announcementCard"
                Layout.fillWidth: true
                visible: announcement.pageAnnouncementCount > 0
                implicitHeight: announcementRowsColumn.implicitHeight
                radius: announcementPage.cardRadius
                color: Theme.surfaceColor
                clip: true

                Column {
                    id: announcementRowsColumn
                    width: parent.width
                    spacing: 0

                    Repeater {
                        model: announcement.pageAnnouncementCount
                        delegate: Item {
                            id: announcementRow
                            required property int index
                            readonly property var item: {
                                announcementPage.listRevision
                                return announcement.getPageAnnouncement(index)
                            }
                            readonly property bool first: index === 0
                            readonly property bool last: index === announcement.pageAnnouncementCount - 1
                            objectName: "announcementRow_" + index
                            width: announcementRowsColumn.width
                            height: announcementPage.rowHeight

                            // Rounded where the row meets the card's corners; square fillers
                            // keep the inner edges straight.
                            Rectangle {
                                id: rowFill
                                anchors.fill: parent
                                radius: announcementRow.first || announcementRow.last ? announcementPage.cardRadius : 0
                                color: Theme.rowBackground(false, announcementMouse.hovered, announcementMouse.pressed)
                            }
                            Rectangle {
                                visible: announcementRow.first !== announcementRow.last
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: announcementRow.first ? undefined : parent.top
                                anchors.bottom: announcementRow.first ? parent.bottom : undefined
                                height: announcementPage.cardRadius
                                color: rowFill.color
                            }
                            Rectangle {
                                visible: announcementRow.index > 0
                                anchors.top: parent.top
                                width: parent.width
                                height: 1
                                color: Theme.dividerColor
                            }
                            BackendText {
                                objectName: "announcementTitle"
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                text: announcementPage.announcementTitle(announcementRow.item, announcementRow.index)
                                color: Theme.textColor
                                font.pixelSize: announcementPage.bodySize
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                verticalAlignment: Text.AlignVCenter
                            }
                            PressArea {
                                id: announcementMouse
                                objectName: "announcementMouse"
                                anchors.fill: parent
                                radius: rowFill.radius
                                ringOutside: false
                                onClicked: announcementPage.announcementSelected(announcementRow.item)
                            }
                        }
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: announcementPage.cardRadius
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.dividerColor
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 8
            }
        }
    }

    PullToRefresh {
        id: announcementPullToRefresh
        objectName: "announcementPullToRefresh"
        targetFlickable: announcementScroll
        enabled: announcementPage.active && auth.isLoggedIn && !announcementPage.showingPageLoading
        refreshing: announcementPage.manualRefreshInProgress && announcement.isLoading
        onRefreshRequested: announcementPage.manualRefreshAnnouncements()
    }

    PageLoadingOverlay {
        objectName: "announcementLoadingOverlay"
        active: announcementPage.showingPageLoading
    }

    FlashMessage {
        id: announcementFlash
        objectName: "announcementFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
        aboveOverlays: announcementPage.showingPageLoading
        pageSaysWhy: announcementPage.listUnknown
    }
}

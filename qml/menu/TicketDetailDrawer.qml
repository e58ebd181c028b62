import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "support.js" as Support

// One ticket's conversation with a reply row. It shows only the ticket it was opened for: the
// page hands it a detail only when the ids match. Until that detail is here it says it is loading,
// or that it could not be loaded, and takes no reply.
Drawer {
    id: detailDrawer

    required property Item page
    property int currentTicketId: 0
    property var detail: ({})
    readonly property bool hasDetail: detail.id !== undefined && detail.id > 0
    readonly property bool isClosed: hasDetail && detail.status === Support.closedStatus
    readonly property bool showsChosenTicket: hasDetail && detail.id === currentTicketId
    readonly property bool takesReplies: showsChosenTicket && !isClosed
    // Why the chosen ticket's detail could not be fetched, while none of it is shown.
    property string detailFailure: ""
    readonly property bool detailFailed: !showsChosenTicket && detailFailure !== ""
    // The conversation shown; replaced only when it changed, so a reload that brings nothing new
    // leaves the reader where they scrolled.
    property var messages: []
    property int messagesTicketId: 0
    readonly property bool canSendText: takesReplies && Support.trimmed(replyInput.text).length > 0
                                        && !ticket.isUploadingImage

    // The text reply on its way to the service, until it answers.
    property string sentReplyText: ""

    property alias flash: drawerFlash
    // The own bubble's green is light in both themes, so its text is dark in both.
    readonly property color ownBubbleTextColor: "#171717"

    signal imageRequested()

    // The replies belong to the detail just stored; read them whenever it changes.
    function followsOf(currentDetail) {
        return currentDetail && currentDetail.id ? ticket.getFollows() : []
    }

    // A new ticket or new messages show the end of the conversation; the same messages again
    // change nothing, and changed ones of the same length keep the scroll position.
    function showConversation() {
        const next = Support.conversation(detail, followsOf(detail))
        const ticketId = detail && detail.id > 0 ? detail.id : 0
        if (ticketId === messagesTicketId && Support.sameConversation(messages, next))
            return
        const toEnd = ticketId !== messagesTicketId || next.length !== messages.length
        const position = followsList.contentY
        messagesTicketId = ticketId
        messages = next
        if (toEnd)
            Qt.callLater(followsList.positionViewAtEnd)
        else
            followsList.contentY = position
    }

    // Opens on the clicked ticket in its loading state, never on the previous one.
    function showTicket(ticketId) {
        currentTicketId = ticketId
        detailFailure = ""
        detail = ({})
    }

    function detailFailedFor(ticketId, error) {
        if (ticketId === currentTicketId && !showsChosenTicket)
            detailFailure = error
    }

    function retryDetail() {
        if (currentTicketId <= 0)
            return
        detailFailure = ""
        ticket.fetchTicketDetailAsync(currentTicketId)
    }

    // A request still waiting for its answer makes this reload pointless; the tick is skipped
    // rather than nesting another request inside that wait.
    function reloadDetail() {
        if (currentTicketId > 0 && !ticket.isLoading)
            ticket.fetchTicketDetailAsync(currentTicketId)
    }

    function sendText() {
        if (!canSendText)
            return
        sentReplyText = Support.trimmed(replyInput.text)
        ticket.createFollowAsync(currentTicketId, sentReplyText)
    }

    // The field keeps the text unless the service took the reply; text typed since stays too.
    function replySent() {
        if (sentReplyText !== "" && Support.trimmed(replyInput.text) === sentReplyText)
            replyInput.text = ""
        sentReplyText = ""
    }

    function sendImage(fileUrl) {
        if (!visible || !takesReplies)
            return
        ticket.startImageFollow(currentTicketId, fileUrl)
    }

    // Qt places a right-edge drawer against the window's edge in its parent's coordinates, so the
    // drawer lives in the window's overlay: it reaches from the page's left edge to the window's
    // edge, over the page's height.
    readonly property point pageOrigin: {
        page.width
        page.height
        return page.mapToItem(null, 0, 0)
    }

    parent: Overlay.overlay
    y: pageOrigin.y
    width: parent ? parent.width - pageOrigin.x : page.width
    height: page.height
    edge: Qt.RightEdge
    modal: true
    interactive: page.active && opened
    // Open, it holds the keyboard: Tab walks its controls, Escape closes it, and the row that
    // opened it has the keyboard again.
    focus: true

    background: Rectangle { color: Theme.surfaceColor }

    onDetailChanged: showConversation()
    // The detail may arrive before the drawer has its size; once open it shows the latest message.
    onOpened: followsList.positionViewAtEnd()

    KeyboardHandBack { target: detailDrawer }

    Connections {
        target: ticket
        function onFollowCreated() { detailDrawer.replySent() }
        function onTicketDetailFailed(ticketId, error) { detailDrawer.detailFailedFor(ticketId, error) }
        function onOperationFailed() { detailDrawer.sentReplyText = "" }
    }

    Timer {
        id: refreshTimer
        objectName: "refreshTimer"
        interval: 5000
        repeat: true
        // Only a conversation on screen is kept fresh: a detail still on its way needs no second
        // request, and a failed one is asked for again by the user.
        running: detailDrawer.visible && detailDrawer.takesReplies && !ticket.isUploadingImage
        onTriggered: detailDrawer.reloadDetail()
    }

    ColumnLayout {
        id: drawerColumn
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            id: headerRow
            Layout.fillWidth: true
            spacing: 12

            Button {
                id: drawerBackButton
                FocusRing {}
                objectName: "drawerBackButton"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                hoverEnabled: true
                padding: 0
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    radius: detailDrawer.page.rowRadius
                    color: Theme.rowBackground(false, drawerBackButton.hovered, drawerBackButton.down)
                }
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        source: "qrc:/icons/arrow-left.svg"
                        tint: Theme.iconColor
                    }
                }
                onClicked: detailDrawer.close()
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                Layout.alignment: Qt.AlignVCenter
                spacing: 6
                // A ticket that could not be loaded has no status to tell.
                visible: !detailDrawer.detailFailed
                Rectangle {
                    width: 8
                    height: 8
                    radius: 4
                    color: detailDrawer.page.statusColor(detailDrawer.detail.status)
                }
                Text {
                    objectName: "drawerStatus"
                    text: detailDrawer.page.statusText(detailDrawer.detail.status)
                    color: detailDrawer.page.statusColor(detailDrawer.detail.status)
                    font.pixelSize: detailDrawer.page.metaFontSize
                    font.weight: Theme.emphasisFontWeight
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            spacing: 4
            Text {
                objectName: "drawerNumber"
                text: detailDrawer.hasDetail ? "#" + detailDrawer.detail.id
                                             : detailDrawer.detailFailed ? "#" + detailDrawer.currentTicketId : ""
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: detailDrawer.page.metaFontSize
            }
            BackendText {
                objectName: "drawerTitle"
                Layout.fillWidth: true
                text: detailDrawer.detail.subject ? String(detailDrawer.detail.subject)
                    : detailDrawer.detailFailed ? Translations.t("ticket_detail_failed_title")
                    : Translations.t("loading")
                color: Theme.textColor
                font.pixelSize: detailDrawer.page.heroFontSize
                font.weight: Theme.emphasisFontWeight
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        ColumnLayout {
            objectName: "detailFailurePanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            visible: detailDrawer.detailFailed
            spacing: 16

            Item { Layout.fillHeight: true }
            BackendText {
                objectName: "detailFailureText"
                Layout.fillWidth: true
                text: Translations.translateError(detailDrawer.detailFailure)
                color: Theme.mutedTextColor
                font.pixelSize: detailDrawer.page.bodyFontSize
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Button {
                id: retryButton
                FocusRing {}
                objectName: "detailRetryButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.max(120, retryLabel.implicitWidth + 32)
                Layout.preferredHeight: detailDrawer.page.controlHeight
                hoverEnabled: true
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                background: Rectangle {
                    radius: detailDrawer.page.rowRadius
                    color: retryButton.down || retryButton.hovered ? Theme.accentStrongColor : Theme.accentColor
                    Behavior on color { ColorAnimation { duration: 120 } }
                }
                contentItem: Text {
                    id: retryLabel
                    text: Translations.t("try_again")
                    color: Theme.textOnAccentColor
                    font.pixelSize: detailDrawer.page.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: detailDrawer.retryDetail()
            }
            Item { Layout.fillHeight: true }
        }

        ListView {
            id: followsList
            ScrollBar.vertical: FoldScrollBar { id: followsBar; objectName: "followsBar" }
            objectName: "followsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !detailDrawer.detailFailed
            clip: true
            spacing: 12
            model: detailDrawer.messages

            delegate: Item {
                id: message
                required property var modelData
                readonly property bool fromAdmin: modelData.is_admin === true
                readonly property bool imageMessage: Support.isImageMessage(modelData)
                readonly property real maxBubbleWidth: Support.maxBubbleWidth(followsList.width)
                width: followsList.width - followsBar.reservedWidth
                height: nameLabel.height + bubble.height + 6

                Text {
                    id: nameLabel
                    anchors.top: parent.top
                    anchors.left: message.fromAdmin ? parent.left : undefined
                    anchors.right: message.fromAdmin ? undefined : parent.right
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    text: message.fromAdmin ? Translations.t("admin") : Translations.t("you")
                    color: message.fromAdmin ? Theme.accentColor : Theme.mutedTextColor
                    font.pixelSize: detailDrawer.page.metaFontSize
                    font.weight: Theme.emphasisFontWeight
                }
                Rectangle {
                    id: bubble
                    objectName: message.imageMessage ? "imageBubble" : "textBubble"
                    anchors.top: nameLabel.bottom
                    anchors.topMargin: 4
                    anchors.left: message.fromAdmin ? parent.left : undefined
                    anchors.right: message.fromAdmin ? undefined : parent.right
                    radius: detailDrawer.page.rowRadius
                    color: message.fromAdmin ? Theme.otherBubbleColor : Theme.ownBubbleColor
                    width: message.imageMessage ? Support.imageBubbleWidth(followsList.width) : bubbleText.contentWidth + 28
                    height: message.imageMessage ? Support.imageBubbleHeight(width) : bubbleText.contentHeight + 20

                    // Staff text is plain text: no markup, nothing fetched for it.
                    BackendText {
                        id: bubbleText
                        objectName: "bubbleText"
                        x: 14
                        y: 10
                        // Wrapped at the widest bubble, and no wider than its own line.
                        width: Math.min(implicitWidth, message.maxBubbleWidth - 28)
                        visible: !message.imageMessage
                        text: message.imageMessage ? "" : String(message.modelData.content || "")
                        color: message.fromAdmin ? Theme.textColor : detailDrawer.ownBubbleTextColor
                        font.pixelSize: detailDrawer.page.bodyFontSize
                        wrapMode: Text.Wrap
                    }
                    Image {
                        anchors.fill: parent
                        anchors.margins: 6
                        visible: message.imageMessage
                        source: message.imageMessage ? String(message.modelData.content || "") : ""
                        sourceSize.width: 720
                        sourceSize.height: 540
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                        cache: false
                    }
                }
            }
        }

        RowLayout {
            objectName: "replyRow"
            Layout.fillWidth: true
            spacing: 10
            visible: !detailDrawer.isClosed

            Button {
                id: uploadImageButton
                FocusRing {}
                objectName: "uploadImageButton"
                Layout.preferredWidth: detailDrawer.page.controlHeight
                Layout.preferredHeight: detailDrawer.page.controlHeight
                enabled: detailDrawer.takesReplies && !ticket.isUploadingImage && !ticket.isLoading
                hoverEnabled: enabled
                padding: 0
                HoverHandler { cursorShape: uploadImageButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: Translations.t("ticket_upload_image")
                background: Rectangle {
                    radius: detailDrawer.page.rowRadius
                    color: Theme.rowBackground(false, uploadImageButton.hovered, uploadImageButton.down)
                }
                contentItem: Item {
                    AppIcon {
                        objectName: "uploadImageIcon"
                        anchors.centerIn: parent
                        visible: !ticket.isUploadingImage
                        source: "qrc:/icons/image-up.svg"
                        tint: uploadImageButton.enabled ? Theme.iconColor : Theme.iconDisabledColor
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        visible: ticket.isUploadingImage
                        running: ticket.isUploadingImage
                    }
                }
                onClicked: detailDrawer.imageRequested()
            }
            TextField {
                id: replyInput
                objectName: "replyInput"
                Layout.fillWidth: true
                Layout.preferredHeight: detailDrawer.page.controlHeight
                enabled: detailDrawer.takesReplies && !ticket.isUploadingImage
                placeholderText: Translations.t("type_reply")
                placeholderTextColor: enabled ? Theme.mutedTextColor : Theme.subtleTextColor
                color: Theme.textColor
                font.pixelSize: detailDrawer.page.bodyFontSize
                selectByMouse: true
                leftPadding: 14
                rightPadding: 14
                topPadding: 0
                bottomPadding: 0
                verticalAlignment: TextInput.AlignVCenter
                // A field that takes no typing has no fill, only its outline.
                background: Rectangle {
                    radius: detailDrawer.page.rowRadius
                    color: !replyInput.enabled ? Theme.hoverBackgroundTransparentColor
                         : replyInput.activeFocus ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
                    border.width: replyInput.enabled ? 0 : 1
                    border.color: Theme.hairlineColor
                    Behavior on color { ColorAnimation { duration: 120 } }
                }
                onAccepted: detailDrawer.sendText()
            }
            Button {
                id: replyButton
                FocusRing {}
                objectName: "replyButton"
                Layout.preferredWidth: 96
                Layout.preferredHeight: detailDrawer.page.controlHeight
                enabled: detailDrawer.canSendText
                hoverEnabled: enabled
                HoverHandler { cursorShape: replyButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                background: Rectangle {
                    radius: detailDrawer.page.rowRadius
                    color: !replyButton.enabled ? Theme.hoverBackgroundColor
                         : replyButton.down || replyButton.hovered ? Theme.accentStrongColor : Theme.accentColor
                    Behavior on color { ColorAnimation { duration: 120 } }
                }
                contentItem: Text {
                    text: Translations.t("reply")
                    color: replyButton.enabled ? Theme.textOnAccentColor : Theme.subtleTextColor
                    font.pixelSize: detailDrawer.page.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: detailDrawer.sendText()
            }
        }

        Text {
            objectName: "closedNote"
            Layout.alignment: Qt.AlignHCenter
            visible: detailDrawer.isClosed
            text: Translations.t("status_closed")
            color: detailDrawer.page.statusClosedColor
            font.pixelSize: detailDrawer.page.bodyFontSize
        }
    }

    // The page's notices lie under this modal drawer: failures while it is open show here, below
    // the header, so the way out stays in sight.
    Item {
        objectName: "drawerFlashLane"
        y: drawerColumn.y + headerRow.y + headerRow.height
        width: parent.width
        height: parent.height - y
        clip: true
        z: 80

        FlashMessage {
            id: drawerFlash
            objectName: "drawerFlash"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}

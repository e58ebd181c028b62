import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The window's one modal notice. A message raised while another is shown waits its turn.
Dialog {
    id: messageDialog

    property string messageTitle: Translations.t("notice")
    property string messageText: ""
    // A command the message asks the user to run: shown apart, whole, to select or copy.
    property string messageCommand: ""
    // Called once the message shown now has been closed, however the user closed it.
    property var closedAction: null
    property var pendingMessages: []
    // Held, messages wait their turn too: a pop-up over every other one (the closing question)
    // would hide the notice and leave it the keyboard.
    property bool held: false

    // The same notice twice in a row (two removals one sign-out could not write) is said once.
    // closed: a function called once the user has closed this message (optional).
    function present(title, text, command, closed) {
        var shownCommand = command ? String(command) : ""
        if (isShownOrWaiting(title, text, shownCommand))
            return
        if (visible || held) {
            pendingMessages = pendingMessages.concat([{ title: title, text: text, command: shownCommand,
                                                        closed: closed }])
            return
        }
        messageTitle = title
        messageText = text
        messageCommand = shownCommand
        closedAction = closed || null
        open()
    }

    function isShownOrWaiting(title, text, command) {
        var same = function (message) {
            return message.title === title && message.text === text && message.command === command
        }
        return (visible && same({ title: messageTitle, text: messageText, command: messageCommand }))
                || pendingMessages.some(same)
    }

    function showNextPending() {
        if (visible || held || pendingMessages.length === 0)
            return
        var next = pendingMessages[0]
        pendingMessages = pendingMessages.slice(1)
        present(next.title, next.text, next.command, next.closed)
    }

    modal: true
    // Open, it holds the keyboard, whatever page shows beneath: keys go to the notice, not to a
    // form behind the shade.
    focus: true
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 36, 340)
    height: Math.min(messageLayout.implicitHeight, parent.height - 36)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    onClosed: {
        var action = closedAction
        closedAction = null
        if (action)
            action()
        Qt.callLater(showNextPending)
    }
    onHeldChanged: {
        if (!held)
            Qt.callLater(showNextPending)
    }
    // Its one answer is its default: OK has the keyboard, ring and all, and Return presses it.
    // Opened before the window has the keyboard (at the start), the pop-up would only be marked
    // to take it, and the start-up veil took it instead.
    onOpened: handBack.giveWithRing(okButton)

    KeyboardHandBack { id: handBack; target: messageDialog }

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        // Seen against the shaded page, which is as dark as the fill on the dark theme.
        border.width: 1
        border.color: Theme.popupBorderColor
    }

    contentItem: ColumnLayout {
        id: messageLayout
        spacing: 0
        focus: true
        // Enter answers the one question the notice asks, as OK does.
        Keys.onReturnPressed: messageDialog.close()
        Keys.onEnterPressed: messageDialog.close()

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            BackendText {
                objectName: "messageTitleText"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: messageDialog.messageTitle
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                wrapMode: Text.Wrap
            }

            CardCloseButton {
                objectName: "messageCloseX"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                onClicked: messageDialog.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        // A long message scrolls between the title and the button, which stay in the window.
        Flickable {
            id: bodyScroll
            objectName: "messageBodyScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.minimumHeight: Math.min(contentHeight, 60)
            contentWidth: width
            contentHeight: bodyColumn.implicitHeight + 36
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: FoldScrollBar {}

            FocusInView { view: bodyScroll }

            ColumnLayout {
                id: bodyColumn
                x: 20
                y: 18
                width: bodyScroll.width - 40
                spacing: 14

                BackendText {
                    id: bodyText
                    objectName: "messageBodyText"
                    Layout.fillWidth: true
                    text: messageDialog.messageText
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.bodyFontSize
                    lineHeight: 1.25
                    wrapMode: Text.Wrap
                }

                CopyAddressBox {
                    objectName: "messageCommandBox"
                    Layout.fillWidth: true
                    visible: messageDialog.messageCommand !== ""
                    address: messageDialog.messageCommand
                    addressObjectName: "messageCommandText"
                    buttonObjectName: "messageCommandCopyButton"
                    copyLabel: Translations.t("copy_command")
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    // The whole command shows; the message scrolls when the window is short.
                    maximumTextHeight: 100000
                    accentButton: false
                    spacing: 10
                }
            }
        }

        AccentButton {
            id: okButton
            objectName: "messageOkButton"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            Layout.preferredHeight: 44
            text: Translations.t("ok")
            pointingCursor: false
            onClicked: messageDialog.close()
        }
    }
}

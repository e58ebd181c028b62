import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "support.js" as Support

// The dialog that opens a new support ticket. What the user typed is cleared only once the
// service took the ticket, so a failed submission keeps it for another try.
Dialog {
    id: createTicketDialog

    required property Item page
    readonly property bool canSubmit: Support.canSubmitTicket(subjectInput.text, contentInput.text)

    function clearFields() {
        subjectInput.text = ""
        contentInput.text = ""
    }

    function submit() {
        if (!canSubmit)
            return
        const title = Support.trimmed(subjectInput.text)
        const content = Support.trimmed(contentInput.text)
        ticket.createTicketAsync(title, content)
    }

    parent: page
    anchors.centerIn: parent
    width: Math.min(page.width * 0.92, 440)
    modal: true
    // The dialog takes the keyboard as it opens, and hands it to the title, the first field.
    focus: true
    padding: 20

    onAboutToShow: subjectInput.focus = true
    onAccepted: submit()
    onRejected: clearFields()

    // Closed, it gives the keyboard back to the button that opened it.
    KeyboardHandBack { target: createTicketDialog }

    Connections {
        target: ticket
        function onTicketCreated() { createTicketDialog.clearFields() }
    }

    background: Rectangle {
        color: Theme.surfaceColor
        radius: 16
        // Seen against the shaded page, which is as dark as the fill on the dark theme.
        border.width: 1
        border.color: Theme.popupBorderColor
    }

    header: Item {
        implicitHeight: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: Translations.t("create_ticket")
            color: Theme.textColor
            font.pixelSize: createTicketDialog.page.titleFontSize
            font.weight: Theme.emphasisFontWeight
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 20
            anchors.rightMargin: 20
            height: 1
            color: Theme.dividerColor
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Text {
            Layout.fillWidth: true
            text: Translations.t("ticket_subject")
            color: Theme.textColor
            font.pixelSize: createTicketDialog.page.bodyFontSize
            font.weight: Theme.emphasisFontWeight
        }
        TextField {
            id: subjectInput
            objectName: "subjectInput"
            Layout.fillWidth: true
            Layout.preferredHeight: createTicketDialog.page.controlHeight
            placeholderText: Translations.t("ticket_subject")
            placeholderTextColor: Theme.mutedTextColor
            color: Theme.textColor
            font.pixelSize: createTicketDialog.page.bodyFontSize
            selectByMouse: true
            leftPadding: 14
            rightPadding: 14
            verticalAlignment: TextInput.AlignVCenter
            background: Rectangle {
                radius: createTicketDialog.page.rowRadius
                color: subjectInput.activeFocus ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
                Behavior on color { ColorAnimation { duration: 120 } }
            }
        }
        Text {
            Layout.fillWidth: true
            text: Translations.t("ticket_content")
            color: Theme.textColor
            font.pixelSize: createTicketDialog.page.bodyFontSize
            font.weight: Theme.emphasisFontWeight
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 110
            radius: createTicketDialog.page.rowRadius
            color: contentInput.activeFocus ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
            Behavior on color { ColorAnimation { duration: 120 } }

            ScrollView {
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                TextArea {
                    id: contentInput
                    objectName: "contentInput"
                    placeholderText: Translations.t("ticket_content")
                    placeholderTextColor: Theme.mutedTextColor
                    color: Theme.textColor
                    font.pixelSize: createTicketDialog.page.bodyFontSize
                    selectByMouse: true
                    wrapMode: TextArea.Wrap
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 8
                    bottomPadding: 8
                    background: null
                    // Tab moves on to the buttons, as from every field; a ticket takes no tab
                    // character.
                    Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                }
            }
        }
    }

    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        // Cancel first and Submit last, on every platform.
        buttonLayout: DialogButtonBox.MacLayout
        spacing: 8
        padding: 16
        background: Rectangle { color: "transparent" }

        Button {
            id: cancelButton
            FocusRing {}
            objectName: "cancelButton"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            implicitWidth: 96
            implicitHeight: 40
            hoverEnabled: true
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            background: Rectangle {
                radius: createTicketDialog.page.rowRadius
                color: Theme.rowBackground(false, cancelButton.hovered, cancelButton.down)
            }
            contentItem: Text {
                text: Translations.t("cancel")
                color: Theme.textColor
                font.pixelSize: createTicketDialog.page.bodyFontSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        Button {
            id: okButton
            FocusRing {}
            objectName: "okButton"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            implicitWidth: 96
            implicitHeight: 40
            enabled: createTicketDialog.canSubmit
            hoverEnabled: enabled
            HoverHandler { cursorShape: okButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
            background: Rectangle {
                radius: createTicketDialog.page.rowRadius
                color: !okButton.enabled ? Theme.hoverBackgroundColor
                     : okButton.down || okButton.hovered ? Theme.accentStrongColor : Theme.accentColor
                Behavior on color { ColorAnimation { duration: 120 } }
            }
            contentItem: Text {
                text: Translations.t("submit")
                color: okButton.enabled ? Theme.textOnAccentColor : Theme.subtleTextColor
                font.pixelSize: createTicketDialog.page.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}

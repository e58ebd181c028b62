import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "shownText.js" as ShownText

// An address the user can select or copy: read-only text that scrolls inside its box when long
// (one too long to read shows its start and end), and a button that copies it whole and says
// "Copied" for two seconds.
ColumnLayout {
    id: copyBox

    property string address: ""
    property int maximumTextHeight: 96
    property int textAlignment: TextEdit.AlignLeft
    // An accent-filled button, else an outlined one.
    property bool accentButton: true
    property string addressObjectName: ""
    // A command breaks its lines between its words where it can.
    property int wrapMode: TextEdit.WrapAnywhere
    property string copyLabel: Translations.t("copy_address")
    property string buttonObjectName: ""
    property bool copied: false

    function copy() {
        clipboard.copyText(address)
        copied = true
        copiedTimer.restart()
    }

    // The button offers to copy again, as for a new address.
    function reset() {
        copied = false
        copiedTimer.stop()
    }

    spacing: 16
    onAddressChanged: reset()

    Timer {
        id: copiedTimer
        interval: 2000
        onTriggered: copyBox.copied = false
    }

    Rectangle {
        id: addressFrame
        // A long address shows whole lines, never a line cut through, and a bar that says it scrolls.
        readonly property real lineHeight: addressText.implicitHeight / Math.max(1, addressText.lineCount)
        readonly property real shownTextHeight: Math.min(addressText.implicitHeight,
                                                         Math.max(1, Math.floor(copyBox.maximumTextHeight / lineHeight))
                                                         * lineHeight)
        Layout.fillWidth: true
        Layout.preferredHeight: shownTextHeight + 20
        radius: 10
        color: Theme.hoverBackgroundColor

        Flickable {
            id: addressScroll
            objectName: "addressScroll"
            anchors.fill: parent
            anchors.margins: 10
            clip: true
            contentWidth: width
            contentHeight: addressText.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: FoldScrollBar {
                objectName: "addressScrollBar"
                parent: addressFrame
                x: addressFrame.width - width
                y: addressScroll.y
                height: addressScroll.height
            }

            TextEdit {
                id: addressText
                objectName: copyBox.addressObjectName
                width: addressScroll.width
                text: ShownText.elidedMiddle(copyBox.address)
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: copyBox.wrapMode
                horizontalAlignment: copyBox.textAlignment
                color: Theme.textColor
                selectionColor: Theme.accentColor
                selectedTextColor: Theme.textOnAccentColor
                font.pixelSize: Theme.captionFontSize
            }
        }
    }

    Button {
        id: copyButton
        FocusRing {}
        objectName: copyBox.buttonObjectName
        Layout.fillWidth: true
        implicitHeight: copyBox.accentButton ? 44 : 46
        hoverEnabled: true
        text: copyBox.copied ? Translations.t("copied") : copyBox.copyLabel
        onClicked: copyBox.copy()

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        background: Rectangle {
            radius: Theme.menuItemRadius
            color: copyBox.accentButton
                   ? (copyButton.down || copyButton.hovered ? Theme.accentStrongColor : Theme.accentColor)
                   : copyButton.down ? Theme.activeBackgroundColor
                   : copyButton.hovered ? Theme.hoverBackgroundColor : "transparent"
            border.width: copyBox.accentButton ? 0 : 1
            border.color: Theme.hairlineColor
        }

        contentItem: Text {
            text: copyButton.text
            color: copyBox.accentButton ? Theme.textOnAccentColor : Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}

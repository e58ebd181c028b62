import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "../components/shownText.js" as ShownText

// Says that the desktop could not open an address (no web browser) and lets the user copy it.
// The main window presents it for every address desktopOpener reports as not opened.
Dialog {
    id: openLinkFailedDialog

    property string address: ""
    property bool copied: false

    function present(failedAddress) {
        address = failedAddress ? String(failedAddress) : ""
        copied = false
        copiedTimer.stop()
        open()
    }

    function copyAddress() {
        desktopOpener.copyText(address)
        copied = true
        copiedTimer.restart()
    }

    modal: true
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 36, 340)
    height: dialogLayout.implicitHeight
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    Timer {
        id: copiedTimer
        interval: 2000
        onTriggered: openLinkFailedDialog.copied = false
    }

    contentItem: ColumnLayout {
        id: dialogLayout
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            Text {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: Translations.t("open_link_failed_title")
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            CardCloseButton {
                objectName: "openLinkFailedCloseX"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                onClicked: openLinkFailedDialog.close()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 18
            text: Translations.t("open_link_failed_message")
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            lineHeight: 1.25
            wrapMode: Text.WordWrap
        }

        // The address, selectable; a long one scrolls inside its box.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.preferredHeight: Math.min(addressText.implicitHeight, 96) + 20
            radius: 10
            color: Theme.hoverBackgroundColor

            Flickable {
                id: addressScroll
                anchors.fill: parent
                anchors.margins: 10
                clip: true
                contentWidth: width
                contentHeight: addressText.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                TextEdit {
                    id: addressText
                    objectName: "openLinkFailedAddress"
                    width: addressScroll.width
                    text: ShownText.elidedMiddle(openLinkFailedDialog.address)
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.textColor
                    selectionColor: Theme.accentColor
                    selectedTextColor: Theme.darkMode ? "#0b1322" : "white"
                    font.pixelSize: Theme.captionFontSize
                }
            }
        }

        AccentButton {
            objectName: "copyAddressButton"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 16
            Layout.bottomMargin: 18
            Layout.preferredHeight: 44
            text: openLinkFailedDialog.copied ? Translations.t("copied") : Translations.t("copy_address")
            onClicked: openLinkFailedDialog.copyAddress()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// Says that the desktop could not open an address (no web browser) and lets the user copy it.
// The main window presents it for every address desktopOpener reports as not opened.
Dialog {
    id: openLinkFailedDialog

    property string address: ""

    function present(failedAddress) {
        address = failedAddress ? String(failedAddress) : ""
        addressBox.reset()
        open()
    }

    modal: true
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 36, 340)
    height: dialogLayout.implicitHeight
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Open, it holds the keyboard: Return and Escape close it.
    focus: true

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    KeyboardHandBack { target: openLinkFailedDialog }

    contentItem: ColumnLayout {
        id: dialogLayout
        spacing: 0
        focus: true
        Keys.onReturnPressed: openLinkFailedDialog.close()
        Keys.onEnterPressed: openLinkFailedDialog.close()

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

        CopyAddressBox {
            id: addressBox
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 18
            address: openLinkFailedDialog.address
            addressObjectName: "openLinkFailedAddress"
            buttonObjectName: "copyAddressButton"
        }
    }
}

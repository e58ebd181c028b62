import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "support.js" as Support
import "../store/StoreHelpers.js" as StoreHelpers

// The official site: its address as a QR image to save, as text, and a button that opens it.
Item {
    id: websitePage

    property bool active: false
    readonly property int sectionSpacing: 16
    // Only a web address is encoded or opened; anything else counts as none.
    readonly property string officialUrl: Support.officialUrl(versionChecker.updateUrl)
    readonly property bool hasOfficialUrl: officialUrl !== ""

    // The navigation view's load call: the address comes with the version check, nothing to fetch.
    function ensureLoaded() {}

    function syncQrCode() { qrCode.text = officialUrl }

    function displayOfficialUrl() {
        return hasOfficialUrl ? Support.displayOfficialUrl(officialUrl) : Translations.t("official_site_url_pending")
    }

    function flashUnavailable() {
        websiteFlash.showError(Translations.t("official_site_unavailable_title"),
                               Translations.t("error_update_url_unavailable"))
    }

    function openOfficialSite() {
        if (!hasOfficialUrl) {
            flashUnavailable()
            return
        }
        desktopOpener.open(officialUrl)
    }

    function saveQrCode() {
        if (!hasOfficialUrl) {
            flashUnavailable()
            return
        }
        qrCode.setSaveDialogTexts(Translations.t("qr_save_dialog_title"), Translations.t("qr_save_file_type"))
        qrCode.saveQrCode()
    }

    Component.onCompleted: syncQrCode()
    onOfficialUrlChanged: syncQrCode()

    Connections {
        target: qrCode
        function onQrCodeSaved(location) {
            if (websitePage.active)
                websiteFlash.showSuccess(Translations.t("qr_saved_title"), Translations.t("qr_saved_message"))
        }
        function onOperationFailed(error) {
            if (websitePage.active)
                websiteFlash.showError(Translations.t("qr_save_failed_title"), Translations.t("qr_save_failed_message"))
        }
    }

    component SiteButton: Button {
        id: siteButton
        FocusRing {}
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: Math.min(360, websiteScroll.width - 32)
        Layout.preferredHeight: Theme.menuItemHeight
        padding: 0
        hoverEnabled: enabled
        HoverHandler {
            enabled: siteButton.enabled
            cursorShape: Qt.PointingHandCursor
        }
        background: Rectangle {
            radius: Theme.menuItemRadius
            // The primary colour of the main window's other buttons (AccentButton).
            color: !siteButton.enabled ? Theme.authButtonDisabledColor
                 : siteButton.down || siteButton.hovered ? Theme.accentStrongColor : Theme.accentColor
        }
        contentItem: Text {
            text: siteButton.text
            color: siteButton.enabled ? Theme.textOnAccentColor : Theme.authButtonDisabledTextColor
            font.pixelSize: Theme.sectionFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    Flickable {
        id: websiteScroll
        ScrollBar.vertical: FoldScrollBar { id: websiteScrollBar; objectName: "websiteScrollBar" }
        objectName: "websiteScroll"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        contentWidth: width
        contentHeight: Math.max(height + 1, websiteContent.implicitHeight)

        FocusInView { view: websiteScroll }

        ColumnLayout {
            id: websiteContent
            width: websiteScroll.width - websiteScrollBar.reservedWidth
            spacing: websitePage.sectionSpacing

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 8
            }
            Rectangle {
                id: qrFrame
                objectName: "qrFrame"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(264, websiteScroll.width - 40)
                Layout.preferredHeight: Layout.preferredWidth
                radius: 8
                color: "white"
                border.width: 1
                border.color: Theme.hairlineColor
                Image {
                    objectName: "qrImage"
                    anchors.fill: parent
                    anchors.margins: 8
                    source: websitePage.hasOfficialUrl ? StoreHelpers.qrImageSource(websitePage.officialUrl) : ""
                    fillMode: Image.PreserveAspectFit
                    smooth: false
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: Translations.t("qr_security_title")
                color: Theme.textColor
                font.pixelSize: 22
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: Translations.t("qr_security_message")
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            SiteButton {
                id: saveQrButton
                objectName: "saveQrButton"
                text: Translations.t("qr_download")
                enabled: websitePage.hasOfficialUrl && qrCode.imageDataUrl !== ""
                onClicked: websitePage.saveQrCode()
            }
            Rectangle {
                objectName: "websiteDivider"
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.rightMargin: 8
                Layout.topMargin: 4
                Layout.preferredHeight: 1
                color: Theme.dividerColor
            }
            Text {
                Layout.fillWidth: true
                text: Translations.t("official_site_title")
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
            BackendText {
                objectName: "officialUrlText"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: websitePage.displayOfficialUrl()
                color: websitePage.hasOfficialUrl ? Theme.textColor : Theme.mutedTextColor
                font.pixelSize: Theme.emphasisFontSize + 2
                font.weight: Theme.emphasisFontWeight
                maximumLineCount: 1
                elide: Text.ElideMiddle
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            SiteButton {
                id: openWebsiteButton
                objectName: "openWebsiteButton"
                text: Translations.t("official_site_open")
                enabled: websitePage.hasOfficialUrl
                onClicked: websitePage.openOfficialSite()
            }
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 8
            }
        }
    }

    FlashMessage {
        id: websiteFlash
        objectName: "websiteFlash"
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
    }
}

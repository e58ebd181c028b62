import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ShellRules.js" as ShellRules

// Stands in front of the whole window while the version gate refuses use: an update is required,
// or the check failed. A failed check can be run again; a required update only offers the download.
Item {
    id: versionBlocker

    readonly property string downloadUrl:
        ShellRules.isWebUrl(versionChecker.updateUrl) ? versionChecker.updateUrl : ""
    readonly property bool checkFailed: versionChecker.errorMessage.length > 0

    visible: versionChecker.updateRequired

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackgroundColor
    }

    MouseArea {
        anchors.fill: parent
        enabled: versionBlocker.visible
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 36, 340)
        height: versionBlockerLayout.implicitHeight + 36
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor

        ColumnLayout {
            id: versionBlockerLayout
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14

            Text {
                objectName: "versionBlockerTitle"
                Layout.fillWidth: true
                text: versionBlocker.checkFailed ? Translations.t("version_check_failed_title")
                                                 : Translations.t("update_required_title")
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            Text {
                objectName: "versionBlockerMessage"
                Layout.fillWidth: true
                text: versionBlocker.checkFailed ? Translations.t("version_check_failed_message")
                                                 : Translations.t("update_required_message")
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                lineHeight: 1.25
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            BackendText {
                objectName: "versionBlockerDetails"
                Layout.fillWidth: true
                text: Translations.t("current_version_label") + ": " + versionChecker.currentVersion
                      + (versionChecker.minimumVersion.length > 0
                         ? "\n" + Translations.t("minimum_version_label") + ": "
                           + versionChecker.minimumVersion
                         : "")
                color: Theme.mutedTextColor
                font.pixelSize: Theme.captionFontSize
                lineHeight: 1.25
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            OutlineButton {
                objectName: "downloadButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 42
                visible: versionBlocker.downloadUrl.length > 0
                enabled: visible
                text: Translations.t("update_download_link")
                onClicked: desktopOpener.open(versionBlocker.downloadUrl)
            }

            OutlineButton {
                objectName: "retryButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 42
                visible: versionBlocker.checkFailed
                text: Translations.t("version_check_retry")
                onClicked: versionChecker.checkMinimumSupportedVersion()
            }

            AccentButton {
                objectName: "exitButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                text: Translations.t("ok")
                // The tray's quit marks the exit as requested, which later close requests read.
                onClicked: trayHandler.available ? trayHandler.exitApplication()
                                                 : versionChecker.exitApplication()
            }
        }
    }
}

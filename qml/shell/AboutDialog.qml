import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ShellRules.js" as ShellRules

// Logo, name, version, the legal pages of the official site and the copyright line.
Dialog {
    id: aboutDialog

    readonly property string legalBaseUrl: normalizedBaseUrl(versionChecker.updateUrl)
    readonly property string termsUrl: ShellRules.legalPageUrl(legalBaseUrl, "/en/docs/terms-of-service")
    readonly property string privacyUrl: ShellRules.legalPageUrl(legalBaseUrl, "/en/docs/privacy-policy")

    function normalizedBaseUrl(url) {
        return ShellRules.normalizedBaseUrl(url)
    }

    function openTarget(url) {
        if (url.length > 0)
            desktopOpener.open(url)
    }

    modal: true
    // Open, it holds the keyboard on its close button, ring and all: Return and Escape close it.
    focus: true
    onOpened: handBack.giveWithRing(closeXButton)
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: 360
    padding: 0

    background: Rectangle {
        color: Theme.elevatedSurfaceColor
        radius: 14
        border.width: 1
        border.color: Theme.hairlineColor
    }

    KeyboardHandBack { id: handBack; target: aboutDialog }

    contentItem: Item {
        implicitHeight: aboutColumn.implicitHeight + 48

        Button {
            id: closeXButton
            FocusRing {}
            objectName: "aboutCloseButton"
            focus: true
            x: 12
            y: 12
            width: 36
            height: 36
            padding: 0
            hoverEnabled: true
            onClicked: aboutDialog.close()

            HoverHandler { cursorShape: Qt.PointingHandCursor }

            background: Rectangle {
                radius: 12
                color: closeXButton.pressed ? Theme.activeBackgroundColor
                     : closeXButton.hovered ? Theme.hoverBackgroundColor : "transparent"
            }

            contentItem: Item {
                AppIcon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    source: "qrc:/icons/close.svg"
                    tint: Theme.iconColor
                }
            }
        }

        ColumnLayout {
            id: aboutColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: 24
            spacing: 18

            Image {
                Layout.alignment: Qt.AlignHCenter
                source: "qrc:/branding/logo.svg"
                sourceSize.width: 64
                sourceSize.height: 64
                smooth: true
            }

            Text {
                Layout.alignment: Qt.AlignHCenter
                text: appInfo.name
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: 20
                font.weight: Theme.emphasisFontWeight
            }

            Text {
                objectName: "aboutVersionText"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: -8
                text: Translations.t("version_label") + " " + appInfo.version
                textFormat: Text.PlainText
                color: Theme.textColor
                font.pixelSize: 14
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 0

                LinkRow {
                    objectName: "termsRow"
                    text: Translations.t("view_terms")
                    onClicked: aboutDialog.openTarget(aboutDialog.termsUrl)
                }

                LinkRow {
                    objectName: "privacyRow"
                    text: Translations.t("view_privacy")
                    onClicked: aboutDialog.openTarget(aboutDialog.privacyUrl)
                }
            }

            Text {
                objectName: "aboutCopyrightText"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                text: Translations.t("copyright_template")
                      .arg(new Date().getFullYear()).arg(appInfo.name)
                textFormat: Text.PlainText
                color: Theme.mutedTextColor
                font.pixelSize: 12
            }
        }
    }

    component LinkRow: ItemDelegate {
        id: row

        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true
        // A delegate takes no keyboard of its own; these rows are links Tab reaches. A click leaves
        // the keyboard where it was: a row it left no ring on would take the next Return.
        focusPolicy: Qt.TabFocus

        FocusRing {}

        HoverHandler { cursorShape: Qt.PointingHandCursor }

        background: Rectangle {
            radius: 8
            color: row.hovered ? Theme.hoverBackgroundColor : "transparent"
        }

        contentItem: RowLayout {
            spacing: 0

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                text: row.text
                color: Theme.textColor
                font.pixelSize: Theme.bodyFontSize
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }

            AppIcon {
                Layout.rightMargin: 8
                implicitWidth: 16
                implicitHeight: 16
                source: "qrc:/icons/chevron-right.svg"
                tint: Theme.mutedTextColor
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ShellRules.js" as ShellRules

// One announcement of the operator: its title and its body as rich text. Links open outside the
// program only for web addresses; the body loads nothing (see BackendRichText).
Dialog {
    id: announcementDialog

    property var announcement: ({})
    readonly property string shownTitle:
        ShellRules.announcementTitle(announcement, Translations.t("notice"))
    readonly property string shownContent:
        announcement && announcement.content ? String(announcement.content) : ""

    function openLink(link) {
        if (!ShellRules.isWebUrl(link))
            return
        desktopOpener.open(link)
    }

    modal: true
    // Open, it holds the keyboard; Escape and Return close it, and the row that opened it has the
    // keyboard again.
    focus: true
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(parent.width - 36, 360)
    height: Math.min(0.8 * parent.height, announcementLayout.implicitHeight)
    padding: 0

    KeyboardHandBack { target: announcementDialog }

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    contentItem: ColumnLayout {
        id: announcementLayout
        spacing: 0
        focus: true
        Keys.onReturnPressed: announcementDialog.close()
        Keys.onEnterPressed: announcementDialog.close()

        RowLayout {
            id: announcementHeader
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 12
            Layout.topMargin: 16
            Layout.bottomMargin: 14
            spacing: 10

            BackendText {
                objectName: "announcementTitleText"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: announcementDialog.shownTitle
                color: Theme.textColor
                font.pixelSize: Theme.emphasisFontSize
                font.weight: Theme.emphasisFontWeight
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            CardCloseButton {
                objectName: "announcementCloseX"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                onClicked: announcementDialog.close()
            }
        }

        Rectangle {
            id: announcementDivider
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        Flickable {
            id: announcementFlick
            objectName: "announcementFlick"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(announcementContentArea.height,
                Math.max(96, 0.8 * announcementDialog.parent.height
                         - announcementHeader.implicitHeight - 16 - 14 - 1))
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: announcementContentArea.height

            Item {
                id: announcementContentArea
                width: announcementFlick.width
                height: announcementContent.implicitHeight + 52

                BackendRichText {
                    id: announcementContent
                    objectName: "announcementContent"
                    x: 20
                    y: 18
                    width: parent.width - 40
                    // Rich text takes its link colour from a style sheet, not from linkColor.
                    text: "<style>a { color: " + Theme.accentColor + "; }</style>"
                          + announcementDialog.shownContent
                    wrapMode: Text.WordWrap
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.bodyFontSize
                    lineHeight: 1.25
                    onLinkActivated: (link) => announcementDialog.openLink(link)

                    HoverHandler {
                        cursorShape: announcementContent.hoveredLink.length > 0
                                     ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
        }
    }
}

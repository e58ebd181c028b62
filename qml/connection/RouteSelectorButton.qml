import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The wide button under a power button: a leading icon or a framed flag, one line of text and
// a chevron. Tab reaches it; Space and Return press it.
AbstractButton {
    id: root

    property string iconSource: ""
    property string flagSource: ""
    // The name of the area a press lands on, for tests that press it as a user does.
    property alias areaObjectName: frame.objectName
    readonly property bool showsFlag: flagSource !== "" && flagImage.status !== Image.Error

    // A long text elides; the button keeps its width.
    implicitWidth: 208
    implicitHeight: 56
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    leftPadding: 16
    rightPadding: 16

    HoverHandler { cursorShape: Qt.PointingHandCursor }
    FocusRing {}

    background: Rectangle {
        id: frame
        radius: Theme.menuItemRadius
        color: root.hovered || root.down ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    contentItem: RowLayout {
        spacing: 12

        Item {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignVCenter

            AppIcon {
                objectName: "routeIcon"
                anchors.fill: parent
                visible: !root.showsFlag
                source: root.iconSource
                tint: Theme.accentColor
            }
            Image {
                id: flagImage
                objectName: "routeFlagImage"
                anchors.centerIn: parent
                width: 24
                height: 18
                visible: root.showsFlag
                source: root.flagSource
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 96
                sourceSize.height: 72
                smooth: true
            }
            Rectangle {
                anchors.fill: flagImage
                visible: flagImage.visible
                color: "transparent"
                border.width: 1
                border.color: Theme.hairlineColor
            }
        }

        BackendText {
            id: label
            objectName: "routeText"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
            text: root.text
            color: Theme.textColor
            font.pixelSize: 16
            font.weight: Theme.emphasisFontWeight
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }

        AppIcon {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            source: "qrc:/icons/chevron-right.svg"
            tint: Theme.mutedTextColor
        }
    }
}

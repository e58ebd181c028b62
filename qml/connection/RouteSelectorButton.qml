import QtQuick
import QtQuick.Layouts
import appclient

// The wide button under a power button: a leading icon or a framed flag, one line of text and
// a chevron.
Rectangle {
    id: root

    property string iconSource: ""
    property string flagSource: ""
    property string text: ""
    property alias areaObjectName: area.objectName
    readonly property bool showsFlag: flagSource !== "" && flagImage.status !== Image.Error

    signal clicked()

    // A long text elides; the button keeps its width.
    implicitWidth: 208
    implicitHeight: 56
    radius: Theme.menuItemRadius
    color: area.containsMouse ? Theme.activeBackgroundColor : Theme.hoverBackgroundColor
    border.width: 1
    border.color: Theme.hairlineColor

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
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

        Text {
            id: label
            objectName: "routeText"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.alignment: Qt.AlignVCenter
            text: root.text
            textFormat: Text.PlainText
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

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}

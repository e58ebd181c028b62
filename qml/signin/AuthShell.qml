import QtQuick
import QtQuick.Layouts
import appclient

// The rounded card of a sign-in screen: the form sits at its top and the rest stays empty.
Rectangle {
    id: shell

    property int maximumHeight: 560
    default property alias content: body.data

    anchors.centerIn: parent
    width: parent ? parent.width : 0
    height: parent ? Math.min(parent.height - 64, maximumHeight) : 0
    radius: 34
    color: Theme.authShellColor

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 18

        Item { Layout.preferredHeight: 8 }

        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 18
        }

        Item { Layout.fillHeight: true }
    }
}

// A window with the kinds of items the screens' end-to-end tests drive.
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 300; height: 200; visible: true
    property int clicks: 0
    Column {
        TextField { objectName: "nameField"; width: 200 }
        Button { objectName: "openButton"; text: "Open"; onClicked: dialog.open() }
        Button {
            objectName: "helpButton"; text: "Help"
            onClicked: Qt.openUrlExternally("https://brelvix.test/help")
        }
    }
    Dialog {
        id: dialog
        objectName: "confirmDialog"
        width: 200; height: 120
        Button { objectName: "confirmButton"; text: "OK"; onClicked: { clicks++; dialog.close() } }
    }
}

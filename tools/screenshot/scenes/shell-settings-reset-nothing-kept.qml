import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a start that reset the settings and could keep nothing of the old file.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {}

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () { main.tellSettingsSetAside("") })
        }
    }
}

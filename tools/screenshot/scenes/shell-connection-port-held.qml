import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a connection another program's port kept from starting.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {}

    property Component screen: Component {
        Main {
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                service.connectionFailed("Port 9090 on 127.0.0.1 is in use by another program",
                                         { kind: "PortHeld", port: 9090 })
            })
        }
    }
}

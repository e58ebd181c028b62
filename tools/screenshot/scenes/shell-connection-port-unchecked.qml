import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a connection whose port holder could not be checked.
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
                service.connectionFailed("Could not check who holds port 9090 on 127.0.0.1: /proc/net/tcp: Permission denied",
                                         { kind: "PortUnchecked", port: 9090, reason: "/proc/net/tcp: Permission denied" })
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a connection whose core never answered.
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
                service.connectionFailed("sing-box did not open its control API at 127.0.0.1:9090 within 5000 ms",
                                         { kind: "CoreSilent" })
            })
        }
    }
}

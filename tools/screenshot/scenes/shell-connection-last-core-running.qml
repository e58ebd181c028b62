import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a connect refused while the last connection's core still runs.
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
                service.connectionFailed("The VPN of the last connection could not be stopped",
                                         { kind: "LastCoreRunning" })
            })
        }
    }
}

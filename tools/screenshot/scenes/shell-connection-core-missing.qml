import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a connect without a core to run.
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
                service.connectionFailed("No sing-box core was found: set BRELVIX_CORE, put libsingbox.so beside the program, or install sing-box on PATH",
                                         { kind: "CoreMissing" })
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// What closing the window does: the choice overlay.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {}

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(main.openCloseChoiceOverlay)
        }
    }
}

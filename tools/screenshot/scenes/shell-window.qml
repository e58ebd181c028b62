import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The main window as a signed-out user first sees it, with stand-in pages.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", false)
    }

    property Component screen: Component {
        Main {
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
        }
    }
}

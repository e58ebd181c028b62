import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The main window of a signed-in user, over stand-in pages.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
    }

    property Component screen: Component {
        Main {
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
        }
    }
}

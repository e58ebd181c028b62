import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// A session that ended by itself while connected: the tunnel is stopped and the user told why.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", true)
        service.set("isConnected", true)
    }

    property Component screen: Component {
        Main {
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            // As the program ends it: the sign-in goes, and the service tells that it took the
            // connection with it.
            Component.onCompleted: Qt.callLater(function () {
                auth.set("isLoggedIn", false)
                service.set("isConnected", false)
                service.connectionEndedBySignInChange()
            })
        }
    }
}

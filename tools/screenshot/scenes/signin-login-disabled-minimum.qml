import QtQuick
import appclient
import "signinScene.js" as Scene
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The login screen with the password still missing, in a window at its minimum size.
QtObject {
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        auth.set("isLoggedIn", false)
        auth.set("phoneRegistrationEnabled", true)
    }

    property Component screen: Component {
        Main {
            id: window
            startupLoadingDelayElapsed: true
            pageComponents: {
                var pages = StandInPages.all(standIn)
                delete pages.loginView
                return pages
            }
            Component { id: standIn; StandInPage {} }

            // The login form clears itself as it shows: the address is typed after that.
            onFirstFrameDrawnChanged: Qt.callLater(function () {
                var mainView = Scene.find(window.contentItem, "mainContent")
                mainView.showLoginPage()
                Qt.callLater(function () { Scene.setText(mainView.loginView, "emailField", "demo@brelvix.test") })
            })
        }
    }
}

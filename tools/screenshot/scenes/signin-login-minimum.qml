import QtQuick
import appclient
import "signinScene.js" as Scene
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The login screen in a window at its minimum size after a refused sign-in: the form scrolls
// inside its card.
QtObject {
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        auth.set("isLoggedIn", false)
        auth.set("phoneRegistrationEnabled", true)
        auth.script("loginAsync", { fail: "Invalid email or password" })
    }

    property Component screen: Component {
        Main {
            id: window
            startupLoadingDelayElapsed: true
            pageComponents: {
                var pages = StandInPages.all(standIn)
                delete pages.loginView
                delete pages.registerView
                delete pages.resetPasswordView
                return pages
            }
            Component { id: standIn; StandInPage {} }

            // The navigation view shows once the window has drawn its first frame, and the login
            // form clears itself as it shows: the form is filled after that.
            onFirstFrameDrawnChanged: Qt.callLater(function () {
                var mainView = Scene.find(window.contentItem, "mainContent")
                mainView.showLoginPage()
                Qt.callLater(function () {
                    Scene.setText(mainView.loginView, "emailField", "demo@brelvix.test")
                    Scene.setText(mainView.loginView, "passwordField", "demo1234")
                    mainView.loginView.submitLogin()
                })
            })
        }
    }
}

import QtQuick
import appclient
import "signinScene.js" as Scene
import "keyboardScene.js" as Keyboard

// The login screen worked from the keyboard: Tab has gone from the password to its eye.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        auth.set("isLoggedIn", false)
        auth.set("phoneRegistrationEnabled", true)
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            LoginView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
            }

            Component.onCompleted: Qt.callLater(function () {
                Scene.setText(page, "emailField", "demo@brelvix.test")
                Scene.setText(page, "passwordField", "demo1234")
                Keyboard.tabTo(page, "passwordFieldToggle")
            })
        }
    }
}

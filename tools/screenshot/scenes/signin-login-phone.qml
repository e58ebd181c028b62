import QtQuick
import appclient
import "signinScene.js" as Scene

// The login screen in telephone mode after the backend refused the password.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        auth.set("isLoggedIn", false)
        auth.set("phoneRegistrationEnabled", true)
        // The demo backend's answer to a wrong password.
        auth.script("loginWithPhonePasswordAsync", { fail: "User password error" })
    }

    // The page as the navigation view hosts it: on the content panel, below the header.
    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            LoginView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
            }

            Component.onCompleted: Qt.callLater(function () {
                page.switchLoginMode("phone")
                Scene.setText(page, "phoneField", "13800138000")
                Scene.setText(page, "passwordField", "wrong-password")
                page.submitLogin()
            })
        }
    }
}

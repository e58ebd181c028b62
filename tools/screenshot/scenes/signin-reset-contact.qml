import QtQuick
import appclient
import "signinScene.js" as Scene

// Password reset, first step in telephone mode, as the login screen opens it.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        auth.set("isLoggedIn", false)
        auth.set("phoneRegistrationEnabled", true)
    }

    // The page as the navigation view hosts it: on the content panel, below the header.
    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            ResetPasswordView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
                resetMode: "phone"
            }

            Component.onCompleted: Qt.callLater(function () {
                Scene.setText(page, "phoneField", "13800138000")
            })
        }
    }
}

import QtQuick
import appclient
import "signinScene.js" as Scene

// Registration, second step: the code sent, the resend link waiting.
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

            RegisterView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }

            Component.onCompleted: Qt.callLater(function () {
                auth.set("registrationState", 2)
                page.pendingEmail = "newcomer@brelvix.test"
                page.resendCooldown = 42
                Scene.setText(page, "codeField", "1234")
            })
        }
    }
}

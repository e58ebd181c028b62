import QtQuick
import appclient
import "signinScene.js" as Scene
import "keyboardScene.js" as Keyboard

// Registration, second step, worked from the keyboard: the wait is over and Tab has gone from
// the code to "Resend code".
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

            RegisterView {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }

            Component.onCompleted: Qt.callLater(function () {
                auth.set("registrationState", 2)
                page.pendingEmail = "newcomer@brelvix.test"
                page.resendCooldown = 0
                Scene.setText(page, "codeField", "1234")
                Keyboard.tabTo(page, "resendLink")
            })
        }
    }
}

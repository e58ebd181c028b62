import QtQuick
import appclient
import "signinScene.js" as Scene

// Registration, third step: a valid password pair and the backend's refusal.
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
                auth.set("registrationState", 4)
                page.pendingEmail = "newcomer@brelvix.test"
                Scene.setText(page, "passwordField", "Welcome2024")
                Scene.setText(page, "confirmPasswordField", "Welcome2024")
                auth.registrationFailed("Registration failed")
            })
        }
    }
}

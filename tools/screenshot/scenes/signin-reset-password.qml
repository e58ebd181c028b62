import QtQuick
import appclient
import "signinScene.js" as Scene

// Password reset, third step while the new password is being set.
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
            }

            Component.onCompleted: Qt.callLater(function () {
                page.pendingEmail = "demo@brelvix.test"
                Scene.setText(page, "passwordField", "Changed99!")
                Scene.setText(page, "confirmPasswordField", "Changed99!")
                auth.set("isLoading", true)
                auth.set("passwordResetState", 5)
            })
        }
    }
}

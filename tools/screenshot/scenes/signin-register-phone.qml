import QtQuick
import appclient
import "signinScene.js" as Scene

// Registration, first step in telephone mode while the code request runs.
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
                page.switchRegistrationMode("phone")
                Scene.setText(page, "phoneField", "13912345678")
                auth.set("isLoading", true)
                auth.set("registrationState", 1)
            })
        }
    }
}

import QtQuick
import appclient

// The side menu of a signed-in user whose plans could not be fetched at start.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        subscribeHandler.set("plansUnavailable", true)
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            MenuPage {
                anchors.fill: parent
                anchors.margins: 12
                isLoggedIn: true
                userEmail: auth.userEmail
                currentSection: 0
            }
        }
    }
}

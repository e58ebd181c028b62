import QtQuick
import appclient

// The side menu of a user whose VIP plan has no traffic allowance.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        subscribeHandler.script("getSubscription", { "when": [0], "result": {
            "traffic": 0, "download": 12 * 1073741824, "upload": 0,
            "expire_time": 1799999940000, "reset_time": 0, "can_reset_traffic": true } })
        subscribeHandler.set("currentTier", "vip")
        subscribeHandler.set("subscriptionCount", 1)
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

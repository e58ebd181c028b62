import QtQuick
import appclient

// The side menu of a signed-in user with a VIP plan, a quarter of its traffic used.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        const gib = 1073741824
        subscribeHandler.script("getSubscription", { "when": [0], "result": {
            "traffic": 200 * gib, "download": 61.3 * gib, "upload": 4.2 * gib,
            "expire_time": 1799999940000, "reset_time": Date.now() + 12.5 * 86400000,
            "can_reset_traffic": true } })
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
                currentSection: 2
            }
        }
    }
}

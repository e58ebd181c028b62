import QtQuick
import appclient
import "keyboardScene.js" as Keyboard

// The signed-in side menu worked from the keyboard: Tab has reached the version line, the road
// to About, which the menu keeps in sight when it is short.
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
            id: panel
            color: Theme.contentBackgroundColor
            MenuPage {
                anchors.fill: parent
                anchors.margins: 12
                isLoggedIn: true
                userEmail: auth.userEmail
            }
            // Once the window has its size, so the menu scrolls for the size it shows.
            Timer { running: true; interval: 300; onTriggered: Keyboard.tabTo(panel, "versionTap") }
        }
    }
}

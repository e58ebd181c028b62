import QtQuick
import appclient
import "keyboardScene.js" as Keyboard

// Nobody signed in, worked from the keyboard: Tab has reached "Sign in", which draws its ring.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        versionChecker.set("checked", true)
        versionChecker.set("canUseApp", true)
        auth.set("isLoggedIn", false)
    }

    property Component screen: Component {
        Rectangle {
            id: scene
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
            Component.onCompleted: Keyboard.tabTo(scene, "emptyNodeSelectorButton")
        }
    }
}

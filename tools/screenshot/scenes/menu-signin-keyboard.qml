import QtQuick
import appclient
import "keyboardScene.js" as Keyboard

// The side menu before sign-in worked from the keyboard: Tab has reached the sign-in header.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", false)
    }

    property Component screen: Component {
        Rectangle {
            id: panel
            color: Theme.contentBackgroundColor
            MenuPage {
                anchors.fill: parent
                anchors.margins: 12
                isLoggedIn: false
            }
            Component.onCompleted: Keyboard.tabTo(panel, "profileLoginArea")
        }
    }
}

import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// Nobody signed in: the page leads to sign-in.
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
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
        }
    }
}

import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A signed-in user without a plan: the free-time claim and the way to the store.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.signIn()
        subscribeHandler.set("hasFetchedNodes", true)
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

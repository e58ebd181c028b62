import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A signed-in user whose plans could not be fetched (the backend unreachable at start), once the
// failure's flash has gone: the page says why and offers to try again, not a purchase.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        Fixture.signIn()
        subscribeHandler.set("plansUnavailable", true)
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
                Component.onCompleted: Qt.callLater(function () {
                    page.suppressNextFetchFailure = true
                    subscribeHandler.fetchFailed("Unable to connect to server")
                })
            }
        }
    }
}

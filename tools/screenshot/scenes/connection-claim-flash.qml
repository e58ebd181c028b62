import QtQuick
import appclient
import "connectionFixture.js" as Fixture
import "signinScene.js" as Scene

// A signed-in user without a plan claimed free plan time: the notice over the no-plan state.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        Fixture.signIn()
        subscribeHandler.set("hasFetchedNodes", true)
        subscribeHandler.script("claimFreeSubscriptionAsync", { emit: [["freeSubscriptionClaimed"]] })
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
                    // Shown until the picture is taken, which waits out the backdrop's motion.
                    Scene.find(page, "claimFlash").displayDuration = 60000
                    page.claimFreePlan()
                })
            }
        }
    }
}

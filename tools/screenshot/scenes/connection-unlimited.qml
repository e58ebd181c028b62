import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A plan without a traffic allowance whose backend still marks it resettable: the card says
// "Unlimited traffic" and offers no traffic reset.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
        var unlimited = Fixture.plan("vip")
        unlimited.traffic = 0
        unlimited.reset_time = 0
        subscribeHandler.script("getSubscription", { when: [0], result: unlimited })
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

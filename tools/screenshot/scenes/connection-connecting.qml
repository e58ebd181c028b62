import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A connect the core has not finished: the page holds its connecting state for as long as the
// start runs, with no sweep restarted from a timer that a busy machine lets lapse.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
        service.set("selectedSubscription", Fixture.planUrl)
        service.set("isConnecting", true)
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

import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A signed-in user with a Premium plan, not connected, Japan remembered as the route.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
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

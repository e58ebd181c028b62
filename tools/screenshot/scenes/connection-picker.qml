import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// The country picker open for a Premium plan connected through Japan.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
        Fixture.connect("JP-VIP-01", "JP::vip")
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
                Component.onCompleted: openNodePicker(0, Fixture.planUrl)
            }
        }
    }
}

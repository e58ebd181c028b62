import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A signed-in user without administrator rights pressed connect: the system's prompt for them
// is open and the card says it waits for the answer.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
        service.set("privilegeRequestPending", true)
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
        }
    }
}

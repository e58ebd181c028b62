import QtQuick
import appclient
import "connectionFixture.js" as Fixture
import "keyboardScene.js" as Keyboard

// The country picker worked from the keyboard: the first Tab has reached its first row.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
    }

    property Component screen: Component {
        Rectangle {
            id: panel
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
                Component.onCompleted: {
                    openNodePicker(0, Fixture.planUrl)
                    Keyboard.tabTo(panel, "autoRouteMouseArea")
                }
            }
        }
    }
}

import QtQuick
import appclient
import "connectionFixture.js" as Fixture
import "keyboardScene.js" as Keyboard

// A Premium plan worked from the keyboard: Tab has reached the power button, which draws its ring.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("vip", Translations.currentLanguage)
        Fixture.rememberJapan()
    }

    property Component screen: Component {
        Rectangle {
            id: scene
            color: Theme.contentBackgroundColor
            SubscriptionsPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
            Component.onCompleted: Keyboard.tabTo(scene, "powerMouseArea")
        }
    }
}

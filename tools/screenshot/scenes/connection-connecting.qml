import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// Right after a press on the power button: the ring starts its sweep.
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
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
            // The grab waits for a quiet window, which the hero never gives: keep a sweep going.
            Timer {
                interval: 1550
                repeat: true
                running: true
                triggeredOnStart: true
                onTriggered: page.showConnectProgress(0)
            }
        }
    }
}

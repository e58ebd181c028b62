import QtQuick
import appclient
import "connectionFixture.js" as Fixture

// A free-plan user picked a VIP country: the upgrade prompt over the picker.
QtObject {
    property int preferredWidth: 440
    property int preferredHeight: 760

    function setUp() {
        Fixture.givePlan("free", Translations.currentLanguage)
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
                    page.openNodePicker(0, Fixture.planUrl)
                    page.showVipUpgradePrompt()
                })
            }
        }
    }
}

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
                anchors.fill: parent
                anchors.margins: 12
                active: true
                nodePickerOpen: true
                nodePickerSubscriptionIndex: 0
                nodePickerSubscriptionUrl: Fixture.planUrl
                nodePickerSubscriptionTier: "free"
                nodePickerNodes: Fixture.clusters(true)
                Component.onCompleted: Qt.callLater(showVipUpgradePrompt)
            }
        }
    }
}

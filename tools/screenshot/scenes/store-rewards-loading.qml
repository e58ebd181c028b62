import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The rewards section while the store's plans are not loaded yet: Redeem is disabled.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        auth.set("userBalance", 50)
        auth.set("userReferCode", "BRX7K2")
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["rewardPage"])
            Component.onCompleted: StoreScene.showSection(main, 3)
        }
    }
}

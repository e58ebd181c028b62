import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// Redeem pressed with fewer points than the plan costs: nothing was sent, and the flash says so.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        StoreScene.setUpStore(auth, store, subscribeHandler)
        auth.set("userBalance", 0)
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["rewardPage"])
            // The flash stays until the picture is taken.
            Component.onCompleted: StoreScene.showSection(main, 3, function (view) {
                StoreScene.find(view.rewardPage, "redeemFlash").displayDuration = 3600000
                view.rewardPage.redeemSelectedPlan()
            })
        }
    }
}

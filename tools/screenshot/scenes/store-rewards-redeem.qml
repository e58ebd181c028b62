import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The redeem drawer over the rewards section: the points in the form the page shows them.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() { StoreScene.setUpStore(auth, store, subscribeHandler) }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["rewardPage"])
            Component.onCompleted: StoreScene.showSection(main, 3, function (view) {
                var drawer = StoreScene.find(view.rewardPage, "redeemCheckoutDrawer")
                drawer.enter = null
                drawer.exit = null
                view.rewardPage.redeemSelectedPlan()
                drawer.position = 1
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer in a window at its minimum size: what does not fit scrolls.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        // As the demo backend prices it with the card: a fifth off twelve months.
        Fixture.holdPrice(store, [3, 12, 2], { price: 358.8, amount: 287.04, discount: 71.76 })
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(StoreScene.planOption(page, 3, 12))
                StoreScene.acceptNoRefund(page)
                page.checkout.refreshOrderPreview()
                StoreScene.openWithoutTransition(StoreScene.find(page, "purchaseDrawer"))
            })
        }
    }
}

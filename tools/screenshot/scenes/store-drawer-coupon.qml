import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of the quarterly plan with the demo coupon applied.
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
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(page.catalogPlanOptions[1])
                StoreScene.acceptNoRefund(page)
                Fixture.holdPrice(store, [11, 3, 3, "DEMO10"], { price: 54, amount: 48.6, coupon_discount: 5.4 })
                page.checkout.applyCoupon("DEMO10")
                var drawer = StoreScene.find(page, "purchaseDrawer")
                StoreScene.find(drawer.contentItem, "couponField").text = "DEMO10"
                StoreScene.openWithoutTransition(drawer)
            })
        }
    }
}

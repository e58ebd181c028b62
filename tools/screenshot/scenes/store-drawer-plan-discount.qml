import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of Premium for twelve months, which the plan itself discounts by a fifth,
// with the demo coupon: subtotal, plan discount, coupon discount and total.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        // As the demo backend prices it with the card: a fifth off twelve months, then 10 %.
        Fixture.holdPrice(store, [3, 12, 2, "DEMO10"], { price: 358.8, amount: 258.34, discount: 71.76,
                                                           coupon_discount: 28.7 })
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
                page.checkout.applyCoupon("DEMO10")
                var drawer = StoreScene.find(page, "purchaseDrawer")
                StoreScene.find(drawer.contentItem, "couponField").text = "DEMO10"
                StoreScene.openWithoutTransition(drawer)
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of the Unlimited plan with the demo coupon, paid with Alipay's 1 % fee:
// subtotal, coupon and fee add up to the total.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        Fixture.holdPrice(store, [4, 1, 3, "DEMO10"], { price: 49.9, amount: 45.36, coupon_discount: 4.99,
                                                         fee_amount: 0.45 })
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(page.catalogPlanOptions[7])
                StoreScene.acceptNoRefund(page)
                page.selectedPaymentIndex = 1
                page.checkout.applyCoupon("DEMO10")
                var drawer = StoreScene.find(page, "purchaseDrawer")
                StoreScene.find(drawer.contentItem, "couponField").text = "DEMO10"
                StoreScene.openWithoutTransition(drawer)
            })
        }
    }
}

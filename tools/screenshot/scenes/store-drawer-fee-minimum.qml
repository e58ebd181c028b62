import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of Premium Monthly Pass with the demo coupon, paid with Alipay's 1 % fee,
// in a window at its minimum size: every line of the breakdown, the total and Purchase in view.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        Fixture.holdPrice(store, [3, 1, 3, ""], { price: 29.9, amount: 30.2, fee_amount: 0.3 })
        Fixture.holdPrice(store, [3, 1, 3, "DEMO10"], { price: 29.9, amount: 27.18, coupon_discount: 2.99,
                                                         fee_amount: 0.27 })
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(StoreScene.planOption(page, 3, 1))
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

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of Premium Monthly Pass with the demo coupon, paid by card, in a window at
// its minimum size: the payment rows scroll, the breakdown, the total and Purchase stay in view.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        Fixture.holdPrice(store, [3, 1, 2, "DEMO10"], { price: 29.9, amount: 26.91, coupon_discount: 2.99 })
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
                page.checkout.applyCoupon("DEMO10")
                var drawer = StoreScene.find(page, "purchaseDrawer")
                StoreScene.find(drawer.contentItem, "couponField").text = "DEMO10"
                StoreScene.openWithoutTransition(drawer)
            })
        }
    }
}

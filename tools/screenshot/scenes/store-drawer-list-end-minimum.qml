import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of Premium for three months with the demo coupon, paid with Alipay's 1 %
// fee, in a window at its minimum size, the method list scrolled to its end: the list has the
// room the summary leaves, and nothing is kept blank below Purchase.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        Fixture.holdPrice(store, [3, 3, 3, ""], { price: 89.7, amount: 86.07, discount: 4.48, fee_amount: 0.85 })
        Fixture.holdPrice(store, [3, 3, 3, "DEMO10"], { price: 89.7, amount: 77.47, discount: 4.48,
                                                         coupon_discount: 8.52, fee_amount: 0.77 })
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(StoreScene.planOption(page, 3, 3))
                StoreScene.acceptNoRefund(page)
                page.selectedPaymentIndex = 1
                page.checkout.applyCoupon("DEMO10")
                var drawer = StoreScene.find(page, "purchaseDrawer")
                StoreScene.find(drawer.contentItem, "couponField").text = "DEMO10"
                StoreScene.openWithoutTransition(drawer)
                scrollToTheEnd.list = StoreScene.find(drawer.contentItem, "checkoutScroll").contentItem
                scrollToTheEnd.start()
            })

            // Once the drawer is laid out.
            Timer {
                id: scrollToTheEnd
                property Item list: null
                interval: 300
                onTriggered: list.contentY = list.contentHeight - list.height
            }
        }
    }
}

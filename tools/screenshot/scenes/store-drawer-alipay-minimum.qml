import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/store/storeFixture.js" as Fixture
import "storeScene.js" as StoreScene

// The checkout drawer of Premium Monthly Pass without a coupon, paid with Alipay's 1 % fee, in a
// window at its minimum size: the fee's lines come under the three methods, which stay in view.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler)
        Fixture.holdPrice(store, [3, 1, 3, ""], { price: 29.9, amount: 30.2, fee_amount: 0.3 })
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
                page.checkout.refreshOrderPreview()
                StoreScene.openWithoutTransition(StoreScene.find(page, "purchaseDrawer"))
            })
        }
    }
}

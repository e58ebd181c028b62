import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The payment overlay waiting on a payment code in a window at its minimum size: what does not
// fit scrolls.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() { StoreScene.setUpStore(auth, store, subscribeHandler) }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.checkout.paymentOrderNo = "202612141530417731"
                page.checkout.paymentQrContent = "weixin://wxpay/bizpayurl?pr=Xk3p9Qd2a"
                page.checkout.showPaymentOverlay("waiting", "")
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The payment overlay on a desktop that could not open the payment page: it says so and offers
// the address to copy and as a QR code while it waits for the payment.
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
                var checkout = view.storePage.checkout
                checkout.paymentOrderNo = "202612141530417731"
                checkout.paymentAddress = "https://pay.brelvix.example/checkout?order_no=202612141530417731"
                checkout.paymentAddressUnopened = true
                checkout.showPaymentOverlay("waiting", "")
            })
        }
    }
}

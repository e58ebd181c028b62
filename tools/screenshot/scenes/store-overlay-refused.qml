import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The payment overlay of an order refused while another order was being placed.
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
                page.checkout.showPaymentOverlay("refused", "")
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The checkout drawer with no payment method chosen yet: Purchase and the coupon's button wait.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() { StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler) }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1, function (view) {
                var page = view.storePage
                page.selectPlanItem(StoreScene.planOption(page, 3, 1))
                page.selectedPaymentIndex = -1
                StoreScene.acceptNoRefund(page)
            })
        }
    }
}

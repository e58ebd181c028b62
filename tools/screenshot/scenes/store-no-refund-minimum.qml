import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The no-refund acknowledgement after a plan was chosen, in a window at its minimum size.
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
                var dialog = StoreScene.find(page, "noRefundDialog")
                dialog.enter = null
                dialog.exit = null
                page.selectPlanItem(page.catalogPlanOptions[0])
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The demo's catalogue of three monthly plans at the window's least width: each row names its
// plan with the period.
QtObject {
    id: scene
    property int preferredWidth: 360
    property int preferredHeight: 900

    function setUp() { StoreScene.setUpDemoCatalogue(auth, store, subscribeHandler) }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["storePage"])
            Component.onCompleted: StoreScene.showSection(main, 1)
        }
    }
}

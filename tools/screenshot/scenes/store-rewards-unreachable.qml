import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The rewards section while the server cannot be reached: neither the plan nor the user's code
// and points could be loaded. The page says why and offers to try again.
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        auth.script("refreshUserInfo", { emit: ["tokenValidationFailed", "Unable to connect to server"] })
        store.script("ensureStoreData", { emit: ["operationFailed", "Unable to connect to server", 0] })
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            property Component standInPage: Component { StandInPage {} }
            pageComponents: StoreScene.standInsExcept(standInPage, ["rewardPage"])
            Component.onCompleted: StoreScene.showSection(main, 3)
        }
    }
}

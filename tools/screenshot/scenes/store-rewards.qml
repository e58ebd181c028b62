import QtQuick
import appclient
import "../../../tests/qml/shell"
import "storeScene.js" as StoreScene

// The rewards section of a signed-in user with 50 points and an invite code.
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
            pageComponents: StoreScene.standInsExcept(standInPage, ["rewardPage"])
            Component.onCompleted: StoreScene.showSection(main, 3)
        }
    }
}

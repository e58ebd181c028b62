import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages
import "keyboardScene.js" as Keyboard

// The close-choice overlay worked from the keyboard: Tab has reached "Exit app".
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {}

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                main.openCloseChoiceOverlay()
                Keyboard.tabTo(main.contentItem, "exitAppOption")
            })
        }
    }
}

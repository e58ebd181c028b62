import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages
import "keyboardScene.js" as Keyboard

// The About dialog over the side menu, worked from the keyboard: Tab has reached the terms.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        versionChecker.set("updateUrl", "https://brelvix.example/")
    }

    property Component screen: Component {
        MainView {
            id: view
            width: 400
            height: 800
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                view.showMenuPage()
                view.menuPage.aboutRequested()
            })
            // Once the dialog is open.
            Timer { running: true; interval: 300; onTriggered: Keyboard.tabTo(view.Window.contentItem, "termsRow") }
        }
    }
}

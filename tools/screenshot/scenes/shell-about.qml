import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The About dialog over the side menu.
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
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The language page in the navigation view (the other pages are stand-ins).
QtObject {
    id: scene
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
    }

    property Component standIn: Component { StandInPage {} }
    property Component screen: Component {
        MainView {
            width: 400
            height: 800
            currentSection: 4
            pageComponents: {
                var pages = StandInPages.all(scene.standIn)
                delete pages.languagePage
                return pages
            }
        }
    }
}

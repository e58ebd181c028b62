import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages
import "keyboardScene.js" as Keyboard

// The language page worked from the keyboard: Tab has reached the second row, which draws its
// ring inside its edge.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
    }

    property Component screen: Component {
        MainView {
            id: view
            width: 400
            height: 800
            currentSection: 4
            pageComponents: {
                var pages = StandInPages.all(standIn)
                delete pages.languagePage
                return pages
            }
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Keyboard.tabTo(view, "languageOption_zh")
        }
    }
}

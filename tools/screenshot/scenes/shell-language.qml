import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The language page in the navigation view (the other pages are stand-ins).
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        auth.set("isLoggedIn", true)
    }

    property Component screen: Component {
        MainView {
            width: 400
            height: 800
            currentSection: 4
            pageComponents: {
                var pages = StandInPages.all(standIn)
                delete pages.languagePage
                return pages
            }
            Component { id: standIn; StandInPage {} }
        }
    }
}

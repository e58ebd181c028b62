import QtQuick
import appclient

// The side menu before sign-in: locked entries, no plan card, the sign-in row.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {
        auth.set("isLoggedIn", false)
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            MenuPage {
                anchors.fill: parent
                anchors.margins: 12
                isLoggedIn: false
            }
        }
    }
}

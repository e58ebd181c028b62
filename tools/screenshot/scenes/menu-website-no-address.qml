import QtQuick
import appclient

// The official-site page before the address is known: both buttons disabled.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {}

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            WebsitePage {
                anchors.fill: parent
                active: true
            }
        }
    }
}

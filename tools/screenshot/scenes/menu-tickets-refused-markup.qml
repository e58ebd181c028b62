import QtQuick
import appclient

// The support page once the server refused its list with a message that looks like markup: the
// page shows the characters as they came, styles nothing and loads nothing they name.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 700

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        ticket.set("ticketListFailure", "<b>Refused</b> <font color=\"red\">list</font> "
                   + "<a href=\"https://example.com\">link</a><img src=\"file:///etc/hostname\">")
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            TicketPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
        }
    }
}

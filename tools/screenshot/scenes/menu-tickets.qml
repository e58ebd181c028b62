import QtQuick
import appclient
import "menuTickets.js" as Tickets

// The support page with pending tickets.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 700

    function setUp() { Tickets.publish(auth, ticket) }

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

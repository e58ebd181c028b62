import QtQuick
import appclient
import "menuTickets.js" as Tickets

// The detail drawer of a ticket the backend refuses, opened after another ticket was read: it
// says the ticket could not be loaded and offers to try again, with the failure notice below the
// back arrow.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        Tickets.publish(auth, ticket)
        // The service still holds the ticket read before.
        ticket.script("getDetailTicket", { "result": { "id": 1042, "subject": "Cannot connect from the hotel Wi-Fi",
            "content": "Since yesterday the connection fails on the hotel network.", "status": 2 } })
        ticket.script("getFollows", { "result": [] })
        ticket.script("fetchTicketDetailAsync", { "when": [1039], "fail": "Ticket does not exist" })
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            TicketPage {
                id: page
                anchors.fill: parent
                active: true
                // Popups open once the page is in the window.
                Timer {
                    running: true
                    interval: 0
                    onTriggered: page.openTicket(1039)
                }
            }
        }
    }
}

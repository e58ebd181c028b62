import QtQuick
import appclient
import "menuTickets.js" as Tickets

// The detail drawer of a pending ticket with a conversation of text and an image.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 760

    function setUp() {
        Tickets.publish(auth, ticket)
        ticket.script("getDetailTicket", { "result": { "id": 1042, "subject": "Cannot connect from the hotel Wi-Fi",
            "content": "Since yesterday the connection fails on the hotel network. At home it works.", "status": 2 } })
        ticket.script("getFollows", { "result": [
            { "is_admin": true, "type": 1, "content": "Thanks for writing. Could you send a screenshot of the error? <b>Tags stay text.</b>" },
            { "is_admin": false, "type": 2, "content": "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAACEAAAAhAQMAAABtKlAsAAAABlBMVEUAAAD///+l2Z/dAAAACXBIWXMAAA9hAAAPYQGoP6dpAAAAkklEQVQImWP4DwIMmOQHwT/s/xm+X536/T/Dl1BdcSAZYQoiw0OB5Pf7X4HiH0RDgGr+/14OVP+NKdj9P8Nf5SZ+IHkncztQvCy4/T/Dx4t/gCo/PVTPB6q/vRKo/kt2wPT/DF+PGfgD1Xzb7g+yy7QcaOa1diD5JcShHkgGRj4HklG/QW64e84dpCZwOzZ3gkkA/XR8n2PlwogAAAAASUVORK5CYII=" },
            { "is_admin": true, "type": 1, "content": "Please try the Japan route; the hotel blocks the port of the Singapore one." }
        ] })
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
                    onTriggered: page.openTicket(1042)
                }
            }
        }
    }
}

import QtQuick
import appclient
import "menuTickets.js" as Tickets
import "keyboardScene.js" as Keyboard

// The support page worked from the keyboard: Tab has reached a ticket, whose row draws its ring
// inside its edge.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 700

    function setUp() { Tickets.publish(auth, ticket) }

    property Component screen: Component {
        Rectangle {
            id: scene
            color: Theme.contentBackgroundColor
            TicketPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
            Component.onCompleted: Keyboard.tabTo(scene, "ticketMouseArea")
        }
    }
}

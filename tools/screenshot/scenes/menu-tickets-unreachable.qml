import QtQuick
import appclient

// The support page once its first list could not be fetched: it says why, not that there is none.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 700

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        ticket.set("ticketListFailure", "Unable to connect to server")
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

import QtQuick
import appclient
import "menuTickets.js" as Tickets

// The new-ticket dialog over the support page, with only a title: Submit waits for the content.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 700

    function setUp() { Tickets.publish(auth, ticket) }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            TicketPage {
                id: page
                anchors.fill: parent
                anchors.margins: 12
                active: true
                // Popups open once the page is in the window.
                Timer {
                    running: true
                    interval: 0
                    onTriggered: {
                        for (let i = 0; i < page.data.length; ++i) {
                            const dialog = page.data[i]
                            if (dialog.objectName === "createTicketDialog") {
                                dialog.open()
                                dialog.contentItem.children[1].text = "Cannot connect from the hotel"
                            }
                        }
                    }
                }
            }
        }
    }
}

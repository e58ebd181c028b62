import QtQuick
import appclient

// The announcement list once it could not be fetched: it says why, not that there is none.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 600

    function setUp() {
        auth.set("isLoggedIn", true)
        announcement.set("pageAnnouncementsFailure", "Unable to connect to server")
    }

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor
            AnnouncementPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
        }
    }
}

import QtQuick
import appclient
import "keyboardScene.js" as Keyboard

// The announcement list worked from the keyboard: Tab has reached the first row, which draws its
// ring inside its edge.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 600

    function setUp() {
        auth.set("isLoggedIn", true)
        const items = [
            { "title": "Scheduled maintenance on Saturday 02:00–04:00 UTC+8" },
            { "title": "New routes in Japan and Korea" },
            { "title": "Spring offer: 20% off every yearly plan until the end of the month, for new and returning users" },
            { "title": " " }
        ]
        for (let i = 0; i < items.length; ++i)
            announcement.script("getPageAnnouncement", { "when": [i], "result": items[i] })
        announcement.set("hasFetchedPageAnnouncements", true)
        announcement.set("pageAnnouncementCount", items.length)
    }

    property Component screen: Component {
        Rectangle {
            id: scene
            color: Theme.contentBackgroundColor
            AnnouncementPage {
                anchors.fill: parent
                anchors.margins: 12
                active: true
            }
            Component.onCompleted: Keyboard.tabTo(scene, "announcementMouse")
        }
    }
}

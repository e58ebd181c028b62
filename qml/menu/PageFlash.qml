import QtQuick
import appclient

// A page's flash message. The page's loading overlay covers the whole window from the window's
// content item, so while it is up the flash moves to that layer, above it, at the page's place.
Item {
    id: flashHost

    required property Item page
    property bool aboveOverlay: false
    readonly property Item windowLayer: page.Window.contentItem
    readonly property bool raised: aboveOverlay && windowLayer !== null

    parent: raised ? windowLayer : page
    z: raised ? 96 : 80
    visible: page.visible
    width: page.width
    height: page.height

    function place() {
        if (parent === page) {
            x = 0
            y = 0
            return
        }
        const origin = page.mapToItem(parent, 0, 0)
        x = origin.x
        y = origin.y
    }

    function showError(title, message) {
        place()
        flash.showError(title, message)
    }

    function showSuccess(title, message) {
        place()
        flash.showSuccess(title, message)
    }

    onParentChanged: place()

    FlashMessage {
        id: flash
        anchors.horizontalCenter: parent.horizontalCenter
    }
}

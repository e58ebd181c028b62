import QtQuick
import QtTest
import appclient

Item {
    id: page
    width: 800
    height: 600

    FlashMessage {
        id: flash
        anchors.horizontalCenter: parent.horizontalCenter
        z: 80
    }

    PageLoadingOverlay {
        id: overlay
    }

    TestCase {
        name: "FlashMessage"
        when: windowShown

        function hideTimer() {
            return findChild(flash, "flashHideTimer")
        }

        function init() {
            flash.aboveOverlays = false
            overlay.active = false
            flash.active = false
            hideTimer().stop()
        }

        function test_showRunsForItsDurationThenHides() {
            flash.showSuccess("Saved", "The image is in your pictures folder")
            verify(flash.active)
            verify(flash.success)
            compare(hideTimer().interval, 2800)
            verify(hideTimer().running)
            hideTimer().triggered()
            verify(!flash.active)
        }

        // One card only: a newer notice replaces the one on show and restarts its countdown.
        function test_newerNoticeReplacesTheOneOnShow() {
            flash.showSuccess("First", "first line")
            hideTimer().stop()
            flash.showError("Second")
            verify(hideTimer().running)
            verify(flash.active)
            compare(flash.success, false)
            compare(flash.title, "Second")
            compare(flash.message, "")
            hideTimer().triggered()
            verify(!flash.active)
            compare(flash.title, "Second")
        }

        // An empty message takes no room; an empty title still keeps its line.
        function test_missingTextsAreEmptyAndTheMessageLineHides() {
            flash.showSuccess()
            compare(flash.title, "")
            compare(flash.message, "")
            var titleLine = findChild(flash, "flashTitle")
            verify(titleLine.height > 0)
            var titleOnlyHeight = flash.height
            compare(titleOnlyHeight, Math.max(25, titleLine.height) + 22)
            flash.showSuccess("Title", "Message")
            // The text column lays out on the next polish.
            tryVerify(function() { return flash.height > titleOnlyHeight })
        }

        function test_width_data() {
            return [
                { tag: "narrow parent", parentWidth: 300, width: 268 },
                { tag: "wide parent", parentWidth: 800, width: 440 },
            ]
        }

        function test_width(data) {
            page.width = data.parentWidth
            compare(flash.width, data.width)
            page.width = 800
        }

        function test_neverTakesInput() {
            flash.showSuccess("Title", "")
            verify(!flash.enabled)
        }

        // Lifted, the card lies beside the loading overlays in the window's content, above them.
        function test_liftedAboveAPageOverlay() {
            overlay.active = true
            flash.aboveOverlays = true
            flash.showError("Connection failed", "")
            var card = findChild(page.Window.window.contentItem, "flashCard")
            var layer = findChild(page.Window.window.contentItem, "overlayLayer")
            compare(card.parent, layer.parent)
            verify(card.z > layer.z)
            var cardTopLeft = card.mapToItem(page, 0, 0)
            compare(cardTopLeft.x, flash.x)
            flash.aboveOverlays = false
            compare(card.parent, flash)
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// A scrolling view tells that there is more below the fold with a bar in sight, at rest too; a
// view whose content fits shows none, even when it is kept a pixel taller so that it can be pulled
// or only its blank end passes the fold.
Item {
    id: root
    width: 300
    height: 400

    Flickable {
        id: view
        anchors.fill: parent
        contentWidth: width
        contentHeight: 0
        ScrollBar.vertical: FoldScrollBar { id: bar }
    }

    TestCase {
        name: "FoldScrollBar"
        when: windowShown

        function test_shownOnlyPastTheFold_data() {
            return [
                { tag: "content fits", content: 300, shown: false },
                { tag: "content as tall as the view", content: 400, shown: false },
                { tag: "a pixel to pull", content: 401, shown: false },
                { tag: "just past the fold", content: 420, shown: true },
                { tag: "twice the view", content: 800, shown: true },
                { tag: "only the blank end past the fold", content: 424, blankEnd: 24, shown: false },
                { tag: "past the blank end", content: 426, blankEnd: 24, shown: true }
            ]
        }

        function test_shownOnlyPastTheFold(data) {
            bar.blankEnd = data.blankEnd || 0
            view.contentHeight = data.content
            waitForRendering(view)
            compare(bar.visible, data.shown)
            // In sight at rest, not only while the view moves, in the colour that keeps its
            // contrast: opaque.
            if (data.shown) {
                compare(bar.contentItem.opacity, 1)
                verify(Qt.colorEqual(bar.contentItem.color, Theme.scrollBarColor), String(bar.contentItem.color))
            }
        }
    }
}

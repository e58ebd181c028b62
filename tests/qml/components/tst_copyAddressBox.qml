import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 360
    height: 400

    TestCase {
        id: testCase
        name: "CopyAddressBox"
        when: windowShown

        Component {
            id: boxComponent
            CopyAddressBox {
                width: 320
                addressObjectName: "address"
                buttonObjectName: "copyButton"
            }
        }

        function init() {
            harness.reset()
        }

        function makeBox(address) {
            var box = createTemporaryObject(boxComponent, root, { address: address })
            verify(box)
            return box
        }

        function clickCopy(box) {
            var button = findChild(box, "copyButton")
            tryVerify(function () { return button.width > 0 && button.height > 0 })
            mouseClick(button)
            return button
        }

        // The button copies the whole address and says so for two seconds.
        function test_copiesAndSaysSoForTwoSeconds() {
            var address = "https://pay.example/checkout?order=" + "x".repeat(300)
            var box = makeBox(address)
            compare(findChild(box, "address").text, address)
            verify(findChild(box, "address").readOnly)
            var button = clickCopy(box)
            var copiedAt = Date.now()
            compare(harness.clipboardText(), address)
            compare(button.text, Translations.t("copied"))
            tryCompare(button, "text", Translations.t("copy_address"), harness.patienceMs)
            verify(Date.now() - copiedAt >= 1900, "back after " + (Date.now() - copiedAt) + " ms")
        }

        // Another address, or the host showing the same one afresh, offers to copy again.
        function test_newShowingOffersToCopyAgain_data() {
            return [
                { tag: "another address", change: function (box) { box.address = "https://b.example/" } },
                { tag: "shown afresh", change: function (box) { box.reset() } }
            ]
        }
        // A long address shows whole lines with a bar that says it scrolls; a short one shows
        // all of itself without a bar.
        function test_shownLines_data() {
            return [
                // lines 0: as many whole lines as the box holds
                { tag: "one line", address: "https://a.example/", lines: 1, bar: false },
                { tag: "longer than the box", address: "https://pay.example/checkout?order=" + "7f3a".repeat(90),
                  lines: 0, bar: true }
            ]
        }
        function test_shownLines(data) {
            var box = makeBox(data.address)
            // No whole number of lines: a cut line would show.
            box.maximumTextHeight = 101
            var text = findChild(box, "address")
            var view = findChild(box, "addressScroll")
            var bar = findChild(box, "addressScrollBar")
            tryVerify(function () { return text.lineCount > 0 && view.height > 0 })
            var line = text.implicitHeight / text.lineCount
            var lines = data.lines > 0 ? data.lines : Math.floor(101 / line)
            verify(text.lineCount >= lines)
            fuzzyCompare(view.height, lines * line, 0.5)
            waitForRendering(view)
            compare(bar.visible, data.bar)
        }

        function test_newShowingOffersToCopyAgain(data) {
            var box = makeBox("https://a.example/")
            var button = clickCopy(box)
            compare(button.text, Translations.t("copied"))
            data.change(box)
            compare(button.text, Translations.t("copy_address"))
        }
    }
}

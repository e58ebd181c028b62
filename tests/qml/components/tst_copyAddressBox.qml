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
            tryCompare(button, "text", Translations.t("copy_address"), 4000)
            verify(Date.now() - copiedAt >= 1900, "back after " + (Date.now() - copiedAt) + " ms")
        }

        // Another address, or the host showing the same one afresh, offers to copy again.
        function test_newShowingOffersToCopyAgain_data() {
            return [
                { tag: "another address", change: function (box) { box.address = "https://b.example/" } },
                { tag: "shown afresh", change: function (box) { box.reset() } }
            ]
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

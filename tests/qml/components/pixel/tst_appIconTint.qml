import QtQuick
import QtTest
import appclient

// The icon is painted in its tint, wherever the artwork covers it, in either theme.
Item {
    width: 120
    height: 60

    AppIcon {
        id: tinted
        width: 44
        height: 44
        source: "qrc:/icons/menu.svg"
        tint: "#e0457b"
    }

    AppIcon {
        id: themed
        x: 60
        width: 44
        height: 44
        source: "qrc:/icons/menu.svg"
    }

    TestCase {
        name: "AppIconTint"
        when: windowShown

        property bool startedDark

        function initTestCase() {
            startedDark = Theme.darkMode
        }

        function cleanupTestCase() {
            Theme.darkMode = startedDark
        }

        // The middle bar of the menu icon runs through the centre row; the corner stays clear.
        function test_paintsTheTintAndLeavesTheRestClear() {
            waitForRendering(tinted)
            var image = grabImage(tinted)
            compare(image.pixel(22, 22), "#e0457b")
            verify(!Qt.colorEqual(image.pixel(2, 2), "#e0457b"))
        }

        function test_defaultTintFollowsTheTheme_data() {
            return [
                { tag: "dark", dark: true, colour: "#f3f7ff" },
                { tag: "light", dark: false, colour: "#3a4555" },
            ]
        }

        function test_defaultTintFollowsTheTheme(data) {
            Theme.darkMode = data.dark
            waitForRendering(themed)
            compare(grabImage(themed).pixel(22, 22), data.colour)
        }
    }
}

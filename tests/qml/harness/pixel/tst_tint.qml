import QtQuick
import QtTest
import Qt5Compat.GraphicalEffects

// Under Xvfb a tint paints its colour (offscreen it renders white), so tint tests live here.
// A TestCase is invisible: what a pixel test grabs is its sibling.
Item {
    width: 40
    height: 40

    Rectangle {
        id: shape
        width: 20
        height: 20
        color: "black"
        visible: false
    }

    ColorOverlay {
        id: tinted
        width: 20
        height: 20
        source: shape
        color: "#3a7bd5"
    }

    TestCase {
        name: "Tint"
        when: windowShown

        function test_tintPaintsItsColour() {
            waitForRendering(tinted)
            compare(grabImage(tinted).pixel(10, 10), "#3a7bd5")
        }
    }
}

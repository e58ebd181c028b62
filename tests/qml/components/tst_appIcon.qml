import QtQuick
import QtTest
import appclient

TestCase {
    id: testCase
    name: "AppIcon"

    Component {
        id: iconComponent
        AppIcon { source: "qrc:/icons/check.svg" }
    }

    // The artwork is rasterised at twice the shown size, truncated toward zero.
    function test_rasterIsTwiceTheShownSize_data() {
        return [
            { tag: "default size", size: undefined, raster: 44 },
            { tag: "14.25", size: 14.25, raster: 28 },
            { tag: "14.5", size: 14.5, raster: 29 },
        ]
    }

    function test_rasterIsTwiceTheShownSize(data) {
        var properties = data.size === undefined ? {} : { width: data.size, height: data.size }
        var icon = createTemporaryObject(iconComponent, testCase, properties)
        var image = findChild(icon, "appIconImage")
        compare(image.sourceSize.width, data.raster)
        compare(image.sourceSize.height, data.raster)
    }

    // Every icon a screen names is in the resources and loads.
    function test_everyIconLoads_data() {
        return ["announcement", "arrow-left", "check", "chevron-right", "close", "connect", "crown",
                "external-link", "eye", "eye-off", "globe", "image-up", "language", "lock", "logout",
                "menu", "moon", "pin", "plus", "refresh-cw", "reward", "shuffle", "store", "sun",
                "ticket", "user"].map(function(name) { return { tag: name } })
    }

    function test_everyIconLoads(data) {
        var icon = createTemporaryObject(iconComponent, testCase, { source: "qrc:/icons/" + data.tag + ".svg" })
        var image = findChild(icon, "appIconImage")
        tryCompare(image, "status", Image.Ready)
        compare(image.implicitWidth, 44)
    }

    function test_missingArtworkKeepsTheSize() {
        ignoreWarning(/Failed to get image from provider: image:\/\/icon\/\w+\/icons\/absent\.svg$/)
        var icon = createTemporaryObject(iconComponent, testCase, { source: "qrc:/icons/absent.svg" })
        compare(icon.width, 22)
        compare(findChild(icon, "appIconImage").status, Image.Error)
    }
}

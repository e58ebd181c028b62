import QtQuick
import Qt5Compat.GraphicalEffects
import appclient

// A monochrome icon drawn in any colour: the black artwork is only the coverage,
// the overlay paints it in the tint, so one file serves every theme and state.
Item {
    id: appIcon

    property alias source: img.source
    property color tint: Theme.iconColor

    implicitWidth: 22
    implicitHeight: 22

    Image {
        id: img
        objectName: "appIconImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        // Rasterised at twice the shown size and scaled down smoothly.
        sourceSize.width: Math.trunc(appIcon.width * 2)
        sourceSize.height: Math.trunc(appIcon.height * 2)
        smooth: true
        visible: false
    }

    ColorOverlay {
        anchors.fill: img
        source: img
        color: appIcon.tint
    }
}

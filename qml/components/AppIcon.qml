import QtQuick
import appclient

// A monochrome icon drawn in any colour: the black artwork is only the coverage, and the "icon"
// image provider paints it in the tint, so one file serves every theme and state and every
// renderer (the software one included) shows it as a plain image.
Item {
    id: appIcon

    property url source
    property color tint: Theme.iconColor

    implicitWidth: 22
    implicitHeight: 22

    Image {
        id: img
        objectName: "appIconImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        // "qrc:/icons/menu.svg" in "#3a4555" is "image://icon/3a4555/icons/menu.svg".
        source: {
            var path = String(appIcon.source).replace(/^qrc:\/*/, "")
            return path === String(appIcon.source) ? ""
                : "image://icon/" + String(appIcon.tint).substring(1) + "/" + path
        }
        // Rasterised at twice the shown size and scaled down smoothly.
        sourceSize.width: Math.trunc(appIcon.width * 2)
        sourceSize.height: Math.trunc(appIcon.height * 2)
        smooth: true
    }
}

import QtQuick
import QtQuick.Layouts
import appclient

// The error box of the sign-in screens; with the success colours, the reset screen's notice.
Rectangle {
    id: box

    property alias text: label.text
    property alias textObjectName: label.objectName
    property bool success: false

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 22
    radius: 16
    color: success ? Theme.authSuccessBackgroundColor : Theme.authErrorBackgroundColor
    border.width: 1
    border.color: success ? Theme.authSuccessBorderColor : Theme.authErrorBorderColor

    // A notice that appears below the fold of a scrolling card is brought into view, so the user
    // reads why nothing happened; the card's layout places it first.
    function showWhole() {
        if (!visible || label.text.length === 0)
            return
        for (var node = parent; node; node = node.parent) {
            if (node.keepInView !== undefined) {
                node.keepInView(box)
                return
            }
        }
    }
    onVisibleChanged: Qt.callLater(showWhole)
    onYChanged: Qt.callLater(showWhole)
    onHeightChanged: Qt.callLater(showWhole)

    BackendText {
        id: label
        anchors.fill: parent
        anchors.margins: 11
        color: box.success ? Theme.authSuccessTextColor : Theme.authErrorTextColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        onTextChanged: Qt.callLater(box.showWhole)
    }
}

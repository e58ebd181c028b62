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

    Text {
        id: label
        anchors.fill: parent
        anchors.margins: 11
        color: box.success ? Theme.authSuccessTextColor : Theme.authErrorTextColor
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
}

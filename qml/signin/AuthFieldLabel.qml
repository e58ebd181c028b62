import QtQuick
import QtQuick.Layouts
import appclient

Text {
    Layout.fillWidth: true
    font.pixelSize: 13
    font.weight: Theme.bodyFontWeight
    color: Theme.authTextColor
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.WordWrap
}

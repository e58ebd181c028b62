import QtQuick
import QtQuick.Layouts
import appclient

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.authDividerColor
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

Button {
    id: button

    property color disabledTextColor: Theme.mutedTextColor

    Layout.fillWidth: true
    Layout.preferredHeight: 40
    hoverEnabled: true
    padding: 0
    enabled: !auth.isLoading

    background: Rectangle {
        radius: 14
        color: button.down || button.hovered ? Theme.hoverBackgroundColor : "transparent"
    }

    contentItem: Text {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.pixelSize: 13
        font.weight: Theme.bodyFontWeight
        color: button.enabled ? Theme.authAccentStrongColor : button.disabledTextColor
    }

    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    FocusRing {}
}

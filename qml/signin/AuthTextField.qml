import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

TextField {
    id: field

    Layout.fillWidth: true
    implicitHeight: 54
    font.pixelSize: 15
    color: Theme.authTextColor
    placeholderTextColor: Theme.authPlaceholderColor
    selectionColor: Theme.authAccentColor
    selectedTextColor: Theme.authButtonTextColor
    padding: 16
    enabled: !auth.isLoading

    background: AuthFieldBackground {
        fieldEnabled: field.enabled
        fieldFocused: field.activeFocus
    }
}

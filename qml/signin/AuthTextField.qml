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
    // Kept from input while a request runs rather than disabled, which would take its keyboard
    // away: what the user types once the answer is in goes where it went before.
    readOnly: auth.isLoading

    background: AuthFieldBackground {
        fieldEnabled: field.enabled && !field.readOnly
        fieldFocused: field.activeFocus
    }
}

import QtQuick
import appclient

// Fill and border of a sign-in field, following the state of the field that owns it.
Rectangle {
    property bool fieldEnabled: true
    property bool fieldFocused: false

    radius: 16
    color: fieldEnabled ? Theme.authFieldFillColor : Theme.authFieldDisabledFillColor
    border.width: fieldFocused ? 2 : 1
    border.color: fieldFocused ? Theme.authAccentColor : Theme.authFieldBorderColor
}

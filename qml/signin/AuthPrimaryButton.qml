import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The wide action button of a sign-in step, with a busy indicator while `auth` works.
Button {
    id: button

    Layout.fillWidth: true
    Layout.preferredHeight: 56
    hoverEnabled: true

    background: Rectangle {
        radius: 18
        color: !button.enabled ? Theme.authButtonDisabledColor
             : button.down ? Theme.authAccentPressedColor
             : button.hovered ? Theme.authAccentHoverColor
             : Theme.authAccentColor
    }

    contentItem: RowLayout {
        spacing: 10

        BusyIndicator {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            visible: auth.isLoading
            running: auth.isLoading
            // The style draws its dots in the palette's dark colour, unseen on a disabled button.
            palette.dark: Theme.authButtonTextColor
            padding: 0
        }

        Text {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: button.text
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: 16
            font.weight: Theme.emphasisFontWeight
            color: button.enabled ? Theme.authButtonTextColor : Theme.authButtonDisabledTextColor
        }
    }

    HoverHandler {
        cursorShape: button.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    FocusRing {}
}

import QtQuick
import QtQuick.Controls
import appclient

// A page under its loading overlay: the veil, the busy indicator, and the page showing through.
QtObject {
    property int preferredWidth: 420
    property int preferredHeight: 360

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            Column {
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12
                Repeater {
                    model: ["store", "tickets", "rewards", "announcement"]
                    Rectangle {
                        width: parent.width
                        height: Theme.menuItemHeight
                        radius: Theme.menuItemRadius
                        color: Theme.hoverBackgroundColor
                        border.color: Theme.hairlineColor
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 16
                            text: Translations.t(modelData)
                            color: Theme.textColor
                            font.pixelSize: Theme.bodyFontSize
                        }
                    }
                }
            }

            PageLoadingOverlay {
                active: true
            }
        }
    }
}

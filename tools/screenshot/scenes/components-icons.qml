import QtQuick
import appclient

// Every icon in the tints the screens use: default, accent, muted, disabled, and on a badge.
QtObject {
    property int preferredWidth: 560
    property int preferredHeight: 232

    property Component screen: Component {
        Rectangle {
            id: sheet
            color: Theme.contentBackgroundColor

            readonly property var names: [
                "announcement", "arrow-left", "check", "chevron-right", "close", "connect", "crown",
                "external-link", "eye", "eye-off", "globe", "image-up", "language", "lock", "logout",
                "menu", "moon", "pin", "plus", "refresh-cw", "reward", "shuffle", "store", "sun",
                "ticket", "user"]

            Grid {
                x: 12
                y: 12
                columns: 4
                columnSpacing: 12
                rowSpacing: 6

                Repeater {
                    model: sheet.names
                    Row {
                        spacing: 6
                        width: 126
                        AppIcon { source: "qrc:/icons/" + modelData + ".svg" }
                        AppIcon { source: "qrc:/icons/" + modelData + ".svg"; tint: Theme.accentColor }
                        AppIcon { source: "qrc:/icons/" + modelData + ".svg"; tint: Theme.mutedTextColor; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                        Rectangle {
                            width: 24
                            height: 24
                            radius: 12
                            color: Theme.successColor
                            AppIcon {
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                                source: "qrc:/icons/" + modelData + ".svg"
                                tint: Theme.darkMode ? "#0b1322" : "#ffffff"
                            }
                        }
                    }
                }
            }
        }
    }
}

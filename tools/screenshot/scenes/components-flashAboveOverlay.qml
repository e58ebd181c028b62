import QtQuick
import appclient

// A page's notice lifted above the loading overlay that covers the whole window.
QtObject {
    property int preferredWidth: 420
    property int preferredHeight: 300

    property Component screen: Component {
        Rectangle {
            color: Theme.appBackgroundColor

            Rectangle {
                id: header
                width: parent.width
                height: 56
                color: Theme.appBackgroundColor
                AppIcon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    source: "qrc:/icons/menu.svg"
                    tint: Theme.iconColor
                }
                Text {
                    anchors.centerIn: parent
                    text: Translations.t("store")
                    color: Theme.textColor
                    font.pixelSize: Theme.emphasisFontSize
                    font.weight: Theme.emphasisFontWeight
                }
            }

            Rectangle {
                id: page
                y: header.height
                width: parent.width
                height: parent.height - header.height
                color: Theme.contentBackgroundColor

                FlashMessage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    z: 80
                    aboveOverlays: true
                    displayDuration: 600000
                    Component.onCompleted: showError(Translations.t("error_auth_expired_title"),
                                                     Translations.t("error_fetch_failed"))
                }

                PageLoadingOverlay {
                    active: true
                }
            }
        }
    }
}

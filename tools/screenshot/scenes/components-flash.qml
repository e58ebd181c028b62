import QtQuick
import appclient

// The success and the failure card, a title-only card, and a card stacked above a loading overlay.
QtObject {
    property int preferredWidth: 520
    property int preferredHeight: 500

    property Component screen: Component {
        Rectangle {
            color: Theme.contentBackgroundColor

            Column {
                width: parent.width
                Repeater {
                    model: [
                        { success: true, title: "qr_saved_title", message: "qr_saved_message" },
                        { success: false, title: "error_auth_expired_title", message: "error_auth_expired" },
                        { success: false, title: "error_fetch_failed", message: "" },
                    ]
                    Item {
                        width: parent.width
                        height: 96
                        FlashMessage {
                            anchors.horizontalCenter: parent.horizontalCenter
                            displayDuration: 600000
                            Component.onCompleted: show(modelData.success, Translations.t(modelData.title),
                                                        modelData.message ? Translations.t(modelData.message) : "")
                        }
                    }
                }
            }

            Item {
                y: 288
                width: parent.width
                height: 212
                clip: true

                Text {
                    x: 24
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 16
                    text: Translations.t("loading")
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                }
                PageLoadingOverlay {
                    coverWindow: false
                    active: true
                }
                FlashMessage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    z: 96
                    displayDuration: 600000
                    Component.onCompleted: showSuccess(Translations.t("reward_redeem_success_title"),
                                                       Translations.t("reward_redeem_success_message"))
                }
            }
        }
    }
}

import QtQuick
import appclient

// The success and the failure notice, one above the other, on the page background.
QtObject {
    property int preferredWidth: 480
    property int preferredHeight: 220

    property Component screen: Component {
        Rectangle {
            color: Theme.appBackgroundColor

            FlashMessage {
                id: success
                x: 20
                Component.onCompleted: showSuccess(Translations.t("notice"), Translations.t("password_reset_success"))
                displayDuration: 600000
            }
            Item {
                y: 100
                width: parent.width
                height: 120
                FlashMessage {
                    x: 20
                    displayDuration: 600000
                    Component.onCompleted: showError(Translations.t("error_login_failed"), Translations.t("error_fetch_failed"))
                }
            }
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages
import "keyboardScene.js" as Keyboard

// The message dialog worked from the keyboard: Tab has reached its close cross.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {}

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                main.showMessage(Translations.t("subscription_expired_title"),
                                 Translations.t("subscription_expired_message"))
                Keyboard.tabTo(main.contentItem, "messageCloseX")
            })
        }
    }
}

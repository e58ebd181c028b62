import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a sign-out whose account the full disk kept on this computer.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 900

    function setUp() {}

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                main.showMessage(Translations.t("account_not_forgotten_title"),
                                 Translations.t("account_not_forgotten_disk_full"))
            })
        }
    }
}

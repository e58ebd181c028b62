import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// Connect on a full disk or with a read-only data folder: a failed connection that names the
// disk, not a plan without routes. At the minimum width, where the long text must wrap.
QtObject {
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                main.showMessage(Translations.t("vpn_connection_failed_title"),
                                 Translations.t("config_write_failed_message"))
            })
        }
    }
}

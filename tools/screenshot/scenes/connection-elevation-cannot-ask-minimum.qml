import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// Connect where pkexec is installed but nothing can answer it (no polkit authority): the way
// forward is the command that grants this program the rights, under a long path, in a box to copy.
QtObject {
    property int preferredWidth: 360
    property int preferredHeight: 560

    function setUp() {
        auth.set("isLoggedIn", true)
        auth.set("userEmail", "demo@brelvix.test")
        service.set("capabilityGrantCommand",
                    "sudo setcap cap_net_admin+ep '/home/someone/Applications/Brelvix VPN/bin/brelvix'")
    }

    property Component screen: Component {
        Main {
            id: main
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                main.showMessage(Translations.t("elevation_unavailable_title"),
                                 Translations.t("elevation_cannot_ask_message"),
                                 service.capabilityGrantCommand)
            })
        }
    }
}

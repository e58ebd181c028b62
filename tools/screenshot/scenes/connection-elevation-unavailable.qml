import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// Connect without administrator rights on a system with no way to ask for them (no pkexec): the
// message names the way forward for this program, its command in a box to copy.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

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
                main.showMessage(Translations.t("elevation_unavailable_title"),
                                 Translations.t("elevation_unavailable_message"),
                                 service.capabilityGrantCommand)
            })
        }
    }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The version blocker after a failed check: it can be run again.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        versionChecker.set("canUseApp", false)
        versionChecker.set("errorMessage", "Connection timed out")
        versionChecker.set("updateRequired", true)
    }

    property Component screen: Component { Main { startupLoadingDelayElapsed: true } }
}

import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The version blocker when an update is required.
QtObject {
    property int preferredWidth: 400
    property int preferredHeight: 800

    function setUp() {
        versionChecker.set("canUseApp", false)
        versionChecker.set("minimumVersion", "2.0.0")
        versionChecker.set("updateUrl", "https://brelvix.example/download")
        versionChecker.set("updateRequired", true)
    }

    property Component screen: Component { Main { startupLoadingDelayElapsed: true } }
}

import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 420
    height: 320
    visible: true
    title: appInfo.name

    Component.onCompleted: versionChecker.checkMinimumSupportedVersion()

    // The tray's open entry and a second start of the program bring the window back.
    Connections {
        target: trayHandler
        function onShowWindowRequested() {
            window.show()
            window.visibility = Window.Windowed
            window.raise()
            window.requestActivate()
        }
    }

    Label {
        anchors.centerIn: parent
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        text: versionChecker.isChecking ? qsTr("Checking version…")
            : versionChecker.canUseApp ? qsTr("Ready")
            : versionChecker.errorMessage.length > 0 ? versionChecker.errorMessage
            : qsTr("Update required")
    }
}

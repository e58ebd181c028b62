import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// An address too long to read that the desktop could not open: its start and end are shown.
QtObject {
    property int preferredWidth: 360
    property int preferredHeight: 640

    function setUp() { harness.desktopOpens = false }

    property Component screen: Component {
        Main {
            startupLoadingDelayElapsed: true
            pageComponents: StandInPages.all(standIn)
            Component { id: standIn; StandInPage {} }
            Component.onCompleted: Qt.callLater(function () {
                desktopOpener.open("https://pay.brelvix.example/checkout/session?order=20260114093112"
                                   + "&payload=" + "8f3a9c27e1b4d605".repeat(400)
                                   + "&return=https%3A%2F%2Fbrelvix.example%2Fen%2Forders&sign=3f9a1c7e")
            })
        }
    }
}

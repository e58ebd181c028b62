import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The announcement pop-up with rich text and a link.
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
                main.showAnnouncementDialog({
                    id: 1,
                    title: "Scheduled maintenance on the Tokyo and Singapore clusters this weekend",
                    content: "<p>On <b>Saturday 02:00–04:00 UTC</b> the Tokyo and Singapore nodes restart "
                             + "one after another. Connections move to the next node by themselves.</p>"
                             + "<ul><li>No action is needed.</li><li>Plans are extended by one day.</li></ul>"
                             + "<p>Details on <a href=\"https://brelvix.example/status\">our status page</a>.</p>"
                })
            })
        }
    }
}

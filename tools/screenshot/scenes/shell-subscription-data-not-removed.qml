import QtQuick
import appclient
import "../../../tests/qml/shell"
import "../../../tests/qml/shell/standInPages.js" as StandInPages

// The notice of a sign-out whose subscription data the read-only data folder kept.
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
                main.showMessage(Translations.t("subscription_data_not_removed_title"),
                                 Translations.t("subscription_data_not_removed_read_only"))
            })
        }
    }
}

import QtQuick
import appclient

// A short notice that slides in near the top of its page and hides itself.
// It never takes input. With aboveOverlays set, the card is drawn in the window's
// content layer at liftedZ, so it shows above a page loading overlay.
Item {
    id: flashMessage

    property string title: ""
    property string message: ""
    property bool success: true
    property int displayDuration: 2800
    property bool active: false

    property bool aboveOverlays: false
    property real liftedZ: 96

    // The page says itself why it has nothing to show, and how to try again: a lost connection
    // then takes no flash that says to restart the app, a second remedy over the page's own.
    property bool pageSaysWhy: false

    readonly property color successBackground: Theme.darkMode ? "#15301f" : "#eaf7ee"
    readonly property color successBorder: Theme.darkMode ? "#3b6f4d" : "#bee0c8"
    readonly property color failureBackground: Theme.darkMode ? "#351b1f" : "#fdecec"
    readonly property color failureBorder: Theme.darkMode ? "#7a3a43" : "#f1b8b8"

    function showSuccess(titleText, messageText) {
        show(true, titleText, messageText)
    }

    function showError(titleText, messageText) {
        show(false, titleText, messageText)
    }

    // A lost connection: restart the app and try again, unless the page says why itself.
    function showConnectionRestart() {
        if (!pageSaysWhy)
            showError(Translations.t("error_connection_restart_title"),
                      Translations.t("error_connection_restart_message"))
    }

    function show(isSuccess, titleText, messageText) {
        success = isSuccess
        title = titleText ? titleText : ""
        message = messageText ? messageText : ""
        active = true
        hideTimer.restart()
    }

    width: parent ? Math.min(parent.width - 32, 440) : 440
    height: flashCard.implicitHeight
    y: active ? 16 : -height - 12
    opacity: active ? 1.0 : 0.0
    visible: opacity > 0.01
    enabled: false

    Behavior on opacity {
        NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
    }
    Behavior on y {
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }

    Timer {
        id: hideTimer
        objectName: "flashHideTimer"
        interval: flashMessage.displayDuration
        onTriggered: flashMessage.active = false
    }

    readonly property Item liftedParent: aboveOverlays && Window.window ? Window.window.contentItem : null

    // mapToItem tracks nothing itself; passing the root's x and y makes the card follow the slide.
    readonly property point liftedOrigin: liftedParent && parent ? mapToLifted(x, y) : Qt.point(0, 0)

    function mapToLifted(rootX, rootY) {
        return parent.mapToItem(liftedParent, rootX, rootY)
    }

    Rectangle {
        id: flashCard
        objectName: "flashCard"
        parent: flashMessage.liftedParent ? flashMessage.liftedParent : flashMessage
        x: flashMessage.liftedParent ? flashMessage.liftedOrigin.x : 0
        y: flashMessage.liftedParent ? flashMessage.liftedOrigin.y : 0
        z: flashMessage.liftedParent ? flashMessage.liftedZ : 0
        opacity: flashMessage.liftedParent ? flashMessage.opacity : 1.0
        visible: flashMessage.liftedParent ? flashMessage.visible : true
        enabled: false

        width: flashMessage.width
        implicitHeight: flashContent.implicitHeight + 22
        height: implicitHeight
        radius: Theme.menuItemRadius
        color: flashMessage.success ? flashMessage.successBackground : flashMessage.failureBackground
        border.width: 1
        border.color: flashMessage.success ? flashMessage.successBorder : flashMessage.failureBorder

        Row {
            id: flashContent
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Item {
                width: 24
                height: 25
                Rectangle {
                    objectName: "flashBadge"
                    y: 1
                    width: 24
                    height: 24
                    radius: 12
                    color: flashMessage.success ? Theme.successColor : Theme.dangerColor

                    AppIcon {
                        objectName: "flashBadgeIcon"
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        source: flashMessage.success ? "qrc:/icons/check.svg" : "qrc:/icons/close.svg"
                        tint: Theme.textOnAccentColor
                    }
                }
            }

            Column {
                width: flashContent.width - 24 - flashContent.spacing
                spacing: 2

                BackendText {
                    objectName: "flashTitle"
                    width: parent.width
                    // An empty title still keeps one line's height.
                    text: flashMessage.title.length > 0 ? flashMessage.title : " "
                    color: Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: Theme.emphasisFontWeight
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }

                BackendText {
                    objectName: "flashText"
                    width: parent.width
                    visible: flashMessage.message.length > 0
                    text: flashMessage.message
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize
                    lineHeight: 1.25
                    wrapMode: Text.WordWrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }
    }
}

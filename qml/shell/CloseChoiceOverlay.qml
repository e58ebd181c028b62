import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// Asks what closing the window does: hide in the tray or quit, optionally remembered.
Popup {
    id: closeChoiceOverlay

    property string selectedCloseBehavior: "tray"
    readonly property bool rememberChoice: rememberCloseChoice.checked

    signal choiceAccepted()
    signal dismissRequested()

    function reset() {
        selectedCloseBehavior = "tray"
        rememberCloseChoice.checked = false
    }

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    z: 100000
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose

    background: Rectangle { color: Theme.appBackgroundColor }

    // Return answers at once with what the dialog shows chosen: its OK comes up with the
    // keyboard and its ring, and Tab goes round the controls, each ringed.
    onOpened: handBack.giveWithRing(okButton)

    KeyboardHandBack { id: handBack; target: closeChoiceOverlay }

    contentItem: Item {
        MouseArea {
            anchors.fill: parent
            enabled: closeChoiceOverlay.visible
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
        }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 36, 344)
            height: closeChoiceLayout.implicitHeight + 36
            radius: Theme.menuItemRadius
            color: Theme.elevatedSurfaceColor
            border.width: 1
            border.color: Theme.hairlineColor

            ColumnLayout {
                id: closeChoiceLayout
                anchors.fill: parent
                anchors.margins: 18
                spacing: 14

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(36, closeChoiceTitle.implicitHeight)

                    Text {
                        id: closeChoiceTitle
                        objectName: "closeChoiceTitle"
                        anchors.centerIn: parent
                        width: parent.width - 80
                        text: Translations.t("close_behavior")
                        color: Theme.textColor
                        font.pixelSize: Theme.emphasisFontSize
                        font.weight: Theme.emphasisFontWeight
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }

                    CardCloseButton {
                        objectName: "closeChoiceDismissButton"
                        width: 36
                        height: 36
                        iconSize: 18
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: closeChoiceOverlay.dismissRequested()
                    }
                }

                ChoiceRow {
                    objectName: "minimizeToTrayOption"
                    text: Translations.t("minimize_to_tray")
                    value: "tray"
                }

                ChoiceRow {
                    objectName: "exitAppOption"
                    text: Translations.t("exit_application")
                    value: "exit"
                }

                CheckBox {
                    id: rememberCloseChoice
                    objectName: "rememberCloseChoice"
                    Layout.fillWidth: true
                    Layout.topMargin: 2
                    hoverEnabled: true
                    // A click leaves the keyboard with OK, ringed, so Return still answers.
                    focusPolicy: Qt.TabFocus
                    text: Translations.t("remember_close_choice")

                    FocusRing {}
                    // Only the ring's corners: the box has no fill of its own.
                    background: Item { readonly property real radius: Theme.menuItemRadius }

                    indicator: Rectangle {
                        implicitWidth: 20
                        implicitHeight: 20
                        x: 18
                        y: (rememberCloseChoice.height - height) / 2
                        radius: 5
                        color: rememberCloseChoice.checked ? Theme.accentColor
                                                           : Theme.contentBackgroundColor
                        border.width: 1
                        border.color: rememberCloseChoice.checked ? Theme.accentColor
                                                                  : Theme.dividerColor

                        AppIcon {
                            anchors.centerIn: parent
                            width: 14
                            height: 14
                            source: "qrc:/icons/check.svg"
                            tint: Theme.textOnAccentColor
                            visible: rememberCloseChoice.checked
                        }
                    }

                    contentItem: Text {
                        text: rememberCloseChoice.text
                        leftPadding: rememberCloseChoice.indicator.implicitWidth + 22
                        color: Theme.mutedTextColor
                        font.pixelSize: Theme.bodyFontSize
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.WordWrap
                    }
                }

                AccentButton {
                    id: okButton
                    objectName: "closeChoiceOkButton"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 44
                    text: Translations.t("ok")
                    onClicked: closeChoiceOverlay.choiceAccepted()
                }
            }
        }
    }

    component ChoiceRow: RadioButton {
        id: row

        property string value

        FocusRing {}

        Layout.fillWidth: true
        Layout.preferredHeight: 44
        hoverEnabled: true
        // A click leaves the keyboard with OK, ringed, so Return still answers.
        focusPolicy: Qt.TabFocus
        checked: closeChoiceOverlay.selectedCloseBehavior === value
        onClicked: closeChoiceOverlay.selectedCloseBehavior = value

        background: Rectangle {
            radius: Theme.menuItemRadius
            color: row.down || row.hovered ? Theme.hoverBackgroundColor : "transparent"
            Behavior on color { ColorAnimation { duration: 120 } }
        }

        indicator: Item { implicitWidth: 0; implicitHeight: 0 }

        contentItem: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 12
                spacing: 10

                Rectangle {
                    width: 20
                    height: 20
                    radius: 10
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.contentBackgroundColor
                    border.width: 2
                    border.color: row.checked ? Theme.accentColor : Theme.dividerColor

                    Rectangle {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        radius: 5
                        color: Theme.accentColor
                        visible: row.checked
                    }
                }

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 30
                    text: row.text
                    color: row.checked ? Theme.accentColor : Theme.textColor
                    font.pixelSize: Theme.bodyFontSize
                    font.weight: row.checked ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                    elide: Text.ElideRight
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// A modal prompt that offers the store: a title, a message, Cancel and "go to store".
// It closes on Escape or through its buttons; a press outside does nothing.
Dialog {
    id: root

    property string titleText
    property string messageText
    property string objectNamePrefix: ""

    signal storeRequested()

    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // Open, it holds the keyboard on its store button, its default, ring and all: Return goes to
    // the store, Escape cancels.
    focus: true
    onOpened: handBack.giveWithRing(storeButton)
    anchors.centerIn: parent
    width: Math.min((parent ? parent.width : 468) - 48, 420)

    background: Rectangle {
        radius: Theme.menuItemRadius
        color: Theme.elevatedSurfaceColor
        border.width: 1
        border.color: Theme.hairlineColor
    }

    KeyboardHandBack { id: handBack; target: root }

    component PromptButton: Button {
        id: promptButton
        FocusRing {}
        property color restColor
        property color activeColor
        property color labelColor
        property bool outlined: false
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: 44
        hoverEnabled: true
        background: Rectangle {
            radius: Theme.menuItemRadius
            color: promptButton.pressed || promptButton.hovered ? promptButton.activeColor : promptButton.restColor
            border.width: promptButton.outlined ? 1 : 0
            border.color: Theme.hairlineColor
        }
        contentItem: Text {
            text: promptButton.text
            color: promptButton.labelColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    contentItem: ColumnLayout {
        spacing: 16

        Text {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: root.titleText
            color: Theme.textColor
            font.pixelSize: Theme.emphasisFontSize
            font.weight: Theme.strongFontWeight
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: root.messageText
            color: Theme.mutedTextColor
            font.pixelSize: Theme.bodyFontSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            spacing: 12

            PromptButton {
                objectName: root.objectNamePrefix + "CancelButton"
                text: Translations.t("cancel")
                restColor: Theme.surfaceColor
                activeColor: Theme.hoverBackgroundColor
                labelColor: Theme.textColor
                outlined: true
                onClicked: root.close()
            }
            PromptButton {
                id: storeButton
                objectName: root.objectNamePrefix + "StoreButton"
                focus: true
                text: Translations.t("go_to_store")
                restColor: Theme.accentColor
                activeColor: Theme.accentStrongColor
                labelColor: Theme.textOnAccentColor
                onClicked: {
                    root.close()
                    root.storeRequested()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// The no-refund policy a buyer acknowledges before every checkout. Modal; Escape dismisses it,
// a click outside does not. Its host places it and answers the acknowledgement.
Dialog {
    id: noRefundDialog

    readonly property real maxDialogHeight: Math.max(180, (parent ? parent.height : 640) - 32)
    readonly property real policyHeightLimit: Math.max(80, maxDialogHeight - 2 * padding
                                                            - noRefundUnderstandButton.implicitHeight - 14)

    signal acknowledged()

    anchors.centerIn: parent
    z: 115
    modal: true
    closePolicy: Popup.CloseOnEscape
    // Open, it holds the keyboard with its one button, its default, ring and all: Return
    // acknowledges, Escape dismisses.
    focus: true
    onOpened: handBack.giveWithRing(noRefundUnderstandButton)
    width: Math.min((parent ? parent.width : 460) - 40, 420)
    height: Math.min(implicitHeight, maxDialogHeight)
    padding: 20
    background: Rectangle {
        radius: 16
        color: Theme.surfaceColor
        // Seen against the shaded page, which is as dark as the fill on the dark theme.
        border.width: 1
        border.color: Theme.popupBorderColor
    }

    // Acknowledged, it closes before the checkout opens, which then gives the keyboard back to
    // the same control.
    KeyboardHandBack { id: handBack; target: noRefundDialog }

    contentItem: ColumnLayout {
        spacing: 14
        Flickable {
            id: policyScroll
            Layout.fillWidth: true
            Layout.minimumHeight: 80
            Layout.preferredHeight: policyColumn.implicitHeight
            Layout.maximumHeight: noRefundDialog.policyHeightLimit
            clip: true
            contentWidth: width
            contentHeight: policyColumn.implicitHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.DragOverBounds
            boundsMovement: Flickable.FollowBoundsBehavior
            maximumFlickVelocity: 2600
            pressDelay: 0
            ColumnLayout {
                id: policyColumn
                width: policyScroll.width
                spacing: 14
                Text {
                    Layout.fillWidth: true
                    text: Translations.t("no_refund_title")
                    color: Theme.textColor
                    font.pixelSize: Theme.emphasisFontSize
                    font.weight: Theme.emphasisFontWeight
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
                Text {
                    Layout.fillWidth: true
                    text: Translations.t("no_refund_body")
                    color: Theme.mutedTextColor
                    font.pixelSize: Theme.bodyFontSize
                    lineHeight: 1.25
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                }
            }
        }
        Button {
            id: noRefundUnderstandButton
            FocusRing {}
            objectName: "noRefundUnderstandButton"
            focus: true
            Layout.fillWidth: true
            implicitHeight: Math.max(44, noRefundUnderstandLabel.implicitHeight + 18)
            hoverEnabled: true
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            background: Rectangle {
                radius: Theme.menuItemRadius
                color: (noRefundUnderstandButton.down || noRefundUnderstandButton.hovered)
                       ? Theme.accentStrongColor : Theme.accentColor
            }
            contentItem: Text {
                id: noRefundUnderstandLabel
                text: Translations.t("no_refund_understand")
                color: Theme.textOnAccentColor
                font.pixelSize: Theme.bodyFontSize
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
            }
            onClicked: noRefundDialog.acknowledged()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers
import "../components/popupLayer.js" as PopupLayer

// Opaque full-window cover that follows one payment. Its host places it (the window's content
// item), binds the state and answers the two buttons.
Rectangle {
    id: overlay

    property string paymentState: "idle"
    property string statusDetail: ""
    property string orderNo: ""
    // What the QR code drawn while waiting holds; empty for none.
    property string qrContent: ""
    // An address the desktop could not open, offered to copy while waiting; empty for none.
    property string address: ""
    property string waitingMessageKey: "payment_waiting_message"

    readonly property bool terminal: StoreHelpers.isTerminalPaymentState(paymentState)
    readonly property string titleText: Translations.t(StoreHelpers.paymentOverlayTitleKey(paymentState))
    readonly property string messageText: StoreHelpers.paymentOverlayMessage(
                                              paymentState, statusDetail,
                                              function (key) { return Translations.t(key) },
                                              waitingMessageKey)
    readonly property bool waiting: paymentState === "waiting"
    // Up and holding the keyboard: the page beneath, which its host takes out of the Tab chain
    // meanwhile, has given it up only once it is taken, and takes input again before it is given
    // back.
    property bool covering: false

    signal returnRequested()
    signal okRequested()

    anchors.fill: parent
    z: 110
    color: Theme.contentBackgroundColor

    // Shown, it holds the keyboard (an open notice keeps it): Tab walks its buttons, Space and
    // Return press them; once the payment has ended, its one answer, OK, has it with its ring.
    // Hidden, it gives the keyboard back to what had it before the payment (the plan's row).
    onVisibleChanged: {
        if (visible) {
            handBack.take()
            if (!PopupLayer.popupOpen(Overlay.overlay))
                takeKeyboard()
        }
        covering = visible
        if (!visible)
            handBack.giveBack()
    }
    onTerminalChanged: {
        var holder = Window.activeFocusItem
        if (visible && (!holder || holder === Window.contentItem || handBack.inRegion(holder)))
            takeKeyboard()
    }

    function takeKeyboard() {
        if (terminal)
            handBack.giveWithRing(okButton)
        else
            overlayKeyboard.hold(overlayColumn)
    }

    KeyboardHandBack {
        id: handBack
        region: overlay
    }

    // The keyboard that comes back to the cover (a notice over it closed) goes to OK once the
    // payment has ended.
    readonly property Item keyboardWaitPoint: overlayKeyboard
    KeyboardWaitPoint {
        id: overlayKeyboard
        onActiveFocusChanged: if (activeFocus && overlay.terminal) handBack.giveWithRing(okButton)
    }

    // Nothing beneath (page, navigation bar, menu) may take a click or hover while a payment shows.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: function (wheel) { wheel.accepted = true }
    }

    component OverlayButton: Button {
        id: overlayButton
        FocusRing {}
        property bool primary: false
        Layout.fillWidth: true
        implicitHeight: 46
        hoverEnabled: true
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        background: Rectangle {
            radius: Theme.menuItemRadius
            color: overlayButton.primary
                   ? ((overlayButton.down || overlayButton.hovered) ? Theme.accentStrongColor : Theme.accentColor)
                   : overlayButton.down ? Theme.activeBackgroundColor
                   : overlayButton.hovered ? Theme.hoverBackgroundColor : "transparent"
            border.width: overlayButton.primary ? 0 : 1
            border.color: Theme.hairlineColor
        }
        contentItem: Text {
            text: overlayButton.text
            color: overlayButton.primary ? Theme.textOnAccentColor : Theme.textColor
            font.pixelSize: Theme.bodyFontSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    // Scrolls only where the window is too low for all of it (a QR code and an address to copy).
    Flickable {
        id: overlayScroll
        objectName: "overlayScroll"
        anchors.fill: parent
        ScrollBar.vertical: FoldScrollBar { objectName: "overlayScrollBar" }
        contentWidth: width
        contentHeight: Math.max(height, overlayColumn.implicitHeight + 40)
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height

        FocusInView { view: overlayScroll }

        ColumnLayout {
            id: overlayColumn
            anchors.centerIn: parent
            width: Math.min(overlay.width - 40, 320)
            spacing: 18

            Item {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 76
                implicitHeight: 76

                Rectangle {
                    objectName: "paymentStatusDisc"
                    anchors.fill: parent
                    radius: width / 2
                    opacity: overlay.terminal ? 1.0 : 0.45
                    color: overlay.paymentState === "success" ? Theme.successColor
                         : overlay.terminal ? Theme.dangerColor
                         : Theme.activeBackgroundColor
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 54
                    height: 54
                    // The style draws its dots in the palette's dark colour, lost on the dark theme.
                    palette.dark: Theme.textColor
                    visible: overlay.visible && !overlay.terminal
                    running: visible
                }
                AppIcon {
                    anchors.centerIn: parent
                    width: 34
                    height: 34
                    visible: overlay.terminal
                    source: overlay.paymentState === "success" ? "qrc:/icons/check.svg" : "qrc:/icons/close.svg"
                    tint: Theme.textOnAccentColor
                }
            }

            Text {
                objectName: "paymentOverlayTitle"
                Layout.fillWidth: true
                text: overlay.titleText
                color: Theme.textColor
                font.pixelSize: 22
                font.weight: Theme.emphasisFontWeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            BackendText {
                objectName: "paymentOverlayMessage"
                Layout.fillWidth: true
                text: overlay.messageText
                color: Theme.mutedTextColor
                font.pixelSize: Theme.bodyFontSize
                lineHeight: 1.3
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }

            // Scanned with a phone, so it keeps a white quiet zone in both themes.
            Image {
                objectName: "paymentQrImage"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 180
                Layout.preferredHeight: 180
                visible: overlay.waiting && overlay.qrContent !== ""
                source: visible ? StoreHelpers.qrImageSource(overlay.qrContent) : ""
                fillMode: Image.PreserveAspectFit
                smooth: false
            }

            CopyAddressBox {
                Layout.fillWidth: true
                visible: overlay.waiting && overlay.address !== ""
                address: overlay.address
                maximumTextHeight: 64
                textAlignment: TextEdit.AlignHCenter
                accentButton: false
                spacing: 18
                addressObjectName: "paymentAddress"
                buttonObjectName: "paymentCopyAddressButton"
            }

            BackendText {
                objectName: "paymentOrderNumber"
                Layout.fillWidth: true
                visible: overlay.orderNo !== "" && !overlay.terminal
                text: overlay.orderNo
                color: Theme.mutedTextColor
                font.pixelSize: Theme.metaFontSize
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideMiddle
            }

            OverlayButton {
                objectName: "paymentReturnButton"
                visible: overlay.paymentState === "waiting"
                text: Translations.t("payment_return_to_store")
                onClicked: overlay.returnRequested()
            }

            OverlayButton {
                id: okButton
                objectName: "paymentOkButton"
                primary: true
                visible: overlay.terminal
                text: Translations.t("ok")
                onClicked: overlay.okRequested()
            }
        }
    }
}

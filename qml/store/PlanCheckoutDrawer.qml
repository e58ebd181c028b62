import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers

// Bottom sheet that confirms a paid order (payment mode) or a points redemption (points mode).
// It holds no order state: the host binds every value and answers every signal.
Drawer {
    id: checkoutDrawer

    property bool pointsMode: false
    property bool couponEnabled: true
    property string planTitle: Translations.t("purchase")
    property string planSubtitle: ""
    property int selectedPaymentIndex: -1
    property bool previewLoading: false
    property bool actionInProgress: false
    property string errorMessage: ""
    property string currencySymbol: "¥"
    property real displayedOriginalPrice: 0
    property real displayedDiscount: 0
    // The plan's own discount and the payment method's fee, shown as lines of the breakdown.
    property real displayedPlanDiscount: 0
    property real displayedFee: 0
    property real displayedAmount: 0
    // The total is the price of this very order; until it is, it reads "—" and cannot be ordered.
    property bool amountKnown: true
    property bool hasBreakdownRows: false
    property real pointsBalance: 0
    property real pointsCost: 0
    property bool canSubmit: false
    property bool interactiveEnabled: true
    property string actionText: Translations.t("purchase")
    property string processingText: Translations.t("processing")

    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 64
    readonly property int controlHeight: 44
    readonly property int sectionTitleSize: Theme.emphasisFontSize
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize
    // A price the user has not seen yet must not be ordered: submit waits for the running preview.
    readonly property bool submitEnabled: canSubmit && amountKnown && !actionInProgress && !previewLoading
    readonly property bool applyEnabled: canSubmit && !previewLoading && !actionInProgress

    signal paymentSelected(int index)
    signal couponApplyRequested(string coupon)
    signal errorClearRequested()
    signal submitRequested()

    // A programmatic clear is not an edit, so it does not ask the host to clear its error.
    function resetCoupon() { couponField.text = "" }
    function formatStoreNumber(value) { return StoreHelpers.formatStoreNumber(value) }
    function pointsLabel(value) { return StoreHelpers.pointsLabel(value, Translations.t("points_unit")) }
    function priceLabel(value) { return StoreHelpers.money(currencySymbol, value) }
    function paymentMethodAt(index) { return index >= 0 ? store.getPaymentMethod(index) : ({}) }
    function paymentKey(paymentMethod) { return StoreHelpers.paymentKey(paymentMethod) }
    function paymentTitle(paymentMethod, index) {
        return StoreHelpers.paymentTitle(paymentMethod, store.paymentMethodNames[index],
                                         Translations.currentLanguage,
                                         function (key) { return Translations.t(key) })
    }
    function paymentGlyph(paymentMethod) {
        return StoreHelpers.paymentGlyph(paymentMethod, Translations.isChineseLanguage())
    }

    edge: Qt.BottomEdge
    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Open, it holds the keyboard: Tab walks its controls, Escape closes it, and the control that
    // opened it has the keyboard again.
    focus: true
    interactive: interactiveEnabled && opened
    width: parent ? parent.width : 0
    // Tall enough for the whole breakdown whatever shows now where the window has the room, so
    // the drawer keeps its height as lines come and go. Where it has not, the list takes the room
    // and holds its place instead (checkoutScroll).
    readonly property real fullContentHeight: drawerColumn.implicitHeight + 2 * drawerColumn.anchors.margins
                                              + topPadding + bottomPadding + changingLines.unshownHeight
    height: parent ? Math.min(parent.height * 0.95, fullContentHeight) : fullContentHeight
    // Where the window is too short for everything, the breakdown's lines scroll under the rows
    // instead of standing under the list: a fee that comes with a method then takes no room from
    // the rows in sight. Either place adds the same height to the column.
    property bool linesScroll: false
    // Delayed: moving the lines changes the column's height for a moment.
    Binding on linesScroll {
        value: checkoutDrawer.parent !== null && checkoutDrawer.parent.height * 0.95 < checkoutDrawer.fullContentHeight
        delayed: true
    }

    // From the start of its opening to the start of its closing: an answer that comes meanwhile
    // is the drawer's to show, even before it has opened.
    property bool shown: false
    onAboutToHide: shown = false
    onAboutToShow: {
        shown = true
        // Each drawer starts at its first row, whatever the last one was scrolled to.
        checkoutScroll.heldRoom = 0
        checkoutScroll.contentItem.contentY = 0
        checkoutScroll.heldDrawerHeight = height
    }

    background: Item {
        // Only the top corners are round: the bottom ones lie below the window's edge. The
        // outline sets the drawer off the shaded page, which is as dark as its fill on the dark
        // theme.
        Rectangle {
            objectName: "drawerOutline"
            anchors.fill: parent
            anchors.bottomMargin: -radius
            radius: 22
            color: Theme.surfaceColor
            border.width: 1
            border.color: Theme.popupBorderColor
        }
    }

    readonly property int ringRoom: 4

    KeyboardHandBack { target: checkoutDrawer }

    component PrimaryButton: Button {
        id: primaryButton
        property color restColor: Theme.accentColor
        hoverEnabled: enabled
        HoverHandler { cursorShape: primaryButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
        FocusRing {}
        background: Rectangle {
            radius: checkoutDrawer.rowRadius
            color: !primaryButton.enabled ? Theme.hoverBackgroundColor
                 : (primaryButton.down || primaryButton.hovered) ? Theme.accentStrongColor
                 : primaryButton.restColor
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        contentItem: Text {
            text: primaryButton.text
            color: primaryButton.enabled ? Theme.textOnAccentColor : Theme.subtleTextColor
            font.pixelSize: checkoutDrawer.sectionTitleSize
            font.weight: Theme.emphasisFontWeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }

    // A label and its figure at the far end. Anchored, not a row layout: Qt 6.4's layouts may keep
    // the arrangement they made while the drawer was shut, with a figure's old width, and cut it.
    component FigureRow: Item {
        id: figureRow
        property alias label: rowLabel.text
        property alias value: rowValue.text
        property alias valueColor: rowValue.color
        property alias labelColor: rowLabel.color
        property alias labelSize: rowLabel.font.pixelSize
        property alias valueSize: rowValue.font.pixelSize
        property alias valueWeight: rowValue.font.weight
        property alias valueObjectName: rowValue.objectName
        // Shown just before the figure, while it is being worked out.
        property bool busy: false
        Layout.fillWidth: true
        implicitWidth: rowLabel.implicitWidth + rowValue.implicitWidth + 24
        implicitHeight: Math.max(rowLabel.implicitHeight, rowValue.implicitHeight, busy ? 18 : 0)
        Text {
            id: rowLabel
            objectName: "rowLabel"
            anchors.left: parent.left
            anchors.right: figureBusy.visible ? figureBusy.left : rowValue.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            color: Theme.mutedTextColor
            font.pixelSize: checkoutDrawer.metaSize
            elide: Text.ElideRight
        }
        BusyIndicator {
            id: figureBusy
            objectName: "figureBusy"
            anchors.right: rowValue.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            visible: figureRow.busy
            running: visible
            width: 18
            height: 18
        }
        BackendText {
            id: rowValue
            objectName: "rowValue"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.textColor
            font.pixelSize: checkoutDrawer.metaSize
        }
    }

    component Rule: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: Theme.hairlineColor
    }

    // The rows to choose from scroll; the coupon, what the choice comes to (the error line, the
    // breakdown, the total) and the button that orders it stay in view under them. Where the
    // window is too short for all of it, the error line and the breakdown scroll with the rows.
    ColumnLayout {
        id: drawerColumn
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 44
            implicitHeight: 5
            radius: 3
            color: Theme.dividerColor
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            BackendText {
                objectName: "checkoutTitle"
                Layout.fillWidth: true
                text: checkoutDrawer.planTitle
                color: Theme.textColor
                font.pixelSize: checkoutDrawer.sectionTitleSize
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
            BackendText {
                objectName: "checkoutSubtitle"
                Layout.fillWidth: true
                text: checkoutDrawer.planSubtitle
                color: Theme.mutedTextColor
                font.pixelSize: checkoutDrawer.bodySize
                elide: Text.ElideRight
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.dividerColor
        }

        ScrollView {
            id: checkoutScroll
            objectName: "checkoutScroll"
            visible: !checkoutDrawer.pointsMode
            Layout.fillWidth: true
            // As tall as its rows where there is room, shorter where there is not.
            Layout.fillHeight: true
            Layout.preferredHeight: rowsHeight + topPadding + bottomPadding
            Layout.maximumHeight: Layout.preferredHeight
            clip: true
            contentWidth: availableWidth
            // The rows, with room below the last one for its focus ring.
            readonly property real rowsHeight: checkoutContent.implicitHeight + checkoutDrawer.ringRoom
            contentHeight: laidRowsHeight + heldRoom
            // The rows' height once the room held for the end in sight is set: shorter lines under
            // the rows do not pull them down.
            property real laidRowsHeight: rowsHeight
            onRowsHeightChanged: {
                var held = Math.max(0, contentItem.contentY + contentItem.height - rowsHeight)
                // The content never turns shorter than the end in sight on the way.
                if (rowsHeight > laidRowsHeight) {
                    laidRowsHeight = rowsHeight
                    heldRoom = held
                } else {
                    heldRoom = held
                    laidRowsHeight = rowsHeight
                }
            }
            // Room held below the rows while the summary under the list is shorter than when the
            // user chose (a price being worked out, then one without a fee): the list keeps its
            // scroll position instead of following its end down, so the row just clicked stays
            // under the pointer. Scrolling up gives it back.
            property real heldRoom: 0
            property real heldDrawerHeight: 0
            // The figures stay clear of the bar.
            rightPadding: checkoutScrollBar.overflows ? checkoutScrollBar.width + 2 : 0
            // A control taken partly out of sight by the keyboard comes into view whole; a
            // payment row the pointer took stays where it was clicked, and the drawer that opens
            // stays at its top.
            FocusInView {
                id: checkoutFollow
                view: checkoutScroll.contentItem
                margin: checkoutDrawer.ringRoom
                enabled: checkoutDrawer.opened
            }

            // Before the view bounds its scroll position to its new height.
            Connections {
                target: checkoutScroll.contentItem
                function onHeightChanged() { checkoutScroll.viewResized() }
                function onContentYChanged() { checkoutScroll.releaseHeldRoom() }
            }

            // The drawer keeps its height while the summary under the list changes; it changes
            // with the window.
            function viewResized() {
                var drawerResized = checkoutDrawer.height !== heldDrawerHeight
                heldDrawerHeight = checkoutDrawer.height
                if (!checkoutDrawer.opened)
                    return
                var inUse = checkoutDrawer.contentItem.Window.activeFocusItem
                // The window's size changed, or the keyboard's control lost room to the summary:
                // the control in use stays in sight.
                if (drawerResized || bringsIntoView(inUse)) {
                    heldRoom = 0
                    // The view itself takes its new height after this one.
                    checkoutFollow.show(inUse, availableHeight)
                    return
                }
                heldRoom = Math.max(0, contentItem.contentY + contentItem.height - rowsHeight)
            }

            // A control the keyboard reached is kept whole in sight; a payment row the pointer
            // took stays where it was clicked.
            function bringsIntoView(item) {
                return checkoutFollow.holds(item) && checkoutFollow.keyboardMoved(item)
            }

            function releaseHeldRoom() {
                heldRoom = Math.min(heldRoom, Math.max(0, contentItem.contentY + contentItem.height - rowsHeight))
            }

            ScrollBar.vertical: FoldScrollBar {
                id: checkoutScrollBar
                objectName: "checkoutScrollBar"
                parent: checkoutScroll
                x: checkoutScroll.mirrored ? 0 : checkoutScroll.width - width
                y: checkoutScroll.topPadding
                height: checkoutScroll.availableHeight
            }

            // Inset by a focus ring's width: the view clips, and a ring drawn around a control
            // at its edge would be cut.
            ColumnLayout {
                id: checkoutContent
                x: checkoutDrawer.ringRoom
                width: checkoutScroll.availableWidth - 2 * checkoutDrawer.ringRoom
                spacing: 14

                Text {
                    visible: !checkoutDrawer.pointsMode
                    Layout.leftMargin: 4
                    text: Translations.t("payment")
                    color: Theme.textColor
                    font.pixelSize: checkoutDrawer.sectionTitleSize
                    font.weight: Theme.emphasisFontWeight
                }

                // A Column, not a layout: Qt 6.4's layouts keep deleted children until their next
                // polish, which a closed drawer never gets, and a resize then reads them.
                Column {
                    visible: !checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: checkoutDrawer.pointsMode ? [] : store.paymentMethodNames
                        delegate: Button {
                            id: paymentButton
                            required property int index
                            readonly property var paymentMethod: checkoutDrawer.paymentMethodAt(index)
                            readonly property bool selected: index === checkoutDrawer.selectedPaymentIndex
                            readonly property string iconUrl: paymentMethod.icon_url ? String(paymentMethod.icon_url) : ""
                            objectName: "paymentRow" + index
                            width: parent.width
                            implicitHeight: checkoutDrawer.rowHeight
                            hoverEnabled: true
                            leftPadding: 12
                            rightPadding: 16
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            FocusRing { outside: false }
                            background: Rectangle {
                                radius: checkoutDrawer.rowRadius
                                color: Theme.rowBackground(paymentButton.selected,
                                                                    paymentButton.hovered,
                                                                    paymentButton.pressed)
                            }
                            contentItem: RowLayout {
                                spacing: 14
                                Item {
                                    implicitWidth: 36
                                    implicitHeight: 36
                                    Image {
                                        id: paymentIcon
                                        objectName: "paymentIcon"
                                        anchors.fill: parent
                                        anchors.margins: 2
                                        source: paymentButton.iconUrl
                                        fillMode: Image.PreserveAspectFit
                                        asynchronous: true
                                        cache: true
                                        visible: paymentButton.iconUrl !== "" && status === Image.Ready
                                    }
                                    Text {
                                        objectName: "paymentGlyph"
                                        anchors.centerIn: parent
                                        visible: !paymentIcon.visible
                                        text: checkoutDrawer.paymentGlyph(paymentButton.paymentMethod)
                                        font.pixelSize: 18
                                        font.weight: Theme.emphasisFontWeight
                                        color: paymentButton.selected ? Theme.accentColor : Theme.mutedTextColor
                                    }
                                }
                                BackendText {
                                    objectName: "paymentTitle"
                                    Layout.fillWidth: true
                                    text: checkoutDrawer.paymentTitle(paymentButton.paymentMethod, paymentButton.index)
                                    font.pixelSize: checkoutDrawer.bodySize
                                    font.weight: paymentButton.selected ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                                    color: paymentButton.selected ? Theme.accentColor : Theme.textColor
                                    elide: Text.ElideRight
                                    verticalAlignment: Text.AlignVCenter
                                }
                                AppIcon {
                                    visible: paymentButton.selected
                                    implicitWidth: 18
                                    implicitHeight: 18
                                    source: "qrc:/icons/check.svg"
                                    tint: Theme.accentColor
                                }
                            }
                            onClicked: checkoutDrawer.paymentSelected(index)
                        }
                    }
                }

                Item {
                    id: linesInList
                    visible: checkoutDrawer.linesScroll && changingLines.showsLines
                    Layout.fillWidth: true
                    Layout.preferredHeight: changingLines.shownHeight
                }
            }
        }

        // Never shorter than what it holds; the room the drawer keeps for the lines not shown yet,
        // where the window has it, lies below the button.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: checkoutFooter.implicitHeight
            Layout.minimumHeight: Layout.preferredHeight

            // Inset as the rows above are, so that the figures line up with them. A line shows with
            // its gap under it, and none while it shows nothing.
            ColumnLayout {
                id: checkoutFooter
                objectName: "checkoutFooter"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: checkoutDrawer.ringRoom
                anchors.rightMargin: checkoutDrawer.ringRoom
                spacing: 0

                // The coupon stays whole in sight under the rows, whatever lines come below it.
                RowLayout {
                    visible: !checkoutDrawer.pointsMode && checkoutDrawer.couponEnabled
                    Layout.fillWidth: true
                    Layout.bottomMargin: 14
                    spacing: 10

                    TextField {
                        id: couponField
                        objectName: "couponField"
                        Layout.fillWidth: true
                        implicitHeight: checkoutDrawer.controlHeight
                        placeholderText: Translations.t("enter_coupon")
                        placeholderTextColor: Theme.mutedTextColor
                        color: Theme.textColor
                        font.pixelSize: checkoutDrawer.bodySize
                        verticalAlignment: TextInput.AlignVCenter
                        leftPadding: 14
                        rightPadding: 14
                        selectByMouse: true
                        background: Rectangle {
                            radius: checkoutDrawer.rowRadius
                            color: couponField.activeFocus ? Theme.activeBackgroundColor
                                                           : Theme.hoverBackgroundColor
                            Behavior on color { ColorAnimation { duration: 120 } }
                        }
                        onTextEdited: checkoutDrawer.errorClearRequested()
                        // Enter applies the coupon, as the button beside it does.
                        onAccepted: {
                            if (applyCouponButton.enabled)
                                applyCouponButton.clicked()
                        }
                    }

                    Button {
                        id: applyCouponButton
                        objectName: "applyCouponButton"
                        // Wider where the label needs it ("Apply Coupon").
                        implicitWidth: Math.max(110, contentItem.implicitWidth + leftPadding + rightPadding)
                        implicitHeight: checkoutDrawer.controlHeight
                        enabled: checkoutDrawer.applyEnabled
                        hoverEnabled: enabled
                        text: Translations.t("apply_coupon")
                        HoverHandler { cursorShape: applyCouponButton.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
                        FocusRing {}
                        background: Rectangle {
                            radius: checkoutDrawer.rowRadius
                            color: applyCouponButton.enabled
                                   ? Theme.rowBackground(false, applyCouponButton.hovered, applyCouponButton.pressed)
                                   : "transparent"
                        }
                        contentItem: Text {
                            text: applyCouponButton.text
                            color: applyCouponButton.enabled ? Theme.accentColor : Theme.subtleTextColor
                            font.pixelSize: checkoutDrawer.bodySize
                            font.weight: Theme.emphasisFontWeight
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        onClicked: checkoutDrawer.couponApplyRequested(couponField.text.trim())
                    }
                }

                // What a choice of payment method or coupon brings and takes away: the error line
                // at the top, the breakdown at the bottom above the total. Buying a plan sizes the
                // drawer for the whole breakdown where the window has the room, so the rows above
                // stay under the pointer; the room not used yet lies below the button, not as a gap
                // above the total.
                Item {
                    id: linesUnderList
                    visible: !checkoutDrawer.linesScroll && changingLines.wanted
                    Layout.fillWidth: true
                    Layout.preferredHeight: changingLines.shownHeight
                    Layout.bottomMargin: changingLines.shownRoom - changingLines.shownHeight
                }

                Item {
                    id: changingLines
                    objectName: "changingLines"
                    parent: checkoutDrawer.linesScroll ? linesInList : linesUnderList
                    anchors.fill: parent
                    readonly property bool reserved: !checkoutDrawer.pointsMode && checkoutDrawer.couponEnabled
                    readonly property real errorHeight: checkoutError.visible ? checkoutError.implicitHeight : 0
                    readonly property real shownHeight: errorHeight + breakdownRows.implicitHeight
                                                        + (errorHeight > 0 && breakdownRows.implicitHeight > 0 ? 8 : 0)
                    // Four rows of figures and the rule under them, with its top margin.
                    readonly property real fullBreakdownHeight: 4 * subtotalRow.implicitHeight + 4 * breakdownRows.spacing
                                                                + breakdownRule.implicitHeight + 4
                    readonly property real gap: 14
                    readonly property real shownRoom: shownHeight > 0 ? shownHeight + gap : 0
                    readonly property real unshownHeight: reserved ? Math.max(0, fullBreakdownHeight + gap - shownRoom) : 0
                    // From what it shows, not from its height: a hidden parent hides the lines too.
                    readonly property bool showsLines: checkoutDrawer.errorMessage !== ""
                             || (!checkoutDrawer.pointsMode && (checkoutDrawer.hasBreakdownRows
                                                                || checkoutDrawer.displayedDiscount > 0
                                                                || checkoutDrawer.displayedFee > 0))
                    readonly property bool wanted: reserved || showsLines

                    BackendText {
                        id: checkoutError
                        objectName: "checkoutError"
                        visible: text !== ""
                        anchors.top: parent.top
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 4
                        anchors.rightMargin: 4
                        text: checkoutDrawer.errorMessage
                        color: Theme.dangerColor
                        font.pixelSize: checkoutDrawer.metaSize
                        wrapMode: Text.WordWrap
                    }

                    ColumnLayout {
                        id: breakdownRows
                        visible: !checkoutDrawer.pointsMode
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 4
                        anchors.rightMargin: 4
                        spacing: 4

                        FigureRow {
                            id: subtotalRow
                            objectName: "subtotalRow"
                            visible: checkoutDrawer.hasBreakdownRows
                            label: Translations.t("checkout_subtotal")
                            value: checkoutDrawer.priceLabel(checkoutDrawer.displayedOriginalPrice)
                        }
                        FigureRow {
                            objectName: "planDiscountRow"
                            visible: checkoutDrawer.hasBreakdownRows && checkoutDrawer.displayedPlanDiscount > 0
                            label: Translations.t("checkout_plan_discount")
                            value: "-" + checkoutDrawer.priceLabel(checkoutDrawer.displayedPlanDiscount)
                            valueColor: Theme.successColor
                        }
                        FigureRow {
                            objectName: "discountRow"
                            visible: checkoutDrawer.displayedDiscount > 0
                            label: Translations.t("checkout_coupon_discount")
                            value: "-" + checkoutDrawer.priceLabel(checkoutDrawer.displayedDiscount)
                            valueColor: Theme.successColor
                        }
                        FigureRow {
                            objectName: "feeRow"
                            visible: checkoutDrawer.displayedFee > 0
                            label: Translations.t("checkout_fee")
                            value: "+" + checkoutDrawer.priceLabel(checkoutDrawer.displayedFee)
                        }
                        Rule {
                            id: breakdownRule
                            visible: checkoutDrawer.hasBreakdownRows
                            Layout.bottomMargin: 0
                        }
                    }
                }

                ColumnLayout {
                    visible: checkoutDrawer.pointsMode
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    Layout.bottomMargin: 14
                    spacing: 6

                    Text {
                        text: Translations.t("reward_points")
                        color: Theme.textColor
                        font.pixelSize: checkoutDrawer.sectionTitleSize
                        font.weight: Theme.emphasisFontWeight
                    }
                    FigureRow {
                        label: Translations.t("points_balance")
                        value: checkoutDrawer.pointsLabel(checkoutDrawer.pointsBalance)
                    }
                    FigureRow {
                        objectName: "pointsCostRow"
                        label: Translations.t("points_required")
                        value: "-" + checkoutDrawer.pointsLabel(checkoutDrawer.pointsCost)
                        // Spent, as a discount is: green.
                        valueColor: Theme.successColor
                    }
                    Rule {}
                    FigureRow {
                        label: Translations.t("points_remaining")
                        labelSize: checkoutDrawer.bodySize
                        busy: checkoutDrawer.previewLoading
                        valueObjectName: "pointsRemaining"
                        value: checkoutDrawer.pointsLabel(
                                   StoreHelpers.remainingPoints(checkoutDrawer.pointsBalance, checkoutDrawer.pointsCost))
                        valueSize: checkoutDrawer.sectionTitleSize
                        valueWeight: Theme.strongFontWeight
                    }
                }

                FigureRow {
                    visible: !checkoutDrawer.pointsMode
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    Layout.bottomMargin: 14
                    label: Translations.t("total")
                    labelSize: checkoutDrawer.bodySize
                    busy: checkoutDrawer.previewLoading
                    valueObjectName: "totalAmount"
                    value: checkoutDrawer.amountKnown ? checkoutDrawer.priceLabel(checkoutDrawer.displayedAmount) : "—"
                    valueColor: checkoutDrawer.hasBreakdownRows ? Theme.successColor : Theme.textColor
                    valueSize: checkoutDrawer.sectionTitleSize
                    valueWeight: Theme.strongFontWeight
                }

                PrimaryButton {
                    id: submitButton
                    objectName: "submitButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    implicitHeight: 48
                    enabled: checkoutDrawer.submitEnabled
                    text: checkoutDrawer.actionInProgress ? checkoutDrawer.processingText
                                                          : checkoutDrawer.actionText
                    onClicked: checkoutDrawer.submitRequested()
                }
            }
        }
    }
}

import QtQuick
import QtQuick.Layouts
import appclient
import "StoreHelpers.js" as StoreHelpers

// The plans card of the store page: one row per plan and quantity, priced by the host. A click
// asks the host to start that row's checkout.
StoreCard {
    id: catalogue

    // Catalogue items (subscribe_index, option_index, quantity, prices, label).
    property var rows: []
    property int selectedSubIndex: -1
    property int selectedOptionIndex: 0
    // Prices each row: displayPriceForPlanItem, originalPriceForPlanItem,
    // hasBackendDiscountForPlanItem and planSubLabel of an item.
    property var pricing: null
    property string currencySymbol: "¥"
    property int rowHeight: 64
    property int bodySize: Theme.bodyFontSize
    property int metaSize: Theme.metaFontSize

    signal rowClicked(var item)

    implicitHeight: planColumn.implicitHeight

    Column {
        id: planColumn
        anchors.left: parent.left
        anchors.right: parent.right

        Repeater {
            model: catalogue.rows
            delegate: Item {
                id: planRow
                required property var modelData
                required property int index
                readonly property bool selected: modelData.subscribe_index === catalogue.selectedSubIndex
                                                 && modelData.option_index === catalogue.selectedOptionIndex
                readonly property string badgeLabel: StoreHelpers.badgeLabelFor(
                                                         modelData.quantity,
                                                         function (key) { return Translations.t(key) })
                readonly property bool isFirst: index === 0
                readonly property bool isLast: index === catalogue.rows.length - 1
                objectName: "planRow" + index
                width: planColumn.width
                height: catalogue.rowHeight

                // Only the card's outer corners are round: fillers square the inner side.
                Rectangle {
                    anchors.fill: parent
                    radius: (planRow.isFirst || planRow.isLast) ? catalogue.radius : 0
                    color: Theme.rowBackground(planRow.selected, planMouse.hovered, planMouse.pressed)
                    Rectangle {
                        visible: planRow.isFirst !== planRow.isLast
                        anchors.left: parent.left
                        anchors.right: parent.right
                        height: parent.height / 2
                        y: planRow.isFirst ? parent.height / 2 : 0
                        color: parent.color
                    }
                }
                Rectangle {
                    visible: planRow.index > 0
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: 1
                    color: Theme.dividerColor
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Item {
                            id: titleLine
                            Layout.fillWidth: true
                            implicitHeight: planTitle.implicitHeight
                            BackendText {
                                id: planTitle
                                objectName: "planTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth,
                                                titleLine.width - (pill.visible ? pill.width + 6 : 0))
                                text: planRow.modelData.label
                                color: Theme.textColor
                                font.pixelSize: catalogue.bodySize
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }
                            Rectangle {
                                id: pill
                                visible: planRow.badgeLabel !== ""
                                x: planTitle.width + 6
                                anchors.verticalCenter: parent.verticalCenter
                                width: pillText.implicitWidth + 12
                                height: 20
                                radius: 10
                                color: Theme.accentColor
                                Text {
                                    id: pillText
                                    objectName: "planBadge"
                                    anchors.centerIn: parent
                                    text: planRow.badgeLabel
                                    color: Theme.textOnAccentColor
                                    // Large enough for the strokes of a Chinese word.
                                    font.pixelSize: 12
                                    font.weight: Theme.emphasisFontWeight
                                }
                            }
                        }
                        BackendText {
                            objectName: "planSubLabel"
                            Layout.fillWidth: true
                            text: catalogue.pricing.planSubLabel(planRow.modelData)
                            color: Theme.mutedTextColor
                            font.pixelSize: catalogue.metaSize
                            elide: Text.ElideRight
                        }
                    }
                    ColumnLayout {
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignRight
                        spacing: 1
                        BackendText {
                            objectName: "planPrice"
                            Layout.alignment: Qt.AlignRight
                            text: StoreHelpers.money(catalogue.currencySymbol,
                                                     catalogue.pricing.displayPriceForPlanItem(planRow.modelData))
                            color: Theme.textColor
                            font.pixelSize: catalogue.bodySize
                            font.weight: Theme.strongFontWeight
                        }
                        BackendText {
                            objectName: "planOriginalPrice"
                            Layout.alignment: Qt.AlignRight
                            visible: catalogue.pricing.hasBackendDiscountForPlanItem(planRow.modelData)
                            text: StoreHelpers.money(catalogue.currencySymbol,
                                                     catalogue.pricing.originalPriceForPlanItem(planRow.modelData))
                            color: Theme.mutedTextColor
                            font.pixelSize: catalogue.metaSize
                            font.strikeout: true
                        }
                    }
                    SelectionMark { on: planRow.selected }
                }
                PressArea {
                    id: planMouse
                    anchors.fill: parent
                    radius: (planRow.isFirst || planRow.isLast) ? catalogue.radius : 0
                    ringOutside: false
                    onClicked: catalogue.rowClicked(planRow.modelData)
                }
            }
        }
    }
}

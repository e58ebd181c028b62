import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient
import "ConnectionLogic.js" as Logic

// The full-page country picker: the Auto row, then the clusters grouped by section. It marks
// only the live route of its subscription while that one is connected; the route remembered for
// a subscription that is not shows on the card's route button instead. A click on the marked row
// only closes the picker.
Rectangle {
    id: nodePickerPage

    property bool open: false
    property int subscriptionIndex: -1
    property string subscriptionUrl: ""
    property bool freeTier: false
    property var nodes: []

    readonly property bool pickerSubscriptionActive: service.isConnected
                                                     && service.selectedSubscription === subscriptionUrl
    readonly property string activeCluster: pickerSubscriptionActive
                                            ? subscribeHandler.clusterForTag(subscriptionIndex, service.selectedProxy) : ""

    signal backRequested()
    signal autoChosen(bool marked)
    signal clusterChosen(string name, bool locked, bool marked)

    property bool animated: false
    Component.onCompleted: animated = true

    color: Theme.contentBackgroundColor
    opacity: open ? 1 : 0
    x: open ? 0 : width * 0.08
    // Shown from the moment it opens, so it holds the keyboard while it fades in.
    visible: open || opacity > 0
    enabled: open
    Behavior on opacity {
        enabled: nodePickerPage.animated
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }
    Behavior on x {
        enabled: nodePickerPage.animated
        NumberAnimation { duration: 220; easing.type: Easing.OutCubic }
    }

    // What had the keyboard when its host opened the picker (the route button) has it back when
    // it closes.
    readonly property alias handBack: pickerHandBack
    readonly property Item keyboardWaitPoint: pickerKeyboard

    // The open picker holds the keyboard: the first Tab rings its first row, Escape goes back as
    // the back button does.
    function takeKeyboard() {
        if (open && visible && enabled && !pickerKeyboard.activeFocus
                && !handBack.inRegion(Window.activeFocusItem))
            pickerKeyboard.hold(nodePickerList)
    }
    onOpenChanged: open ? takeKeyboard() : pickerHandBack.giveBack()
    onVisibleChanged: takeKeyboard()
    onEnabledChanged: takeKeyboard()
    Keys.onEscapePressed: backRequested()

    // Tab and Backtab go round the picker's own controls in the order they show (the back
    // button, Auto, each row, and back to the start), never to the header behind it while it is
    // open. Rows go by their place in the list: the list makes and remakes them in any order.
    readonly property int backButtonPlace: -2
    readonly property int autoRoutePlace: -1

    function ringBeside(event, place, forward) {
        var control = controlAt(placeBeside(place, forward))
        event.accepted = !!control
        if (control)
            control.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    function placeBeside(place, forward) {
        var rows = nodePickerList.model
        var last = rows.length - 1
        var next = place
        do {
            next = forward ? (next >= last ? backButtonPlace : next + 1)
                           : (next <= backButtonPlace ? last : next - 1)
        } while (next >= 0 && rows[next].header)
        return next
    }

    // The control at that place, its row scrolled into the list first: the list lays out anew
    // the rows it scrolls back to, so the control is looked for once it has.
    function controlAt(place) {
        if (place === backButtonPlace)
            return backButton
        if (place === autoRoutePlace)
            nodePickerList.positionViewAtBeginning()
        else
            nodePickerList.positionViewAtIndex(place, ListView.Contain)
        nodePickerList.forceLayout()
        var row = place === autoRoutePlace ? nodePickerList.headerItem : nodePickerList.itemAtIndex(place)
        return row ? row.pressArea : null
    }

    KeyboardHandBack {
        id: pickerHandBack
        region: nodePickerPage
    }

    KeyboardWaitPoint { id: pickerKeyboard }

    // The overlay covers the page: nothing beneath takes the pointer.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    component RowFill: Rectangle {
        property bool marked: false
        property bool hovered: false
        radius: Theme.menuItemRadius
        color: marked ? Theme.activeBackgroundColor : hovered ? Theme.hoverBackgroundColor : "transparent"
    }

    component SectionHeader: Item {
        id: sectionHeader
        property string section
        readonly property bool vip: section === "vip"

        HoverHandler { cursorShape: Qt.ArrowCursor }

        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            anchors.topMargin: 12
            anchors.bottomMargin: 8
            spacing: 8
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 20
                spacing: 10
                AppIcon {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    source: sectionHeader.vip ? "qrc:/icons/crown.svg" : "qrc:/icons/globe.svg"
                    tint: sectionHeader.vip ? Theme.accentColor : Theme.mutedTextColor
                }
                Text {
                    objectName: "sectionTitle"
                    Layout.fillWidth: true
                    text: sectionHeader.vip ? Translations.t("vip_premium_route") : Translations.t("vip_standard_route")
                    color: sectionHeader.vip ? Theme.accentColor : Theme.mutedTextColor
                    font.pixelSize: Theme.metaFontSize + 1
                    font.weight: Theme.emphasisFontWeight
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                color: sectionHeader.vip ? Theme.accentColor : Theme.dividerColor
                opacity: sectionHeader.vip ? 0.85 : 1
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 12

            Button {
                id: backButton
                FocusRing {}
                objectName: "nodePickerBackButton"
                flat: true
                padding: 0
                Layout.preferredWidth: 46
                Layout.preferredHeight: 46
                hoverEnabled: true
                background: Rectangle {
                    radius: Theme.menuItemRadius
                    color: backButton.pressed || backButton.hovered ? Theme.hoverBackgroundColor : "transparent"
                }
                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        source: "qrc:/icons/arrow-left.svg"
                        tint: Theme.iconColor
                    }
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                Keys.onTabPressed: (event) => nodePickerPage.ringBeside(event, nodePickerPage.backButtonPlace, true)
                Keys.onBacktabPressed: (event) => nodePickerPage.ringBeside(event, nodePickerPage.backButtonPlace, false)
                onClicked: nodePickerPage.backRequested()
            }
            Text {
                Layout.fillWidth: true
                text: Translations.t("choose_country")
                color: Theme.textColor
                font.pixelSize: 28
                font.weight: Theme.emphasisFontWeight
                elide: Text.ElideRight
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.dividerColor
        }

        ListView {
            id: nodePickerList
            objectName: "nodePickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: Logic.pickerRows(nodePickerPage.nodes)
            boundsBehavior: Flickable.StopAtBounds

            FocusInView { view: nodePickerList }

            header: Item {
                readonly property Item pressArea: autoRouteMouseArea
                width: nodePickerList.width
                height: Theme.menuItemHeight + nodePickerList.spacing

                RowFill {
                    id: autoRouteRow
                    objectName: "autoRouteRow"
                    readonly property bool isActive: nodePickerPage.pickerSubscriptionActive && service.autoRoute
                    width: parent.width
                    height: Theme.menuItemHeight
                    marked: isActive
                    hovered: autoRouteMouseArea.hovered

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 14
                        AppIcon {
                            Layout.preferredWidth: 22
                            Layout.preferredHeight: 22
                            source: "qrc:/icons/shuffle.svg"
                            tint: Theme.accentColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "autoRouteTitle"
                                Layout.fillWidth: true
                                text: nodePickerPage.freeTier ? Translations.t("auto_free_route") : Translations.t("auto_route")
                                color: autoRouteRow.isActive ? Theme.accentColor : Theme.textColor
                                font.pixelSize: 15
                                font.weight: Theme.emphasisFontWeight
                                elide: Text.ElideRight
                            }
                            Text {
                                Layout.fillWidth: true
                                text: Translations.t("auto_route_subtitle")
                                color: Theme.mutedTextColor
                                font.pixelSize: Theme.metaFontSize
                                elide: Text.ElideRight
                            }
                        }
                        AppIcon {
                            objectName: "autoRouteMark"
                            Layout.preferredWidth: autoRouteRow.isActive ? 18 : 16
                            Layout.preferredHeight: autoRouteRow.isActive ? 18 : 16
                            source: autoRouteRow.isActive ? "qrc:/icons/check.svg" : "qrc:/icons/chevron-right.svg"
                            tint: autoRouteRow.isActive ? Theme.accentColor : Theme.mutedTextColor
                        }
                    }
                    PressArea {
                        id: autoRouteMouseArea
                        objectName: "autoRouteMouseArea"
                        anchors.fill: parent
                        radius: autoRouteRow.radius
                        ringOutside: false
                        Keys.onTabPressed: (event) => nodePickerPage.ringBeside(event, nodePickerPage.autoRoutePlace, true)
                        Keys.onBacktabPressed: (event) => nodePickerPage.ringBeside(event, nodePickerPage.autoRoutePlace,
                                                                                    false)
                        onClicked: nodePickerPage.autoChosen(autoRouteRow.isActive)
                    }
                }
            }

            delegate: Item {
                id: pickerEntry
                required property var modelData
                required property int index
                readonly property Item pressArea: nodePickerMouseArea
                width: nodePickerList.width
                height: modelData.header ? 54 : Theme.menuItemHeight

                SectionHeader {
                    anchors.fill: parent
                    visible: pickerEntry.modelData.header
                    section: pickerEntry.modelData.section
                }

                RowFill {
                    id: nodePickerRow
                    objectName: "nodePickerRow"
                    visible: !pickerEntry.modelData.header
                    readonly property var cluster: pickerEntry.modelData.node
                    readonly property string name: cluster && cluster.name ? String(cluster.name) : ""
                    readonly property string nodeFlagIcon: subscribeHandler.clusterFlagIconPath(name)
                    readonly property bool hasNodeFlag: nodeFlagIcon !== "" && flag.status !== Image.Error
                    readonly property bool routeEnabled: !(cluster && cluster.enabled === false)
                    readonly property bool isActiveNode: nodePickerPage.pickerSubscriptionActive && !service.autoRoute
                                                         && nodePickerPage.activeCluster === name
                    readonly property string displayName: {
                        var shown = subscribeHandler.clusterDisplayName(name, Translations.currentLanguage)
                        return shown !== "" ? shown : Translations.t("node")
                    }
                    anchors.fill: parent
                    marked: isActiveNode
                    hovered: nodePickerMouseArea.hovered

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 14
                        opacity: nodePickerRow.routeEnabled ? 1.0 : 0.46

                        Item {
                            Layout.preferredWidth: 22
                            Layout.preferredHeight: 22
                            Image {
                                id: flag
                                objectName: "nodePickerFlagImage"
                                anchors.centerIn: parent
                                width: 22
                                height: 16
                                visible: nodePickerRow.hasNodeFlag
                                source: nodePickerRow.nodeFlagIcon
                                fillMode: Image.PreserveAspectFit
                                sourceSize.width: 88
                                sourceSize.height: 66
                                smooth: true
                            }
                            Rectangle {
                                anchors.fill: flag
                                visible: flag.visible
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.hairlineColor
                            }
                            AppIcon {
                                anchors.fill: parent
                                visible: !nodePickerRow.hasNodeFlag
                                source: "qrc:/icons/globe.svg"
                                tint: !nodePickerRow.routeEnabled ? Theme.iconDisabledColor
                                      : nodePickerRow.isActiveNode ? Theme.accentColor : Theme.iconColor
                            }
                        }
                        BackendText {
                            objectName: "nodePickerRowName"
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            text: nodePickerRow.displayName
                            font.pixelSize: 15
                            font.weight: nodePickerRow.isActiveNode ? Theme.emphasisFontWeight : Theme.bodyFontWeight
                            color: !nodePickerRow.routeEnabled ? Theme.subtleTextColor
                                   : nodePickerRow.isActiveNode ? Theme.accentColor : Theme.textColor
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        AppIcon {
                            Layout.preferredWidth: nodePickerRow.isActiveNode ? 18 : 16
                            Layout.preferredHeight: nodePickerRow.isActiveNode ? 18 : 16
                            source: nodePickerRow.isActiveNode ? "qrc:/icons/check.svg"
                                    : nodePickerRow.routeEnabled ? "qrc:/icons/chevron-right.svg" : "qrc:/icons/lock.svg"
                            tint: nodePickerRow.isActiveNode ? Theme.accentColor
                                  : nodePickerRow.routeEnabled ? Theme.mutedTextColor : Theme.iconDisabledColor
                        }
                    }
                    PressArea {
                        id: nodePickerMouseArea
                        // One name per cluster, so a test can pick a country.
                        objectName: "pickRoute:" + nodePickerRow.name
                        anchors.fill: parent
                        radius: nodePickerRow.radius
                        ringOutside: false
                        Keys.onTabPressed: (event) => nodePickerPage.ringBeside(event, pickerEntry.index, true)
                        Keys.onBacktabPressed: (event) => nodePickerPage.ringBeside(event, pickerEntry.index, false)
                        onClicked: nodePickerPage.clusterChosen(nodePickerRow.name, !nodePickerRow.routeEnabled,
                                                                nodePickerRow.isActiveNode)
                    }
                }
            }
        }
    }
}

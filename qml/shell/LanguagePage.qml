import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import appclient

// Section page listing the interface languages; a click makes the choice explicit and stores it.
Item {
    id: languagePage

    property bool active: false
    readonly property int rowRadius: Theme.menuItemRadius
    readonly property int rowHeight: 60
    readonly property int bodySize: Theme.bodyFontSize
    readonly property int metaSize: Theme.metaFontSize

    // The navigation view's load call: the languages are built in, nothing to fetch.
    function ensureLoaded() {}

    function choose(code) {
        if (Translations.currentLanguage !== code || !Translations.hasLanguagePreference)
            Translations.setLanguagePreference(code)
    }

    ScrollView {
        id: languageScroll
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        FocusInView { view: languageScroll.contentItem }
        ScrollBar.vertical: FoldScrollBar {
            parent: languageScroll
            x: languageScroll.mirrored ? 0 : languageScroll.width - width
            y: languageScroll.topPadding
            height: languageScroll.availableHeight
        }

        ColumnLayout {
            width: languageScroll.availableWidth
            spacing: 4

            Repeater {
                model: Translations.supportedLanguages

                delegate: Button {
                    id: languageOption
                    // Inside the edge: the scroll view clips what lies beyond the row.
                    FocusRing { outside: false }

                    readonly property var option: modelData
                    readonly property bool selected: Translations.currentLanguage === option.code
                    readonly property bool hasSubtitle: option.label !== option.nativeLabel

                    objectName: "languageOption_" + option.code
                    Layout.fillWidth: true
                    Layout.preferredHeight: languagePage.rowHeight
                    hoverEnabled: true
                    leftPadding: 16
                    rightPadding: 16
                    onClicked: languagePage.choose(option.code)

                    HoverHandler { cursorShape: Qt.PointingHandCursor }

                    background: Rectangle {
                        radius: languagePage.rowRadius
                        color: Theme.rowBackground(languageOption.selected,
                                                          languageOption.hovered,
                                                          languageOption.pressed)
                    }

                    contentItem: RowLayout {
                        spacing: 12

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2

                            Text {
                                Layout.fillWidth: true
                                text: languageOption.option.nativeLabel
                                color: languageOption.selected ? Theme.accentColor : Theme.textColor
                                font.pixelSize: languagePage.bodySize
                                font.weight: languageOption.selected ? Theme.emphasisFontWeight
                                                                     : Theme.bodyFontWeight
                                elide: Text.ElideRight
                            }

                            Text {
                                Layout.fillWidth: true
                                visible: languageOption.hasSubtitle
                                text: languageOption.option.label
                                color: languageOption.selected ? Theme.accentColor : Theme.mutedTextColor
                                font.pixelSize: languagePage.metaSize
                                elide: Text.ElideRight
                            }
                        }

                        AppIcon {
                            Layout.alignment: Qt.AlignVCenter
                            implicitWidth: 18
                            implicitHeight: 18
                            visible: languageOption.selected
                            source: "qrc:/icons/check.svg"
                            tint: Theme.accentColor
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 8
            }
        }
    }
}

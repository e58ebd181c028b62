pragma Singleton
import QtQuick

// Colours, sizes and weights of the whole interface, and the dark-mode switch.
// The choice lives in the platform's default per-user store, not in the INI file,
// so resetting the INI file keeps it.
QtObject {
    id: theme

    // Read once as the theme is made, before any reader gets it; the first toggle replaces it.
    // Written only through settingsWrites, the store's one writer: its record of every write
    // lets the next start clear what a write cut short left.
    property bool darkMode: String(settingsWrites.storedValues("", "Theme").darkMode) === "true"

    // On disk at once, so an elevated restart right after a toggle starts in the chosen theme;
    // a store that refuses it is told to the user.
    onDarkModeChanged: settingsWrites.storeValues("", "Theme", { "darkMode": darkMode })

    readonly property color accentColor: darkMode ? "#7cb6ff" : "#1565c0"
    readonly property color accentStrongColor: darkMode ? "#9cc8ff" : "#0d4ea0"
    // Text, icons and selected text drawn on an accent fill.
    readonly property color textOnAccentColor: darkMode ? "#0b1322" : "#ffffff"
    readonly property color textColor: darkMode ? "#f3f7ff" : "#171717"
    readonly property color mutedTextColor: darkMode ? "#90a2bd" : "#626b78"
    readonly property color subtleTextColor: darkMode ? "#5d6f8d" : "#9aa6b5"
    readonly property color iconColor: darkMode ? "#f3f7ff" : "#3a4555"
    readonly property color iconDisabledColor: darkMode ? "#4f617c" : "#b2bcc8"
    readonly property color appBackgroundColor: darkMode ? "#181818" : "#eef2f8"
    readonly property color contentBackgroundColor: darkMode ? "#181818" : "#ffffff"
    readonly property color surfaceColor: darkMode ? "#222222" : "#ffffff"
    readonly property color elevatedSurfaceColor: darkMode ? "#2b2b2b" : "#ffffff"
    readonly property color dividerColor: darkMode ? "#343434" : "#d0d0d0"
    // The "more below" bar: seen at rest against every page and pop-up fill.
    readonly property color scrollBarColor: darkMode ? "#767676" : "#7d858f"
    // A pop-up's outline: on the dark theme it is what sets the pop-up off the shaded page.
    readonly property color popupBorderColor: darkMode ? "#666666" : "#d0d6de"
    readonly property color hairlineColor: darkMode ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(0, 0, 0, 0.12)
    readonly property color activeBackgroundColor: darkMode ? "#2a394d" : "#e3edf8"
    readonly property color hoverBackgroundColor: darkMode ? "#202833" : "#eef4fb"
    // The hover fill's hue at alpha 0, so a fade to the hover fill changes opacity only.
    readonly property color hoverBackgroundTransparentColor: darkMode
        ? Qt.rgba(32 / 255, 40 / 255, 51 / 255, 0)
        : Qt.rgba(238 / 255, 244 / 255, 251 / 255, 0)

    // The fill of a clickable row or flat button: chosen, else hovered or pressed, else none.
    function rowBackground(isActive, isHovered, isDown) {
        if (isActive)
            return activeBackgroundColor
        return isHovered || isDown ? hoverBackgroundColor : hoverBackgroundTransparentColor
    }

    readonly property color authShellColor: contentBackgroundColor
    readonly property color authTextColor: darkMode ? textColor : "#162132"
    readonly property color authMutedTextColor: darkMode ? "#a3a3a3" : "#66768f"
    // Lighter than typed text, yet 4.5:1 on the enabled and the disabled field fill.
    readonly property color authPlaceholderColor: darkMode ? "#929292" : "#597092"
    readonly property color authFieldFillColor: darkMode ? elevatedSurfaceColor : "#f7faff"
    readonly property color authFieldDisabledFillColor: darkMode ? "#1f1f1f" : "#f0f3f8"
    readonly property color authFieldBorderColor: darkMode ? "#4a4a4a" : "#d7e0ee"
    readonly property color authDividerColor: darkMode ? dividerColor : "#e5ebf4"
    readonly property color authAccentColor: "#176cff"
    // Links and marks on the card: the dark card needs a lighter blue to be read.
    readonly property color authAccentStrongColor: darkMode ? "#467ee4" : "#1f5fd5"
    readonly property color authAccentHoverColor: "#1462eb"
    readonly property color authAccentPressedColor: "#1a57c6"
    // A disabled primary button is the accent washed into the page, its label faint: on the dark
    // theme a grey fill under a white label read as a ready button.
    readonly property color authButtonDisabledColor: darkMode ? "#1d2f4d" : "#b9c7de"
    readonly property color authButtonTextColor: "#ffffff"
    readonly property color authButtonDisabledTextColor: darkMode ? "#8593ab" : authButtonTextColor
    readonly property color authErrorBackgroundColor: darkMode ? "#35191c" : "#fff3f2"
    readonly property color authErrorBorderColor: darkMode ? "#7a3b43" : "#f1c5c0"
    readonly property color authErrorTextColor: darkMode ? "#ffb0ad" : "#bf4b41"
    readonly property color authSuccessBackgroundColor: darkMode ? "#15301f" : "#eaf7ee"
    readonly property color authSuccessBorderColor: darkMode ? "#3b6f4d" : "#bee0c8"
    readonly property color authSuccessTextColor: darkMode ? "#9ad9af" : "#2c7a3f"

    readonly property color ownBubbleColor: darkMode ? "#3eb575" : "#95ec69"
    readonly property color otherBubbleColor: darkMode ? "#2c2c2c" : "#ededed"
    readonly property color dangerColor: darkMode ? "#ff8a8a" : "#d23030"
    readonly property color successColor: darkMode ? "#5fd3a0" : "#088670"

    readonly property int menuItemRadius: 14
    readonly property int menuItemHeight: 52
    readonly property int metaFontSize: 12
    readonly property int bodyFontSize: 15
    readonly property int emphasisFontSize: 16
    readonly property int sectionFontSize: 15
    readonly property int captionFontSize: 12

    readonly property int bodyFontWeight: Font.Normal
    readonly property int emphasisFontWeight: Font.Medium
    readonly property int strongFontWeight: Font.DemiBold
}

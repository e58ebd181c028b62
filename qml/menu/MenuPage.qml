import QtQuick

// Placeholder until the menu screens land; carries only what the navigation view uses.
Item {
    property bool isLoggedIn: false
    property string userEmail: ""
    property int currentSection: 0

    signal sectionSelected(int index)
    signal themeToggleRequested()
    signal loginRequested()
    signal logoutRequested()
    signal closeRequested()
    signal aboutRequested()
}

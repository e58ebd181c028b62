import QtQuick

// Placeholder until the sign-in screens land; carries only what the navigation view uses.
Item {
    property bool active: false

    signal navigateToLogin()
}

import QtQuick

// Placeholder until the sign-in screens land; carries only what the navigation view uses.
Item {
    property bool active: false
    property string resetMode: "email"

    signal resetModeChangeRequested(string mode)
    signal navigateToLogin()
}

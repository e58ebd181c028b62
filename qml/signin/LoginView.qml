import QtQuick

// Placeholder until the sign-in screens land; carries only what the navigation view uses.
Item {
    signal navigateToRegister()
    signal navigateToResetPassword(string mode)
}

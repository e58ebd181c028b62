import QtQuick

// Placeholder until the store screens land; carries only what the navigation view uses.
Item {
    property bool active: false
    property bool menuOpen: false
    property bool paymentOverlayOpen: false

    function ensureStoreDataLoaded() {}
}

import QtQuick

// Placeholder until the menu screens land; carries only what the navigation view uses.
Item {
    property bool active: false

    signal announcementSelected(var item)

    function ensureAnnouncementsLoaded() {}
}

import QtQuick

// Placeholder until the connection page lands; carries only what the navigation view uses.
Item {
    property bool active: false
    property bool suppressNextFetchFailure: false

    signal showMessage(string title, string text)
    signal loginRequested()
    signal openStoreRequested()

    function ensureSubscriptionsLoaded() {}
}

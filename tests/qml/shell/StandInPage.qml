import QtQuick

// One stand-in for every page the navigation view hosts: the union of their contracts, and a
// record of what the view did to it.
Item {
    id: page

    property bool active: false
    property bool menuOpen: false
    property bool paymentOverlayOpen: false
    property bool suppressNextFetchFailure: false
    property string resetMode: "email"
    property bool isLoggedIn: false
    property string userEmail: ""
    property int currentSection: 0

    property int ensureCalls: 0
    property var activeChanges: []
    property var filledContact: []
    property var resetOffersSelected: []

    signal showMessage(string title, string text)
    signal showCommandMessage(string title, string text, string command)
    signal loginRequested()
    signal openStoreRequested()
    signal resetTrafficRequested(int userSubscriptionId)
    signal announcementSelected(var item)
    signal navigateToRegister()
    signal navigateToResetPassword(string mode)
    signal navigateToLogin()
    signal navigateToLoginWithContact(string mode, string contact)
    signal resetModeChangeRequested(string mode)
    signal sectionSelected(int index)
    signal themeToggleRequested()
    signal logoutRequested()
    signal closeRequested()
    signal aboutRequested()

    onActiveChanged: activeChanges = activeChanges.concat([active])

    function ensureLoaded() { ++ensureCalls }
    function fillContact(mode, contact) { filledContact = [mode, contact] }
    // Records the section the view was on when it asked, so the order of the two shows.
    function selectResetTrafficOffer(userSubscriptionId) {
        resetOffersSelected = resetOffersSelected.concat([[userSubscriptionId, active]])
    }
}

import QtQuick
import appclient

// The root window as a signed-out user first sees it.
QtObject {
    // Leave these out to keep the window's own size.
    property int preferredWidth: 420
    property int preferredHeight: 320

    // The fakes' state, set before the screen is created (same API as the interface tests).
    function setUp() {
        versionChecker.set("checked", true)
        versionChecker.set("canUseApp", true)
        auth.set("isLoggedIn", false)
    }

    property Component screen: Component {
        Main {}
    }
}

import QtQuick
import QtQuick.Window
import QtTest
import appclient
import "storeFixture.js" as Fixture

// Rows made from a list that sign-out empties, on a screen that is hidden at that moment: the next
// resize of the window must lay out what is left, not the deleted rows, and the screen shows
// its rows again afterwards. Deleted rows left in a layout crash here, reliably when freed memory
// is overwritten (the sanitizer run fills it; MALLOC_PERTURB_ does in a regular build).
TestCase {
    id: testCase
    name: "RowsAfterSignOut"
    when: windowShown

    Component {
        id: drawerWindow
        Window {
            property alias screen: drawer
            width: 360
            height: 560
            visible: true
            PlanCheckoutDrawer { id: drawer }
            function show() { drawer.open() }
            function hide() { drawer.close() }
            function shown() { return drawer.opened }
            function hidden() { return !drawer.visible }
        }
    }

    Component {
        id: rewardWindow
        Window {
            property alias screen: page
            width: 360
            height: 560
            visible: true
            RewardPage {
                id: page
                anchors.fill: parent
                active: visible
            }
            function show() { page.visible = true }
            function hide() { page.visible = false }
            function shown() { return page.visible }
            function hidden() { return !page.visible }
        }
    }

    function init() {
        harness.reset()
    }

    function signInWithStore() {
        Fixture.signIn(auth)
        Fixture.loadStore(store)
    }

    // What sign-out does to the store and the session.
    function signOut() {
        store.set("paymentMethodNames", [])
        store.set("subscriptionNames", [])
        store.set("hasStoreData", false)
        auth.set("isLoggedIn", false)
    }

    function rows(root, name) {
        var found = []
        var walk = function (item) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName.indexOf(name) === 0 && child.visible)
                    found.push(child)
                walk(child)
            }
        }
        walk(root)
        return found
    }

    function test_rowsSurviveSignOutWhileHidden_data() {
        return [
            { tag: "checkout payment rows", window: drawerWindow, row: "paymentRow", before: 2, after: 2 },
            { tag: "reward options", window: rewardWindow, row: "optionButton", before: 1, after: 1 }
        ]
    }
    function test_rowsSurviveSignOutWhileHidden(data) {
        signInWithStore()
        var window = createTemporaryObject(data.window, testCase)
        verify(waitForRendering(window.contentItem))
        window.show()
        tryVerify(window.shown)
        var root = window.screen.contentItem !== undefined ? window.screen.contentItem : window.screen
        tryCompare(rows(root, data.row), "length", data.before)
        var rowWidth = rows(root, data.row)[0].width
        verify(rowWidth > 0)

        window.hide()
        tryVerify(window.hidden)
        signOut()
        gc()
        wait(0) // deferred deletes of the rows run here
        window.width = 420
        window.height = 600
        wait(0)
        window.width = 400

        signInWithStore()
        window.show()
        tryVerify(window.shown)
        tryCompare(rows(root, data.row), "length", data.after)
        tryVerify(function () { return rows(root, data.row)[0].width > rowWidth })
    }
}

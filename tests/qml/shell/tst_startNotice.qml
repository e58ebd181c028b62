import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "standInPages.js" as StandInPages

// A run of its own, as a settings write that failed is told once per run: a notice told as the
// window is made, under the start-up veil, holds the keyboard whenever a key comes: Escape,
// Return and keypad Enter close it, and the page holds the keyboard, its first Tab ringing the
// page's first control.
TestCase {
    id: testCase
    name: "StartNotice"
    when: windowShown

    Component { id: standIn; StandInPage {} }
    // A page without a field: its first control is rung by the first Tab.
    Component {
        id: pageWithControls
        StandInPage {
            Column {
                Button { objectName: "firstControl"; text: "first" }
                Button { objectName: "secondControl"; text: "second" }
            }
        }
    }
    Component { id: mainComponent; Main {} }

    function initTestCase() {
        harness.reset()
        // The settings the start could not write: the window tells it as it is made.
        harness.setSettingsFolderReadOnly(true)
        ignoreWarning(new RegExp("Failed to write the settings file"))
        verify(!settingsWrites.storeValues(appInfo.settingsFilePath, "Window", { "width": 401 }))
        harness.setSettingsFolderReadOnly(false)
        verify(settingsWrites.failureCause !== "")
    }

    function test_startNoticeHoldsTheKeyboard_data() {
        return [
            { tag: "Escape under the veil", key: Qt.Key_Escape },
            { tag: "Return under the veil", key: Qt.Key_Return },
            { tag: "keypad Enter under the veil", key: Qt.Key_Enter, modifiers: Qt.KeypadModifier },
            { tag: "Escape once the veil lifted", key: Qt.Key_Escape, lifted: true },
            { tag: "Return once the veil lifted", key: Qt.Key_Return, lifted: true },
            { tag: "keypad Enter once the veil lifted", key: Qt.Key_Enter,
              modifiers: Qt.KeypadModifier, lifted: true }
        ]
    }

    function test_startNoticeHoldsTheKeyboard(data) {
        var pages = StandInPages.all(standIn)
        pages.subscriptionsPage = pageWithControls
        versionChecker.set("checked", false)
        versionChecker.set("canUseApp", false)
        // The veil stays up until the key has come, or lifts at once.
        var main = createTemporaryObject(mainComponent, null, {
            pageComponents: pages, minimumStartupLoadingMs: data.lifted ? 0 : 600000 })
        var dialog = findChild(main, "messageDialog")
        var veil = findChild(main, "startupLoadingOverlay")
        compare(dialog.messageTitle, "Settings Not Saved")
        versionChecker.set("checked", true)
        versionChecker.set("canUseApp", true)
        tryCompare(dialog, "opened", true)
        tryCompare(veil, "active", !data.lifted)
        // Keys go to the window the user works in.
        main.requestActivate()
        tryCompare(main, "active", true)
        var ok = findChild(dialog.contentItem, "messageOkButton")
        verify(ok.activeFocus && ok.visualFocus,
               "the notice's one answer has the keyboard, ring and all; it is on " + main.activeFocusItem)
        keyClick(data.key, data.modifiers || Qt.NoModifier)
        tryCompare(dialog, "visible", false)
        if (!data.lifted) {
            // The veil holds the keyboard back from the page until it lifts.
            tryVerify(function () { return findChild(main, "overlayLayer").activeFocus })
            main.minimumStartupLoadingMs = 0
        }
        var holder = findChild(main, "pageKeyboardWaitPoint")
        tryVerify(function () { return holder.activeFocus }, harness.patienceMs, "the page holds the keyboard")
        keyClick(Qt.Key_Tab)
        var first = findChild(main, "firstControl")
        verify(first.activeFocus && first.visualFocus,
               "the first Tab rings the first control; the keyboard is on " + main.activeFocusItem)
    }
}

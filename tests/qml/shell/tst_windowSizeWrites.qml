import QtQuick
import QtTest
import appclient
import "standInPages.js" as StandInPages

// A run of its own, as a failed settings write is told once per run: the window's size reaches
// the settings file through settingsWrites only, and only once the window has had it.
TestCase {
    id: testCase
    name: "WindowSizeWrites"
    when: windowShown

    Component { id: standIn; StandInPage {} }
    // A window that says when it is gone, with everything it held.
    property int windowsGone: 0
    Component {
        id: goingMain
        Main {
            pageComponents: StandInPages.all(standIn)
            Component.onDestruction: testCase.windowsGone += 1
        }
    }

    function init() {
        windowsGone = 0
        harness.reset()
        versionChecker.set("canUseApp", true)
        Translations.setLanguagePreference("en")
    }

    function cleanup() {
        harness.setFileSizeLimit(0)
    }

    // Opens the window and waits until it has made itself, its size included.
    function openWindow() {
        var main = goingMain.createObject(testCase, {})
        verify(main)
        tryVerify(function () { return main.windowSizeInitialized && main.startupLoadingDelayElapsed })
        return main
    }

    function closeWindow(main) {
        main.destroy()
        tryCompare(testCase, "windowsGone", 1)
    }

    // A window never resized leaves no size in the settings file, not even once it is gone.
    function test_neverResizedWritesNoSize() {
        closeWindow(openWindow())
        compare(harness.readSetting("Window/width"), undefined)
        compare(harness.readSetting("Window/height"), undefined)
    }

    // A resize the full disk cuts short is told like any settings write, and leaves the file as
    // it was, then and after the window is gone.
    function test_resizeOnAFullDiskIsToldAndKeepsTheFile() {
        var token = new Array(3001).join("t")
        harness.writeSetting("Auth/token", token)
        var main = openWindow()
        var dialog = findChild(main, "messageDialog")
        harness.setFileSizeLimit(2048)
        ignoreWarning(new RegExp("Failed to write the settings file"))
        main.width = 420
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Settings Not Saved")
        compare(dialog.messageText, Translations.t("settings_not_saved_disk_full"))
        closeWindow(main)
        harness.setFileSizeLimit(0)
        compare(harness.readSetting("Auth/token"), token)
        compare(harness.readSetting("Window/width"), undefined)
    }
}

import QtQuick
import QtTest
import appclient
import "standInPages.js" as StandInPages

// A run of its own: whether a settings write failed is told once per run.
TestCase {
    id: testCase
    name: "SettingsWrites"
    when: windowShown

    Component { id: standIn; StandInPage {} }
    Component { id: mainComponent; Main { pageComponents: StandInPages.all(standIn) } }

    function init() {
        harness.reset()
        versionChecker.set("canUseApp", true)
        Translations.setLanguagePreference("en")
    }

    function cleanup() {
        harness.setSettingsFolderReadOnly(false)
    }

    function test_themeThatCannotBeSavedIsToldOncePerRun() {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        harness.setSettingsFolderReadOnly(true)
        ignoreWarning(new RegExp("Failed to write the settings file"))
        Theme.darkMode = !Theme.darkMode
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Settings Not Saved")
        compare(dialog.messageText, Translations.t("settings_not_saved_read_only"))
        dialog.close()
        tryCompare(dialog, "visible", false)

        ignoreWarning(new RegExp("Failed to write the settings file"))
        Theme.darkMode = !Theme.darkMode
        wait(50)
        verify(!dialog.visible)
    }
}

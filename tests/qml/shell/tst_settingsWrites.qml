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

    function test_signOutNotWrittenSaysWhatTheNextStartDoes_data() {
        return [
            { tag: "recorded, read-only", cause: "readOnly", key: "account_not_forgotten_read_only" },
            { tag: "recorded, disk full", cause: "diskFull", key: "account_not_forgotten_disk_full" },
            { tag: "not recorded, read-only", cause: "readOnlyNotRecorded",
              key: "account_not_forgotten_read_only_not_recorded" },
            { tag: "not recorded, disk full", cause: "diskFullNotRecorded",
              key: "account_not_forgotten_disk_full_not_recorded" },
            { tag: "not recorded, unknown", cause: "unknownNotRecorded",
              key: "account_not_forgotten_unknown_not_recorded" },
            { tag: "node documents the database kept", removal: "StoredDocuments",
              cause: "readOnly", key: "account_not_forgotten_read_only" }
        ]
    }

    // Only a sign-out whose record the next start finds is promised to stay signed out.
    function test_signOutNotWrittenSaysWhatTheNextStartDoes(data) {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.removalNotWritten(data.removal || "Auth", data.cause)
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Account Not Removed")
        compare(dialog.messageText, Translations.t(data.key))
        var recorded = data.cause.indexOf("NotRecorded") < 0
        compare(dialog.messageText.indexOf("will not be used again") >= 0, recorded)
        compare(dialog.messageText.indexOf("signed in again the next time the app starts") >= 0,
                !recorded)
    }

    function test_themeThatCannotBeSavedIsToldOncePerRun() {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        // A write whose values the file already holds counts as landed, so the file first holds
        // the theme as it is: the toggle below then cannot be found there.
        verify(settingsWrites.storeValues("", "Theme", { "darkMode": Theme.darkMode }))
        harness.setSettingsFolderReadOnly(true)
        ignoreWarning(new RegExp("Failed to write the settings file"))
        Theme.darkMode = !Theme.darkMode
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Settings Not Saved")
        compare(dialog.messageText, Translations.t("settings_not_saved_read_only"))
        dialog.close()
        tryCompare(dialog, "visible", false)

        // Another write the file has never held fails as well, and is not told again.
        ignoreWarning(new RegExp("Failed to write the settings file"))
        verify(!settingsWrites.storeValues("", "Theme", { "darkMode": !Theme.darkMode,
                                                          "unwritten": Date.now() }))
        wait(50)
        verify(!dialog.visible)
    }
}

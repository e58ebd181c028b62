import QtQuick
import QtTest
import appclient
import "standInPages.js" as StandInPages

// A run of its own: whether a settings write failed is told once per run, and the database's
// refusals apart from it.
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
            { tag: "recorded in this session, read-only", cause: "readOnlyThisSession",
              key: "account_not_forgotten_read_only_this_session" },
            { tag: "recorded in this session, disk full", cause: "diskFullThisSession",
              key: "account_not_forgotten_disk_full_this_session" }
        ]
    }

    // Only a sign-out whose record the next start finds is promised to stay signed out.
    function test_signOutNotWrittenSaysWhatTheNextStartDoes(data) {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.removalNotWritten("Auth", data.cause)
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Account Not Removed")
        compare(dialog.messageText, Translations.t(data.key))
        var lasting = !/(NotRecorded|ThisSession)$/.test(data.cause)
        compare(dialog.messageText.indexOf("will not be used again") >= 0, lasting)
        compare(dialog.messageText.indexOf("signed in again the next time the app starts") >= 0,
                !lasting)
        compare(dialog.messageText.indexOf("until you log out of the computer") >= 0,
                /ThisSession$/.test(data.cause))
    }

    function test_dataTheDatabaseKeptAtSignOutIsToldAsSuch_data() {
        return [
            { tag: "recorded, read-only", cause: "readOnly",
              key: "subscription_data_not_removed_read_only" },
            { tag: "recorded, disk full", cause: "diskFull",
              key: "subscription_data_not_removed_disk_full" },
            { tag: "recorded, unknown", cause: "unknown", key: "subscription_data_not_removed_unknown" },
            { tag: "not recorded, read-only", cause: "readOnlyNotRecorded",
              key: "subscription_data_not_removed_read_only_not_recorded" },
            { tag: "not recorded, unknown", cause: "unknownNotRecorded",
              key: "subscription_data_not_removed_unknown_not_recorded" },
            { tag: "recorded in this session, read-only", cause: "readOnlyThisSession",
              key: "subscription_data_not_removed_read_only_this_session" }
        ]
    }

    // The node documents the database kept are told as the subscription data in the app's data
    // folder, not as the settings' sign-in; only a removal the next start knows of is promised
    // for it. A settings failure after it is still told.
    function test_dataTheDatabaseKeptAtSignOutIsToldAsSuch(data) {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.removalNotWritten("StoredDocuments", data.cause)
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Subscription Data Not Removed")
        compare(dialog.messageText, Translations.t(data.key))
        verify(dialog.messageText.indexOf("data folder") >= 0, dialog.messageText)
        verify(dialog.messageText.indexOf("settings") < 0, dialog.messageText)
        var recorded = data.cause.indexOf("NotRecorded") < 0
        compare(dialog.messageText.indexOf("removed at the next start") >= 0, recorded)
        compare(dialog.messageText.indexOf("until you log out of the computer") >= 0,
                /ThisSession$/.test(data.cause))
        dialog.close()
        tryCompare(dialog, "visible", false)

        settingsWrites.writeFailed("readOnly")
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Settings Not Saved")
    }

    // The core's document a sign-out could not remove is the same subscription data: one sign-out
    // that leaves it and the stored documents is told once.
    function test_coreDocumentKeptAtSignOutIsToldAsTheSubscriptionData() {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.removalNotWritten("StoredDocuments", "readOnly")
        settingsWrites.removalNotWritten("CoreDocument", "readOnly")
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Subscription Data Not Removed")
        compare(dialog.messageText, Translations.t("subscription_data_not_removed_read_only"))
        compare(dialog.pendingMessages.length, 0)
    }

    // A start that still owes the data's removal (the database still refusing) says so as the
    // window opens.
    function test_dataOwedAtStartIsTold() {
        harness.oweStoredDocumentsRemoval("readOnly")
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Subscription Data Not Removed")
        compare(dialog.messageText, Translations.t("subscription_data_not_removed_read_only"))
    }

    function test_subscriptionNotSavedIsToldApartFromTheSettings_data() {
        return [
            { tag: "the subscription first", order: ["subscription", "settings"] },
            { tag: "the settings first", order: ["settings", "subscription"] }
        ]
    }

    // Fetched documents the database did not store have a notice of their own: a settings
    // failure told before does not hide it, and it does not hide one told after.
    function test_subscriptionNotSavedIsToldApartFromTheSettings(data) {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        var failures = {
            "subscription": { title: "Subscription Not Saved",
                              key: "subscription_not_saved_read_only",
                              report: function () { settingsWrites.documentsNotStored("readOnly") } },
            "settings": { title: "Settings Not Saved", key: "settings_not_saved_read_only",
                          report: function () { settingsWrites.writeFailed("readOnly") } }
        }
        for (var i = 0; i < data.order.length; ++i) {
            var failure = failures[data.order[i]]
            failure.report()
            tryCompare(dialog, "opened", true)
            compare(dialog.messageTitle, failure.title)
            compare(dialog.messageText, Translations.t(failure.key))
            dialog.close()
            tryCompare(dialog, "visible", false)
        }
    }

    function test_settingsFileThatStopsEveryWriteIsNamed_data() {
        return [
            { tag: "file the app may not read", cause: "unreadable",
              key: "settings_not_saved_unreadable", names: "may not read its settings file" },
            { tag: "folder in the file's place", cause: "notAFile",
              key: "settings_not_saved_not_a_file", names: "a folder stands where" },
            { tag: "read-only folder", cause: "readOnly", key: "settings_not_saved_read_only",
              names: "read-only" }
        ]
    }

    // A settings file that stops every write says what is wrong with it, not only that the
    // settings could not be saved.
    function test_settingsFileThatStopsEveryWriteIsNamed(data) {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.writeFailed(data.cause)
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Settings Not Saved")
        compare(dialog.messageText, Translations.t(data.key))
        verify(dialog.messageText.indexOf(data.names) >= 0, dialog.messageText)
    }

    // A reset told while another notice is open waits its turn; closed with OK once shown, it
    // leaves the file's record of it, as one shown first does, so no later start tells it again.
    function test_resetNoticeThatWaitedClearsItsRecordWhenClosed() {
        var main = createTemporaryObject(mainComponent, null, {})
        var dialog = findChild(main, "messageDialog")
        settingsWrites.writeFailed("readOnly")
        tryCompare(dialog, "opened", true)
        harness.recordSettingsReset("/home/user/settings.ini.damaged-1")
        main.tellSettingsSetAside(settingsWrites.settingsSetAside)
        compare(dialog.pendingMessages.length, 1)

        mouseClick(findChild(dialog.contentItem, "messageOkButton"))
        tryCompare(dialog, "messageTitle", "Settings Reset")
        tryCompare(dialog, "opened", true)
        compare(harness.readSetting("SettingsReset/copy"), "/home/user/settings.ini.damaged-1")
        mouseClick(findChild(dialog.contentItem, "messageOkButton"))
        tryCompare(dialog, "visible", false)
        verify(!settingsWrites.settingsReset, "the reset is still told after its notice was closed")
        compare(harness.readSetting("SettingsReset/copy"), undefined,
                "the settings still record the reset after its notice was closed")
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
        wait(0) // what the failed write put off (a notice it would open) runs here
        verify(!dialog.visible)
    }
}

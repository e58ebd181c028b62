import QtQuick
import QtTest
import appclient
import "qrc:/appclient/menu/support.js" as Support

Item {
    id: host
    width: 420
    height: 700

    Component {
        id: pageComponent
        AnnouncementPage { anchors.fill: parent }
    }

    TestCase {
        id: testCase
        name: "AnnouncementPage"
        when: windowShown

        function init() {
            harness.reset()
        }

        function publish(items) {
            for (let i = 0; i < items.length; ++i)
                announcement.script("getPageAnnouncement", { "when": [i], "result": items[i] })
            announcement.set("hasFetchedPageAnnouncements", true)
            announcement.set("pageAnnouncementCount", items.length)
            announcement.pageAnnouncementsChanged()
        }

        function signedInPage() {
            auth.set("isLoggedIn", true)
            return createTemporaryObject(pageComponent, host)
        }

        function test_firstVisitLoadsAfterTheDeferralThenUsesTheList() {
            const page = signedInPage()
            announcement.script("ensurePageAnnouncementsAsync", { "emit": ["pageAnnouncementsChanged"] })
            page.active = true
            verify(page.showingPageLoading)
            tryCompare(page, "pendingPageRefresh", false)
            tryVerify(function () { return announcement.pendingAnswers() === 0 })
            compare(announcement.callCount("ensurePageAnnouncementsAsync"), 1)
            compare(announcement.callCount("fetchPageAnnouncementsAsync"), 0)
            // The page never waits inside a call of the client.
            compare(announcement.callCount("ensurePageAnnouncements"), 0)
            compare(announcement.callCount("fetchPageAnnouncements"), 0)

            announcement.set("hasFetchedPageAnnouncements", true)
            page.active = false
            page.active = true
            verify(!page.showingPageLoading)
            compare(announcement.callCount("ensurePageAnnouncementsAsync"), 2)
        }

        function test_signedOutLoadsNothing() {
            const page = createTemporaryObject(pageComponent, host)
            page.errorMessage = "old"
            page.active = true
            verify(!page.pendingPageRefresh)
            compare(page.errorMessage, "")
            verify(!findChild(page, "announcementPullToRefresh").enabled)
        }

        function test_rowsShowTitlesAndHandOnTheFreshItem() {
            const page = signedInPage()
            publish([{ "title": "  Maintenance  " }, { "title": " " }, { "title": null }])
            const selected = []
            page.announcementSelected.connect(function (item) { selected.push(item) })
            const titles = [0, 1, 2].map(function (i) {
                return findChild(findChild(page, "announcementRow_" + i), "announcementTitle").text
            })
            compare(titles, ["Maintenance", Translations.t("announcement") + " 2", Translations.t("announcement") + " 3"])

            // A refresh with the same number of rows brings new titles and items.
            publish([{ "title": "New", "content": "c" }, { "title": "B" }, { "title": "C" }])
            const row = findChild(page, "announcementRow_0")
            compare(findChild(row, "announcementTitle").text, "New")
            compare(findChild(row, "announcementTitle").textFormat, Text.PlainText)
            // Layouts place the rows at their next polish.
            tryVerify(function () { return row.width > 0 })
            mouseClick(findChild(row, "announcementMouse"))
            compare(selected.length, 1)
            compare(selected[0].title, "New")
        }

        function test_title_data() {
            return [
                { "tag": "trimmed", "item": { "title": " A " }, "index": 0, "text": "A" },
                { "tag": "missing", "item": {}, "index": 1, "text": "W 2" },
                { "tag": "no item", "item": undefined, "index": 2, "text": "W 3" },
                { "tag": "number", "item": { "title": 7 }, "index": 0, "text": "7" }
            ]
        }

        function test_title(data) {
            compare(Support.announcementTitle(data.item, data.index, "W"), data.text)
        }

        function test_failures_data() {
            return [
                { "tag": "expired", "error": "Authentication expired, please log in again",
                  "flash": "error_auth_expired_title", "line": "" },
                { "tag": "timeout", "error": "Connection timed out",
                  "flash": "error_connection_restart_title", "line": "" },
                { "tag": "not logged in", "error": "Not logged in", "line": "error_auth_required" },
                { "tag": "unknown", "error": "Failed to fetch announcements", "lineText": "Failed to fetch announcements" }
            ]
        }

        function test_failures(data) {
            const page = signedInPage()
            page.active = true
            page.errorMessage = "before"
            announcement.operationFailed(data.error)
            const flash = findChild(page, "announcementFlash")
            if (data.flash !== undefined) {
                compare(flash.title, Translations.t(data.flash))
                verify(flash.active)
            } else {
                verify(!flash.active)
            }
            const expected = data.lineText !== undefined ? data.lineText : (data.line === "" ? "" : Translations.t(data.line))
            compare(page.errorMessage, expected)
            verify(!page.pendingPageRefresh && !page.manualRefreshInProgress)
        }

        // "None" only for a list that came back empty: one that could not be fetched says why; a
        // failure the error line tells is not said twice, and a server out of reach is told by the
        // line alone, with its own remedy: no flash says to restart the app over it.
        function test_listSaysWhatIsKnown_data() {
            return [
                { "tag": "came back empty", "says": "no_available_announcements" },
                { "tag": "server out of reach", "failure": "Unable to connect to server",
                  "says": "plans_not_loaded_connection" },
                { "tag": "timed out", "failure": "Connection timed out",
                  "says": "plans_not_loaded_connection" },
                { "tag": "session refused", "failure": "Authentication expired, please log in again",
                  "says": "error_auth_expired", "flash": true },
                { "tag": "server error", "failure": "Server error, please try again later", "line": "error_server" }
            ]
        }

        function test_listSaysWhatIsKnown(data) {
            const page = signedInPage()
            announcement.script("ensurePageAnnouncementsAsync", data.failure
                                ? { "set": { "pageAnnouncementsFailure": data.failure }, "fail": data.failure }
                                : { "set": { "hasFetchedPageAnnouncements": true }, "emit": ["pageAnnouncementsChanged"] })
            page.active = true
            tryVerify(function () {
                return announcement.callCount("ensurePageAnnouncementsAsync") === 1 && announcement.pendingAnswers() === 0
            })
            verify(!page.showingPageLoading)
            const state = findChild(page, "announcementListState")
            compare(state.visible, data.says !== undefined)
            if (data.says !== undefined)
                compare(state.text, Translations.t(data.says))
            compare(page.errorMessage, data.line !== undefined ? Translations.t(data.line) : "")
            compare(findChild(page, "announcementFlash").active, data.flash === true)
        }

        function test_failureWhileInactiveIsDropped() {
            const page = signedInPage()
            page.errorMessage = "kept"
            announcement.operationFailed("Server error, please try again later")
            compare(page.errorMessage, "kept")
        }

        function test_manualRefreshAlwaysRequestsAndIgnoresRepeats() {
            const page = signedInPage()
            page.active = true
            publish([{ "title": "A" }])
            announcement.script("fetchPageAnnouncementsAsync", { "emit": ["pageAnnouncementsChanged"] })
            page.manualRefreshAnnouncements()
            page.manualRefreshAnnouncements()
            verify(page.showingPageLoading)
            tryCompare(page, "manualRefreshInProgress", false)
            compare(announcement.callCount("fetchPageAnnouncementsAsync"), 1)
            compare(announcement.callCount("fetchPageAnnouncements"), 0)

            // A failure ends the pull too, with its text.
            announcement.failNext("fetchPageAnnouncementsAsync", "Maintenance")
            page.manualRefreshAnnouncements()
            tryCompare(page, "manualRefreshInProgress", false)
            compare(page.errorMessage, "Maintenance")
        }

        // The client refuses a fetch while another waits: the pull asks once that one has ended.
        function test_manualRefreshWaitsForABusyClientInsteadOfSticking() {
            const page = signedInPage()
            page.active = true
            announcement.set("isLoading", true)
            page.manualRefreshAnnouncements()
            wait(0)
            compare(announcement.callCount("fetchPageAnnouncementsAsync"), 0)
            verify(page.manualRefreshInProgress)
            announcement.script("fetchPageAnnouncementsAsync", { "emit": ["pageAnnouncementsChanged"] })
            announcement.set("isLoading", false)
            tryCompare(page, "manualRefreshInProgress", false)
            compare(announcement.callCount("fetchPageAnnouncementsAsync"), 1)
        }

        function test_signOutClearsTheLine() {
            const page = signedInPage()
            page.active = true
            page.errorMessage = "x"
            auth.logout()
            compare(page.errorMessage, "")
        }
    }
}

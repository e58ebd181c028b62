import QtQuick
import QtQuick.Controls
import QtTest
import appclient
import "standInPages.js" as StandInPages

TestCase {
    id: testCase
    name: "Main"
    when: windowShown

    Component { id: standIn; StandInPage {} }
    Component { id: mainComponent; Main { pageComponents: StandInPages.all(standIn) } }
    Component { id: spyComponent; SignalSpy {} }
    // A sign-in page whose first editable field comes after a button and a read-only field.
    Component {
        id: pageWithFields
        StandInPage {
            Column {
                Button { text: "button" }
                TextField { readOnly: true }
                TextField { objectName: "firstField" }
                TextField { objectName: "secondField" }
            }
        }
    }

    // A page without a field, with a loading veil of its own while busy.
    Component {
        id: pageWithControls
        StandInPage {
            property bool busy: false
            property int presses: 0
            Column {
                Button { objectName: "firstControl"; text: "first"; onClicked: ++parent.parent.presses }
                Button { text: "second"; onClicked: ++parent.parent.presses }
            }
            PageLoadingOverlay { objectName: "pageVeil"; active: parent.busy }
        }
    }

    // The gate as the program finds it before the window asks.
    function init() {
        harness.reset()
        versionChecker.set("checked", false)
        versionChecker.set("canUseApp", false)
        Translations.setLanguagePreference("en")
    }

    function createMain(properties) {
        var main = createTemporaryObject(mainComponent, null, properties || {})
        verify(main)
        return main
    }

    function allowUse() {
        versionChecker.set("isChecking", false)
        versionChecker.set("checked", true)
        versionChecker.set("canUseApp", true)
    }

    // Clicks once the item's layout has given it a size.
    function click(item) {
        tryVerify(function () { return item.width > 0 && item.height > 0 })
        mouseClick(item)
    }

    function overlay(main) { return findChild(main, "startupLoadingOverlay") }

    // Start-up ---------------------------------------------------------------------------------

    function test_startupAsksTheGateOnceThenStartsTheSessionOnce() {
        // A minimum no start reaches, until the check below that the veil waits for it.
        var main = createMain({ minimumStartupLoadingMs: 3600000 })
        compare(versionChecker.callCount("checkMinimumSupportedVersion"), 1)
        compare(auth.callCount("initializeSession"), 0)
        verify(!findChild(main, "mainContent").visible)
        verify(overlay(main).active)
        allowUse()
        compare(auth.callCount("initializeSession"), 1)
        // The first frame shows the veil alone, even when use is allowed before it is drawn.
        verify(!main.firstFrameDrawn)
        verify(!findChild(main, "mainContent").visible)
        tryVerify(function () { return findChild(main, "mainContent").visible })
        // The overlay stays for the start-up minimum even though the gate has decided.
        verify(overlay(main).active)
        main.minimumStartupLoadingMs = 1
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        verify(!overlay(main).active)
        versionChecker.set("canUseApp", false)
        versionChecker.set("canUseApp", true)
        compare(auth.callCount("initializeSession"), 1)
        compare(versionChecker.callCount("checkMinimumSupportedVersion"), 1)
    }

    // While something moves, QML timers run on the animation clock, which slow frames hold back;
    // the veil's minimum is still counted in real time.
    // Counted on the animation clock, 40 times slower, the minimum would last 20 s of wall time:
    // the veil lifts well before, however busy the machine.
    function test_startupMinimumIsWallTime() {
        harness.slowAnimationClock(40)
        var motion = createTemporaryQmlObject("import QtQuick; NumberAnimation { loops: Animation.Infinite; "
                                              + "duration: 1000; running: true }", testCase)
        var created = Date.now()
        var main = createMain({ minimumStartupLoadingMs: 500 })
        var liftedAt = 0
        overlay(main).activeChanged.connect(function () {
            if (!overlay(main).active)
                liftedAt = Date.now()
        })
        allowUse()
        tryVerify(function () { return liftedAt > 0 }, 10000, "the veil waited for the animation clock")
        verify(liftedAt - created >= 500, "lifted after " + (liftedAt - created) + " ms")
        verify(main.startupLoadingDelayElapsed)
        motion.stop()
    }

    function test_sessionStartKeepsTheOverlay() {
        auth.script("initializeSession", { set: { isInitializing: true } })
        var main = createMain()
        allowUse()
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        verify(overlay(main).active)
        verify(findChild(main, "mainContent").visible)
        auth.set("isInitializing", false)
        verify(!overlay(main).active)
    }

    // The veil holds the keyboard while it is up, even over a login page that comes under it;
    // when it lifts, the login page takes typing at once.
    function test_liftedVeilHandsTheKeyboardToTheFirstField_data() {
        return [
            { tag: "login page after the veil, in the same turn", underTheVeil: false },
            { tag: "login page under the veil", underTheVeil: true },
            { tag: "login page asked for once the veil lifted", later: true }
        ]
    }
    function test_liftedVeilHandsTheKeyboardToTheFirstField(data) {
        var pages = StandInPages.all(standIn)
        pages.loginView = pageWithFields
        auth.script("initializeSession", { set: { isInitializing: true } })
        var main = createMain({ pageComponents: pages })
        allowUse()
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        var field = findChild(main, "firstField")
        if (data.later) {
            auth.set("isInitializing", false)
            verify(!overlay(main).active)
            wait(0) // the lifted veil's hand-over, to a page without a field
            findChild(main, "mainContent").showLoginPage()
        } else if (data.underTheVeil) {
            auth.isLoggedInChanged()
            verify(findChild(main, "overlayLayer").activeFocus, "the veil keeps the keyboard")
            auth.set("isInitializing", false)
        } else {
            // An expired session: the veil lifts, then the login page comes in the same turn.
            auth.set("isInitializing", false)
            auth.isLoggedInChanged()
        }
        verify(!overlay(main).active)
        tryVerify(function () { return field.activeFocus })
        compare(main.activeFocusItem, field)
    }

    // On a page without a field the page holds the keyboard once every veil has lifted, whichever
    // lifts last: Space and Return press nothing the user cannot see, and the first Tab rings
    // the first control.
    function test_liftedVeilsLeaveThePageHoldingTheKeyboard_data() {
        return [
            { tag: "the start-up veil alone", pageVeil: "none" },
            { tag: "the page's veil lifts after the start-up veil", pageVeil: "after" },
            { tag: "the page's veil lifts before the start-up veil", pageVeil: "before" }
        ]
    }
    function test_liftedVeilsLeaveThePageHoldingTheKeyboard(data) {
        var pages = StandInPages.all(standIn)
        pages.subscriptionsPage = pageWithControls
        auth.script("initializeSession", { set: { isInitializing: true } })
        var main = createMain({ pageComponents: pages })
        var page = findChild(main, "mainContent").subscriptionsPage
        page.busy = data.pageVeil !== "none"
        allowUse()
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        if (data.pageVeil === "before")
            page.busy = false
        auth.set("isInitializing", false)
        verify(!overlay(main).active)
        if (data.pageVeil === "after") {
            wait(0)
            verify(findChild(page, "pageVeil") !== null)
            verify(!findChild(main, "firstControl").activeFocus, "the page's veil holds the keyboard")
            page.busy = false
        }
        var holder = findChild(main, "pageKeyboardWaitPoint")
        tryVerify(function () { return holder.activeFocus }, harness.patienceMs, "the page holds the keyboard")
        keyClick(Qt.Key_Space)
        keyClick(Qt.Key_Return)
        compare(page.presses, 0, "a key before Tab pressed a control")
        keyClick(Qt.Key_Tab)
        var first = findChild(main, "firstControl")
        verify(first.activeFocus && first.visualFocus,
               "the first Tab rings the first control; the keyboard is on " + main.activeFocusItem)
        keyClick(Qt.Key_Space)
        compare(page.presses, 1, "Space presses the ringed control")
    }

    function test_negativeGateNeverStartsTheSession() {
        var main = createMain()
        versionChecker.set("isChecking", false)
        versionChecker.set("updateRequired", true)
        versionChecker.set("checked", true)
        verify(findChild(main, "versionBlocker").visible)
        verify(!findChild(main, "mainContent").visible)
        compare(auth.callCount("initializeSession"), 0)
    }

    // Window size ------------------------------------------------------------------------------

    // maximize: whether the title bar offers to maximize, which only a window that can fill the
    // screen's free area does.
    function test_windowSize_data() {
        return [
            { tag: "first start", stored: null, expected: [400, 900], limits: [360, 480, 560, 900], maximize: false },
            { tag: "remembered", stored: [470, 700], expected: [470, 700], limits: [360, 480, 560, 900], maximize: false },
            { tag: "width too small", stored: [300, 700], expected: [400, 700], limits: [360, 480, 560, 900], maximize: false },
            { tag: "width too large", stored: [500, 700], expected: [400, 700], limits: [360, 480, 560, 900], maximize: false },
            { tag: "height too small", stored: [420, 500], expected: [420, 900], limits: [360, 480, 560, 900], maximize: false },
            { tag: "height too large", stored: [420, 1000], expected: [420, 900], limits: [360, 480, 560, 900], maximize: false },
            { tag: "768 screen", stored: null, screenHeight: 768, desktopHeight: 728,
              expected: [400, 728], limits: [360, 480, 560, 728], maximize: false },
            { tag: "768 screen, remembered 900", stored: [420, 900], screenHeight: 768, desktopHeight: 728,
              expected: [420, 728], limits: [360, 480, 560, 728], maximize: false },
            { tag: "screen below the minimum", stored: null, screenHeight: 480, desktopHeight: 450,
              expected: [400, 560], limits: [360, 480, 560, 560], maximize: false },
            { tag: "narrow desktop", stored: [470, 700], screenWidth: 440, desktopWidth: 440,
              expected: [400, 700], limits: [360, 440, 560, 900], maximize: false },
            { tag: "desktop within the limits", stored: null, screenWidth: 440, desktopWidth: 440,
              screenHeight: 720, desktopHeight: 690, expected: [400, 690], limits: [360, 440, 560, 690],
              maximize: true },
        ]
    }
    function test_windowSize(data) {
        if (data.stored) {
            harness.writeSetting("Window/width", data.stored[0])
            harness.writeSetting("Window/height", data.stored[1])
        }
        var screen = { screenDesktopAvailableWidth: data.desktopWidth || 1920, screenWidth: data.screenWidth || 1920,
                       screenDesktopAvailableHeight: data.desktopHeight || 1400, screenHeight: data.screenHeight || 1440 }
        var main = createMain(screen)
        compare([main.width, main.height], data.expected)
        compare([main.minimumWidth, main.maximumWidth, main.minimumHeight, main.maximumHeight], data.limits)
        var customized = (main.flags & Qt.CustomizeWindowHint) !== 0
        compare(!customized || (main.flags & Qt.WindowMaximizeButtonHint) !== 0, data.maximize)
        if (customized)
            verify((main.flags & Qt.WindowCloseButtonHint) && (main.flags & Qt.WindowMinimizeButtonHint))
    }

    // A window manager may maximize whatever the hints say: only a window that can fill the
    // screen stays maximized.
    function test_maximizeRequest_data() {
        return [
            { tag: "cannot fill the screen", desktopWidth: 1920, desktopHeight: 1400, stays: false },
            { tag: "fills the screen", desktopWidth: 440, desktopHeight: 690, stays: true },
        ]
    }
    function test_maximizeRequest(data) {
        var main = createMain({ screenDesktopAvailableWidth: data.desktopWidth, screenWidth: data.desktopWidth,
                                screenDesktopAvailableHeight: data.desktopHeight,
                                screenHeight: data.desktopHeight + 30 })
        compare(main.canMaximize, data.stays)
        var seen = []
        main.visibilityChanged.connect(function (visibility) { seen.push(visibility) })
        main.showMaximized()
        tryVerify(function () { return seen.indexOf(Window.Maximized) >= 0 })
        tryCompare(main, "visibility", data.stays ? Window.Maximized : Window.Windowed)
    }

    function test_sizeIsSavedOnceAfterABurstAndNotAtCreation() {
        var main = createMain({ screenDesktopAvailableHeight: 1400, screenHeight: 1440 })
        var saveTimer = findChild(main, "windowSizeSaveTimer")
        var saves = createTemporaryObject(spyComponent, testCase, { target: saveTimer, signalName: "triggered" })
        tryVerify(function () { return !saveTimer.running })
        compare(saves.count, 0)
        compare(harness.readSetting("Window/width"), undefined)
        main.width = 410
        main.width = 420
        main.height = 700
        compare(harness.readSetting("Window/width"), undefined)
        // On disk the moment the save runs, not some time after.
        tryCompare(saves, "count", 1)
        compare(Number(harness.readSetting("Window/width")), 420)
        compare(Number(harness.readSetting("Window/height")), 700)
        verify(!saveTimer.running)
    }

    function test_shrinkingDesktopFallsBackToTheDefault() {
        harness.writeSetting("Window/width", 470)
        var main = createMain({ screenDesktopAvailableWidth: 1920, screenWidth: 1920,
                                screenDesktopAvailableHeight: 1400, screenHeight: 1440 })
        compare(main.width, 470)
        if (Qt.platform.pluginName === "offscreen")
            ignoreWarning("This plugin does not support propagateSizeHints()")
        var saveTimer = findChild(main, "windowSizeSaveTimer")
        var saves = createTemporaryObject(spyComponent, testCase, { target: saveTimer, signalName: "triggered" })
        main.screenDesktopAvailableWidth = 440
        main.screenWidth = 440
        compare(main.width, 400)
        tryCompare(saves, "count", 1)
        compare(Number(harness.readSetting("Window/width")), 400)
    }

    // Version blocker --------------------------------------------------------------------------

    function decide(state) {
        versionChecker.set("errorMessage", state.error || "")
        versionChecker.set("minimumVersion", state.minimum || "")
        versionChecker.set("updateUrl", state.url || "")
        versionChecker.set("updateRequired", true)
        versionChecker.set("checked", true)
    }

    function test_blockerStates_data() {
        return [
            { tag: "update required", minimum: "2.0.0", url: "https://brelvix.example/download",
              title: "Update Required", details: 2, download: true, retry: false },
            { tag: "check failed", error: "Connection timed out",
              title: "Version Check Failed", details: 1, download: false, retry: true },
            { tag: "update url not a web address", minimum: "2.0.0", url: "javascript:alert(1)",
              title: "Update Required", details: 2, download: false, retry: false },
        ]
    }
    function test_blockerStates(data) {
        var main = createMain()
        decide(data)
        var blocker = findChild(main, "versionBlocker")
        verify(blocker.visible)
        compare(findChild(blocker, "versionBlockerTitle").text, data.title)
        compare(findChild(blocker, "versionBlockerDetails").text.split("\n").length, data.details)
        compare(findChild(blocker, "downloadButton").visible, data.download)
        compare(findChild(blocker, "retryButton").visible, data.retry)
        verify(findChild(blocker, "exitButton").visible)
        if (data.download) {
            click(findChild(blocker, "downloadButton"))
            click(findChild(blocker, "downloadButton"))
            compare(harness.openedUrls, [data.url, data.url])
            verify(blocker.visible)
            verify(!findChild(main, "openLinkFailedDialog").visible)
        }
    }

    // One failed fetch must not lock the user out for the whole run.
    function test_failedCheckCanBeRunAgain() {
        var main = createMain()
        decide({ error: "Connection timed out" })
        click(findChild(main, "retryButton"))
        compare(versionChecker.callCount("checkMinimumSupportedVersion"), 2)
        versionChecker.set("updateRequired", false)
        versionChecker.set("errorMessage", "")
        versionChecker.set("checked", false)
        versionChecker.set("isChecking", true)
        verify(!findChild(main, "versionBlocker").visible)
        verify(overlay(main).active)
        versionChecker.set("updateUrl", "https://brelvix.example")
        allowUse()
        compare(auth.callCount("initializeSession"), 1)
    }

    // The message beside "Check again" must not send the user off to restart the program.
    function test_failedCheckMessageAgreesWithTheRetryButton_data() {
        return [
            { tag: "en", language: "en", restart: /reopen|restart/i },
            { tag: "zh", language: "zh", restart: /重新打开|重启/ },
            { tag: "zh-Hant", language: "zh-Hant", restart: /重新開啟|重啟/ },
        ]
    }
    function test_failedCheckMessageAgreesWithTheRetryButton(data) {
        Translations.setLanguagePreference(data.language)
        var main = createMain()
        decide({ error: "Connection timed out" })
        var message = findChild(main, "versionBlockerMessage").text
        verify(message.length > 0)
        verify(!data.restart.test(message), message)
        verify(findChild(main, "retryButton").visible)
    }

    function test_blockerExit_data() {
        return [
            { tag: "with tray", tray: true, method: "exitApplication", target: "trayHandler" },
            { tag: "without tray", tray: false, method: "exitApplication", target: "versionChecker" },
        ]
    }
    function test_blockerExit(data) {
        trayHandler.set("available", data.tray)
        var main = createMain()
        decide({ error: "Connection timed out" })
        click(findChild(main, "exitButton"))
        compare(trayHandler.callCount("exitApplication"), data.target === "trayHandler" ? 1 : 0)
        compare(versionChecker.callCount("exitApplication"), data.target === "versionChecker" ? 1 : 0)
    }

    // Messages ---------------------------------------------------------------------------------

    function test_messagesWaitTheirTurn() {
        var main = createMain()
        allowUse()
        var dialog = findChild(main, "messageDialog")
        main.showMessage("Subscription unavailable", "First")
        main.showMessage("Connection failed", "Second")
        tryCompare(dialog, "opened", true)
        compare([dialog.messageTitle, dialog.messageText], ["Subscription unavailable", "First"])
        dialog.close()
        tryCompare(dialog, "opened", true)
        compare([dialog.messageTitle, dialog.messageText], ["Connection failed", "Second"])
        dialog.close()
        tryCompare(dialog, "visible", false)
        wait(0)
        verify(!dialog.visible)
    }

    // The window hands the keyboard to nobody when a notice closes: after the last one it goes
    // back to the field that had it while that field still takes it, else to the shown form's
    // first field, as after a plain sign-out.
    function test_closedNoticesGiveTheKeyboardBack_data() {
        return [
            { tag: "sign-out from the menu that raised two notices", signOut: true, field: "firstField",
              notices: ["First", "Second"] },
            { tag: "a notice over the form's second field", holder: "secondField", field: "secondField",
              notices: ["Over the form"] },
            { tag: "the field that had it disabled meanwhile", holder: "secondField", disable: true,
              field: "firstField", notices: ["Over the form"] }
        ]
    }
    function test_closedNoticesGiveTheKeyboardBack(data) {
        var pages = StandInPages.all(standIn)
        pages.loginView = pageWithFields
        delete pages.menuPage // the real menu, whose Logout the user clicks
        auth.set("isLoggedIn", data.signOut === true)
        var main = createMain({ pageComponents: pages, startupLoadingDelayElapsed: true })
        allowUse()
        main.show()
        var view = findChild(main, "mainContent")
        var dialog = findChild(main, "messageDialog")
        var menu = findChild(main, "menuOverlay")
        if (data.signOut) {
            view.showMenuPage()
            tryCompare(menu, "openness", 1)
            var tell = function () {
                main.showMessage("Subscription Data Not Removed", "First")
                main.showMessage("VPN still running", "Second")
            }
            auth.isLoggedInChanged.connect(tell)
            // Logout is at the menu's foot: the user scrolls down to it and clicks it.
            var list = findChild(main, "menuFlickable")
            list.contentY = Math.max(0, list.contentHeight - list.height)
            click(findChild(main, "logoutButton"))
            auth.isLoggedInChanged.disconnect(tell)
            // The menu has slid away by the time the user reads the notice.
            tryCompare(menu, "openness", 0)
        } else {
            view.showLoginPage()
            var holder = findChild(main, data.holder)
            tryVerify(function () { return holder.visible })
            holder.forceActiveFocus()
            main.showMessage("Notice", "Over the form")
            if (data.disable)
                holder.enabled = false
        }
        data.notices.forEach(function (text) {
            tryCompare(dialog, "messageText", text)
            tryCompare(dialog, "opened", true)
            click(findChild(dialog.contentItem, "messageOkButton"))
        })
        tryCompare(dialog, "visible", false)
        var field = findChild(main, data.field)
        tryVerify(function () { return field.activeFocus }, harness.patienceMs,
                  "the keyboard is on " + main.activeFocusItem)
        keyClick(Qt.Key_X)
        compare(field.text, "x")
    }

    // A command the user is asked to run shows apart from the text, whole, and copies whole; the
    // next message has no command of its own.
    function test_commandMessageShowsTheCommandToCopy() {
        var main = createMain()
        allowUse()
        main.show()
        tryVerify(function () { return main.contentItem.height > 0 })
        var dialog = findChild(main, "messageDialog")
        var command = "sudo setcap cap_net_admin+ep '/home/ann/My Apps/brelvix'"
        findChild(main, "mainContent").showCommandMessage("Rights", "Grant them once:", command)
        main.showMessage("Next", "Plain")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog.contentItem, "messageBodyText").text, "Grant them once:")
        var box = findChild(dialog.contentItem, "messageCommandBox")
        verify(box.visible)
        compare(findChild(box, "messageCommandText").text, command)
        var copyButton = findChild(box, "messageCommandCopyButton")
        compare(copyButton.text, Translations.t("copy_command"))
        // In a tall window the whole message shows, the command's button too, once laid out.
        var body = findChild(dialog.contentItem, "messageBodyScroll")
        tryVerify(function () { return body.height >= body.contentHeight && copyButton.width > 200 })
        click(copyButton)
        compare(harness.clipboardText(), command)
        compare(copyButton.text, Translations.t("copied"))
        dialog.close()
        tryCompare(dialog, "opened", true)
        compare(dialog.messageText, "Plain")
        verify(!findChild(dialog.contentItem, "messageCommandBox").visible)
    }

    function test_emptyTitleIsNotice() {
        var main = createMain()
        var dialog = findChild(main, "messageDialog")
        main.showMessage("", undefined)
        compare([dialog.messageTitle, dialog.messageText], ["Notice", ""])
        dialog.close()
        Translations.setLanguagePreference("zh")
        tryCompare(dialog, "visible", false)
        main.showMessage(undefined, "x")
        compare(dialog.messageTitle, Translations.t("notice"))
    }

    function test_viewMessagesReachTheDialog() {
        var main = createMain()
        allowUse()
        service.connectionFailed("boom", {})
        var dialog = findChild(main, "messageDialog")
        tryCompare(dialog, "opened", true)
        compare(dialog.messageTitle, "Connection failed")
    }

    // Announcement pop-up ----------------------------------------------------------------------

    function offerPopup(item) {
        announcement.script("getPopupAnnouncement", { when: [0], result: item })
        announcement.set("popupAnnouncementCount", 1)
        announcement.popupAnnouncementsChanged()
    }

    function test_popupOpensOnceAfterStartup() {
        var main = createMain({ minimumStartupLoadingMs: 3600000 })
        var dialog = findChild(main, "announcementDialog")
        var openTimer = findChild(main, "announcementOpenTimer")
        allowUse()
        offerPopup({ id: 7, title: "Maintenance", content: "<p>Tonight</p>" })
        // Held back while the start-up minimum has not passed: no opening is even planned.
        verify(!openTimer.running)
        verify(!dialog.visible)
        main.minimumStartupLoadingMs = 1
        tryCompare(dialog, "opened", true, harness.patienceMs)
        compare(main.lastPopupAnnouncementId, 7)
        compare(findChild(dialog, "announcementTitleText").text, "Maintenance")
        dialog.close()
        tryCompare(dialog, "visible", false)
        offerPopup({ id: 7, title: "Maintenance", content: "<p>Tonight</p>" })
        tryVerify(function () { return !openTimer.running })
        verify(!dialog.visible)
        offerPopup({ id: 8, title: "Next", content: "" })
        tryCompare(dialog, "opened", true, harness.patienceMs)
        compare(main.lastPopupAnnouncementId, 8)
    }

    // Beneath the closing question the announcement would be unseen, and take the keyboard.
    function test_popupWaitsForTheClosingQuestion() {
        var main = activeMain({ minimumStartupLoadingMs: 1 })
        allowUse()
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        var dialog = findChild(main, "announcementDialog")
        var openTimer = findChild(main, "announcementOpenTimer")
        offerPopup({ id: 4, title: "A", content: "" })
        tryVerify(function () { return !openTimer.running })
        verify(!dialog.visible, "the announcement waits for the question")
        verify(findChild(choice, "closeChoiceOkButton").activeFocus, "OK keeps the keyboard")
        click(findChild(choice, "closeChoiceDismissButton"))
        tryCompare(dialog, "opened", true, harness.patienceMs)
    }

    function test_popupHeldBackWhileTheGateIsShutOrThePaymentShows() {
        var main = createMain({ minimumStartupLoadingMs: 1 })
        var dialog = findChild(main, "announcementDialog")
        var openTimer = findChild(main, "announcementOpenTimer")
        offerPopup({ id: 3, title: "A", content: "" })
        tryCompare(main, "startupLoadingDelayElapsed", true, harness.patienceMs)
        verify(!openTimer.running)
        verify(!dialog.visible)
        allowUse()
        var view = findChild(main, "mainContent")
        view.currentSection = 1
        view.storePage.paymentOverlayOpen = true
        tryVerify(function () { return !openTimer.running })
        verify(!dialog.visible)
        view.storePage.paymentOverlayOpen = false
        tryCompare(dialog, "opened", true, harness.patienceMs)
    }

    function test_announcementFromTheListOpensAtOnce() {
        var main = createMain()
        allowUse()
        var view = findChild(main, "mainContent")
        view.announcementPage.announcementSelected({ id: 0, title: "  ", content: "Body" })
        var dialog = findChild(main, "announcementDialog")
        tryCompare(dialog, "opened", true)
        compare(findChild(dialog, "announcementTitleText").text, "Notice")
        compare(main.lastPopupAnnouncementId, 0)
    }

    function test_announcementLinksAndImages() {
        var main = createMain()
        main.showAnnouncementDialog({ id: 1, title: "T",
            content: "<a href=\"https://brelvix.example/a\">a</a><img src=\"https://tracker.example/p.png\">" })
        var dialog = findChild(main, "announcementDialog")
        var body = findChild(dialog, "announcementContent")
        // The image is never requested: a request, refused by the engine, would warn.
        wait(100)
        body.linkActivated("https://brelvix.example/a")
        body.linkActivated("javascript:alert(1)")
        body.linkActivated("file:///etc/passwd")
        compare(harness.openedUrls, ["https://brelvix.example/a"])
        verify(dialog.visible)
    }

    // Addresses opened outside -----------------------------------------------------------------

    function test_anAddressTheDesktopCannotOpenIsOfferedToCopy_data() {
        return [
            { tag: "version blocker download", source: "blocker", url: "https://brelvix.example/download" },
            { tag: "about dialog terms", source: "about", url: "https://brelvix.example/en/docs/terms-of-service" },
            { tag: "announcement link", source: "announcement", url: "https://brelvix.example/news?id=1" },
            { tag: "announcement link too long to read", source: "announcement",
              url: "https://brelvix.example/news?id=" + "9".repeat(100000) + "&end=1" },
        ]
    }
    // An address too long to read shows its start and its end; copying takes it whole.
    function verifyShownAddress(shown, address) {
        if (address.length <= 512) {
            compare(shown, address)
            return
        }
        var parts = shown.split("\u2026")
        compare(parts.length, 2)
        verify(shown.length <= 513, shown.length)
        verify(address.startsWith(parts[0]) && address.endsWith(parts[1]))
        verify(parts[0].length > 100 && parts[1].length > 100)
    }
    function test_anAddressTheDesktopCannotOpenIsOfferedToCopy(data) {
        harness.desktopOpens = false
        var main = createMain()
        if (data.source === "blocker") {
            decide({ minimum: "2.0.0", url: data.url })
            click(findChild(main, "downloadButton"))
        } else if (data.source === "about") {
            versionChecker.set("updateUrl", "https://brelvix.example/")
            allowUse()
            var about = findChild(main, "aboutDialog")
            about.open()
            tryCompare(about, "opened", true)
            click(findChild(about, "termsRow"))
        } else {
            main.showAnnouncementDialog({ id: 1, title: "T", content: "<a href=\"" + data.url + "\">news</a>" })
            findChild(findChild(main, "announcementDialog"), "announcementContent").linkActivated(data.url)
        }
        compare(harness.openedUrls, [data.url])
        var notice = findChild(main, "openLinkFailedDialog")
        tryCompare(notice, "opened", true)
        verifyShownAddress(findChild(notice, "openLinkFailedAddress").text, data.url)
        var copyButton = findChild(notice, "copyAddressButton")
        click(copyButton)
        compare(harness.clipboardText(), data.url)
        compare(copyButton.text, "Copied")
        click(findChild(notice, "openLinkFailedCloseX"))
        tryCompare(notice, "visible", false)
    }

    // Close and tray ---------------------------------------------------------------------------

    function test_closeRequest_data() {
        var rows = []
        ;["ask", "tray", "exit"].forEach(function (behavior) {
            rows.push({ tag: "no tray, " + behavior, tray: false, behavior: behavior,
                        windowVisible: false, exits: 0, hides: 0, asks: false })
            rows.push({ tag: "tray, " + behavior, tray: true, behavior: behavior,
                        windowVisible: behavior !== "tray", exits: behavior === "exit" ? 1 : 0,
                        hides: behavior === "tray" ? 1 : 0, asks: behavior === "ask" })
            rows.push({ tag: "tray, update required, " + behavior, tray: true, behavior: behavior,
                        update: true, windowVisible: true, exits: 1, hides: 0, asks: false })
            rows.push({ tag: "tray, exit requested, " + behavior, tray: true, behavior: behavior,
                        exitRequested: true, windowVisible: true, exits: 1, hides: 0, asks: false })
        })
        return rows
    }
    function test_closeRequest(data) {
        trayHandler.set("available", data.tray)
        trayHandler.set("closeBehavior", data.behavior)
        trayHandler.set("exitRequested", !!data.exitRequested)
        var main = createMain()
        if (data.update)
            decide({ error: "x" })
        main.close()
        compare(main.visible, data.windowVisible)
        compare(trayHandler.callCount("exitApplication"), data.exits)
        compare(trayHandler.callCount("minimizeToTray"), data.hides)
        compare(findChild(main, "closeChoiceOverlay").visible, data.asks)
        compare(trayHandler.callCount("setCloseBehavior"), 0)
    }

    function test_closeChoice_data() {
        return [
            { tag: "tray, not remembered", option: "minimizeToTrayOption", remember: false, stored: [], exits: 0, hidden: true },
            { tag: "tray, remembered", option: "minimizeToTrayOption", remember: true, stored: ["tray"], exits: 0, hidden: true },
            { tag: "exit, not remembered", option: "exitAppOption", remember: false, stored: [], exits: 1, hidden: false },
            { tag: "exit, remembered", option: "exitAppOption", remember: true, stored: ["exit"], exits: 1, hidden: false },
        ]
    }
    function test_closeChoice(data) {
        var main = createMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        click(findChild(choice, data.option))
        if (data.remember)
            click(findChild(choice, "rememberCloseChoice"))
        click(findChild(choice, "closeChoiceOkButton"))
        compare(trayHandler.calls("setCloseBehavior").map(function (call) { return call.args[0] }), data.stored)
        compare(trayHandler.callCount("exitApplication"), data.exits)
        compare(main.visible, !data.hidden)
    }

    function test_secondCloseResetsTheChoiceAndDismissKeepsTheWindow() {
        var main = activeMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        click(findChild(choice, "exitAppOption"))
        click(findChild(choice, "rememberCloseChoice"))
        compare(main.selectedCloseBehavior, "exit")
        main.close()
        compare(main.selectedCloseBehavior, "tray")
        verify(!findChild(choice, "rememberCloseChoice").checked)
        keyClick(Qt.Key_Escape)
        verify(choice.visible)
        click(findChild(choice, "closeChoiceDismissButton"))
        tryCompare(choice, "visible", false)
        verify(main.visible)
        compare(trayHandler.callCount("exitApplication"), 0)
    }

    // Keys go to the window the user works in.
    function activeMain(properties) {
        var main = createMain(properties)
        main.requestActivate()
        tryCompare(main, "active", true)
        return main
    }

    // A fresh dialog shows its answer as the default: OK has the keyboard, ringed, and a
    // pressing key answers with the choice that shows: hide in the tray, nothing remembered.
    function test_closeChoiceDefaultAnswer_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "keypad Enter", key: Qt.Key_Enter },
            { tag: "Space", key: Qt.Key_Space }
        ]
    }
    function test_closeChoiceDefaultAnswer(data) {
        var main = activeMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        var ok = findChild(choice, "closeChoiceOkButton")
        verify(ok.activeFocus, "OK has the keyboard, not " + main.activeFocusItem)
        verify(findChild(ok, "focusRing").visible, "OK shows its ring")
        keyClick(data.key)
        compare(trayHandler.callCount("minimizeToTray"), 1)
        compare(trayHandler.callCount("exitApplication"), 0)
        compare(trayHandler.callCount("setCloseBehavior"), 0)
        verify(!main.visible)
    }

    // A choice made with the pointer leaves the keyboard with OK, ringed: Return answers with
    // what the dialog shows, never with the control the pointer pressed and no ring shows.
    function test_closeChoicePointerLeavesReturnWithOk_data() {
        return [
            { tag: "Exit app", control: "exitAppOption", exits: 1, remembered: [] },
            { tag: "Remember my choice", control: "rememberCloseChoice", exits: 0, remembered: ["tray"] }
        ]
    }
    function test_closeChoicePointerLeavesReturnWithOk(data) {
        var main = activeMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        var control = findChild(choice, data.control)
        mouseClick(control)
        verify(!control.activeFocus, data.control + " took no keyboard from the pointer")
        var ok = findChild(choice, "closeChoiceOkButton")
        verify(ok.activeFocus, "OK keeps the keyboard, not " + main.activeFocusItem)
        verify(findChild(ok, "focusRing").visible, "OK keeps its ring")
        keyClick(Qt.Key_Return)
        compare(trayHandler.callCount("exitApplication"), data.exits)
        compare(trayHandler.callCount("minimizeToTray"), 1 - data.exits)
        compare(trayHandler.calls("setCloseBehavior").map(function (call) { return call.args[0] }),
                data.remembered)
    }

    // A notice that comes while the closing question is up would open beneath it, unseen, and
    // take the keyboard: it waits instead, the question keeping the keyboard and OK its ring, and
    // shows once the question is gone.
    function test_noticeWaitsForTheClosingQuestion() {
        var main = activeMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        main.showMessage("Connection failed", "The server did not answer.")
        var notice = findChild(main, "messageDialog")
        verify(!notice.visible, "the notice waits for the question")
        var ok = findChild(choice, "closeChoiceOkButton")
        verify(ok.activeFocus, "OK keeps the keyboard, not " + main.activeFocusItem)
        verify(findChild(ok, "focusRing").visible, "OK keeps its ring")
        keyClick(Qt.Key_Tab)
        verify(findChild(choice, "closeChoiceDismissButton").activeFocus, "Tab rings the cross")
        keyClick(Qt.Key_Return)
        tryCompare(choice, "visible", false)
        compare(trayHandler.callCount("minimizeToTray"), 0)
        tryCompare(notice, "opened", true)
        compare(notice.messageText, "The server did not answer.")
        verify(notice.activeFocus, "the notice has the keyboard, not " + main.activeFocusItem)
        keyClick(Qt.Key_Return)
        tryCompare(notice, "visible", false)
        verify(main.visible)
    }

    // Tab goes round the dialog's controls, each ringed as it comes, so no key acts on a choice
    // the user cannot see: "Exit app" chosen and remembered from the keyboard alone.
    function test_closeChoiceFromTheKeyboard() {
        var main = activeMain()
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        var steps = [{ name: "closeChoiceDismissButton" }, { name: "minimizeToTrayOption" },
                     { name: "exitAppOption", key: Qt.Key_Return },
                     { name: "rememberCloseChoice", key: Qt.Key_Space }, { name: "closeChoiceOkButton" }]
        for (var i = 0; i < steps.length; ++i) {
            keyClick(Qt.Key_Tab)
            var control = findChild(choice, steps[i].name)
            verify(control.activeFocus, steps[i].name + " has the keyboard after " + (i + 1) + " Tabs")
            verify(findChild(control, "focusRing").visible, steps[i].name + " shows its ring")
            if (steps[i].key)
                keyClick(steps[i].key)
        }
        compare(main.selectedCloseBehavior, "exit")
        verify(findChild(choice, "rememberCloseChoice").checked)
        keyClick(Qt.Key_Return)
        compare(trayHandler.calls("setCloseBehavior").map(function (call) { return call.args[0] }), ["exit"])
        compare(trayHandler.callCount("exitApplication"), 1)
    }

    // Dismissed from the keyboard, the dialog leaves the window as it was: the control that had
    // the keyboard has it back, ringed as Tab had left it.
    function test_closeChoiceDismissedFromTheKeyboard() {
        var pages = StandInPages.all(standIn)
        pages.subscriptionsPage = pageWithControls
        var main = activeMain({ pageComponents: pages })
        allowUse()
        var holder = findChild(main, "pageKeyboardWaitPoint")
        tryVerify(function () { return holder.activeFocus }, harness.patienceMs, "the page holds the keyboard")
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        var control = main.activeFocusItem
        verify(control.visualFocus, "Tab rings the page's second control")
        main.close()
        var choice = findChild(main, "closeChoiceOverlay")
        tryCompare(choice, "opened", true)
        keyClick(Qt.Key_Tab)
        verify(findChild(choice, "closeChoiceDismissButton").activeFocus)
        keyClick(Qt.Key_Return)
        tryCompare(choice, "visible", false)
        verify(main.visible)
        compare(trayHandler.callCount("minimizeToTray"), 0)
        compare(main.activeFocusItem, control)
        verify(control.visualFocus, "the control has its ring back")
    }

    function test_trayBringsTheWindowBack() {
        trayHandler.set("closeBehavior", "tray")
        var main = createMain()
        main.close()
        verify(!main.visible)
        if (Qt.platform.pluginName === "offscreen")
            ignoreWarning("This plugin does not support raise()")
        trayHandler.showWindowRequested()
        verify(main.visible)
        compare(main.visibility, Window.Windowed)
    }

    function test_trayTextsFollowTheLanguage_data() {
        return [{ tag: "tray", tray: true }, { tag: "no tray", tray: false }]
    }
    function test_trayTextsFollowTheLanguage(data) {
        trayHandler.set("available", data.tray)
        var main = createMain()
        var atStart = trayHandler.callCount("setMenuTranslations")
        compare(atStart > 0, data.tray)
        Translations.setLanguagePreference("zh")
        compare(trayHandler.callCount("setMenuTranslations") - atStart, data.tray ? 1 : 0)
        if (!data.tray)
            return
        var texts = trayHandler.lastArgs("setMenuTranslations")[0]
        compare(Object.keys(texts).sort(), ["ask_every_time", "close_behavior", "exit_application",
                                            "minimize_to_tray", "open_app"])
        compare(texts.open_app, Translations.t("open_app"))
    }

}

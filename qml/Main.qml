import QtQuick
import QtQuick.Controls
import QtQuick.Window
import appclient
import "shell/ShellRules.js" as ShellRules

// The main window: fits the screen and remembers its size, gates on the minimum version, starts
// the session, shows messages and announcements, and decides what closing does.
Window {
    id: mainWindow

    // Stand-in pages for the navigation view (see MainView.pageComponents).
    property var pageComponents: ({})

    readonly property int desktopPreferredWidth: 400
    readonly property int desktopPreferredHeight: 900
    readonly property int desktopMinimumWidth: 360
    readonly property int desktopMinimumHeight: 560
    readonly property int desktopMaximumWidth: 480
    readonly property int desktopMaximumHeight: 900

    // What the platform reports of the screen; tests set these.
    property real screenDesktopAvailableWidth: Screen.desktopAvailableWidth
    property real screenWidth: Screen.width
    property real screenDesktopAvailableHeight: Screen.desktopAvailableHeight
    property real screenHeight: Screen.height

    readonly property int availableScreenWidth: Math.max(screenDesktopAvailableWidth || 0,
                                                         screenWidth || 0, desktopPreferredWidth)
    // The height follows the screen so the window never grows past it, down to the minimum size.
    readonly property int availableScreenHeight: ShellRules.availableHeight(
        screenDesktopAvailableHeight, screenHeight, desktopPreferredHeight)
    readonly property int desktopMaxWidth: Math.max(1, Math.min(desktopMaximumWidth, availableScreenWidth))
    readonly property int desktopMaxHeight: ShellRules.maximumHeight(
        availableScreenHeight, desktopMinimumHeight, desktopMaximumHeight)
    readonly property int desktopMinWidth: Math.min(desktopMinimumWidth, desktopMaxWidth)
    readonly property int desktopMinHeight: Math.min(desktopMinimumHeight, desktopMaxHeight)
    readonly property int desktopWidth: fittedWindowSize(desktopPreferredWidth, desktopMinWidth, desktopMaxWidth)
    readonly property int desktopHeight: fittedWindowSize(desktopPreferredHeight, desktopMinHeight, desktopMaxHeight)
    readonly property int savedDesktopWidth: sanitizedWindowSize(windowSettings.width, desktopWidth,
                                                                 desktopMinWidth, desktopMaxWidth)
    readonly property int savedDesktopHeight: sanitizedWindowSize(windowSettings.height, desktopHeight,
                                                                  desktopMinHeight, desktopMaxHeight)
    readonly property bool canMaximize: ShellRules.canMaximize(desktopMaxWidth, desktopMaxHeight,
                                                              screenDesktopAvailableWidth,
                                                              screenDesktopAvailableHeight)

    // The veil's shortest showing; settable, like the other intervals, so a test sets its own.
    property int minimumStartupLoadingMs: 800
    property bool startupLoadingDelayElapsed: false
    property bool sessionInitializationRequested: false
    property bool windowSizeInitialized: false
    // Until the window has drawn once, only the veil shows: the first frame never has the page,
    // or a menu still settling, beneath it.
    property bool firstFrameDrawn: false

    // Not beneath the closing question, which would hide it and leave it the keyboard.
    readonly property bool canShowStartupAnnouncement: startupLoadingDelayElapsed
        && versionChecker.canUseApp && !auth.isInitializing && mainContent.canShowStartupAnnouncement
        && !closeChoiceOverlay.visible
    property var activeAnnouncement: ({})
    property int lastPopupAnnouncementId: 0

    property alias selectedCloseBehavior: closeChoiceOverlay.selectedCloseBehavior
    readonly property string trayMenuLanguage: Translations.currentLanguage

    width: savedDesktopWidth
    height: savedDesktopHeight
    minimumWidth: desktopMinWidth
    minimumHeight: desktopMinHeight
    maximumWidth: desktopMaxWidth
    maximumHeight: desktopMaxHeight
    // No maximize button where maximizing could not fill the screen.
    flags: canMaximize ? Qt.Window
                       : Qt.Window | Qt.CustomizeWindowHint | Qt.WindowTitleHint | Qt.WindowSystemMenuHint
                         | Qt.WindowMinimizeButtonHint | Qt.WindowCloseButtonHint
    visible: true
    title: appInfo.name
    color: Theme.appBackgroundColor

    function fittedWindowSize(preferred, minimum, maximum) {
        return ShellRules.fittedWindowSize(preferred, minimum, maximum)
    }

    function sanitizedWindowSize(value, fallback, minimum, maximum) {
        return ShellRules.sanitizedWindowSize(value, fallback, minimum, maximum)
    }

    function saveWindowSize() {
        if (!windowSizeInitialized)
            return
        var width = Math.round(mainWindow.width)
        var height = Math.round(mainWindow.height)
        windowSettings.width = width
        windowSettings.height = height
        settingsWrites.storeValues(windowSettings.fileName, "Window", { "width": width, "height": height })
    }

    function initializeSessionWhenAllowed() {
        if (sessionInitializationRequested || !versionChecker.canUseApp)
            return
        sessionInitializationRequested = true
        auth.initializeSession()
    }

    // Messages --------------------------------------------------------------------------------

    // command: a command the user is asked to run, shown apart to copy (optional); closed: called
    // once the user has closed the message (optional).
    function showMessage(title, text, command, closed) {
        messageDialog.present(title ? String(title) : Translations.t("notice"), text ? String(text) : "",
                              command, closed)
    }

    // Settings that could not be written: told once per run; an account that could not be
    // forgotten is told each time, and again at a start that still owes its removal. The
    // database's refusals are told apart from the settings, in the same way.
    property bool settingsFailureTold: false

    function tellSettingsNotSaved(cause) {
        if (settingsFailureTold)
            return
        settingsFailureTold = true
        showMessage(Translations.t("settings_not_saved_title"),
                    Translations.t(ShellRules.settingsNotSavedKey(cause)))
    }

    function tellAccountNotForgotten(cause) {
        settingsFailureTold = true
        showMessage(Translations.t("account_not_forgotten_title"),
                    Translations.t(ShellRules.removalNotWrittenKey("account_not_forgotten_", cause)))
    }

    function tellSubscriptionDataNotRemoved(cause) {
        showMessage(Translations.t("subscription_data_not_removed_title"),
                    Translations.t(ShellRules.removalNotWrittenKey("subscription_data_not_removed_",
                                                                   cause)))
    }

    // Said once a run by settingsWrites itself.
    function tellSubscriptionNotSaved(cause) {
        showMessage(Translations.t("subscription_not_saved_title"),
                    Translations.t(ShellRules.failureKey("subscription_not_saved_", cause)))
    }

    function tellRemovalNotWritten(key, cause) {
        if (key === ShellRules.storedDocumentsRemoval || key === ShellRules.coreDocumentRemoval)
            tellSubscriptionDataNotRemoved(cause)
        else if (key === ShellRules.accountSettingsGroup)
            tellAccountNotForgotten(cause)
        else
            tellSettingsNotSaved(cause)
    }

    // A start reset the settings, setting aside a file it could not read (to path, empty where
    // nothing of it was kept): said as the window opens, before what the settings could not take,
    // and at every start until the user has closed the notice.
    function tellSettingsSetAside(path) {
        showMessage(Translations.t("settings_set_aside_title"),
                    path !== "" ? Translations.t("settings_set_aside_message").arg(path)
                                : Translations.t("settings_set_aside_nothing_kept_message"),
                    "", function () { settingsWrites.settingsResetTold() })
    }

    function tellSettingsWritesSoFar() {
        if (settingsWrites.settingsReset)
            tellSettingsSetAside(settingsWrites.settingsSetAside)
        if (settingsWrites.owedRemovals.indexOf(ShellRules.accountSettingsGroup) >= 0)
            tellAccountNotForgotten(settingsWrites.failureCause)
        else if (settingsWrites.failureCause !== "")
            tellSettingsNotSaved(settingsWrites.failureCause)
        if (settingsWrites.documentsRemovalOwed)
            tellSubscriptionDataNotRemoved(settingsWrites.documentsRemovalCause)
        if (settingsWrites.coreDocumentRemovalOwed)
            tellSubscriptionDataNotRemoved(settingsWrites.coreDocumentRemovalCause)
        if (settingsWrites.documentsNotStoredCause !== "")
            tellSubscriptionNotSaved(settingsWrites.documentsNotStoredCause)
    }

    // Announcements ---------------------------------------------------------------------------

    function announcementTitle(item, fallback) {
        return ShellRules.announcementTitle(item, fallback)
    }

    function maybeOpenAnnouncementDialog() {
        if (!canShowStartupAnnouncement || announcement.popupAnnouncementCount <= 0
                || announcementDialog.visible)
            return
        announcementOpenTimer.restart()
    }

    function openAnnouncementDialog(force) {
        if (!canShowStartupAnnouncement || announcement.popupAnnouncementCount <= 0)
            return
        var item = announcement.getPopupAnnouncement(0)
        if (!item || item.id === undefined || item.id === null || item.id === lastPopupAnnouncementId)
            return
        activeAnnouncement = item
        lastPopupAnnouncementId = item.id
        announcementDialog.open()
    }

    function showAnnouncementDialog(item) {
        if (!item)
            return
        activeAnnouncement = item
        announcementDialog.open()
    }

    // Close and tray --------------------------------------------------------------------------

    function openCloseChoiceOverlay() {
        closeChoiceOverlay.reset()
        closeChoiceOverlay.open()
    }

    function dismissCloseChoiceOverlay() {
        closeChoiceOverlay.close()
    }

    function applyCloseChoice() {
        var behavior = closeChoiceOverlay.selectedCloseBehavior === "exit" ? "exit" : "tray"
        if (closeChoiceOverlay.rememberChoice)
            trayHandler.closeBehavior = behavior
        if (behavior === "exit") {
            trayHandler.exitApplication()
            return
        }
        minimizeToSystemTray()
    }

    function minimizeToSystemTray() {
        closeChoiceOverlay.close()
        trayHandler.minimizeToTray()
        mainWindow.hide()
    }

    function restoreFromSystemTray() {
        closeChoiceOverlay.close()
        mainWindow.show()
        mainWindow.visibility = Window.Windowed
        mainWindow.raise()
        mainWindow.requestActivate()
    }

    function updateTrayMenuTranslations() {
        if (!trayHandler.available)
            return
        trayHandler.setMenuTranslations({
            "open_app": Translations.t("open_app"),
            "close_behavior": Translations.t("close_behavior"),
            "ask_every_time": Translations.t("ask_every_time"),
            "exit_application": Translations.t("exit_application"),
            "minimize_to_tray": Translations.t("minimize_to_tray")
        })
    }

    onClosing: (close) => {
        var action = ShellRules.closeRequestAction(trayHandler.available, trayHandler.exitRequested,
                                                   versionChecker.updateRequired,
                                                   trayHandler.closeBehavior)
        close.accepted = action === "close"
        if (action === "exit")
            trayHandler.exitApplication()
        else if (action === "tray")
            minimizeToSystemTray()
        else if (action === "ask")
            openCloseChoiceOverlay()
    }

    // Some window managers offer Maximize whatever the hints say; a window that cannot fill the
    // screen goes back to its own size and place instead of to a corner.
    onVisibilityChanged: if (visibility === Window.Maximized && !canMaximize) showNormal()
    onWidthChanged: if (windowSizeInitialized) windowSizeSaveTimer.restart()
    onHeightChanged: if (windowSizeInitialized) windowSizeSaveTimer.restart()
    onCanShowStartupAnnouncementChanged: maybeOpenAnnouncementDialog()
    onTrayMenuLanguageChanged: updateTrayMenuTranslations()

    Component.onCompleted: {
        updateTrayMenuTranslations()
        versionChecker.checkMinimumSupportedVersion()
        initializeSessionWhenAllowed()
        windowSizeInitialized = true
        tellSettingsWritesSoFar()
    }

    // The remembered size: read once as the window is made, written only by saveWindowSize and
    // only through settingsWrites, so a size the window never had is never written.
    QtObject {
        id: windowSettings
        readonly property string fileName: typeof appInfo !== "undefined" && appInfo
                                           && appInfo.settingsFilePath ? appInfo.settingsFilePath : ""
        readonly property var stored: settingsWrites.storedValues(fileName, "Window")
        property int width: Number(stored.width) || 0
        property int height: Number(stored.height) || 0
    }

    // QML timers run on the animation clock, which falls far behind the wall clock while frames
    // are slow, so the veil's minimum is wall time, looked at every frame or two.
    Timer {
        id: startupLoadingTimer
        property double startedAt: 0
        interval: 25
        repeat: true
        running: !mainWindow.startupLoadingDelayElapsed
        Component.onCompleted: startedAt = Date.now()
        onTriggered: {
            // A tick can still come while the window is being destroyed, its ids gone already.
            if (!mainWindow || Date.now() - startedAt < mainWindow.minimumStartupLoadingMs)
                return
            mainWindow.startupLoadingDelayElapsed = true
            mainWindow.maybeOpenAnnouncementDialog()
        }
    }

    Timer {
        id: windowSizeSaveTimer
        objectName: "windowSizeSaveTimer"
        interval: 250
        onTriggered: mainWindow.saveWindowSize()
    }

    Timer {
        id: announcementOpenTimer
        objectName: "announcementOpenTimer"
        interval: 300
        onTriggered: mainWindow.openAnnouncementDialog(false)
    }

    Connections {
        target: versionChecker
        function onCanUseAppChanged() { mainWindow.initializeSessionWhenAllowed() }
    }

    Connections {
        target: announcement
        function onPopupAnnouncementsChanged() { mainWindow.maybeOpenAnnouncementDialog() }
    }

    Connections {
        target: auth
        function onIsInitializingChanged() { mainWindow.maybeOpenAnnouncementDialog() }
    }

    Connections {
        target: mainWindow
        enabled: !mainWindow.firstFrameDrawn
        function onFrameSwapped() { mainWindow.firstFrameDrawn = true }
    }

    Connections {
        target: settingsWrites
        function onWriteFailed(cause) { mainWindow.tellSettingsNotSaved(cause) }
        function onRemovalNotWritten(key, cause) { mainWindow.tellRemovalNotWritten(key, cause) }
        function onDocumentsNotStored(cause) { mainWindow.tellSubscriptionNotSaved(cause) }
    }

    Connections {
        target: trayHandler
        function onShowWindowRequested() { mainWindow.restoreFromSystemTray() }
    }

    MainView {
        id: mainContent
        objectName: "mainContent"
        anchors.fill: parent
        pageComponents: mainWindow.pageComponents
        visible: versionChecker.canUseApp && mainWindow.firstFrameDrawn
        enabled: versionChecker.canUseApp
        onShowMessage: (title, text) => mainWindow.showMessage(title, text)
        onShowCommandMessage: (title, text, command) => mainWindow.showMessage(title, text, command)
        onAnnouncementSelected: (item) => mainWindow.showAnnouncementDialog(item)
    }

    PageLoadingOverlay {
        id: loadingOverlay
        objectName: "startupLoadingOverlay"
        z: 100
        backgroundColor: Theme.appBackgroundColor
        active: versionChecker.isChecking
                || (!versionChecker.checked && !versionChecker.updateRequired)
                || auth.isInitializing
                || !mainWindow.startupLoadingDelayElapsed
    }

    VersionBlocker {
        id: versionBlocker
        objectName: "versionBlocker"
        anchors.fill: parent
        z: 1000
    }

    MessageDialog {
        id: messageDialog
        objectName: "messageDialog"
        held: closeChoiceOverlay.visible
    }

    OpenLinkFailedDialog {
        id: openLinkFailedDialog
        objectName: "openLinkFailedDialog"
    }

    Connections {
        target: desktopOpener
        function onOpenFailed(address, shownByCaller) {
            if (!shownByCaller)
                openLinkFailedDialog.present(address)
        }
    }

    AnnouncementDialog {
        id: announcementDialog
        objectName: "announcementDialog"
        announcement: mainWindow.activeAnnouncement
    }

    CloseChoiceOverlay {
        id: closeChoiceOverlay
        objectName: "closeChoiceOverlay"
        parent: Overlay.overlay
        onChoiceAccepted: mainWindow.applyCloseChoice()
        onDismissRequested: mainWindow.dismissCloseChoiceOverlay()
    }
}

import QtQuick
import QtQuick.Controls
import QtTest
import appclient

// The connection page against the fakes: what it shows, what a press, a pick or a claim asks
// of the services, and its prompts.
TestCase {
    id: testCase
    name: "SubscriptionsPage"
    when: windowShown
    visible: true
    width: 480
    height: 900

    readonly property real gib: 1024 * 1024 * 1024
    readonly property string urlA: "https://sub.example/a"
    readonly property string urlB: "https://sub.example/b"

    Component {
        id: pageComponent
        SubscriptionsPage {
            width: testCase.width
            height: testCase.height
            active: true
        }
    }

    SignalSpy { id: messageSpy; signalName: "showMessage" }
    SignalSpy { id: commandMessageSpy; signalName: "showCommandMessage" }
    SignalSpy { id: loginSpy; signalName: "loginRequested" }
    SignalSpy { id: storeSpy; signalName: "openStoreRequested" }
    SignalSpy { id: resetSpy; signalName: "resetTrafficRequested" }
    SignalSpy { id: progressSpy; signalName: "connectProgressRequested" }
    SignalSpy { id: flashSpy; signalName: "reconnectFlashRequested" }

    function init() {
        harness.reset()
    }

    function subscription(url, changes) {
        var sub = { url: url, tier: "vip", traffic: 100 * gib, download: 10 * gib, upload: 0,
                    has_remaining_traffic: true, expire_time: 0, reset_time: 0 }
        for (var key in changes)
            sub[key] = changes[key]
        return sub
    }

    // Signed in with the given subscriptions in list order.
    function giveSubscriptions(list) {
        auth.set("isLoggedIn", true)
        for (var i = 0; i < list.length; ++i) {
            subscribeHandler.script("getSubscription", { when: [i], result: list[i] })
            subscribeHandler.script("subscriptionTier", { when: [i], result: list[i].tier })
        }
        subscribeHandler.set("hasFetchedNodes", true)
        subscribeHandler.set("subscriptionCount", list.length)
    }

    function makePage() {
        var page = createTemporaryObject(pageComponent, testCase)
        verify(page)
        for (var spy of [messageSpy, commandMessageSpy, loginSpy, storeSpy, resetSpy, progressSpy, flashSpy]) {
            spy.target = page
            spy.clear()
        }
        return page
    }

    function card(page) {
        return findChild(page, "subscriptionCard")
    }

    function methods(fake) {
        return fake.calls().map(function(call) { return call.method })
    }

    function clickItem(page, name) {
        var item = findChild(page, name)
        verify(item, name)
        mouseClick(item)
    }

    // ---- What the page shows ----------------------------------------------------------

    function test_visibility_data() {
        return [
            { tag: "signed out", signedIn: false, subs: 0, active: true, claiming: false, card: false, claimEnabled: true },
            { tag: "signed in without a plan", signedIn: true, subs: 0, active: true, claiming: false, card: false, claimEnabled: true },
            { tag: "signed in with a plan", signedIn: true, subs: 1, active: true, claiming: false, card: true, claimEnabled: true },
            { tag: "page covered", signedIn: true, subs: 0, active: false, claiming: false, card: false, claimEnabled: false },
            { tag: "claim running", signedIn: true, subs: 0, active: true, claiming: true, card: false, claimEnabled: false }
        ]
    }

    function test_visibility(data) {
        if (data.signedIn)
            giveSubscriptions(data.subs > 0 ? [subscription(urlA)] : [])
        var page = makePage()
        page.active = data.active
        page.claimFreeInProgress = data.claiming
        compare(page.hasDisplaySubscription, data.card)
        compare(findChild(page, "subscriptionCardsList").visible, data.card)
        compare(findChild(page, "emptyStateFlickable").visible, !data.card)
        compare(findChild(page, "freeTimeButton").enabled, data.claimEnabled)
        compare(findChild(page, "freeTimeLabel").text,
                Translations.t(data.claiming ? "processing" : "get_free_time"))
        compare(findChild(page, "freeTimeBusy").visible, data.claiming)
        if (!data.card)
            compare(findChild(page, "emptyStatusText").text,
                    Translations.t(data.signedIn ? "no_purchased_subscription" : "not_logged_in"))
    }

    // Under the start-up veil the page never shows a state that may not be the user's: neither the
    // no-plan state nor a card until the session is known and its plans answered once.
    function test_noPlanStateWaitsForTheFirstAnswer_data() {
        return [
            { tag: "session starting", initializing: true, signedIn: false, stored: 0, answer: "", empty: false, card: false },
            { tag: "signed in, plans not answered yet", initializing: false, signedIn: true, stored: 0, answer: "", empty: false, card: false },
            { tag: "answered: no plan", initializing: false, signedIn: true, stored: 0, answer: "nodesFetched", empty: true, card: false },
            { tag: "answer failed", initializing: false, signedIn: true, stored: 0, answer: "fetchFailed", empty: true, card: false },
            { tag: "plans kept from the last run", initializing: false, signedIn: true, stored: 1, answer: "", empty: false, card: true },
            { tag: "signed out", initializing: false, signedIn: false, stored: 0, answer: "", empty: true, card: false }
        ]
    }

    function test_noPlanStateWaitsForTheFirstAnswer(data) {
        auth.set("isInitializing", data.initializing)
        auth.set("isLoggedIn", data.signedIn)
        subscribeHandler.script("getSubscription", { when: [0], result: subscription(urlA) })
        subscribeHandler.set("subscriptionCount", data.stored)
        var page = makePage()
        if (data.answer === "nodesFetched")
            subscribeHandler.nodesFetched()
        else if (data.answer === "fetchFailed") {
            subscribeHandler.set("plansUnavailable", true)
            subscribeHandler.fetchFailed("Server error, please try again later")
        }
        compare(findChild(page, "emptyStateFlickable").visible, data.empty)
        compare(findChild(page, "subscriptionCardsList").visible, data.card)
        if (!data.signedIn)
            return
        // Signing out forgets the answer: the next sign-in waits for its own.
        subscribeHandler.set("subscriptionCount", 0)
        subscribeHandler.set("plansUnavailable", false)
        auth.set("isLoggedIn", false)
        auth.set("isLoggedIn", true)
        verify(!findChild(page, "emptyStateFlickable").visible)
    }

    // A connected subscription that leaves the list stays on the card until the tunnel drops.
    function test_connectedSnapshotOutlivesTheList() {
        giveSubscriptions([subscription(urlA, { tier: "vip_trial" })])
        var page = makePage()
        service.set("selectedSubscription", urlA)
        service.set("isConnected", true)
        subscribeHandler.set("subscriptionCount", 0)
        verify(page.hasDisplaySubscription)
        compare(card(page).subscriptionIndex, -1)
        compare(card(page).subData.tier, "vip_trial")
        mouseClick(findChild(page, "nodeSelectorArea"))
        compare(messageSpy.count, 1)
        compare(messageSpy.signalArguments[0][0], Translations.t("subscription_verify_failed_title"))
        verify(!page.nodePickerOpen)
        service.set("isConnected", false)
        verify(!page.hasDisplaySubscription)
    }

    function test_usageFigures() {
        giveSubscriptions([subscription(urlA, { id: 77, download: 30 * gib, upload: 4 * gib, can_reset_traffic: true })])
        var page = makePage()
        compare(findChild(page, "usageFigures").text, "34.0\u00a0GB / 100\u00a0GB")
        verify(!findChild(page, "unlimitedText").visible)
        compare(findChild(page, "remainingText").text, Translations.t("traffic_remaining_percent").arg("66%"))
        verify(!findChild(page, "resetDaysText").visible)
        var reset = findChild(page, "summaryResetTrafficButton")
        verify(reset.visible)
        mouseClick(reset)
        compare(resetSpy.count, 1)
        compare(resetSpy.signalArguments[0][0], 77)
        compare(storeSpy.count, 0)
        auth.set("isLoggedIn", false)
        verify(!reset.visible)
    }

    // In the narrowest window the figures stay one line beside the reset button: whole where the
    // smallest type lets them, else cut at their end, before the button.
    function test_usageFiguresStayOnOneLineWhenNarrow_data() {
        const tib = 1024 * gib
        return [
            { tag: "fits", traffic: 300 * gib, download: 47.3 * gib, whole: true },
            { tag: "too long even at the smallest type", traffic: 1000000 * tib, download: 1023 * tib,
              whole: false }
        ]
    }
    function test_usageFiguresStayOnOneLineWhenNarrow(row) {
        giveSubscriptions([subscription(urlA, { traffic: row.traffic, download: row.download, can_reset_traffic: true })])
        var page = makePage()
        // What the narrowest window (360 px) leaves the page beside its margins and scroll bar.
        page.width = 324
        var figures = findChild(page, "usageFigures")
        var reset = findChild(page, "summaryResetTrafficButton")
        verify(reset.visible)
        tryVerify(function () { return reset.x > figures.x && page.width === 324 }, 5000,
                  "the reset button laid out beside the figures")
        compare(figures.lineCount, 1)
        compare(figures.truncated, !row.whole, figures.text)
        verify(figures.contentWidth <= figures.width, figures.contentWidth + " in " + figures.width)
        const end = figures.mapToItem(null, figures.contentWidth, 0).x
        verify(end <= reset.mapToItem(null, 0, 0).x, "the figures run under the button: " + end)
    }

    // No allowance: the card says so in the place of the figures, bar and share left, offers no
    // traffic reset even when the plan is marked resettable, and ends below that line.
    function test_unlimitedPlan() {
        giveSubscriptions([subscription(urlA, { traffic: 0, download: 3 * gib, can_reset_traffic: true })])
        var page = makePage()
        var unlimited = findChild(page, "unlimitedText")
        verify(unlimited.visible)
        compare(unlimited.text, Translations.t("traffic_unlimited"))
        verify(!findChild(page, "usageFigures").visible)
        verify(!findChild(page, "subscriptionTrafficTrack").visible)
        verify(!findChild(page, "remainingText").visible)
        verify(!findChild(page, "summaryResetTrafficButton").visible)
        var summary = findChild(page, "subscriptionSummaryCard")
        // Once the wrapped lines have settled: the column's margin, no empty block.
        const marginBelow = function () { return summary.height - unlimited.mapToItem(summary, 0, unlimited.height).y }
        tryVerify(function () { return unlimited.height > 0 && marginBelow() === 14 }, harness.patienceMs,
                  "the card ends " + marginBelow() + " px below the line")
    }

    // ---- Loading ------------------------------------------------------------------------

    function test_firstLoadIsDeferredAndDropsWhenLeft() {
        auth.set("isLoggedIn", true)
        var page = makePage()
        page.ensureLoaded()
        verify(page.pendingInitialSubscriptionLoad)
        verify(page.showingSubscriptionLoadingState)
        page.active = false
        verify(!page.pendingInitialSubscriptionLoad)
        page.active = true
        verify(page.pendingInitialSubscriptionLoad)
        tryVerify(function() { return subscribeHandler.callCount("fetchNodes") === 1 })
        subscribeHandler.set("hasFetchedNodes", true)
        subscribeHandler.nodesFetched()
        verify(!page.pendingInitialSubscriptionLoad)
        page.ensureLoaded()
        verify(!page.pendingInitialSubscriptionLoad)
        auth.set("isLoggedIn", false)
        verify(!page.showingSubscriptionLoadingState)
    }

    function test_fetchFailure_data() {
        return [
            { tag: "shown inline", error: "Failed to fetch subscriptions", suppress: false, inline: "error_fetch_failed", flash: "" },
            { tag: "backend text as received", error: "Plan table locked", suppress: false, inline: "=Plan table locked", flash: "" },
            { tag: "empty text", error: "", suppress: false, inline: "error_unknown", flash: "" },
            { tag: "session expired flashes", error: "Authentication expired, please log in again", suppress: false, inline: "", flash: "error_auth_expired_title" },
            { tag: "network flashes", error: "Connection timed out", suppress: false, inline: "", flash: "error_connection_restart_title" },
            { tag: "background failure swallowed once", error: "Failed to fetch subscriptions", suppress: true, inline: "", flash: "" }
        ]
    }

    function test_fetchFailure(data) {
        auth.set("isLoggedIn", true)
        var page = makePage()
        page.fetchErrorMessage = "stale"
        page.suppressNextFetchFailure = data.suppress
        subscribeHandler.fetchFailed(data.error)
        var expected = data.inline === "" ? (data.suppress ? "stale" : "")
                     : data.inline.charAt(0) === "=" ? data.inline.substring(1) : Translations.t(data.inline)
        compare(page.fetchErrorMessage, expected)
        compare(findChild(page, "claimFlash").title, data.flash === "" ? "" : Translations.t(data.flash))
        verify(!page.suppressNextFetchFailure)
        if (data.suppress) {
            subscribeHandler.fetchFailed(data.error)
            compare(page.fetchErrorMessage, Translations.t("error_fetch_failed"))
        }
    }

    function test_plansUnavailable_data() {
        return [
            { tag: "backend unreachable", error: "Unable to connect to server", suppress: false,
              reason: "plans_not_loaded_connection", flash: "", inline: "" },
            { tag: "timed out in the background", error: "Connection timed out", suppress: true,
              reason: "plans_not_loaded_connection", flash: "", inline: "" },
            { tag: "backend message", error: "Plan table locked", suppress: false,
              reason: "plans_not_loaded_other", flash: "", inline: "Plan table locked" }
        ]
    }

    // Plans that could not be fetched are not "no plan": the state says why and that the plan
    // is unknown, offers no claim or purchase, and its controls fetch again. A retry that fails
    // keeps it.
    function test_plansUnavailable(data) {
        auth.set("isLoggedIn", true)
        var page = makePage()
        page.suppressNextFetchFailure = data.suppress
        subscribeHandler.set("plansUnavailable", true)
        subscribeHandler.fetchFailed(data.error)
        var shown = function() {
            verify(findChild(page, "emptyStateFlickable").visible)
            verify(findChild(page, "plansUnavailableNotice").visible)
            compare(findChild(page, "unavailableReasonText").text, Translations.t(data.reason))
            verify(!findChild(page, "freeTimeButton").visible)
            compare(findChild(page, "noPlanTierText").text, Translations.t("plan_unknown"))
            compare(findChild(page, "emptyStatusText").text, Translations.t("plans_not_loaded"))
            compare(findChild(findChild(page, "emptyNodeSelectorButton"), "routeText").text,
                    Translations.t("try_again"))
        }
        shown()
        compare(findChild(page, "claimFlash").title, data.flash === "" ? "" : Translations.t(data.flash))
        compare(page.fetchErrorMessage, data.inline)

        for (var control of ["emptyNodeSelectorArea", "emptyPowerMouseArea"]) {
            var fetches = subscribeHandler.callCount("fetchNodes")
            // The controls move up once the laid-out state has dropped the claim button.
            waitForRendering(page)
            clickItem(page, control)
            verify(page.showingSubscriptionLoadingState)
            tryVerify(function() { return subscribeHandler.callCount("fetchNodes") === fetches + 1 })
            subscribeHandler.fetchFailed(data.error)
            verify(!page.showingSubscriptionLoadingState)
            shown()
        }
        compare(storeSpy.count, 0)
        compare(methods(subscribeHandler).indexOf("claimFreeSubscriptionAsync"), -1)

        // The next fetch that publishes the plans ends it.
        subscribeHandler.script("getSubscription", { when: [0], result: subscription(urlA) })
        subscribeHandler.set("subscriptionCount", 1)
        subscribeHandler.set("plansUnavailable", false)
        subscribeHandler.nodesFetched()
        verify(findChild(page, "subscriptionCardsList").visible)
        verify(!page.plansUnavailable)
    }

    // A page made after the plans were found unavailable, as the navigation view makes its pages,
    // before it shows them: it says the plan is unknown at once, under no loading veil, without
    // waiting for a first answer of its own.
    function test_pageMadeAfterThePlansBecameUnavailable() {
        auth.set("isLoggedIn", true)
        subscribeHandler.set("plansUnavailable", true)
        var page = createTemporaryObject(pageComponent, testCase, { active: false })
        verify(!page.showingSubscriptionLoadingState, "no loading veil comes up")
        verify(!page.awaitingFirstAnswer, "the page waits for no answer of its own")
        verify(findChild(page, "emptyStateFlickable").visible, "the no-plan state shows")
        verify(findChild(page, "plansUnavailableNotice").visible, "the page says the plans are unavailable")
        compare(findChild(page, "noPlanTierText").text, Translations.t("plan_unknown"))
        verify(!findChild(page, "freeTimeButton").visible, "no claim is offered while the plans are unknown")
    }

    // A connection resumed by the elevated instance plays the sweep once its plan is listed.
    function test_resumedConnectionPlaysTheSweep() {
        auth.set("isLoggedIn", true)
        var page = makePage()
        service.pendingConnectionResumeStarted(urlA)
        compare(page.pendingResumeProgressSubscriptionUrl, urlA)
        compare(progressSpy.count, 0)
        giveSubscriptions([subscription(urlB), subscription(urlA)])
        subscribeHandler.nodesFetched()
        compare(progressSpy.count, 1)
        compare(progressSpy.signalArguments[0][0], 1)
        compare(page.pendingResumeProgressSubscriptionUrl, "")
        verify(!page.showConnectProgressForSubscriptionUrl(""))
    }

    // ---- The power button ---------------------------------------------------------------

    function test_pressWithRightsConnects() {
        giveSubscriptions([subscription(urlA)])
        service.set("hasPrivileges", true)
        service.script("ToggleConnection", { set: { isConnected: true, selectedSubscription: urlA } })
        var page = makePage()
        service.script("selectSubscription", { set: { selectedSubscription: urlA } })
        clickItem(page, "powerMouseArea")
        compare(methods(service), ["clearPendingConnection", "setTunEnabled", "selectSubscription", "ToggleConnection"])
        compare(service.lastArgs("selectSubscription"), [urlA])
        verify(service.tunEnabled)
        // The sweep hides the outcome until the ring closes.
        verify(card(page).connectInProgress)
        verify(!card(page).displayedConnected)
        compare(findChild(page, "heroStatusText").text, Translations.t("connecting_status"))
        clickItem(page, "powerMouseArea")
        compare(service.callCount("ToggleConnection"), 1)
        tryCompare(card(page), "connectInProgress", false, harness.patienceMs)
        verify(card(page).displayedConnected)
        compare(findChild(page, "heroStatusText").text,
                Translations.t("connected_status_with_route").arg(Translations.t("vip_standard_route")))
        service.set("selectedProxy", "JP-VIP-01")
        compare(findChild(page, "heroStatusText").text,
                Translations.t("connected_status_with_route").arg(Translations.t("vip_premium_route")))
    }

    // The core takes longer than the sweep: the button stays busy and the line says so until the
    // service has an answer.
    function test_connectThatOutlastsTheSweep() {
        giveSubscriptions([subscription(urlA)])
        service.set("hasPrivileges", true)
        service.script("ToggleConnection", { set: { isConnecting: true } })
        var page = makePage()
        service.script("selectSubscription", { set: { selectedSubscription: urlA } })
        clickItem(page, "powerMouseArea")
        tryCompare(card(page), "connectInProgress", false, harness.patienceMs)
        compare(findChild(page, "heroStatusText").text, Translations.t("connecting_status"))
        clickItem(page, "powerMouseArea")
        compare(service.callCount("ToggleConnection"), 1)
        service.set("isConnected", true)
        service.set("isConnecting", false)
        compare(findChild(page, "heroStatusText").text,
                Translations.t("connected_status_with_route").arg(Translations.t("vip_standard_route")))
    }

    function test_pressOnConnectedCardDisconnects() {
        giveSubscriptions([subscription(urlA)])
        service.set("selectedSubscription", urlA)
        service.set("isConnected", true)
        var page = makePage()
        clickItem(page, "powerMouseArea")
        compare(methods(service), ["ToggleConnection"])
        verify(!card(page).connectInProgress)
    }

    // After the session ended with the tunnel still up, the only power button left takes it down.
    function test_pressAfterSignOutDisconnects() {
        service.set("selectedSubscription", urlA)
        service.set("isConnected", true)
        var page = makePage()
        verify(!page.hasDisplaySubscription)
        clickItem(page, "emptyPowerMouseArea")
        compare(methods(service), ["ToggleConnection"])
        compare(loginSpy.count, 0)
    }

    function test_pressChecks_data() {
        return [
            { tag: "signed out", signedOut: true, sub: {}, route: true, login: 1, dialog: false, message: "" },
            { tag: "traffic used up", sub: { has_remaining_traffic: false }, route: true, login: 0, dialog: true, message: "" },
            { tag: "no route", sub: {}, route: false, login: 0, dialog: false, message: "no_available_route_title" },
            { tag: "no url", sub: { url: "" }, route: true, login: 0, dialog: false, message: "no_available_route_title" }
        ]
    }

    function test_pressChecks(data) {
        giveSubscriptions([subscription(urlA, data.sub)])
        subscribeHandler.script("hasAvailableRouteForSubscription", { result: data.route })
        service.set("hasPrivileges", true)
        var page = makePage()
        if (data.signedOut)
            auth.set("isLoggedIn", false)
        clickItem(page, "powerMouseArea")
        compare(loginSpy.count, data.login)
        compare(findChild(page, "noRemainingTrafficDialog").opened || findChild(page, "noRemainingTrafficDialog").visible, data.dialog)
        compare(messageSpy.count, data.message === "" ? 0 : 1)
        if (data.message !== "")
            compare(messageSpy.signalArguments[0][0], Translations.t(data.message))
        compare(service.callCount("ToggleConnection"), 0)
        verify(!card(page).connectInProgress)
    }

    // Without rights the page asks the system for them and returns; the answer comes later, by
    // signal, and decides what follows. Where nothing can ask, the page says how to go on.
    function test_elevation_data() {
        return [
            { tag: "refused", canRequest: true, started: true, rightsAfter: false, answer: false,
              cleared: 1, connected: 0, pendingUrl: "", message: "elevation_refused" },
            { tag: "nothing can ask", canRequest: true, started: true, rightsAfter: false, answer: false,
              canAsk: false, cleared: 1, connected: 0, pendingUrl: "", message: "elevation_unavailable",
              text: "elevation_cannot_ask_message" },
            { tag: "granted: relaunch started", canRequest: true, started: true, rightsAfter: false, answer: true,
              cleared: 0, connected: 0, pendingUrl: urlA, message: "" },
            { tag: "rights in this process", canRequest: true, started: true, rightsAfter: true, answer: null,
              cleared: 1, connected: 1, pendingUrl: "", message: "" },
            { tag: "launch failed", canRequest: true, started: false, rightsAfter: false, answer: null,
              cleared: 1, connected: 0, pendingUrl: "", message: "elevation_refused" },
            { tag: "no pkexec", canRequest: false, started: false, rightsAfter: false, answer: null,
              cleared: 1, connected: 0, pendingUrl: "", message: "elevation_unavailable",
              text: "elevation_unavailable_message" }
        ]
    }

    function test_elevation(data) {
        giveSubscriptions([subscription(urlA)])
        service.set("canRequestPrivileges", data.canRequest)
        var outcome = { result: data.started }
        if (data.rightsAfter)
            outcome.set = { hasPrivileges: true }
        else if (data.started)
            outcome.set = { privilegeRequestPending: true }
        service.script("requestPrivileges", outcome)
        var page = makePage()
        clickItem(page, "powerMouseArea")
        compare(service.lastArgs("preparePendingConnection"), [urlA])
        if (data.answer !== null) {
            // Nothing is decided while the prompt is open.
            compare(service.callCount("clearPendingConnection"), 0)
            compare(messageSpy.count, 0)
            service.set("privilegeRequestPending", false)
            service.privilegeRequestAnswered(data.answer, data.canAsk !== false)
        }
        compare(service.callCount("clearPendingConnection"), data.cleared)
        compare(service.callCount("ToggleConnection"), data.connected)
        compare(page.pendingConnectSubscriptionUrl, data.pendingUrl)
        compare(messageSpy.count, data.message === "elevation_refused" ? 1 : 0)
        if (data.message === "elevation_refused")
            compare(Array.from(messageSpy.signalArguments[0]),
                    [Translations.t("elevation_refused_title"), Translations.t("elevation_refused_message")])
        // The way forward is this program's own command, apart from the text to copy it.
        compare(commandMessageSpy.count, data.message === "elevation_unavailable" ? 1 : 0)
        if (data.message === "elevation_unavailable")
            compare(Array.from(commandMessageSpy.signalArguments[0]),
                    [Translations.t("elevation_unavailable_title"), Translations.t(data.text),
                     "sudo setcap cap_net_admin+ep /opt/brelvix/brelvix"])
        verify(!findChild(page, "elevationDialog").visible)
        verify(card(page).connectInProgress)
    }

    // Presses the power button with the system's prompt left open.
    function pressIntoThePrompt(page) {
        service.script("requestPrivileges", { result: true, set: { privilegeRequestPending: true } })
        clickItem(page, "powerMouseArea")
        verify(page.awaitingElevation)
        card(page).connectInProgress = false // a prompt outlasts the sweep
    }

    // While the system's prompt is open the card says what it waits for and a second press starts
    // nothing; the answer, reported once, then decides as before.
    function test_waitingForTheSystemPrompt() {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        pressIntoThePrompt(page)
        compare(card(page).statusText, Translations.t("elevation_waiting_status"))
        clickItem(page, "powerMouseArea")
        page.connectWithPrivilegeCheck(urlA, function() { fail("connected during the prompt") })
        compare(service.callCount("requestPrivileges"), 1)
        compare(service.callCount("preparePendingConnection"), 1)
        service.set("privilegeRequestPending", false)
        service.privilegeRequestAnswered(false, true)
        verify(!page.awaitingElevation)
        compare(messageSpy.count, 1)
        verify(card(page).statusText !== Translations.t("elevation_waiting_status"))
    }

    // A route chosen while the system's prompt is open is kept for it: staged and marked, and the
    // prompt's answer connects the subscription chosen last, without a second prompt.
    function test_choiceDuringThePromptIsKeptForIt_data() {
        return [
            { tag: "country", row: "JP::vip", staged: ["selectSubscription", "selectProxy"], answer: true, cleared: 0 },
            { tag: "automatic", row: "", staged: ["selectSubscription", "selectProxyAuto"], answer: true, cleared: 0 },
            { tag: "country, prompt refused", row: "JP::vip", staged: ["selectSubscription", "selectProxy"], answer: false, cleared: 1 }
        ]
    }

    function test_choiceDuringThePromptIsKeptForIt(data) {
        giveSubscriptions([subscription(urlA)])
        subscribeHandler.script("randomTagForCluster", { result: "JP-VIP-02" })
        subscribeHandler.script("randomTagForSubscription", { result: "HK-VIP-01" })
        service.script("selectSubscription", { result: true })
        service.script("selectProxy", { result: true })
        service.script("selectProxyAuto", { result: true })
        var page = makePage()
        pressIntoThePrompt(page)
        var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true }])
        service.reset()
        service.set("privilegeRequestPending", true)
        if (data.row === "")
            mouseClick(findChild(picker, "autoRouteMouseArea"))
        else
            mouseClick(findChild(pickerRow(picker, data.row), "pickRoute:" + data.row))
        compare(methods(service), data.staged)
        compare(service.lastArgs(data.staged[1]), [data.row === "" ? "HK-VIP-01" : "JP-VIP-02"])
        verify(!page.nodePickerOpen)
        compare(messageSpy.count, 0)
        compare(page.pendingConnectSubscriptionUrl, urlA)
        service.set("privilegeRequestPending", false)
        service.privilegeRequestAnswered(data.answer, true)
        compare(service.callCount("requestPrivileges"), 0)
        compare(service.callCount("ToggleConnection"), 0)
        compare(service.callCount("clearPendingConnection"), data.cleared)
    }

    // Another subscription's route chosen during the prompt: the prompt's answer connects that one.
    function test_otherSubscriptionDuringThePromptBecomesThePendingOne() {
        giveSubscriptions([subscription(urlA), subscription(urlB)])
        var page = makePage()
        pressIntoThePrompt(page)
        service.reset()
        service.set("privilegeRequestPending", true)
        page.connectWithPrivilegeCheck(urlB, function() { fail("connected during the prompt") })
        compare(methods(service), ["preparePendingConnection"])
        compare(service.lastArgs("preparePendingConnection"), [urlB])
        compare(page.pendingConnectSubscriptionUrl, urlB)
    }

    // A subscription whose config.json cannot be written is a failed connection that names the
    // disk, not a plan without routes; both from the power button and from the picker.
    function test_unwritableConfigIsNotAMissingRoute_data() {
        return [
            { tag: "power button, not writable", picker: false, writeFailed: true },
            { tag: "power button, no route", picker: false, writeFailed: false },
            { tag: "picker, not writable", picker: true, writeFailed: true },
            { tag: "picker, no route", picker: true, writeFailed: false }
        ]
    }

    function test_unwritableConfigIsNotAMissingRoute(data) {
        giveSubscriptions([subscription(urlA)])
        subscribeHandler.script("randomTagForCluster", { result: "JP-VIP-02" })
        service.set("hasPrivileges", true)
        service.script("selectSubscription", { result: false, set: { configWriteFailed: data.writeFailed } })
        var page = makePage()
        if (data.picker) {
            var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true }])
            mouseClick(findChild(pickerRow(picker, "JP::vip"), "pickRoute:JP::vip"))
        } else {
            clickItem(page, "powerMouseArea")
        }
        compare(service.callCount("ToggleConnection"), 0)
        compare(messageSpy.count, 1)
        compare(messageSpy.signalArguments[0][0],
                Translations.t(data.writeFailed ? "vpn_connection_failed_title" : "no_available_route_title"))
        compare(messageSpy.signalArguments[0][1],
                Translations.t(data.writeFailed ? "config_write_failed_message" : "no_available_route_message"))
    }

    // Ending another subscription's connection first: when the core will not stop, nothing
    // more is selected or started.
    function test_disconnectRefusedBeforeSwitchingSubscription() {
        giveSubscriptions([subscription(urlA), subscription(urlB)])
        service.set("hasPrivileges", true)
        service.set("selectedSubscription", urlB)
        service.set("isConnected", true)
        subscribeHandler.set("subscriptionCount", 1) // urlB has left the list, no snapshot
        var page = makePage()
        compare(card(page).subData.url, urlA)
        clickItem(page, "powerMouseArea")
        compare(service.callCount("ToggleConnection"), 1)
        compare(service.callCount("selectSubscription"), 0)
    }

    function test_disconnectFailureIsReported() {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        service.disconnectFailed("core refused")
        compare(messageSpy.count, 1)
        compare(messageSpy.signalArguments[0][0], Translations.t("vpn_disconnect_failed_title"))
        compare(messageSpy.signalArguments[0][1], Translations.t("vpn_disconnect_failed_message"))
    }

    // The service logs its failures with their caller; the page adds no line of its own (any
    // warning fails the test).
    function test_failuresAreLeftToTheServiceLog() {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        service.connectionFailed("Port 9090 on 127.0.0.1 is in use by another program",
                                 { kind: "PortHeld", port: 9090 })
        service.disconnectFailed("core refused")
        compare(messageSpy.count, 1)
    }

    function test_flashDuringSweepStopsTheSweep() {
        giveSubscriptions([subscription(urlA)])
        service.set("hasPrivileges", true)
        var page = makePage()
        var hero = findChild(page, "powerHero")
        page.showConnectProgress(0)
        verify(hero.sweepRunning)
        page.flashReconnect(1) // another card's index
        verify(hero.sweepRunning)
        page.flashReconnect(0)
        verify(!hero.sweepRunning)
        verify(hero.flashRunning)
        verify(!card(page).connectInProgress)
        verify(card(page).reconnectInProgress)
        compare(findChild(page, "heroStatusText").text, Translations.t("connecting_status"))
        page.showConnectProgress(0) // ignored while the flash runs
        verify(!hero.sweepRunning)
    }

    function test_hoverScaleFollowsThePointerAfterAPulse() {
        giveSubscriptions([subscription(urlA)])
        service.set("selectedSubscription", urlA)
        service.set("isConnected", true)
        var page = makePage()
        var button = findChild(page, "powerButton")
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(button, "scale", 1.08)
        mouseClick(button)
        verify(button.pulsing)
        tryCompare(button, "pulsing", false)
        mouseMove(page, 2, 2)
        tryCompare(button, "scale", 1.0)
        mouseMove(button, button.width / 2, button.height / 2)
        tryCompare(button, "scale", 1.08)
    }

    // The blobs stand still while nobody sees them and go on from where they stood.
    function test_backdropHoldsWhileUnseen_data() {
        function setPlan(plan) { subscribeHandler.set("subscriptionCount", plan ? 1 : 0) }
        return [
            { tag: "no-plan state, another page", plan: false, backdrop: "emptyHeroBackdrop",
              hide: function(page) { page.visible = false }, show: function(page) { page.visible = true } },
            { tag: "no-plan state, menu over the page", plan: false, backdrop: "emptyHeroBackdrop",
              hide: function(page) { page.active = false }, show: function(page) { page.active = true } },
            { tag: "no-plan state hidden by a plan", plan: false, backdrop: "emptyHeroBackdrop",
              hide: function() { setPlan(true) }, show: function() { setPlan(false) } },
            { tag: "card, another page", plan: true, backdrop: "heroBackdrop",
              hide: function(page) { page.visible = false }, show: function(page) { page.visible = true } },
            { tag: "card, country picker over it", plan: true, backdrop: "heroBackdrop",
              hide: function(page) { page.nodePickerOpen = true }, show: function(page) { page.nodePickerOpen = false } },
            { tag: "card, window minimised", plan: true, backdrop: "heroBackdrop",
              hide: function(page) { page.Window.window.showMinimized() },
              show: function(page) { page.Window.window.showNormal() } }
        ]
    }

    function test_backdropHoldsWhileUnseen(data) {
        giveSubscriptions([subscription(urlA)])
        subscribeHandler.set("subscriptionCount", data.plan ? 1 : 0)
        var page = makePage()
        var backdrop = findChild(page, data.backdrop)
        verify(backdrop)
        tryVerify(function() { return backdrop.driftA > 0.2 }, harness.patienceMs)
        data.hide(page)
        // Its clock runs only while it moves.
        verify(!backdrop.moving)
        var held = [backdrop.driftA, backdrop.driftB, backdrop.breathe]
        data.show(page)
        verify(backdrop.moving)
        tryVerify(function() { return backdrop.driftA !== held[0] }, harness.patienceMs)
        // Resumed, not restarted: held on its rise, it goes on rising; a restart would start over
        // from 0.
        verify(backdrop.driftA > held[0], backdrop.driftA + " after " + held[0])
    }

    // Each value swings from 0 to 1 and back over its own period, smoothly: it rises through the
    // first half, falls through the second and is where it started after a whole period.
    function test_backdropMotionSwings_data() {
        return [
            { tag: "driftA", value: "driftA" },
            { tag: "driftB", value: "driftB" },
            { tag: "breathe", value: "breathe" }
        ]
    }

    function test_backdropMotionSwings(data) {
        var page = makePage()
        page.active = false
        var backdrop = findChild(page, "emptyHeroBackdrop")
        var at = function (ms) { backdrop.motionMs = ms; return backdrop[data.value] }
        compare(at(0), 0)
        // The period: the first time after the start the value is back at 0.
        var samples = [0]
        var stepMs = 33
        var ms = stepMs
        for (; ms < 20000; ms += stepMs) {
            var value = at(ms)
            verify(value >= 0 && value <= 1, value + " at " + ms + " ms")
            // One step of the clock moves it a little, never a jump.
            verify(Math.abs(value - samples[samples.length - 1]) < 0.05, value + " at " + ms + " ms")
            samples.push(value)
            if (value < 0.001 && samples.length > 2)
                break
        }
        verify(ms < 20000, "no return to the start")
        var peak = samples.indexOf(Math.max.apply(null, samples))
        fuzzyCompare(samples[peak], 1, 0.01)
        fuzzyCompare(peak / (samples.length - 1), 0.5, 0.05)
        for (var i = 1; i < samples.length; ++i)
            verify(i <= peak ? samples[i] >= samples[i - 1] : samples[i] <= samples[i - 1],
                   "turns only at the top: step " + i)
    }

    // ---- Route selector ---------------------------------------------------------------

    function test_routeSummary_data() {
        return [
            { tag: "auto on free", tier: "free", auto: true, cluster: "", flag: "", name: "", icon: "shuffle", flagShown: false, text: "auto_free_route" },
            { tag: "auto on vip", tier: "vip", auto: true, cluster: "", flag: "", name: "", icon: "shuffle", flagShown: false, text: "auto_route" },
            { tag: "auto on trial", tier: "vip_trial", auto: true, cluster: "", flag: "", name: "", icon: "shuffle", flagShown: false, text: "auto_route" },
            { tag: "cluster with flag", tier: "vip", auto: false, cluster: "JP::vip", flag: "qrc:/flags/jp.png", name: "Japan", icon: "globe", flagShown: true, text: "=Japan" },
            { tag: "unknown label", tier: "vip", auto: false, cluster: "Mars::standard", flag: "", name: "Mars", icon: "globe", flagShown: false, text: "=Mars" },
            { tag: "missing flag file", tier: "vip", auto: false, cluster: "ZZ::vip", flag: "qrc:/flags/zz.png", name: "ZZ", icon: "globe", flagShown: false, text: "=ZZ" },
            { tag: "nothing resolved", tier: "vip", auto: false, cluster: "", flag: "", name: "", icon: "pin", flagShown: false, text: "auto_route" }
        ]
    }

    function test_routeSummary(data) {
        giveSubscriptions([subscription(urlA, { tier: data.tier })])
        subscribeHandler.script("rememberedAutoForSubscription", { result: data.auto })
        subscribeHandler.script("rememberedClusterForSubscription", { result: data.cluster })
        subscribeHandler.script("clusterFlagIconPath", { result: data.flag })
        subscribeHandler.script("clusterDisplayName", { result: data.name })
        if (data.tag === "missing flag file")
            ignoreWarning(/Cannot open: qrc:\/flags\/zz.png/)
        var page = makePage()
        var button = findChild(page, "nodeSelectorButton")
        compare(findChild(button, "routeText").text,
                data.text.charAt(0) === "=" ? data.text.substring(1) : Translations.t(data.text))
        tryCompare(findChild(button, "routeFlagImage"), "visible", data.flagShown)
        compare(findChild(button, "routeIcon").visible, !data.flagShown)
        if (!data.flagShown)
            compare(findChild(button, "routeIcon").source, "qrc:/icons/" + data.icon + ".svg")
    }

    function test_routeSelectorWithoutTrafficOpensTheDialog() {
        giveSubscriptions([subscription(urlA, { has_remaining_traffic: false })])
        var page = makePage()
        mouseClick(findChild(page, "nodeSelectorArea"))
        verify(!page.nodePickerOpen)
        tryCompare(findChild(page, "noRemainingTrafficDialog"), "opened", true)
    }

    // ---- The picker -------------------------------------------------------------------

    function openPicker(page, tier, nodes) {
        subscribeHandler.script("getNodes", { result: nodes })
        mouseClick(findChild(page, "nodeSelectorArea"))
        verify(page.nodePickerOpen)
        var picker = findChild(page, "nodePickerPage")
        tryCompare(picker, "opacity", 1)
        return picker
    }

    function pickerRow(picker, name) {
        var list = findChild(picker, "nodePickerList")
        list.forceLayout()
        for (var i = 0; i < list.contentItem.children.length; ++i) {
            var row = findChild(list.contentItem.children[i], "nodePickerRow")
            if (row && row.visible && row.name === name)
                return row
        }
        return null
    }

    function test_lockedRowOffersTheStore() {
        giveSubscriptions([subscription(urlA, { tier: "free" })])
        var page = makePage()
        var picker = openPicker(page, "free", [{ name: "JP::vip", section: "vip", enabled: false }])
        compare(findChild(picker, "autoRouteTitle").text, Translations.t("auto_free_route"))
        var row = pickerRow(picker, "JP::vip")
        verify(row)
        mouseClick(findChild(row, "pickRoute:" + row.name))
        var dialog = findChild(page, "vipUpgradeDialog")
        tryCompare(dialog, "opened", true)
        verify(page.nodePickerOpen)
        compare(service.callCount("selectProxy"), 0)
        // A press outside leaves it open; Escape closes it and keeps the picker.
        mouseClick(page, 5, 5)
        verify(dialog.visible)
        keyClick(Qt.Key_Escape)
        tryCompare(dialog, "visible", false)
        verify(page.nodePickerOpen)
        page.showVipUpgradePrompt()
        tryCompare(dialog, "opened", true)
        mouseClick(findChild(page, "vipUpgradeStoreButton"))
        verify(!page.nodePickerOpen)
        compare(storeSpy.count, 1)
    }

    // The store prompt of a locked row opened by Return from the keyboard shows its store button
    // as its default, ring and all: the next Return goes to the store, not back to the picker.
    function test_lockedRowOpenedByReturnGoesToTheStoreOnReturn_data() {
        return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Space", key: Qt.Key_Space },
                { tag: "keypad Enter", key: Qt.Key_Enter }]
    }

    function test_lockedRowOpenedByReturnGoesToTheStoreOnReturn(data) {
        giveSubscriptions([subscription(urlA, { tier: "free" })])
        var page = makePage()
        var picker = openPicker(page, "free", [{ name: "JP::vip", section: "vip", enabled: false }])
        var row = pickerRow(picker, "JP::vip")
        findChild(row, "pickRoute:" + row.name).forceActiveFocus(Qt.TabFocusReason)
        keyClick(data.key)
        var dialog = findChild(page, "vipUpgradeDialog")
        tryCompare(dialog, "opened", true)
        var storeButton = findChild(dialog.contentItem, "vipUpgradeStoreButton")
        verify(storeButton.activeFocus && storeButton.visualFocus,
               "the store button has the keyboard, ring and all; it is on " + page.Window.activeFocusItem)
        keyClick(Qt.Key_Return)
        compare(storeSpy.count, 1, "Return went to the store")
        verify(!page.nodePickerOpen, "the picker closed for the store")
    }

    function test_storePromptWidth_data() {
        return [{ tag: "narrow", width: 300, expected: 252 }, { tag: "wide", width: 600, expected: 420 }]
    }

    function test_storePromptWidth(data) {
        var page = makePage()
        page.width = data.width
        compare(findChild(page, "vipUpgradeDialog").width, data.expected)
    }

    function test_pickerChoice_data() {
        return [
            { tag: "cluster while connected switches live", connectedTo: "a", row: "JP::vip", accept: true,
              calls: ["selectProxyAsync"], flash: 1, progress: 0, open: false, message: "" },
            { tag: "auto while connected switches live", connectedTo: "a", row: "", accept: true,
              calls: ["selectProxyAutoAsync"], flash: 1, progress: 0, open: false, message: "" },
            { tag: "refused live switch", connectedTo: "a", row: "JP::vip", accept: false,
              calls: ["selectProxyAsync"], flash: 0, progress: 0, open: true, message: "vpn_connection_failed_title" },
            // The connect's default route is still being set: the picker says so and stays open.
            { tag: "live switch while the route is set", connectedTo: "a", row: "JP::vip", accept: true, switching: true,
              calls: [], flash: 0, progress: 0, open: true, message: "route_switch_busy_title" },
            { tag: "another subscription connected", connectedTo: "b", row: "JP::vip", accept: true,
              calls: [], flash: 0, progress: 0, open: true, message: "different_subscription" },
            { tag: "disconnected stages and connects", connectedTo: "", row: "JP::vip", accept: true,
              calls: ["selectSubscription", "selectProxy", "clearPendingConnection", "setTunEnabled", "selectSubscription", "ToggleConnection"],
              flash: 0, progress: 1, open: false, message: "" },
            { tag: "auto while disconnected", connectedTo: "", row: "", accept: true,
              calls: ["selectSubscription", "selectProxyAuto", "clearPendingConnection", "setTunEnabled", "selectSubscription", "ToggleConnection"],
              flash: 0, progress: 1, open: false, message: "" }
        ]
    }

    function test_pickerChoice(data) {
        giveSubscriptions([subscription(urlA), subscription(urlB)])
        service.set("hasPrivileges", true)
        if (data.connectedTo !== "") {
            service.set("selectedSubscription", data.connectedTo === "a" ? urlA : urlB)
            service.set("isConnected", true)
            subscribeHandler.set("subscriptionCount", 1)
        }
        subscribeHandler.script("randomTagForCluster", { result: "JP-VIP-02" })
        subscribeHandler.script("randomTagForSubscription", { result: "HK-VIP-01" })
        service.script("selectProxy", { result: data.accept })
        service.script("selectProxyAuto", { result: data.accept })
        var page = makePage()
        var nodes = [{ name: "JP::vip", section: "vip", enabled: true },
                     { name: "US::standard", section: "standard", enabled: true }]
        if (data.connectedTo === "b") {
            // The card shows a, the tunnel runs b, which has left the list.
            subscribeHandler.script("getNodes", { result: nodes })
            page.openNodePicker(0, urlA)
            tryCompare(findChild(page, "nodePickerPage"), "opacity", 1)
        } else {
            openPicker(page, "vip", nodes)
        }
        var picker = findChild(page, "nodePickerPage")
        service.reset() // only what the choice asks
        if (data.connectedTo !== "") {
            service.set("selectedSubscription", data.connectedTo === "a" ? urlA : urlB)
            service.set("isConnected", true)
        }
        service.set("hasPrivileges", true)
        service.set("switchingRoute", data.switching === true)
        service.script("selectProxy", { result: data.accept })
        service.script("selectProxyAuto", { result: data.accept })
        if (!data.accept) {
            service.script("selectProxyAsync", { fail: "" })
            service.script("selectProxyAutoAsync", { fail: "" })
        }
        if (data.row === "")
            mouseClick(findChild(picker, "autoRouteMouseArea"))
        else
            mouseClick(findChild(pickerRow(picker, data.row), "pickRoute:" + data.row))
        compare(methods(service), data.calls)
        // A live switch holds the picker until the core answers.
        if (service.pendingAnswers() > 0) {
            verify(page.nodePickerOpen)
            compare(flashSpy.count, 0)
            compare(messageSpy.count, 0)
        }
        tryVerify(function() { return service.pendingAnswers() === 0 })
        compare(flashSpy.count, data.flash)
        compare(progressSpy.count, data.progress)
        compare(page.nodePickerOpen, data.open)
        compare(messageSpy.count, data.message === "" ? 0 : 1)
        if (data.message !== "")
            compare(messageSpy.signalArguments[0][0], Translations.t(data.message))
    }

    // A live switch waits for the core's answer; clicks meanwhile start no second switch, and
    // an answer nobody waits for changes nothing.
    function test_clicksDuringALiveSwitchAreIgnored() {
        giveSubscriptions([subscription(urlA)])
        service.set("selectedSubscription", urlA)
        service.set("isConnected", true)
        subscribeHandler.script("randomTagForCluster", { result: "JP-VIP-02" })
        subscribeHandler.script("randomTagForSubscription", { result: "HK-VIP-01" })
        var page = makePage()
        var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true }])
        mouseClick(findChild(pickerRow(picker, "JP::vip"), "pickRoute:JP::vip"))
        compare(service.pendingAnswers(), 1)
        mouseClick(findChild(pickerRow(picker, "JP::vip"), "pickRoute:JP::vip"))
        mouseClick(findChild(picker, "autoRouteMouseArea"))
        compare(methods(service), ["selectProxyAsync"])
        tryVerify(function() { return service.pendingAnswers() === 0 })
        compare(flashSpy.count, 1)
        verify(!page.nodePickerOpen)
        service.proxySelectionFinished("JP-VIP-02", false)
        compare(flashSpy.count, 1)
        compare(messageSpy.count, 0)
    }

    function test_markedRowJustCloses() {
        giveSubscriptions([subscription(urlA)])
        service.set("selectedSubscription", urlA)
        service.set("selectedProxy", "JP-VIP-01")
        service.set("isConnected", true)
        subscribeHandler.script("clusterForTag", { result: "JP::vip" })
        var page = makePage()
        var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true },
                                              { name: "US::vip", section: "vip", enabled: true }])
        var row = pickerRow(picker, "JP::vip")
        verify(row.isActiveNode)
        verify(!pickerRow(picker, "US::vip").isActiveNode)
        mouseClick(findChild(row, "pickRoute:" + row.name))
        verify(!page.nodePickerOpen)
        compare(subscribeHandler.callCount("randomTagForCluster"), 0)
        compare(service.callCount("selectProxy"), 0)
    }

    // The picker marks only the live route of its subscription while that one is connected;
    // a remembered choice marks nothing, down or while another subscription runs.
    function test_pickerMarksOnlyTheLiveRoute_data() {
        return [
            { tag: "connected, auto", connectedTo: "a", autoRoute: true, marked: "auto" },
            { tag: "connected, a country", connectedTo: "a", autoRoute: false, marked: "JP::vip" },
            { tag: "connected, a country, another remembered", connectedTo: "a", autoRoute: false,
              remembered: "US::vip", marked: "JP::vip" },
            { tag: "disconnected, auto remembered", connectedTo: "", rememberedAuto: true, marked: "" },
            { tag: "disconnected, a country remembered", connectedTo: "", remembered: "US::vip", marked: "" },
            { tag: "disconnected, nothing remembered", connectedTo: "", marked: "" },
            { tag: "another subscription connected, auto remembered", connectedTo: "b", autoRoute: true,
              rememberedAuto: true, marked: "" }
        ]
    }

    function test_pickerMarksOnlyTheLiveRoute(data) {
        giveSubscriptions([subscription(urlA)])
        if (data.connectedTo !== "") {
            service.set("selectedSubscription", data.connectedTo === "a" ? urlA : urlB)
            service.set("selectedProxy", "JP-VIP-01")
            service.set("autoRoute", data.autoRoute)
            service.set("isConnected", true)
        }
        subscribeHandler.script("clusterForTag", { result: "JP::vip" })
        subscribeHandler.script("rememberedAutoForSubscription", { when: [urlA], result: !!data.rememberedAuto })
        subscribeHandler.script("rememberedClusterForSubscription", { when: [urlA], result: data.remembered || "" })
        var page = makePage()
        var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true },
                                              { name: "US::vip", section: "vip", enabled: true }])
        var auto = findChild(picker, "autoRouteRow")
        compare(auto.marked, data.marked === "auto")
        compare(String(findChild(auto, "autoRouteMark").source),
                "qrc:/icons/" + (data.marked === "auto" ? "check" : "chevron-right") + ".svg")
        for (var name of ["JP::vip", "US::vip"])
            compare(pickerRow(picker, name).marked, data.marked === name, name)
    }

    // With the tunnel down, choosing the remembered Auto connects: nothing marks it as chosen.
    function test_rememberedAutoChosenConnects() {
        giveSubscriptions([subscription(urlA)])
        service.set("hasPrivileges", true)
        subscribeHandler.script("rememberedAutoForSubscription", { result: true })
        subscribeHandler.script("randomTagForSubscription", { result: "HK-VIP-01" })
        service.script("selectProxyAuto", { result: true })
        var page = makePage()
        var picker = openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true }])
        verify(!findChild(picker, "autoRouteRow").marked)
        mouseClick(findChild(picker, "autoRouteMouseArea"))
        compare(service.callCount("ToggleConnection"), 1)
        verify(!page.nodePickerOpen)
    }

    // The open picker holds the keyboard: Escape goes back, wherever the focus was before.
    function test_escapeClosesThePicker() {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        openPicker(page, "vip", [{ name: "JP::vip", section: "vip", enabled: true }])
        keyClick(Qt.Key_Escape)
        verify(!page.nodePickerOpen)
        tryCompare(findChild(page, "nodePickerPage"), "visible", false)
    }

    // ---- The administrator-password dialog (built behind requiresPasswordInput) ---------

    function openElevation(page) {
        service.set("requiresPasswordInput", true)
        clickItem(page, "powerMouseArea")
        var dialog = findChild(page, "elevationDialog")
        tryCompare(dialog, "opened", true)
        return dialog
    }

    function test_elevationDialogFlow() {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        var dialog = openElevation(page)
        verify(page.pendingConnectAction !== null)
        compare(page.pendingConnectSubscriptionUrl, urlA)
        var submit = findChild(dialog, "submitButton")
        verify(!submit.enabled)
        keyClick(Qt.Key_Return)
        compare(service.callCount("requestPrivilegesWithPassword"), 0)
        // A refused password keeps the dialog and what waits.
        service.scriptNext("requestPrivilegesWithPassword", { result: false })
        keyClick("x")
        keyClick(Qt.Key_Return)
        compare(findChild(dialog, "elevationError").text, Translations.t("auth_failed"))
        compare(findChild(dialog, "passwordField").text, "")
        verify(dialog.visible)
        verify(page.pendingConnectAction !== null)
        // A right one runs the held connect once.
        service.scriptNext("requestPrivilegesWithPassword", { result: true, set: { hasPrivileges: true } })
        keyClick("y")
        mouseClick(submit)
        compare(service.lastArgs("requestPrivilegesWithPassword"), ["y"])
        tryCompare(dialog, "visible", false)
        compare(service.callCount("ToggleConnection"), 1)
        compare(page.pendingConnectAction, null)
        compare(page.pendingConnectSubscriptionUrl, "")
        verify(service.tunEnabled)
    }

    // Escape and a press outside count as Cancel: nothing stale is resumed later.
    function test_elevationDialogDismissed_data() {
        return [{ tag: "escape", escape: true }, { tag: "press outside", escape: false }]
    }

    function test_elevationDialogDismissed(data) {
        giveSubscriptions([subscription(urlA)])
        var page = makePage()
        var dialog = openElevation(page)
        service.reset()
        if (data.escape)
            keyClick(Qt.Key_Escape)
        else
            mouseClick(page, 3, 3)
        tryCompare(dialog, "visible", false)
        compare(page.pendingConnectAction, null)
        compare(page.pendingConnectSubscriptionUrl, "")
        compare(service.callCount("clearPendingConnection"), 1)
        compare(service.callCount("ToggleConnection"), 0)
    }

    // ---- The free-plan claim ----------------------------------------------------------

    function test_claimOutcome_data() {
        return [
            { tag: "claimed", emit: ["freeSubscriptionClaimed"], success: true, title: "free_plan_claimed_title", message: "free_plan_claimed_message" },
            { tag: "wait in hours", emit: ["freeSubscriptionClaimUnavailable", 3601], success: false, title: "free_plan_claim_unavailable_title", message: "free_plan_claim_wait_hours", args: [1, 1] },
            { tag: "wait in minutes", emit: ["freeSubscriptionClaimUnavailable", 61], success: false, title: "free_plan_claim_unavailable_title", message: "free_plan_claim_wait_minutes", args: [2] },
            { tag: "unavailable without a wait", emit: ["freeSubscriptionClaimUnavailable", 0], success: false, title: "free_plan_claim_unavailable_title", message: "free_plan_claim_unavailable" },
            { tag: "negative wait", emit: ["freeSubscriptionClaimUnavailable", -5], success: false, title: "free_plan_claim_unavailable_title", message: "free_plan_claim_unavailable" },
            { tag: "timed out", emit: ["freeSubscriptionClaimFailed", "Connection timed out"], success: false, title: "error_connection_restart_title", message: "error_connection_restart_message" },
            { tag: "no connection", emit: ["freeSubscriptionClaimFailed", "Unable to connect to server"], success: false, title: "error_connection_restart_title", message: "error_connection_restart_message" },
            { tag: "session expired", emit: ["freeSubscriptionClaimFailed", "Authentication expired, please log in again"], success: false, title: "error_auth_expired_title", message: "error_auth_expired" },
            { tag: "server error", emit: ["freeSubscriptionClaimFailed", "Server error, please try again later"], success: false, title: "free_plan_claim_failed_title", message: "error_server" },
            { tag: "feature not enabled", emit: ["freeSubscriptionClaimFailed", "Feature Not Enabled."], success: false, title: "free_plan_claim_failed_title", message: "free_plan_claim_unavailable" },
            { tag: "other text unchanged", emit: ["freeSubscriptionClaimFailed", "Failed to claim free plan"], success: false, title: "free_plan_claim_failed_title", text: "Failed to claim free plan" }
        ]
    }

    function test_claimOutcome(data) {
        giveSubscriptions([])
        subscribeHandler.script("claimFreeSubscriptionAsync", { emit: [data.emit] })
        var page = makePage()
        mouseClick(findChild(page, "freeTimeButton"))
        // The answer comes from the event loop; until then the claim shows as running.
        verify(page.claimFreeInProgress)
        verify(!findChild(page, "freeTimeButton").enabled)
        tryVerify(function () { return subscribeHandler.pendingAnswers() === 0 }, harness.patienceMs)
        compare(subscribeHandler.callCount("claimFreeSubscriptionAsync"), 1)
        verify(!page.claimFreeInProgress)
        var flash = findChild(page, "claimFlash")
        compare(flash.x + flash.width / 2, page.width / 2)
        compare(flash.success, data.success)
        compare(flash.title, Translations.t(data.title))
        var expected = data.text !== undefined ? data.text : Translations.t(data.message)
        for (var arg of (data.args || []))
            expected = expected.arg(arg)
        compare(flash.message, expected)
    }

    function test_claimSignedOutAsksForSignIn() {
        var page = makePage()
        mouseClick(findChild(page, "freeTimeButton"))
        compare(loginSpy.count, 1)
        compare(subscribeHandler.callCount("claimFreeSubscriptionAsync"), 0)
        verify(!page.claimFreeInProgress)
    }

    function test_secondClaimDuringAClaimIsIgnored() {
        giveSubscriptions([])
        var page = makePage()
        function claimAgain(method) {
            if (method === "claimFreeSubscriptionAsync")
                page.claimFreePlan()
        }
        subscribeHandler.called.connect(claimAgain)
        page.claimFreePlan()
        subscribeHandler.called.disconnect(claimAgain)
        // And after the call, while the answer is still to come.
        page.claimFreePlan()
        compare(subscribeHandler.callCount("claimFreeSubscriptionAsync"), 1)
    }

    Component {
        id: routeButtonComponent
        RouteSelectorButton {}
    }

    // A text longer than the button elides; the button does not grow.
    function test_routeButtonElidesALongText() {
        var shortButton = createTemporaryObject(routeButtonComponent, testCase, { text: "Japan" })
        var longButton = createTemporaryObject(routeButtonComponent, testCase,
                                         { text: "Purchase a plan that lasts a whole year" })
        verify(!findChild(shortButton, "routeText").truncated)
        verify(findChild(longButton, "routeText").truncated)
        compare(longButton.implicitWidth, shortButton.implicitWidth)
    }

    function test_emptyStateLeadsToSignInOrStore_data() {
        return [
            { tag: "signed out", signedIn: false, login: 1, store: 0 },
            { tag: "signed in", signedIn: true, login: 0, store: 1 }
        ]
    }

    function test_emptyStateLeadsToSignInOrStore(data) {
        if (data.signedIn)
            giveSubscriptions([])
        var page = makePage()
        // The button keeps the selector's width and shows its whole text.
        var label = findChild(findChild(page, "emptyNodeSelectorButton"), "routeText")
        compare(findChild(page, "emptyNodeSelectorButton").width,
                createTemporaryObject(routeButtonComponent, testCase).implicitWidth)
        compare(label.text, Translations.t(data.signedIn ? "purchase_plan" : "sign_in_account"))
        verify(!label.truncated)
        clickItem(page, "emptyNodeSelectorArea")
        compare(loginSpy.count, data.login)
        compare(storeSpy.count, data.store)
    }
}

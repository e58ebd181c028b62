import QtQuick
import QtTest
import appclient

Item {
    id: root

    TestCase {
        id: testCase
        name: "ConnectedSubscriptionWatch"
        when: windowShown

        Component {
            id: watchComponent
            ConnectedSubscriptionWatch {}
        }

        SignalSpy { id: messages; signalName: "showMessage" }
        SignalSpy { id: refreshesStarted; signalName: "backgroundRefreshStarted" }
        SignalSpy { id: refreshesDropped; signalName: "backgroundRefreshDropped" }

        property var watch: null

        function init() {
            harness.reset()
            auth.set("isLoggedIn", false)
            watch = createTemporaryObject(watchComponent, root)
            for (var spy of [messages, refreshesStarted, refreshesDropped]) {
                spy.clear()
                spy.target = watch
            }
        }

        function cleanup() {
            Translations.setLanguagePreference("en")
        }

        function signIn() {
            auth.set("isLoggedIn", true)
        }

        // A session that ends by itself ends the tunnel in the service, a connect under way as
        // much as a connection that is up, and the watch says why the tunnel went; a session that
        // ends with the tunnel already down has nothing to explain.
        function test_sessionEndingByItselfSaysWhyTheTunnelWent_data() {
            return [
                { tag: "connected", connected: true, connecting: false, messages: 1 },
                { tag: "connecting", connected: false, connecting: true, messages: 1 },
                { tag: "disconnected", connected: false, connecting: false, messages: 0 },
            ]
        }

        function test_sessionEndingByItselfSaysWhyTheTunnelWent(data) {
            signIn()
            service.set("isConnected", data.connected)
            service.set("isConnecting", data.connecting)
            refreshesDropped.clear()
            // As the service does: the tunnel has ended by the time the session tells the screens.
            auth.set("isLoggedIn", false)
            if (data.connected || data.connecting) {
                service.set("isConnected", false)
                service.set("isConnecting", false)
                service.connectionEndedBySignInChange()
            }
            compare(refreshesDropped.count, 1)
            verify(!findChild(watch, "subscriptionSnapshotRefreshTimer").running)
            compare(messages.count, data.messages)
            if (data.messages > 0) {
                compare(messages.signalArguments[0][0], Translations.t("session_ended_title"))
                compare(messages.signalArguments[0][1], Translations.t("session_ended_message"))
            }
        }

        // The service's word after a sign-in, which ended a connection resumed for the stored
        // account, is no session that ended.
        function test_connectionEndedBySignInIsNoEndedSession() {
            signIn()
            service.connectionEndedBySignInChange()
            compare(messages.count, 0)
        }

        // A background refresh dropped at a sign-in change never reports, so its mark must not
        // swallow the next real failure.
        function test_signInChangeClearsTheSuppressedFailure() {
            signIn()
            refreshesDropped.clear()
            watch.refreshSubscriptionSnapshot()
            compare(refreshesStarted.count, 1)
            compare(refreshesDropped.count, 0)
            auth.set("isLoggedIn", false)
            compare(refreshesDropped.count, 1)
        }

        function test_refreshGuards_data() {
            return [
                { tag: "signed out", loggedIn: false, initializing: false, loading: false, fetches: 0 },
                { tag: "initializing", loggedIn: true, initializing: true, loading: false, fetches: 0 },
                { tag: "already loading", loggedIn: true, initializing: false, loading: true, fetches: 0 },
                { tag: "idle", loggedIn: true, initializing: false, loading: false, fetches: 1 },
            ]
        }
        function test_refreshGuards(data) {
            auth.set("isLoggedIn", data.loggedIn)
            auth.set("isInitializing", data.initializing)
            subscribeHandler.set("isLoading", data.loading)
            refreshesStarted.clear()
            watch.refreshSubscriptionSnapshot()
            compare(subscribeHandler.callCount("fetchNodes"), data.fetches)
            compare(refreshesStarted.count, data.fetches)
        }

        function test_refreshPeriodFollowsTheConnection() {
            signIn()
            var timer = findChild(watch, "subscriptionSnapshotRefreshTimer")
            compare(timer.interval, 300000)
            service.set("isConnected", true)
            compare(timer.interval, 60000)
            verify(timer.running)
            auth.set("isInitializing", true)
            verify(!timer.running)
            auth.set("isInitializing", false)
            verify(timer.running)
        }

        function test_periodicRefreshFires() {
            watch.idleSubscriptionRefreshMs = 30
            signIn()
            tryVerify(function () { return subscribeHandler.callCount("fetchNodes") >= 2 }, 5000)
        }

        function connect(issue) {
            subscribeHandler.script("connectionUsabilityIssueForSubscription", { result: issue })
            service.set("isConnected", true)
        }

        function setIssue(issue) {
            subscribeHandler.script("connectionUsabilityIssueForSubscription", { result: issue })
            subscribeHandler.subscriptionsChanged()
        }

        function test_healthIssuesAreShownOncePerAppearance_data() {
            return [
                { tag: "same code twice", codes: ["subscription_expired", "subscription_expired"], shown: 1 },
                { tag: "A B A", codes: ["no_remaining_traffic", "subscription_changed", "no_remaining_traffic"], shown: 3 },
                { tag: "A, none, A", codes: ["subscription_changed", "", "subscription_changed"], shown: 2 },
            ]
        }
        function test_healthIssuesAreShownOncePerAppearance(data) {
            signIn()
            connect("")
            data.codes.forEach(setIssue)
            compare(messages.count, data.shown)
        }

        function test_issueAtConnectComesFirst() {
            signIn()
            service.set("selectedSubscription", "")
            connect("subscription_unavailable")
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], "Subscription unavailable")
            verify(!findChild(watch, "connectedSubscriptionExpiryTimer").running)
            // A disconnect clears the memory: the next connection reports it again.
            service.set("isConnected", false)
            compare(watch.lastConnectionHealthIssue, "")
            service.set("isConnected", true)
            compare(messages.count, 2)
        }

        // The notice of a subscription issue found at a connect or a refresh, by its key; a key
        // without a notice of its own gets the general one.
        function test_subscriptionIssueNotices_data() {
            return [
                { tag: "expired", issue: "subscription_expired", title: "Plan expired" },
                { tag: "traffic", issue: "no_remaining_traffic", title: "No remaining traffic" },
                { tag: "unavailable", issue: "subscription_unavailable", title: "Subscription unavailable" },
                { tag: "verify", issue: "subscription_verify_failed", title: "Could not verify subscription" },
                { tag: "changed", issue: "subscription_changed", title: "Subscription updated" },
                { tag: "case differs", issue: "Subscription_Expired", title: "Connection failed" },
            ]
        }
        function test_subscriptionIssueNotices(data) {
            signIn()
            connect(data.issue)
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], data.title)
        }

        // A failure of the service is worded by the kind of its record, in every language: the
        // text beside it is for the log, and a change of its wording changes no notice.
        function test_connectionFailureNotices_data() {
            return [
                { tag: "core's own words", error: "listen tcp 127.0.0.1:7890: bind: address already in use",
                  failure: { kind: "General" }, title: "vpn_connection_failed_title",
                  text: "vpn_connection_failed_message", values: [] },
                { tag: "empty record", error: "", failure: {}, title: "vpn_connection_failed_title",
                  text: "vpn_connection_failed_message", values: [] },
                { tag: "port held", error: "Another wording of the held port 9090",
                  failure: { kind: "PortHeld", port: 9090 }, title: "vpn_connection_failed_title",
                  text: "vpn_port_in_use_message", values: ["9090"] },
                // Not blamed on another program: the check itself could not be made.
                { tag: "holder unchecked", error: "Another wording of the unchecked port",
                  failure: { kind: "PortUnchecked", port: 1080, reason: "/proc/net/tcp: Permission denied" },
                  title: "vpn_connection_failed_title", text: "vpn_port_unchecked_message",
                  values: ["1080", "/proc/net/tcp: Permission denied"] },
                // The start waits for no other cause: connecting again cannot help until it stops.
                { tag: "last core still running", error: "Another wording of the core left running",
                  failure: { kind: "LastCoreRunning" }, title: "vpn_still_running_title",
                  text: "vpn_still_running_message", values: [] },
                { tag: "no core found", error: "Another wording of the missing core",
                  failure: { kind: "CoreMissing" }, title: "vpn_connection_failed_title",
                  text: "vpn_core_missing_message", values: [] },
                { tag: "core never answers", error: "Another wording of the silent core",
                  failure: { kind: "CoreSilent" }, title: "vpn_connection_failed_title",
                  text: "vpn_core_silent_message", values: [] },
                // Told as passing, not as a core to install: the system refused the core a process.
                { tag: "no process left", error: "Another wording of the refused fork",
                  failure: { kind: "OutOfResources" }, title: "vpn_connection_failed_title",
                  text: "vpn_out_of_resources_message", values: [] },
            ]
        }
        function test_connectionFailureNotices(data) {
            var tables = { "en": Translations.en, "zh": Translations.zh, "zh-Hant": Translations.zhHant }
            for (var language in tables) {
                Translations.setLanguagePreference(language)
                messages.clear()
                service.connectionFailed(data.error, data.failure)
                compare(messages.count, 1, language)
                var expected = tables[language][data.text]
                data.values.forEach(function (value, index) {
                    expected = expected.replace("%" + (index + 1), value)
                })
                compare(messages.signalArguments[0][0], tables[language][data.title], language)
                // Less the word joiners that keep a sentence's end together.
                compare(messages.signalArguments[0][1].replace(/\u2060/g, ""), expected, language)
            }
        }

        // After a sign-out too: the user hears that the core may still run, in their words.
        function test_stopOwedIsTold() {
            service.stopOwed("tun_busy")
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], "VPN still running")
            compare(messages.signalArguments[0][1], Translations.t("vpn_not_stopped_message"))
        }

        function test_authFailureWhileConnectedIsShownOnce_data() {
            return [
                { tag: "expired, connected", error: "Authentication expired, please log in again", connected: true, shown: 1 },
                { tag: "not logged in, connected", error: "Not logged in", connected: true, shown: 1 },
                { tag: "time-out, connected", error: "Connection timed out", connected: true, shown: 0 },
                { tag: "expired, disconnected", error: "Authentication expired, please log in again", connected: false, shown: 0 },
            ]
        }
        function test_authFailureWhileConnectedIsShownOnce(data) {
            signIn()
            if (data.connected)
                connect("")
            for (var i = 0; i < 3; ++i)
                subscribeHandler.fetchFailed(data.error)
            compare(messages.count, data.shown)
            if (data.shown === 0)
                return
            // A successful refresh lets the next failure speak again.
            subscribeHandler.nodesFetched()
            subscribeHandler.fetchFailed(data.error)
            compare(messages.count, 2)
        }

        function selectSubscription(expireTime) {
            subscribeHandler.set("hasFetchedNodes", true)
            subscribeHandler.set("subscriptionCount", 1)
            var item = { url: "https://api.test/sub?token=t" }
            if (expireTime !== undefined)
                item.expire_time = expireTime
            subscribeHandler.script("getSubscription", { when: [0], result: item })
            service.set("selectedSubscription", item.url)
        }

        function test_expiryTimerArming_data() {
            var day = 24 * 3600 * 1000
            return [
                { tag: "no expiry", expire: 0, running: false },
                { tag: "negative", expire: -1, running: false },
                { tag: "missing", expire: undefined, running: false },
                // Expiries counted from the row's start; delay is the timer's, armed at once.
                { tag: "in a minute", expireIn: 60000, running: true, delay: 61000 },
                { tag: "passed", expireIn: -60000, running: true, delay: 1000 },
                { tag: "30 days", expireIn: 30 * day, running: true, delay: 2147483647 },
            ]
        }
        function test_expiryTimerArming(data) {
            signIn()
            var start = Date.now()
            selectSubscription(data.expireIn === undefined ? data.expire : start + data.expireIn)
            connect("")
            // The timer counts from its arming, which came this much after the row's start.
            var late = Date.now() - start
            var timer = findChild(watch, "connectedSubscriptionExpiryTimer")
            compare(timer.running, data.running)
            if (!data.running)
                return
            verify(timer.interval <= data.delay && timer.interval >= Math.max(1000, data.delay - late),
                   timer.interval + " armed " + late + " ms late")
            service.set("isConnected", false)
            verify(!timer.running)
        }

        // After the expiry with refreshes failing, the check falls back to the idle period instead of
        // a fetch every second.
        function test_expiredPlanBacksOffToTheIdlePeriod() {
            watch.idleSubscriptionRefreshMs = 5000
            signIn()
            selectSubscription(Date.now() - 1000)
            connect("subscription_expired")
            compare(messages.count, 1)
            compare(messages.signalArguments[0][0], "Plan expired")
            var timer = findChild(watch, "connectedSubscriptionExpiryTimer")
            compare(timer.interval, 1000)
            var fetches = subscribeHandler.callCount("fetchNodes")
            timer.triggered()
            compare(timer.interval, 5000)
            verify(timer.running)
            compare(messages.count, 1)
            compare(subscribeHandler.callCount("fetchNodes"), fetches + 1)
            subscribeHandler.fetchFailed("Connection timed out")
            subscribeHandler.subscriptionsChanged()
            compare(timer.interval, 5000)
        }

        function test_connectWithoutAListFetchesFirst() {
            signIn()
            subscribeHandler.set("hasFetchedNodes", false)
            connect("")
            verify(subscribeHandler.callCount("fetchNodes") >= 1)
            verify(!findChild(watch, "connectedSubscriptionExpiryTimer").running)
        }

        function test_applicationActivation_data() {
            return [
                { tag: "signed out", loggedIn: false, initializing: false, fetches: 0 },
                { tag: "initializing", loggedIn: true, initializing: true, fetches: 0 },
                { tag: "signed in", loggedIn: true, initializing: false, fetches: 1 },
            ]
        }
        function test_applicationActivation(data) {
            auth.set("isLoggedIn", data.loggedIn)
            auth.set("isInitializing", data.initializing)
            var before = subscribeHandler.callCount("fetchNodes")
            watch.handleApplicationActivated()
            compare(subscribeHandler.callCount("fetchNodes") - before, data.fetches)
        }
    }
}

import QtQuick
import QtTest
import appclient

// The harness itself: the fakes under their context names, driven through the test-only API,
// and the URLs the interface hands to the desktop.
TestCase {
    name: "Harness"

    SignalSpy { id: loginSucceeded; target: auth; signalName: "loginSucceeded" }
    SignalSpy { id: loginFailed; target: auth; signalName: "loginFailed" }
    SignalSpy { id: loggedInChanged; target: auth; signalName: "isLoggedInChanged" }
    SignalSpy { id: subscriptionsChanged; target: subscribeHandler; signalName: "subscriptionsChanged" }
    SignalSpy { id: nodesFetched; target: subscribeHandler; signalName: "nodesFetched" }

    function init() {
        harness.reset()
        for (const spy of [loginSucceeded, loginFailed, loggedInChanged, subscriptionsChanged, nodesFetched])
            spy.clear()
    }

    function test_everyContextObjectIsPublished() {
        for (const object of [auth, service, subscription, subscribeHandler, store, ticket,
                              announcement, versionChecker, qrCode, trayHandler])
            verify(object !== null && object !== undefined)
        compare(appInfo.settingsFilePath, harness.settingsFilePath)
        verify(appInfo.name.length > 0)
    }

    function test_setChangesAPropertyWithItsRealNotifySignal() {
        auth.set("isLoggedIn", true)
        verify(auth.isLoggedIn)
        compare(loggedInChanged.count, 1)
        // Several properties share one notify signal.
        subscribeHandler.set("subscriptionCount", 2)
        subscribeHandler.set("currentTier", "premium")
        compare(subscriptionsChanged.count, 2)
        compare(subscribeHandler.currentTier, "premium")
    }

    function test_slotsRecordTheirCallsAndEmitTheirResult() {
        verify(auth.login("demo@brelvix.test", "demo1234"))
        compare(loginSucceeded.count, 1)
        compare(auth.callCount("login"), 1)
        compare(auth.lastArgs("login"), ["demo@brelvix.test", "demo1234"])

        auth.failNext("login", "Wrong password")
        verify(!auth.login("demo@brelvix.test", "nope"))
        compare(loginFailed.count, 1)
        compare(loginFailed.signalArguments[0][0], "Wrong password")
    }

    function test_scriptsAnswerByArguments() {
        subscribeHandler.script("getSubscription", { when: [0], result: { name: "Premium" } })
        subscribeHandler.script("getSubscription", { when: [1], result: { name: "Free" } })
        compare(subscribeHandler.getSubscription(1).name, "Free")
        compare(subscribeHandler.getSubscription(0).name, "Premium")
        compare(Object.keys(subscribeHandler.getSubscription(5)).length, 0)
    }

    function test_aTestEmitsTheLaterSignalOfAnAsynchronousCall() {
        verify(subscribeHandler.fetchNodes())
        compare(nodesFetched.count, 0)
        subscribeHandler.nodesFetched()
        compare(nodesFetched.count, 1)
    }

    function test_openedUrlsAreRecordedNotOpened() {
        Qt.openUrlExternally("https://brelvix.test/checkout?order=N1")
        Qt.openUrlExternally("mailto:support@brelvix.test")
        compare(harness.openedUrls, ["https://brelvix.test/checkout?order=N1",
                                     "mailto:support@brelvix.test"])
        harness.reset()
        compare(harness.openedUrls.length, 0)
    }
}

import QtQuick
import QtTest
import appclient

Item {
    id: host
    width: 400
    height: 432

    // A flickable's surface as the component reads it, moved by hand.
    QtObject {
        id: fakeView
        property real originY: 0
        property real contentY: 0
        property bool dragging: false
        property int boundsBehavior: Flickable.StopAtBounds
    }

    PullToRefresh {
        id: pull
        targetFlickable: fakeView
    }

    SignalSpy {
        id: requests
        target: pull
        signalName: "refreshRequested"
    }

    TestCase {
        name: "PullToRefresh"
        when: windowShown

        function init() {
            host.height = 432
            pull.enabled = true
            pull.refreshing = false
            pull.targetFlickable = fakeView
            fakeView.dragging = false
            fakeView.originY = 0
            fakeView.contentY = 0
            requests.clear()
        }

        // Each step is "drag" (begin), "pull N" (content pulled N px past its top) or "release".
        function perform(steps) {
            for (var i = 0; i < steps.length; ++i) {
                var step = steps[i].split(" ")
                if (step[0] === "drag")
                    fakeView.dragging = true
                else if (step[0] === "release")
                    fakeView.dragging = false
                else
                    fakeView.contentY = fakeView.originY - Number(step[1])
            }
        }

        function test_switchesItsTargetToDragOverBounds() {
            compare(fakeView.boundsBehavior, Flickable.DragOverBounds)
        }

        function test_triggerDistance_data() {
            return [
                { tag: "short view", height: 432, distance: 72 },
                { tag: "tall view", height: 600, distance: 100 },
            ]
        }

        function test_triggerDistance(data) {
            host.height = data.height
            compare(pull.triggerDistance, data.distance)
        }

        function test_indicatorShowsPastTwoPixels_data() {
            return [
                { tag: "at rest", pull: 0, visible: false },
                { tag: "two pixels", pull: 2, visible: false },
                { tag: "two and a half", pull: 2.5, visible: true },
            ]
        }

        function test_indicatorShowsPastTwoPixels(data) {
            fakeView.contentY = -data.pull
            compare(pull.visible, data.visible)
        }

        function test_firing_data() {
            return [
                { tag: "pulled to the trigger distance", steps: ["drag", "pull 30", "pull 72", "release"], fires: 1 },
                { tag: "short of the trigger distance", steps: ["drag", "pull 71", "release"], fires: 0 },
                { tag: "eased back after arming", steps: ["drag", "pull 90", "pull 20", "release"], fires: 1 },
                { tag: "back to rest after arming", steps: ["drag", "pull 90", "pull 0", "release"], fires: 0 },
                { tag: "back to rest, then pulled again", steps: ["drag", "pull 90", "pull 0", "pull 4", "release"], fires: 1 },
                { tag: "drag begins while still pulled far", steps: ["pull 80", "drag", "release"], fires: 1 },
                { tag: "one request per drag", steps: ["drag", "pull 90", "release", "pull 0", "drag", "pull 10", "release"], fires: 1 },
            ]
        }

        function test_firing(data) {
            perform(data.steps)
            compare(requests.count, data.fires)
            verify(!pull.triggerArmed)
            verify(!pull.pulledDuringDrag)
        }

        function test_refreshingHidesAndHoldsBackRequests() {
            perform(["drag", "pull 90"])
            pull.refreshing = true
            verify(!pull.visible)
            perform(["release"])
            compare(requests.count, 0)
            verify(!pull.triggerArmed)
        }

        function test_disabledEmitsNothing() {
            pull.enabled = false
            perform(["drag", "pull 90", "release"])
            compare(requests.count, 0)
            compare(pull.opacity, 0)
            pull.enabled = true
            perform(["pull 0", "drag", "pull 90", "release"])
            compare(requests.count, 1)
        }

        function test_pullIsMeasuredFromTheOrigin() {
            fakeView.originY = -40
            fakeView.contentY = -40
            compare(pull.pullDistance, 0)
            fakeView.contentY = -76
            compare(pull.pullDistance, 36)
            compare(pull.progress, 0.5)
        }

        function test_withoutATargetNothingHappens() {
            pull.targetFlickable = null
            compare(pull.pullDistance, 0)
            compare(pull.progress, 0)
            verify(!pull.visible)
        }
    }
}

import QtQuick
import QtTest
import "qrc:/appclient/connection/ConnectionLogic.js" as Logic

// The pure rules of the connection page's controls, as tables.
TestCase {
    name: "ConnectionLogic"

    function test_routeLabel_data() {
        return [
            { tag: "free tier wins", tier: "free", node: "JP-VIP-01", key: "auto_free_route" },
            { tag: "free in the tag, any case", tier: "vip", node: "hk-Free-vip", key: "auto_free_route" },
            { tag: "vip in lower case", tier: "vip", node: "jp-vip-01", key: "vip_premium_route" },
            { tag: "plain tag", tier: "vip", node: "US-01", key: "vip_standard_route" },
            { tag: "no tag yet", tier: "vip_trial", node: "", key: "vip_standard_route" },
            { tag: "no tag, free tier", tier: "free", node: undefined, key: "auto_free_route" }
        ]
    }

    function test_routeLabel(data) {
        compare(Logic.connectedRouteLabelKey(data.tier, data.node), data.key)
    }

    function test_claimWait_data() {
        return [
            { tag: "1 s", s: 1, key: "free_plan_claim_wait_minutes", args: [1] },
            { tag: "59 s", s: 59, key: "free_plan_claim_wait_minutes", args: [1] },
            { tag: "60 s", s: 60, key: "free_plan_claim_wait_minutes", args: [1] },
            { tag: "61 s", s: 61, key: "free_plan_claim_wait_minutes", args: [2] },
            { tag: "zero gives a minute", s: 0, key: "free_plan_claim_wait_minutes", args: [1] },
            { tag: "an hour less a second", s: 3599, key: "free_plan_claim_wait_hours_only", args: [1] },
            { tag: "an hour", s: 3600, key: "free_plan_claim_wait_hours_only", args: [1] },
            { tag: "an hour and a second", s: 3601, key: "free_plan_claim_wait_hours", args: [1, 1] },
            { tag: "ninety minutes", s: 5400, key: "free_plan_claim_wait_hours", args: [1, 30] },
            { tag: "a day", s: 86400, key: "free_plan_claim_wait_hours_only", args: [24] }
        ]
    }

    function test_claimWait(data) {
        var wait = Logic.claimWait(data.s)
        compare(wait.key, data.key)
        compare(wait.args, data.args)
    }

    // A press on the card's power button, by state.
    function test_powerPress_data() {
        var ready = { loggedIn: true, tunnelUp: false, busy: false, activeSubscription: false,
                      hasRemainingTraffic: true, routeAvailable: true, url: "https://sub/1" }
        function with_(changes) {
            var s = {}
            for (var k in ready) s[k] = ready[k]
            for (var c in changes) s[c] = changes[c]
            return s
        }
        return [
            { tag: "ready connects", s: ready, action: "connect" },
            { tag: "signed out", s: with_({ loggedIn: false }), action: "login" },
            { tag: "signed out during a sweep", s: with_({ loggedIn: false, busy: true }), action: "login" },
            { tag: "sweep running", s: with_({ busy: true }), action: "ignore" },
            { tag: "sweep running while connected", s: with_({ busy: true, tunnelUp: true, activeSubscription: true }), action: "ignore" },
            { tag: "connected card disconnects", s: with_({ tunnelUp: true, activeSubscription: true }), action: "disconnect" },
            { tag: "tunnel up after the session ended", s: with_({ loggedIn: false, tunnelUp: true }), action: "disconnect" },
            { tag: "other subscription connected", s: with_({ tunnelUp: true }), action: "connect" },
            { tag: "traffic used up", s: with_({ hasRemainingTraffic: false }), action: "noTraffic" },
            { tag: "traffic used up wins over no route", s: with_({ hasRemainingTraffic: false, routeAvailable: false }), action: "noTraffic" },
            { tag: "traffic key missing", s: with_({ hasRemainingTraffic: undefined }), action: "connect" },
            { tag: "no route", s: with_({ routeAvailable: false }), action: "noRoute" },
            { tag: "no url", s: with_({ url: "" }), action: "noRoute" }
        ]
    }

    function test_powerPress(data) {
        compare(Logic.powerPressAction(data.s), data.action)
    }

    function test_emptyPower_data() {
        return [
            { tag: "signed out", s: { tunnelUp: false, loading: false, loggedIn: false }, action: "login" },
            { tag: "signed in", s: { tunnelUp: false, loading: false, loggedIn: true }, action: "store" },
            { tag: "loading", s: { tunnelUp: false, loading: true, loggedIn: true }, action: "ignore" },
            { tag: "tunnel left up after sign-out", s: { tunnelUp: true, loading: false, loggedIn: false }, action: "disconnect" },
            { tag: "plans unavailable", s: { tunnelUp: false, loading: false, loggedIn: true, plansUnavailable: true }, action: "retry" },
            { tag: "plans unavailable, retry running", s: { tunnelUp: false, loading: true, loggedIn: true, plansUnavailable: true }, action: "ignore" }
        ]
    }

    function test_emptyPower(data) {
        compare(Logic.emptyPowerPressAction(data.s), data.action)
    }

    function test_routeIcon_data() {
        return [
            { tag: "auto", auto: true, cluster: "", flag: "", icon: "shuffle" },
            { tag: "auto wins over a cluster", auto: true, cluster: "JP::vip", flag: "qrc:/flags/jp.png", icon: "shuffle" },
            { tag: "cluster with flag", auto: false, cluster: "JP::vip", flag: "qrc:/flags/jp.png", icon: "flag" },
            { tag: "unknown label", auto: false, cluster: "Mars::standard", flag: "", icon: "globe" },
            { tag: "nothing resolved", auto: false, cluster: "", flag: "", icon: "pin" }
        ]
    }

    function test_routeIcon(data) {
        compare(Logic.routeIcon(data.auto, data.cluster, data.flag), data.icon)
    }

    // A click on a picker row, before a node is drawn.
    function test_pickerChoice_data() {
        var base = { locked: false, tunnelUp: false, connectedUrl: "", pickerUrl: "https://sub/1",
                     marked: false, hasRemainingTraffic: true }
        function with_(changes) {
            var s = {}
            for (var k in base) s[k] = base[k]
            for (var c in changes) s[c] = changes[c]
            return s
        }
        return [
            { tag: "open row draws", s: base, action: "draw" },
            { tag: "locked row prompts VIP", s: with_({ locked: true }), action: "vipPrompt" },
            { tag: "locked wins over another subscription", s: with_({ locked: true, tunnelUp: true, connectedUrl: "https://sub/2" }), action: "vipPrompt" },
            { tag: "another subscription connected", s: with_({ tunnelUp: true, connectedUrl: "https://sub/2" }), action: "differentSubscription" },
            { tag: "marked row closes", s: with_({ tunnelUp: true, connectedUrl: "https://sub/1", marked: true }), action: "close" },
            { tag: "no traffic", s: with_({ hasRemainingTraffic: false }), action: "noTraffic" },
            { tag: "traffic key missing", s: with_({ hasRemainingTraffic: undefined }), action: "draw" }
        ]
    }

    function test_pickerChoice(data) {
        compare(Logic.pickerChoiceAction(data.s), data.action)
    }

    function test_pickerDrawn() {
        compare(Logic.pickerDrawnAction("", true), "noRoute")
        compare(Logic.pickerDrawnAction("JP-01", true), "switch")
        compare(Logic.pickerDrawnAction("JP-01", false), "start")
    }

    function test_pickerRows() {
        var rows = Logic.pickerRows([
            { name: "US::vip", section: "vip" }, { name: "JP::vip", section: "vip" },
            { name: "HK::standard", section: "standard" }, { name: "X::odd", section: "" }
        ])
        compare(rows.map(function(r) { return r.header ? "[" + r.section + "]" : r.node.name }),
                ["[vip]", "US::vip", "JP::vip", "[standard]", "HK::standard", "[]", "X::odd"])
        compare(Logic.pickerRows([]).length, 0)
    }
}

// The connection scenes' shared data: a signed-in user with one Premium plan, and the picker's
// countries. Imported by the scenes, so the fakes are reachable from here.

var gib = 1024 * 1024 * 1024
var dayMs = 24 * 60 * 60 * 1000
var planUrl = "https://sub.example/premium"

var names = {
    "en": { "US::vip": "United States", "JP::vip": "Japan", "HK::vip": "Hong Kong", "SG::vip": "Singapore",
            "US::standard": "United States", "JP::standard": "Japan", "DE::standard": "Germany" },
    "zh": { "US::vip": "美国", "JP::vip": "日本", "HK::vip": "香港", "SG::vip": "新加坡",
            "US::standard": "美国", "JP::standard": "日本", "DE::standard": "德国" },
    "zh-Hant": { "US::vip": "美國", "JP::vip": "日本", "HK::vip": "香港", "SG::vip": "新加坡",
                 "US::standard": "美國", "JP::standard": "日本", "DE::standard": "德國" }
}

function plan(tier) {
    return { url: planUrl, tier: tier || "vip", traffic: 300 * gib, download: 41 * gib, upload: 6 * gib,
             has_remaining_traffic: true, can_reset_traffic: true,
             expire_time: Date.UTC(2027, 0, 13, 15, 30), reset_time: Date.now() + 10 * dayMs + 3600000 }
}

function clusters(free) {
    var list = []
    var keys = ["US::vip", "JP::vip", "HK::vip", "SG::vip", "US::standard", "JP::standard", "DE::standard"]
    for (var i = 0; i < keys.length; ++i)
        list.push({ name: keys[i], section: keys[i].indexOf("::vip") > 0 ? "vip" : "standard", enabled: !free })
    return list
}

function signIn() {
    versionChecker.set("checked", true)
    versionChecker.set("canUseApp", true)
    auth.set("isLoggedIn", true)
    service.set("hasPrivileges", true)
}

function givePlan(tier, language) {
    signIn()
    var table = names[language] || names.en
    subscribeHandler.script("getSubscription", { when: [0], result: plan(tier) })
    subscribeHandler.script("subscriptionTier", { when: [0], result: tier || "vip" })
    subscribeHandler.script("getNodes", { when: [0], result: clusters(tier === "free") })
    subscribeHandler.script("hasAvailableRouteForSubscription", { result: true })
    for (var key in table) {
        subscribeHandler.script("clusterDisplayName", { when: [key], result: table[key] })
        subscribeHandler.script("clusterFlagIconPath", { when: [key], result: "qrc:/flags/" + key.substring(0, 2).toLowerCase() + ".png" })
    }
    subscribeHandler.script("clusterFlagIconPath", { when: [""], result: "" })
    subscribeHandler.set("hasFetchedNodes", true)
    subscribeHandler.set("subscriptionCount", 1)
}

// Remembered route: Japan (VIP) for the plan.
function rememberJapan() {
    subscribeHandler.script("rememberedAutoForSubscription", { result: false })
    subscribeHandler.script("rememberedClusterForSubscription", { result: "JP::vip" })
}

function connect(tag, cluster) {
    service.set("selectedSubscription", planUrl)
    service.set("selectedProxy", tag)
    service.set("autoRoute", false)
    service.set("isConnected", true)
    subscribeHandler.script("clusterForTag", { when: [0, tag], result: cluster })
}

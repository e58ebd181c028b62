import QtQuick
import QtTest
import appclient

// The three tables must stay in step: a key added to one and forgotten in another, a lost
// placeholder or an empty text would show English, a bare key or a broken sentence.
TestCase {
    name: "CatalogueTables"

    readonly property var tables: ({ "en": Translations.en, "zh": Translations.zh,
                                     "zhHant": Translations.zhHant })
    readonly property var languages: ["en", "zh", "zhHant"]

    function placeholdersOf(text) {
        return (text.match(/%[0-9]/g) || []).sort().join(" ")
    }

    function test_sameKeysInTheSameOrder() {
        var english = Object.keys(tables.en)
        verify(english.length > 200)
        compare(Object.keys(tables.zh), english)
        compare(Object.keys(tables.zhHant), english)
    }

    function test_everyTextIsFilledWithTheEnglishPlaceholders() {
        var problems = []
        Object.keys(tables.en).forEach(function (key) {
            verify(/^[a-z]+(_[a-z]+)*$/.test(key), key)
            var wanted = placeholdersOf(tables.en[key])
            languages.forEach(function (language) {
                var text = tables[language][key]
                if (typeof text !== "string" || text.length === 0)
                    problems.push(language + " " + key + ": empty")
                else if (placeholdersOf(text) !== wanted)
                    problems.push(language + " " + key + ": " + text)
                else if (text.indexOf("%2") >= 0 && text.indexOf("%2") < text.indexOf("%1"))
                    problems.push(language + " " + key + ": %2 before %1")
            })
        })
        compare(problems, [])
    }

    function test_errorKeysAreTheErrorSection() {
        var keys = Object.keys(tables.en)
        var first = keys.indexOf("error_unknown")
        var last = keys.indexOf("error_update_url_unavailable")
        verify(first > 0 && last > first)
        keys.forEach(function (key, index) {
            compare(key.indexOf("error_") === 0, index >= first && index <= last, key)
        })
    }

    function test_everyPhraseLeadsToAKeyOfAllTables() {
        var phrases = Translations.errorPhrases
        var count = 0
        for (var phrase in phrases) {
            ++count
            compare(Translations.normalizedErrorPhrase(phrase), phrase)
            var key = phrases[phrase]
            verify(tables.en.hasOwnProperty(key) && tables.zh.hasOwnProperty(key)
                   && tables.zhHant.hasOwnProperty(key), key)
        }
        compare(count, 86)
    }

    // Where a screen quotes a text, the tables hold the screen's words.
    function test_screenWording_data() {
        return [
            { tag: "login", en: "Login", zh: "登录", zhHant: "登入" },
            { tag: "forgot_password", en: "Forgot Password?", zh: "忘记密码？", zhHant: "忘記密碼？" },
            { tag: "login_with_phone", en: "Login with phone number", zh: "使用手机号登录", zhHant: "使用手機號登入" },
            { tag: "login_with_email", en: "Login with email", zh: "使用邮箱登录", zhHant: "使用郵箱登入" },
            { tag: "no_account", en: "Don't have an account? Register", zh: "还没有账号？立即注册", zhHant: "還沒有帳號？立即註冊" },
            { tag: "traffic_usage", en: "Data used", zh: "已用流量", zhHant: "已用流量" },
            { tag: "reset_traffic", en: "Reset Traffic", zh: "重置流量", zhHant: "重置流量" },
            { tag: "auto_route_subtitle", en: "Auto-select best route", zh: "自动选择最佳线路", zhHant: "自動選擇最佳線路" },
            { tag: "purchase_plan", en: "Purchase Plan", zh: "购买套餐", zhHant: "購買套餐" },
            { tag: "traffic_unlimited", en: "Unlimited traffic", zh: "不限流量", zhHant: "不限流量" },
            { tag: "apply_coupon", en: "Apply Coupon", zh: "使用优惠码", zhHant: "使用優惠碼" },
            { tag: "enter_coupon", en: "Enter coupon code", zh: "输入优惠码", zhHant: "輸入優惠碼" },
            { tag: "share_invite_now", en: "Share Now", zh: "立即分享", zhHant: "立即分享" },
            { tag: "my_invite_code", en: "My Invite Code", zh: "我的邀请码", zhHant: "我的邀請碼" },
            { tag: "invite_rewards_title", en: "Invite Rewards", zh: "邀请奖励", zhHant: "邀請獎勵" },
            { tag: "invite_rewards_example_friend", en: "They spend", zh: "好友消费", zhHant: "好友消費" },
            { tag: "no_tickets", en: "No support requests yet", zh: "暂无咨询记录", zhHant: "暫無諮詢記錄" },
            { tag: "ticket_subject", en: "Title", zh: "标题", zhHant: "標題" },
            { tag: "ticket_content", en: "Content", zh: "内容", zhHant: "內容" },
            { tag: "type_reply", en: "Type reply...", zh: "输入回复...", zhHant: "輸入回覆..." },
            { tag: "no_available_announcements", en: "No announcements available", zh: "暂无公告",
              zhHant: "暫無公告" },
            { tag: "copy_address", en: "Copy address", zh: "复制地址", zhHant: "複製地址" }
        ]
    }

    function test_screenWording(data) {
        languages.forEach(function (language) {
            compare(tables[language][data.tag], data[language], language)
        })
    }

    // One word for one thing in every text of a table: the account is 账号/帳號, the user is
    // addressed as 你, and a coupon is the code that "coupon_invalid" names.
    function test_oneWordForOneThing_data() {
        return [
            { tag: "zh: account", language: "zh", word: "账号", others: /账户|帐户|帐号/ },
            { tag: "zhHant: account", language: "zhHant", word: "帳號", others: /帳戶|賬戶|賬號/ },
            { tag: "zh: you", language: "zh", word: "你", others: /您/ },
            { tag: "zhHant: you", language: "zhHant", word: "你", others: /您/ },
            { tag: "zh: coupon", language: "zh", word: "优惠码", others: /优惠券|优惠卷/ },
            { tag: "zhHant: coupon", language: "zhHant", word: "優惠碼", others: /優惠券|優惠卷/ },
        ]
    }

    function test_oneWordForOneThing(data) {
        const table = tables[data.language]
        const strays = Object.keys(table).filter(function (key) { return data.others.test(table[key]) })
        compare(strays, [], "say " + data.word)
    }

    // Keys the screens put together at run time, and the tray's five texts.
    function test_runTimeKeysAreThere_data() {
        return ["subscription_tier_free", "subscription_tier_vip_trial", "subscription_tier_vip",
                "open_app", "close_behavior", "ask_every_time", "exit_application",
                "minimize_to_tray"].map(function (key) { return { "tag": key, "key": key } })
    }

    function test_runTimeKeysAreThere(data) {
        verify(tables.en.hasOwnProperty(data.key))
        verify(tables.zh.hasOwnProperty(data.key))
        verify(tables.zhHant.hasOwnProperty(data.key))
    }

    function test_inProgressTextsEndWithThreeFullStops() {
        var keys = ["loading", "logging_in", "sending", "verifying", "creating_account",
                    "resetting_password", "fetching", "connecting_status", "elevation_waiting_status",
                    "processing"]
        keys.forEach(function (key) {
            languages.forEach(function (language) {
                verify(/[^.]\.\.\.$/.test(tables[language][key]), language + " " + key)
            })
        })
    }
}

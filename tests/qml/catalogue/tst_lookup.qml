import QtQuick
import QtTest
import appclient

TestCase {
    name: "Lookup"

    // A key's text follows the language at once wherever it is bound.
    Text {
        id: boundLogin
        text: Translations.t("login")
    }
    Text {
        id: boundChinese
        text: Translations.isChineseLanguage() ? "chinese" : "other"
    }

    // Fixture tables with the holes the chain must step over.
    readonly property var fixture: ({
        "en": { "both": "en both", "onlyEn": "en only", "emptyZh": "en emptyZh", "emptyAll": "" },
        "zh": { "both": "zh both", "onlyZh": "zh only", "emptyZh": "", "emptyAll": "",
                "emptyHant": "zh emptyHant" },
        "zhHant": { "both": "hant both", "emptyHant": "", "emptyAll": "" }
    })

    function test_fallbackChain_data() {
        return [
            { tag: "en own", language: "en", key: "both", text: "en both" },
            { tag: "en skips zh", language: "en", key: "onlyZh", text: "onlyZh" },
            { tag: "zh own", language: "zh", key: "both", text: "zh both" },
            { tag: "zh to en", language: "zh", key: "onlyEn", text: "en only" },
            { tag: "zh empty to en", language: "zh", key: "emptyZh", text: "en emptyZh" },
            { tag: "hant own", language: "zh-Hant", key: "both", text: "hant both" },
            { tag: "hant to zh", language: "zh-Hant", key: "onlyZh", text: "zh only" },
            { tag: "hant to en", language: "zh-Hant", key: "onlyEn", text: "en only" },
            { tag: "hant empty to zh", language: "zh-Hant", key: "emptyHant", text: "zh emptyHant" },
            { tag: "hant past empty zh", language: "zh-Hant", key: "emptyZh", text: "en emptyZh" },
            { tag: "all empty gives key", language: "zh-Hant", key: "emptyAll", text: "emptyAll" },
            { tag: "unknown language", language: "fr", key: "onlyZh", text: "onlyZh" },
            { tag: "unknown key", language: "zh", key: "nowhere", text: "nowhere" }
        ]
    }

    function test_fallbackChain(data) {
        var chain = CatalogueRules.tableChain(data.language, fixture)
        compare(CatalogueRules.lookup(chain, data.key), data.text)
    }

    // Names of the object prototype are keys like any other: unknown, so shown as they are.
    function test_prototypeNamesAreNotTexts_data() {
        return ["constructor", "toString", "__proto__", "hasOwnProperty", "valueOf"].map(
            function (key) { return { "tag": key, "key": key } })
    }

    function test_prototypeNamesAreNotTexts(data) {
        ["en", "zh", "zh-Hant"].forEach(function (language) {
            Translations.setLanguagePreference(language)
            compare(Translations.t(data.key), data.key, language)
        })
    }

    function test_switchingRelabelsBoundTexts() {
        Translations.setLanguagePreference("zh")
        compare(boundLogin.text, "登录")
        compare(boundChinese.text, "chinese")
        Translations.setLanguagePreference("zh-Hant")
        compare(boundLogin.text, "登入")
        compare(boundChinese.text, "chinese")
        Translations.setLanguagePreference("en")
        compare(boundLogin.text, "Login")
        compare(boundChinese.text, "other")
        verify(Translations.hasLanguagePreference)
    }

    function test_unsupportedChoiceIsEnglish() {
        Translations.setLanguagePreference("zh")
        Translations.setLanguagePreference("zh_CN")
        compare(Translations.currentLanguage, "en")
        Translations.setLanguagePreference("ZH")
        compare(Translations.currentLanguage, "en")
    }

    function test_isChineseLanguage_data() {
        return [
            { tag: "zh", code: "zh", chinese: true },
            { tag: "zh-Hant", code: "zh-Hant", chinese: true },
            { tag: "zh-HK", code: "zh-HK", chinese: true },
            { tag: "underscore", code: "zh_CN", chinese: false },
            { tag: "capitals", code: "ZH", chinese: false },
            { tag: "en", code: "en", chinese: false }
        ]
    }

    function test_isChineseLanguage(data) {
        compare(Translations.isChineseLanguage(data.code), data.chinese)
    }

    function test_placeholdersFillInOrder() {
        Translations.setLanguagePreference("zh-Hant")
        compare(Translations.t("password_requirement_length").arg(8).arg(64), "8 到 64 個字元")
        compare(Translations.t("copyright_template").arg(2026).arg("Brelvix VPN"),
                "© 2026 Brelvix VPN 版權所有")
        Translations.setLanguagePreference("en")
        compare(Translations.t("copyright_template").arg(2026).arg("Brelvix VPN"),
                "© 2026 Brelvix VPN. All rights reserved.")
    }
}

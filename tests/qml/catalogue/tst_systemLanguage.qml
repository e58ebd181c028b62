import QtQuick
import QtTest
import appclient

// A first start with nothing stored: the language comes from the system locale and is not
// written, so it follows the locale again at the next start. The catalogue's extra run sets a
// Traditional Chinese locale.
TestCase {
    name: "SystemLanguage"

    // The language each run's locale gives: the default run's C locale, the extra run's zh_TW.
    // The runs set their locales, so another one here is a fault of the run.
    readonly property var languageOfRunLocale: ({ "C": "en", "zh_TW": "zh-Hant" })

    function test_firstStartFollowsTheLocale() {
        var expected = languageOfRunLocale[Qt.locale().name]
        verify(expected !== undefined, "a run under the unexpected locale " + Qt.locale().name)
        compare(Translations.currentLanguage, expected)
        verify(!Translations.hasLanguagePreference)
        compare(harness.readSetting("Language/language"), undefined)
        compare(harness.readSetting("Language/languagePreferenceSaved"), undefined)
    }

    function test_traditionalChineseLocale() {
        if (Qt.locale().name !== "zh_TW")
            skip("runs under the Traditional Chinese locale only")
        compare(Translations.currentLanguage, "zh-Hant")
        compare(Translations.t("login"), "登入")
        compare(Translations.t("loading"), "載入中...")
    }
}

import QtQuick
import QtTest
import appclient

Item {
    id: root
    width: 400
    height: 600

    TestCase {
        id: testCase
        name: "LanguagePage"
        width: 400
        height: 600
        when: windowShown

        Component { id: pageComponent; LanguagePage { width: 400; height: 600 } }
        SignalSpy { id: languageChanges; target: Translations; signalName: "currentLanguageChanged" }

        function row(page, code) { return findChild(page, "languageOption_" + code) }

        // One sequence, since the catalogue keeps its explicit choice for the rest of the run.
        function test_clicks() {
            harness.reset()
            var page = createTemporaryObject(pageComponent, root)
            compare(Translations.hasLanguagePreference, false)
            var start = Translations.currentLanguage
            verify(row(page, start).selected)
            languageChanges.clear()

            // The current row without a stored choice: stored, no text changes.
            mouseClick(row(page, start))
            compare(Translations.hasLanguagePreference, true)
            compare(Translations.currentLanguage, start)
            compare(languageChanges.count, 0)
            compare(String(harness.readSetting("Language/language")), start)

            var other = start === "zh" ? "zh-Hant" : "zh"
            mouseClick(row(page, other))
            compare(Translations.currentLanguage, other)
            compare(languageChanges.count, 1)
            verify(row(page, other).selected)
            verify(!row(page, start).selected)
            compare(String(harness.readSetting("Language/language")), other)

            // The current row with a stored choice: nothing.
            mouseClick(row(page, other))
            compare(languageChanges.count, 1)

            mouseClick(row(page, "en"))
            compare(Translations.currentLanguage, "en")
        }
    }
}

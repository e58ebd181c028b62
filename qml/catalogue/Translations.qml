pragma Singleton
import QtQuick
import "CatalogueRules.js" as CatalogueRules
import "TextsEn.js" as TextsEn
import "TextsZh.js" as TextsZh
import "TextsZhHant.js" as TextsZhHant

// The interface texts in English, Simplified and Traditional Chinese, the display language and
// its stored choice, the translation of the failure texts of the backend objects, and the notices
// of the connection failures by their kind.
QtObject {
    id: translations

    property string currentLanguage: "en"
    property bool hasLanguagePreference: false
    property bool _languageInitialized: false

    // The INI settings file; without appInfo (tests, a broken start) the default store.
    readonly property string settingsFileLocation: {
        if (typeof appInfo === "undefined" || !appInfo || !appInfo.settingsFilePath)
            return ""
        return String(appInfo.settingsFilePath)
    }

    readonly property var supportedLanguages: [
        { "code": "en", "label": "English", "nativeLabel": "English" },
        { "code": "zh", "label": "简体中文", "nativeLabel": "简体中文" },
        { "code": "zh-Hant", "label": "繁體中文", "nativeLabel": "繁體中文" }
    ]

    readonly property var en: TextsEn.texts
    readonly property var zh: TextsZh.texts
    readonly property var zhHant: TextsZhHant.texts
    readonly property var errorPhrases: CatalogueRules.errorPhrases

    // Bindings that call t() depend on this, so they follow a change of language at once.
    readonly property var _lookupChain: CatalogueRules.tableChain(
        currentLanguage, { "en": en, "zh": zh, "zhHant": zhHant })

    function t(key) {
        return CatalogueRules.sentenceEndKeptTogether(CatalogueRules.lookup(_lookupChain, key))
    }

    function isChineseLanguage(code) {
        var language = code !== undefined && code !== null && String(code) !== "" ? String(code)
                                                                                   : currentLanguage
        return CatalogueRules.isChineseCode(language || "")
    }

    function setLanguagePreference(code) {
        var language = normalizeLanguageCode(code) || "en"
        hasLanguagePreference = true
        currentLanguage = language
        persistLanguagePreference(language)
    }

    function normalizeLanguageCode(code) {
        return CatalogueRules.normalizeLanguageCode(code)
    }

    function systemLanguageCode() {
        var locale = Qt.locale()
        return CatalogueRules.languageOfLocaleName(locale ? locale.name : "")
    }

    // The Language group of the store at location, read through settingsWrites, which writes it
    // too; the empty location is the default store, where earlier versions kept the choice: read
    // at every start, never written.
    function storedChoice(location) {
        var stored = settingsWrites.storedValues(location, "Language")
        return {
            "language": stored.language !== undefined ? stored.language : "",
            "preferenceSaved": stored.languagePreferenceSaved !== undefined
                               ? stored.languagePreferenceSaved : false
        }
    }

    function initializeLanguage() {
        var choice = CatalogueRules.startupLanguage(storedChoice(settingsFileLocation),
                                                    storedChoice(""), systemLanguageCode())
        hasLanguagePreference = choice.hasPreference
        currentLanguage = choice.language
        if (hasLanguagePreference)
            persistLanguagePreference(currentLanguage)
        _languageInitialized = true
    }

    // Written through to the file at once: Platform::displayLanguage reads it from C++.
    function persistLanguagePreference(code) {
        var language = normalizeLanguageCode(code) || "en"
        settingsWrites.storeValues(settingsFileLocation, "Language",
                                   { "language": language, "languagePreferenceSaved": true })
    }

    function normalizedErrorPhrase(raw) {
        return CatalogueRules.normalizedErrorPhrase(raw)
    }

    function errorKey(raw) {
        return CatalogueRules.errorKeyOf(raw)
    }

    function translateError(raw) {
        var key = errorKey(raw)
        return key !== "" ? t(key) : String(raw)
    }

    // What a page says in place of a list that could not be fetched, for as long as that lasts:
    // what went wrong, and for a lost connection what to check before trying again.
    function listFailureText(raw) {
        return CatalogueRules.failureKind(errorKey(raw)) === "connection" ? t("plans_not_loaded_connection")
                                                                         : translateError(raw)
    }

    // The title and text of the notice of the service's failure record (connectionFailed).
    function connectionFailureNotice(failure) {
        var notice = CatalogueRules.connectionFailureNotice(failure)
        var text = t(notice.text)
        for (var i = 0; i < notice.values.length; ++i)
            text = text.arg(notice.values[i])
        return { "title": t(notice.title), "text": text }
    }

    function translateSignInError(raw, phoneMode) {
        var key = CatalogueRules.signInErrorKeyOf(raw, phoneMode)
        return key !== "" ? t(key) : String(raw)
    }

    onCurrentLanguageChanged: {
        if (_languageInitialized && hasLanguagePreference)
            persistLanguagePreference(currentLanguage)
    }

    Component.onCompleted: initializeLanguage()
}

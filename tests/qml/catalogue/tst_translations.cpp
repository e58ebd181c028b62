/*
 * Loads the Translations singleton into a fresh QML engine and compares its state with the files
 * it reads and writes. Stored choices and the default locale have to be in place before the engine
 * is built, because the language is picked while the singleton loads. The table tests read the
 * singleton's tables as JavaScript objects and hold them against the QML sources on disk, the
 * fonts in the resources, ICU's script conversions and Qt's line breaking. The default QSettings
 * store and the default locale are shared by the whole process, so both are reset before every
 * test.
 */
#include "settingsWrites.h"
#include "testMain.h"

#include "platform.h"
#include "utils.h"

#include <QDirIterator>
#include <QFile>
#include <QJSValue>
#include <QJSValueIterator>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

// The Translations singleton as the program loads it: the language it picks at start from the
// INI file, the store of earlier versions and the locale; the choice it writes; and its tables
// against the interface's sources and the bundled Chinese face.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // Qt Test pairs this slot with startupLanguage() by the _data suffix and runs that test once
    // for each row added here.
    void startupLanguage_data();
    void startupLanguage();
    void choiceIsInTheSettingsFileAtOnce();
    void withoutAppInfoTheDefaultStoreServes();
    void everyKeyTheInterfaceNamesIsInTheTables();
    void chineseFaceDrawsEveryChineseText();
    void traditionalTableHoldsNoSimplifiedForm();
    void coreNameNeverBreaksAcrossLines();
};

namespace {

// The macro must expand to a quoted string literal, since QStringLiteral builds its string at
// compile time.
QString qmlSourceDir()
{
    return QStringLiteral(BRELVIX_QML_SOURCE_DIR);
}

// A file that cannot be opened gives the same empty array as an empty file, so before-and-after
// comparisons treat a missing store as one without content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The platform's default store, where earlier versions kept the language.
QString legacyStorePath()
{
    // A default-constructed QSettings finds its place from the application's organization and
    // name, so this is the path that the default QSettings objects in the tests write to.
    return QSettings().fileName();
}

// An invalid QVariant means that the key is absent from the store, which differs from a key
// holding an empty or false value.
struct StoredChoice
{
    QVariant language;
    QVariant preferenceSaved;
};

void writeLanguageGroup(QSettings &settings, const StoredChoice &choice)
{
    // Removing the group drops all keys under it, so a key left invalid in the choice is really
    // absent afterwards.
    settings.remove(QStringLiteral("Language"));
    settings.beginGroup(QStringLiteral("Language"));
    if (choice.language.isValid())
        settings.setValue(QStringLiteral("language"), choice.language);
    if (choice.preferenceSaved.isValid())
        settings.setValue(QStringLiteral("languagePreferenceSaved"), choice.preferenceSaved);
    settings.endGroup();
    // Writes to disk now, because the tests go on to compare the raw bytes of the file.
    settings.sync();
}

// An engine with the singleton loaded; appInfo names the settings file unless it is empty.
class LoadedCatalogue
{
public:
    explicit LoadedCatalogue(const QString &settingsFile)
    {
        // The module lies at qrc:/appclient, as the program builds it.
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // Context properties are set before the component is created, since the singleton looks
        // them up while it loads.
        m_engine.rootContext()->setContextProperty(QStringLiteral("settingsWrites"),
                                                   SettingsWrites::getInstance());
        // With an empty path the name appInfo stays undefined in QML, which is a different case
        // from an appInfo holding an empty path.
        if (!settingsFile.isEmpty()) {
            m_engine.rootContext()->setContextProperty(
                QStringLiteral("appInfo"),
                QVariantMap{
                    {QStringLiteral("settingsFilePath"), settingsFile},
                    {QStringLiteral("settingsFileUrl"), QUrl::fromLocalFile(settingsFile)}});
        }
        QQmlComponent component(&m_engine);
        // Naming Translations in a binding makes the engine create the singleton, and the property
        // hands the object over to C++.
        component.setData("import QtQml\nimport appclient\nQtObject { property QtObject catalogue: "
                          "Translations }",
                          QUrl());
        // create() passes ownership to the caller. On failure it returns null, the error is logged
        // and translations() gives null.
        m_holder.reset(component.create());
        if (!m_holder)
            qWarning().noquote() << component.errorString();
    }

    // Null when loading failed. table() and t() use the pointer unchecked, so a test verifies it
    // before calling them. The object lives in this engine and must not be used after the
    // catalogue is gone.
    [[nodiscard]] QObject *translations() const
    {
        return m_holder ? m_holder->property("catalogue").value<QObject *>() : nullptr;
    }

    // The returned value refers to an object in the engine's JavaScript heap, so it is usable only
    // while this catalogue lives.
    [[nodiscard]] QJSValue table(const char *name) const
    {
        return translations()->property(name).value<QJSValue>();
    }

    [[nodiscard]] QString t(const QString &key) const
    {
        // Untyped QML functions take and return QVariant, so both the argument and the result are
        // passed as that type; a QString here would not match the signature.
        QVariant text;
        QMetaObject::invokeMethod(translations(), "t", Q_RETURN_ARG(QVariant, text),
                                  Q_ARG(QVariant, key));
        return text.toString();
    }

private:
    // Members are destroyed in reverse order, so the holder declared after the engine goes first,
    // while its engine still exists.
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_holder;
};

// Keys written literally as Translations.t("…") in the interface's own QML and JS files.
QSet<QString> keysNamedInQmlSources(int *filesRead)
{
    // Either quote style matches, and the closing parenthesis must follow the literal.
    // Translations.t('login') yields "login", while a key put together with + is passed over
    // because its full name is not in the source.
    static const QRegularExpression call(
        QStringLiteral("Translations\\.t\\(\\s*(?:\"([^\"]*)\"|'([^']*)')\\s*\\)"));
    QSet<QString> keys;
    QDirIterator it(qmlSourceDir(), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = QString::fromUtf8(fileBytes(it.next()));
        // Lets the caller tell sources without keys from a directory where nothing was found.
        ++*filesRead;
        // Only one of the two groups takes part in a match and the other is empty, so joining them
        // gives the key whichever quotes were used.
        for (const QRegularExpressionMatch &match : call.globalMatch(source))
            keys.insert(match.captured(1) + match.captured(2));
    }
    return keys;
}

// Joins the values without a separator, which suits a check of single characters but not one of
// words or lines.
QString textsOf(const QJSValue &table)
{
    QString all;
    // The iterator starts before the first entry, so next() has to be called before value() or
    // name() is read.
    QJSValueIterator it(table);
    while (it.hasNext()) {
        it.next();
        all += it.value().toString();
    }
    return all;
}

// Tells Simplified-only characters by Unicode's own variant data: a character that the
// Traditional-to-Simplified conversion keeps and the Simplified-to-Traditional one replaces.
class SimplifiedForms
{
public:
    SimplifiedForms()
    {
        // ICU calls return at once when status already holds a failure, so one check after both
        // creations covers the two of them.
        UErrorCode status = U_ZERO_ERROR;
        m_toTraditional.reset(
            icu::Transliterator::createInstance("Hans-Hant", UTRANS_FORWARD, status));
        m_toSimplified.reset(
            icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            // Both are dropped together, so valid() never reports a half-loaded pair.
            m_toTraditional.reset();
            m_toSimplified.reset();
        }
    }

    // Must be true before traditionalFormOf() or foundIn() is called, as they use both converters
    // unchecked.
    [[nodiscard]] bool valid() const { return m_toTraditional && m_toSimplified; }

    // The Traditional form of code where code is a Simplified-only character, else empty.
    [[nodiscard]] QString traditionalFormOf(char32_t code) const
    {
        const icu::UnicodeString character(static_cast<UChar32>(code));
        // transliterate() changes its argument in place, so each direction gets its own copy and
        // the original stays for comparison.
        icu::UnicodeString traditional(character);
        icu::UnicodeString simplified(character);
        m_toTraditional->transliterate(traditional);
        m_toSimplified->transliterate(simplified);
        // For 国 the first conversion gives 國 and the second keeps 国, so 國 is returned. For 國 the
        // first changes nothing, and for 人 neither does, so both give an empty string.
        if (traditional == character || simplified != character)
            return {};
        // The length is passed because ICU's buffer need not end in a null character.
        return QString::fromUtf16(traditional.getBuffer(), traditional.length());
    }

    // "key: character (its Traditional form)" for each Simplified-only character of the table.
    [[nodiscard]] QStringList foundIn(const QJSValue &table) const
    {
        QStringList found;
        QJSValueIterator it(table);
        while (it.hasNext()) {
            it.next();
            // Walks code points rather than UTF-16 units, so a character beyond the basic plane is
            // not split into two surrogates. A character that occurs twice is listed twice.
            for (const char32_t code : it.value().toString().toUcs4()) {
                const QString traditional = traditionalFormOf(code);
                if (!traditional.isEmpty())
                    found << QStringLiteral("%1: %2 (%3)")
                                 .arg(it.name(), QString::fromUcs4(&code, 1), traditional);
            }
        }
        return found;
    }

private:
    std::unique_ptr<icu::Transliterator> m_toTraditional;
    std::unique_ptr<icu::Transliterator> m_toSimplified;
};

} // namespace

// Qt Test calls this before each test function and each data row. A locale or a stored language
// left by the previous one would otherwise decide the next result; a test needing another locale
// sets it afterwards.
void TestTranslations::init()
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    QSettings legacy;
    legacy.clear();
    legacy.sync();
}

void TestTranslations::startupLanguage_data()
{
    // The stored values are QVariant so that a row can leave a key out. Column names and types
    // must match the QFETCH calls in startupLanguage(), and each row lists its values in this
    // order.
    QTest::addColumn<QVariant>("language");
    QTest::addColumn<QVariant>("marker");
    QTest::addColumn<QVariant>("legacyLanguage");
    QTest::addColumn<QVariant>("legacyMarker");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("preference");

    const QVariant none;
    const QVariant yes(QStringLiteral("true"));
    // With nothing stored the locale decides and no preference is reported: Taiwan, Hong Kong and
    // Macao give zh-Hant, the other Chinese locales here zh, and the rest English.
    QTest::newRow("nothing stored, Taiwan") << none << none << none << none << "zh_TW"
                                            << "zh-Hant" << false;
    QTest::newRow("nothing stored, Hong Kong") << none << none << none << none << "zh_HK"
                                               << "zh-Hant" << false;
    QTest::newRow("nothing stored, Macao") << none << none << none << none << "zh_MO"
                                           << "zh-Hant" << false;
    QTest::newRow("nothing stored, mainland") << none << none << none << none << "zh_CN"
                                              << "zh" << false;
    QTest::newRow("nothing stored, Singapore") << none << none << none << none << "zh_SG"
                                               << "zh" << false;
    QTest::newRow("nothing stored, German") << none << none << none << none << "de_DE"
                                            << "en" << false;
    QTest::newRow("nothing stored, C") << none << none << none << none << "C"
                                       << "en" << false;
    // A stored "zh" counts as a choice even without the marker, whereas "en" needs one, as the
    // next rows show.
    QTest::newRow("zh without marker") << QVariant("zh") << none << none << none << "en_US"
                                       << "zh" << true;
    // A recognised language in the INI file, even an unmarked "en", keeps the legacy store from
    // being consulted: its marked zh-Hant loses to the zh of the locale.
    QTest::newRow("en without marker: locale, legacy ignored")
        << QVariant("en") << none << QVariant("zh-Hant") << yes << "zh_CN"
        << "zh" << false;
    QTest::newRow("en with marker false")
        << QVariant("en") << QVariant("false") << none << none << "zh_TW"
        << "zh-Hant" << false;
    QTest::newRow("en with marker") << QVariant("en") << yes << none << none << "zh_CN"
                                    << "en" << true;
    // Only "true" and "1" are accepted as markers. The locale is Chinese in these rows, so a
    // rejected marker shows up as zh instead of en.
    QTest::newRow("marker 1") << QVariant("en") << QVariant("1") << none << none << "zh_CN"
                              << "en" << true;
    QTest::newRow("marker True") << QVariant("en") << QVariant("True") << none << none << "zh_CN"
                                 << "zh" << false;
    QTest::newRow("marker yes") << QVariant("en") << QVariant("yes") << none << none << "zh_CN"
                                << "zh" << false;
    QTest::newRow("marker 2") << QVariant("en") << QVariant("2") << none << none << "zh_CN"
                              << "zh" << false;
    // "fr" is not a known code, so the INI file counts as holding no language despite its marker,
    // and the search moves on to the legacy store.
    QTest::newRow("other language: legacy decides")
        << QVariant("fr") << yes << QVariant("zh-Hant") << QVariant("1") << "en_US"
        << "zh-Hant" << true;
    // Codes are compared exactly. The locale is not Chinese here or in the next row, so a lenient
    // match would show as zh instead of en.
    QTest::newRow("capitals count as absent") << QVariant("ZH") << yes << none << none << "de_DE"
                                              << "en" << false;
    QTest::newRow("underscore form counts as absent")
        << QVariant("zh_CN") << yes << none << none << "en_US"
        << "en" << false;
    QTest::newRow("legacy zh-Hant with marker")
        << none << none << QVariant("zh-Hant") << QVariant("1") << "en_US"
        << "zh-Hant" << true;
    QTest::newRow("legacy zh without marker") << none << none << QVariant("zh") << none << "en_US"
                                              << "zh" << true;
    // The rule for an unmarked "en" holds in the legacy store too, so the locale wins.
    QTest::newRow("legacy en without marker") << none << none << QVariant("en") << none << "zh_TW"
                                              << "zh-Hant" << false;
}

void TestTranslations::startupLanguage()
{
    QFETCH(QVariant, language);
    QFETCH(QVariant, marker);
    QFETCH(QVariant, legacyLanguage);
    QFETCH(QVariant, legacyMarker);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QFETCH(bool, preference);

    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("brelvix.ini"));
    {
        // The scope destroys both QSettings objects before the snapshots are taken, so neither can
        // write to the files later.
        QSettings ini(iniPath, QSettings::IniFormat);
        writeLanguageGroup(ini, {language, marker});
        QSettings legacy;
        writeLanguageGroup(legacy, {legacyLanguage, legacyMarker});
    }
    // Taken after the rows are stored and before the singleton loads, so any difference later
    // comes from the load.
    const QByteArray iniBefore = fileBytes(iniPath);
    const QByteArray legacyBefore = fileBytes(legacyStorePath());
    QLocale::setDefault(QLocale(locale));

    const LoadedCatalogue catalogue(iniPath);
    QObject *translations = catalogue.translations();
    QVERIFY(translations);
    QCOMPARE(translations->property("currentLanguage").toString(), expected);
    QCOMPARE(translations->property("hasLanguagePreference").toBool(), preference);

    // Loading leaves the legacy store as it was in every row, even when the choice came from
    // there.
    QCOMPARE(fileBytes(legacyStorePath()), legacyBefore);
    // A language that merely follows the locale must not be stored. Once written as a choice, it
    // would stay when the system's language changes.
    if (!preference) {
        QCOMPARE(fileBytes(iniPath), iniBefore);
        return;
    }
    // A choice is kept with its marker; a choice found only in the legacy store is copied.
    QSettings ini(iniPath, QSettings::IniFormat);
    // A marker is also brought to one form: the row with "1" ends up with "true" in the file, and
    // so does an unmarked "zh".
    QCOMPARE(ini.value(QStringLiteral("Language/language")).toString(), expected);
    QCOMPARE(ini.value(QStringLiteral("Language/languagePreferenceSaved")).toString(),
             QStringLiteral("true"));
}

void TestTranslations::choiceIsInTheSettingsFileAtOnce()
{
    QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
    // Platform::displayLanguage() takes no path, so the test works on the program's own settings
    // path instead of a temporary one.
    const QString iniPath = AppSettings::filePath();
    {
        const LoadedCatalogue catalogue(iniPath);
        QObject *translations = catalogue.translations();
        QVERIFY(translations);
        QCOMPARE(translations->property("currentLanguage").toString(), QStringLiteral("zh"));
        // Shows that zh came from the locale alone. The lower-case search matches both keys but
        // not the [Language] header.
        QVERIFY(!fileBytes(iniPath).contains("language"));

        // Choosing the language already shown turns it into a stored choice.
        QMetaObject::invokeMethod(translations, "setLanguagePreference",
                                  Q_ARG(QVariant, QStringLiteral("zh")));
        QVERIFY(translations->property("hasLanguagePreference").toBool());
        // The newline matters: without it "language=zh-Hant" would match as well. The bytes are
        // read while the engine still runs, so a write put off until shutdown would fail here.
        QVERIFY(fileBytes(iniPath).contains("language=zh\n"));

        QMetaObject::invokeMethod(translations, "setLanguagePreference",
                                  Q_ARG(QVariant, QStringLiteral("zh-Hant")));
        QCOMPARE(translations->property("currentLanguage").toString(), QStringLiteral("zh-Hant"));
        const QByteArray written = fileBytes(iniPath);
        QVERIFY2(written.contains("[Language]\nlanguage=zh-Hant\nlanguagePreferenceSaved=true"),
                 written.constData());
        QCOMPARE(Platform::displayLanguage(), QStringLiteral("zh-Hant"));

        // An unknown code is stored as English, so a Chinese system no longer decides.
        QMetaObject::invokeMethod(translations, "setLanguagePreference",
                                  Q_ARG(QVariant, QStringLiteral("fr")));
        QCOMPARE(translations->property("currentLanguage").toString(), QStringLiteral("en"));
        QVERIFY(fileBytes(iniPath).contains("language=en"));
    }
    // The first engine is gone by now and the locale is still zh_CN, so English can only come from
    // the stored choice.
    const LoadedCatalogue restarted(iniPath);
    QVERIFY(restarted.translations());
    QCOMPARE(restarted.translations()->property("currentLanguage").toString(),
             QStringLiteral("en"));
    QCOMPARE(Platform::displayLanguage(), QStringLiteral("en"));
}

void TestTranslations::withoutAppInfoTheDefaultStoreServes()
{
    {
        QSettings legacy;
        // init() left the locale at en_US, so the zh expected below can only come from this store.
        writeLanguageGroup(legacy, {QStringLiteral("zh"), QVariant()});
    }
    const LoadedCatalogue catalogue{QString()};
    QObject *translations = catalogue.translations();
    QVERIFY(translations);
    QCOMPARE(translations->property("settingsFileLocation").toString(), QString());
    QCOMPARE(translations->property("currentLanguage").toString(), QStringLiteral("zh"));
    QCOMPARE(catalogue.t(QStringLiteral("login")), QStringLiteral("登录"));

    QMetaObject::invokeMethod(translations, "setLanguagePreference",
                              Q_ARG(QVariant, QStringLiteral("en")));
    // Without a settings file the default store takes the new choice, whereas startupLanguage()
    // requires it to stay untouched when there is one.
    QSettings legacy;
    QCOMPARE(legacy.value(QStringLiteral("Language/language")).toString(), QStringLiteral("en"));
}

void TestTranslations::everyKeyTheInterfaceNamesIsInTheTables()
{
    const LoadedCatalogue catalogue(AppSettings::filePath());
    QVERIFY(catalogue.translations());
    const QJSValue english = catalogue.table("en");
    // Stops here if the table itself is absent, instead of reporting every key as missing.
    QVERIFY(english.isObject());

    int filesRead = 0;
    const QSet<QString> keys = keysNamedInQmlSources(&filesRead);
    // A wrong source directory would yield no keys and let the test pass without checking
    // anything.
    QVERIFY(filesRead > 0);
    QStringList missing;
    for (const QString &key : keys) {
        // Only own properties count; a key such as "toString" would otherwise be found on the
        // object's prototype.
        if (!english.hasOwnProperty(key))
            missing << key;
    }
    // The order of a QSet can change from run to run, so sorting keeps the failure message stable.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
}

void TestTranslations::chineseFaceDrawsEveryChineseText()
{
    const LoadedCatalogue catalogue(AppSettings::filePath());
    QVERIFY(catalogue.translations());
    const QString texts = textsOf(catalogue.table("zh")) + textsOf(catalogue.table("zhHant"));
    QVERIFY(!texts.isEmpty());

    for (const char *face : {"NotoSansSC-Regular.otf", "NotoSansSC-Bold.otf"}) {
        // QRawFont answers for this one face without falling back to system fonts, which could
        // hide a missing character. The size of 16 has no bearing on which characters are covered.
        const QRawFont font(fileBytes(QStringLiteral(":/fonts/") + face), 16);
        QVERIFY(font.isValid());
        // A set, so a character used in many texts is reported once per face.
        QSet<char32_t> missing;
        for (const char32_t code : texts.toUcs4()) {
            // Line breaks lay out lines; they are never drawn as glyphs.
            if (QChar::category(code) != QChar::Other_Control && !font.supportsCharacter(code))
                missing.insert(code);
        }
        QString shown;
        for (const char32_t code : std::as_const(missing))
            shown += QString::fromUcs4(&code, 1);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1 lacks %2").arg(face, shown)));
    }
}

// The Traditional table is written in Traditional characters throughout; the Simplified one shows
// that the check tells the two scripts apart.
void TestTranslations::traditionalTableHoldsNoSimplifiedForm()
{
    const SimplifiedForms forms;
    QVERIFY2(forms.valid(), "the Unicode conversions between the two scripts are missing");
    const LoadedCatalogue catalogue(AppSettings::filePath());
    QVERIFY(catalogue.translations());
    // foundIn() lists occurrences, so the bound of 50 counts repeated characters each time and not
    // distinct ones.
    QVERIFY(forms.foundIn(catalogue.table("zh")).size() > 50);
    const QStringList simplified = forms.foundIn(catalogue.table("zhHant"));
    QVERIFY2(simplified.isEmpty(), qPrintable(simplified.join(u", ")));
}

// A text laid out in lines breaks only where Unicode's line breaking allows: never inside the
// core's name, where a Chinese line would otherwise end on "sing-".
void TestTranslations::coreNameNeverBreaksAcrossLines()
{
    const LoadedCatalogue catalogue(AppSettings::filePath());
    QVERIFY(catalogue.translations());
    // The dot accepts any single character between the two parts, so the name is found with an
    // ordinary hyphen as well as with a non-breaking one.
    const QRegularExpression name(QStringLiteral("sing.box"));
    int named = 0;
    for (const char *language : {"en", "zh", "zhHant"}) {
        QJSValueIterator it(catalogue.table(language));
        while (it.hasNext()) {
            it.next();
            const QString text = it.value().toString();
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
            for (auto match = name.globalMatch(text); match.hasNext();) {
                const QRegularExpressionMatch found = match.next();
                ++named;
                breaks.setPosition(found.capturedStart());
                // In "用sing-box" the name spans 1 to 9 and a plain hyphen allows a break at 6,
                // which fails. With a non-breaking hyphen the next boundary is 9, the end of the
                // text, which passes. A negative result means that no boundary follows.
                const qsizetype next = breaks.toNextBoundary();
                QVERIFY2(next < 0 || next >= found.capturedEnd(),
                         qPrintable(
                             QStringLiteral("%1 %2").arg(QLatin1StringView(language), it.name())));
            }
        }
    }
    // Without this the test would pass if no text contained the name.
    QVERIFY(named > 0);
}

// QRawFont needs a GUI application, so a main with only a core application would not do here.
BRELVIX_TEST_GUI_MAIN(TestTranslations)
#include "tst_translations.moc"

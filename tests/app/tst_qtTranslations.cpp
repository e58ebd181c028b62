// Qt's own texts (the file chooser's labels and buttons) follow the interface's language.

#include "qtTranslations.h"
#include "settingsWrites.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Checks that Qt's own strings switch between Chinese and English, first by calling setLanguage
// directly and then by assigning the language from QML. One file chooser label is the probe:
// QCoreApplication::translate asks the translators installed at that moment and returns the source
// text when none has an entry, so "Look in:" means both English and no translation. Translators
// belong to the application, not to a test, so a language left installed would reach the next
// slot; the three tests therefore end in English.
Q_IMPORT_QML_PLUGIN(appclientPlugin)

using namespace Qt::Literals::StringLiterals;

namespace {

// A label of the file chooser as Qt shows it now.
QString lookInLabel()
{
    return QCoreApplication::translate("QFileDialog", "Look in:");
}

// Sets the language of the interface's catalogue, as the language page does.
const QByteArray probeSource = R"(
import QtQuick
import appclient
QtObject {
    function choose(code) { Translations.currentLanguage = code }
}
)";

} // namespace

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void eachLanguageHasItsCatalogue()
    {
        // English is asked for last, so its check also shows that the Chinese catalogues no longer
        // answer.
        QtTranslations translations;
        QVERIFY(translations.setLanguage(u"zh"_s));
        const QString simplified = lookInLabel();
        QVERIFY(translations.setLanguage(u"zh-Hant"_s));
        const QString traditional = lookInLabel();
        QVERIFY(translations.setLanguage(u"en"_s));
        QCOMPARE(lookInLabel(), u"Look in:"_s);

        QVERIFY2(simplified != u"Look in:"_s, qPrintable(simplified));
        QVERIFY2(traditional != u"Look in:"_s, qPrintable(traditional));
        QVERIFY2(simplified != traditional, qPrintable(traditional));
    }

    void aDroppedCatalogueLeavesQtsEnglish()
    {
        {
            // The inner block ends the object's life before the last check, with no switch to
            // English first.
            QtTranslations translations;
            QVERIFY(translations.setLanguage(u"zh"_s));
            QVERIFY(lookInLabel() != u"Look in:"_s);
        }
        QCOMPARE(lookInLabel(), u"Look in:"_s);
    }

    void followsTheInterfaceLanguage()
    {
        QQmlApplicationEngine engine;
        // The catalogue reads the stored language through it, as in the program.
        engine.rootContext()->setContextProperty(u"settingsWrites"_s,
                                                 SettingsWrites::getInstance());
        engine.addImportPath(u"qrc:/"_s);
        QtTranslations *translations = QtTranslations::followInterface(engine);
        engine.loadData(probeSource, QUrl(u"qrc:/qtTranslationsProbe.qml"_s));
        // A document that fails to load leaves no root object, and first() on an empty list is
        // invalid.
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *probe = engine.rootObjects().first();

        // The parameter of choose has no type in QML, so it must be passed as a QVariant for the
        // call to match. The call runs on this thread, and the checks after it do not wait: the
        // switch has to be complete when it returns.
        QMetaObject::invokeMethod(probe, "choose", Q_ARG(QVariant, u"zh-Hant"_s));
        QCOMPARE(translations->language(), u"zh-Hant"_s);
        const QString traditional = lookInLabel();
        QVERIFY(traditional != u"Look in:"_s);
        QMetaObject::invokeMethod(probe, "choose", Q_ARG(QVariant, u"zh"_s));
        QVERIFY(lookInLabel() != traditional);
        QMetaObject::invokeMethod(probe, "choose", Q_ARG(QVariant, u"en"_s));
        QCOMPARE(lookInLabel(), u"Look in:"_s);
    }
};

BRELVIX_TEST_MAIN_WITH(QGuiApplication, TestQtTranslations)
#include "tst_qtTranslations.moc"

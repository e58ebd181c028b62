/*
 * Keeps at most one Qt catalogue installed in the application and swaps it when the interface
 * language changes. followInterface() waits for the root document, finds the text catalogue
 * through it and connects to its change signal. Each change ends in setLanguage(), which removes
 * the old translator before it loads the next.
 */
#include "qtTranslations.h"

#include "log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QTranslator>
#include <QtQml/qqml.h>

using namespace Qt::Literals::StringLiterals;

QtTranslations::QtTranslations(QObject *parent) : QObject(parent)
{ }

QtTranslations::~QtTranslations()
{
    removeCatalogue();
}

QString QtTranslations::catalogueName(const QString &language)
{
    // Compared whole, so a tag such as "zh-HK" gets no catalogue, just as "en" does.
    if (language == "zh-Hant"_L1)
        return u"qtbase_zh_TW"_s;
    if (language == "zh"_L1)
        return u"qtbase_zh_CN"_s;
    return {};
}

void QtTranslations::removeCatalogue()
{
    if (!m_translator)
        return;
    QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
}

bool QtTranslations::setLanguage(const QString &language)
{
    // Only an installed catalogue ends the call early: after a failed load the same language is
    // tried again.
    if (m_translator && language == m_language)
        return true;
    removeCatalogue();
    // Recorded before the load, so language() names the language asked for even when this returns
    // false.
    m_language = language;
    const QString name = catalogueName(language);
    if (name.isEmpty())
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Warner() << "No catalogue " << name << "; Qt's dialogs stay in English";
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    return true;
}

QtTranslations *QtTranslations::followInterface(QQmlApplicationEngine &engine)
{
    auto *translations = new QtTranslations(&engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, translations,
                     [translations, &engine](QObject *root) {
                         // A failed creation reports a null root; the connection then stays for a
                         // later document.
                         QQmlContext *context = root ? qmlContext(root) : nullptr;
                         if (!context)
                             return;
                         // The catalogue as the root document names it.
                         QQmlExpression expression(context, root, u"Translations"_s);
                         auto *catalogue = expression.evaluate().value<QObject *>();
                         if (!catalogue || expression.hasError())
                             return;
                         // One root document: the language is followed from its catalogue once.
                         QObject::disconnect(&engine, &QQmlApplicationEngine::objectCreated,
                                             translations, nullptr);
                         translations->m_catalogue = catalogue;
                         // Connected by name, since the catalogue is known here only as a QObject;
                         // the direct call below covers the language it already has.
                         QObject::connect(catalogue, SIGNAL(currentLanguageChanged()), translations,
                                          SLOT(onInterfaceLanguageChanged()));
                         translations->onInterfaceLanguageChanged();
                     });
    return translations;
}

void QtTranslations::onInterfaceLanguageChanged()
{
    if (m_catalogue)
        setLanguage(m_catalogue->property("currentLanguage").toString());
}

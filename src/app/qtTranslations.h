#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QTranslator;

// Qt's own texts (the labels and buttons of the standard file chooser) in the language the
// interface shows, from the catalogues Debian installs with Qt; English keeps Qt's built-in texts.
class QtTranslations : public QObject
{
    Q_OBJECT

public:
    explicit QtTranslations(QObject *parent = nullptr);
    ~QtTranslations() override;

    // The catalogue of an interface language ("en", "zh", "zh-Hant"), "" for Qt's own English.
    [[nodiscard]] static QString catalogueName(const QString &language);

    // Replaces the installed catalogue; false when the language's catalogue cannot be read.
    bool setLanguage(const QString &language);
    [[nodiscard]] QString language() const { return m_language; }

    // Follows the language of the engine's text catalogue (the singleton Translations of the
    // module "appclient") from the moment the root document exists.
    static QtTranslations *followInterface(QQmlApplicationEngine &engine);

private slots:
    void onInterfaceLanguageChanged();

private:
    void removeCatalogue();

    std::unique_ptr<QTranslator> m_translator;
    QString m_language;
    QPointer<QObject> m_catalogue;
};

// The dark-mode choice outlives the QML engine and does not live in the INI settings file.

#include "settingsWrites.h"
#include "testMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(appclientPlugin)

namespace {

// Records every value a reader outside the theme sees, from its first read on.
const QByteArray probeSource = R"(
import QtQuick
import appclient
QtObject {
    property var seen: []
    property bool dark: record(Theme.darkMode)
    property color background: Theme.appBackgroundColor
    function record(value) { seen.push(value); return value }
    function toggle() { Theme.darkMode = !Theme.darkMode }
}
)";

// One run of the interface: an engine and a reader of the theme.
struct Run
{
    QQmlEngine engine;
    std::unique_ptr<QObject> probe;

    Run()
    {
        engine.rootContext()->setContextProperty(QStringLiteral("settingsWrites"),
                                                 SettingsWrites::getInstance());
        // The module's qmldir lies at qrc:/appclient/.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData(probeSource, QUrl(QStringLiteral("qrc:/themeProbe.qml")));
        probe.reset(component.create());
        if (!probe)
            qWarning() << component.errors();
    }
};

bool storedDarkMode()
{
    return QSettings().value(QStringLiteral("Theme/darkMode"), false).toBool();
}

} // namespace

class TestThemeStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().remove(QStringLiteral("Theme")); }

    void firstStartIsLight()
    {
        Run run;
        QVERIFY(run.probe);
        QCOMPARE(run.probe->property("dark").toBool(), false);
        QCOMPARE(run.probe->property("background").value<QColor>(), QColor("#eef2f8"));
    }

    void everyToggleReachesTheStoreAtOnce()
    {
        Run run;
        QVERIFY(run.probe);
        QMetaObject::invokeMethod(run.probe.get(), "toggle");
        QCOMPARE(storedDarkMode(), true);
        QMetaObject::invokeMethod(run.probe.get(), "toggle");
        QCOMPARE(storedDarkMode(), false);
    }

    // The next run reads the stored choice before any reader sees a light value.
    void nextRunStartsInTheStoredTheme()
    {
        {
            Run run;
            QVERIFY(run.probe);
            QMetaObject::invokeMethod(run.probe.get(), "toggle");
        }
        Run next;
        QVERIFY(next.probe);
        QCOMPARE(next.probe->property("dark").toBool(), true);
        QCOMPARE(next.probe->property("seen").toList(), QVariantList{true});
        QCOMPARE(next.probe->property("background").value<QColor>(), QColor("#181818"));
    }

    // Deleting the INI settings file (window size, language) keeps the choice.
    void theIniSettingsFileIsNotTheStore()
    {
        QSettings ini(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("brelvix"),
                      QStringLiteral("brelvix"));
        ini.setValue(QStringLiteral("Window/width"), 900);
        ini.sync();
        {
            Run run;
            QVERIFY(run.probe);
            QMetaObject::invokeMethod(run.probe.get(), "toggle");
        }
        ini.sync();
        QVERIFY(!ini.contains(QStringLiteral("Theme/darkMode")));
        QVERIFY(QFile::remove(ini.fileName()));
        Run next;
        QVERIFY(next.probe);
        QCOMPARE(next.probe->property("dark").toBool(), true);
    }
};

BRELVIX_TEST_MAIN_WITH(QGuiApplication, TestThemeStore)
#include "tst_themeStore.moc"

// The runner of the interface tests: every tst_*.qml of the folder given with -input runs
// against the fakes of the context objects and the "harness" object.

#include "appInfo.h"
#include "bundledFonts.h"
#include "harness.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <QtQuickTest>

#include <memory>

class HarnessSetup : public QObject
{
    Q_OBJECT

public:
    HarnessSetup()
    {
        // The program forces this style; the tests see the same controls.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    }

public slots:
    void applicationAvailable()
    {
        QCoreApplication::setOrganizationName(QString::fromUtf8(AppInfo::Organization));
        QCoreApplication::setApplicationName(QString::fromUtf8(AppInfo::ApplicationName));
        BundledFonts::registerBundledFonts();
        m_harness = std::make_unique<Harness>();
    }

    // Called for each test file: it starts from fresh fakes.
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The module "appclient" lies under the resource prefix "/" (Qt 6.4 does not look there).
        engine->addImportPath(QStringLiteral("qrc:/"));
        m_harness->reset();
        m_harness->publish(engine->rootContext());
    }

    void cleanupTestCase() { m_harness.reset(); }

private:
    TestProfile m_profile; // before the application: the settings path follows XDG_CONFIG_HOME
    std::unique_ptr<Harness> m_harness;
};

int main(int argc, char *argv[])
{
    return runWithWarningGate(argc, argv, [](int gatedArgc, char **gatedArgv) {
        HarnessSetup setup;
        return quick_test_main_with_setup(gatedArgc, gatedArgv, "brelvix_qml", nullptr, &setup);
    });
}

#include "qmlTestMain.moc"

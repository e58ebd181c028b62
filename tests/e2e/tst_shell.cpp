// The main window of the real program: it passes the version gate, pops up the demo's
// announcement after a sign-in and closes it, switches the interface language from the language
// page, hides in the tray on close and comes back when the program is started a second time.

#include "authHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "singleInstance.h"
#include "subscribeHandler.h"
#include "testMain.h"
#include "trayHandler.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLocalServer>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <memory>

class ShellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        QVERIFY(m_driver->start());
        // Xvfb has no system tray; the window is tested against one that is there.
        m_tray = std::make_unique<TrayHandler>(QIcon(), true);
        m_tray->setCloseBehavior(QStringLiteral("ask"));
        m_driver->engine().rootContext()->setContextProperty(QStringLiteral("trayHandler"),
                                                             m_tray.get());
    }

    void startPassesTheVersionGate()
    {
        QVERIFY(m_driver->waitFor([this] { return read("mainContent", "visible").toBool(); }));
        QVERIFY(m_driver->waitFor(
            [this] { return !read("startupLoadingOverlay", "active").toBool(); }));
        QVERIFY(!read("versionBlocker", "visible").toBool());
    }

    void announcementPopsUpAfterSignInAndCloses()
    {
        QVERIFY(AuthHandler::getInstance()->login(DemoData::Email, DemoData::Password));
        QVERIFY(m_driver->waitFor([this] { return read("announcementDialog", "opened").toBool(); },
                                  10000));
        QCOMPARE(read("announcementTitleText", "text").toString(),
                 QStringLiteral("Welcome to the Brelvix demo"));
        QVERIFY(m_driver->dismissAnnouncement());
        // The sign-in's first subscription load ends before the next page is used.
        QVERIFY(m_driver->waitFor([] { return SubscribeHandler::getInstance()->hasFetchedNodes(); },
                                  10000));
    }

    void languageSwitchesFromTheLanguagePage()
    {
        QObject *view = m_driver->find(QStringLiteral("mainContent"));
        QVERIFY(QMetaObject::invokeMethod(view, "selectMenuSection", Q_ARG(QVariant, 4)));
        QVERIFY(m_driver->click(QStringLiteral("languageOption_zh")));
        QVERIFY(m_driver->waitFor(
            [this] { return read("headerTitle", "text").toString() == QStringLiteral("语言"); }));
        QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                           QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        QCOMPARE(settings.value(QStringLiteral("Language/language")).toString(),
                 QStringLiteral("zh"));
    }

    void closeHidesInTheTrayAndASecondStartBringsItBack()
    {
        const QString name = SingleInstance::serverName(QStringLiteral("brelvix-e2e-shell"));
        std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
        QVERIFY(server);
        SingleInstance::onShowRequested(server.get(), m_tray.get(),
                                        [this] { m_tray->requestShowWindow(); });

        QQuickWindow *window = m_driver->window();
        window->close();
        QVERIFY(
            m_driver->waitFor([this] { return read("closeChoiceOverlay", "opened").toBool(); }));
        QVERIFY(m_driver->click(QStringLiteral("rememberCloseChoice")));
        QVERIFY(m_driver->click(QStringLiteral("closeChoiceOkButton")));
        QVERIFY(m_driver->waitFor([window] { return !window->isVisible(); }));
        QCOMPARE(m_tray->closeBehavior(), QStringLiteral("tray"));
        QVERIFY(!m_tray->exitRequested());

        QVERIFY(SingleInstance::notifyRunningInstance(name));
        QVERIFY(m_driver->waitFor([window] { return window->isVisible(); }));
        QCOMPARE(window->visibility(), QWindow::Windowed);
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    QVariant read(const char *objectName, const char *property) const
    {
        return m_driver->read(QString::fromUtf8(objectName), property);
    }

    std::unique_ptr<E2eDriver> m_driver;
    std::unique_ptr<TrayHandler> m_tray;
};

BRELVIX_TEST_GUI_MAIN(ShellTest)

#include "tst_shell.moc"

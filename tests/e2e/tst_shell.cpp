// The main window of the real program: it passes the version gate, pops up the demo's
// announcement after a sign-in and closes it, switches the interface language from the language
// page, hides in the tray on close and comes back when the program is started a second time.

#include "authHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "secondStart.h"
#include "singleInstance.h"
#include "subscribeHandler.h"
#include "testMain.h"
#include "trayHandler.h"

#include <QCoreApplication>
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
        // Xvfb has no system tray; the window is tested against one that is there.
        m_driver->setTrayAvailable(true);
        QVERIFY(m_driver->start());
        m_tray =
            qobject_cast<TrayHandler *>(m_driver->contextObject(QStringLiteral("trayHandler")));
        QVERIFY(m_tray);
        QVERIFY(m_tray->available());
        m_tray->setCloseBehavior(QStringLiteral("ask"));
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
        QVERIFY(
            m_driver->waitFor([this] { return read("announcementDialog", "opened").toBool(); }));
        QCOMPARE(read("announcementTitleText", "text").toString(),
                 QStringLiteral("Welcome to the Brelvix demo"));
        QVERIFY(m_driver->dismissAnnouncement());
        // The sign-in's first subscription load ends before the next page is used.
        QVERIFY(
            m_driver->waitFor([] { return SubscribeHandler::getInstance()->hasFetchedNodes(); }));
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
        QQuickWindow *window = m_driver->window();
        window->close();
        QVERIFY(
            m_driver->waitFor([this] { return read("closeChoiceOverlay", "opened").toBool(); }));
        QVERIFY(m_driver->click(QStringLiteral("rememberCloseChoice")));
        QVERIFY(m_driver->click(QStringLiteral("closeChoiceOkButton")));
        QVERIFY(m_driver->waitFor([window] { return !window->isVisible(); }));
        QCOMPARE(m_tray->closeBehavior(), QStringLiteral("tray"));
        QVERIFY(!m_tray->exitRequested());

        // What a second start of the program does: the window comes back through the
        // program's own hand-over.
        QCOMPARE(secondStartAsksToShow(m_driver->instanceName()), SingleInstance::HandOver::Shown);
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
    TrayHandler *m_tray = nullptr;
};

BRELVIX_TEST_GUI_MAIN(ShellTest)

#include "tst_shell.moc"

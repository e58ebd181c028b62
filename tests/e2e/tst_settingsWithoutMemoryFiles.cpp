// The real program where the platform refuses files in memory (run with a preload that makes
// memfd_create fail, as a sandbox does): its settings writes are checked another way and kept, so
// the start's control secret and a sign-in are in the file for the next start, and no write is
// told as failed.

#include "demoBackend.h"
#include "e2eDriver.h"
#include "namelessFile.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "testMain.h"

#include <QSignalSpy>

#include <memory>

class SettingsWithoutMemoryFilesE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!NamelessFile().isValid(), "run with the preload that refuses files in memory");
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(notice);
        m_notices = std::make_unique<QSignalSpy>(notice, SIGNAL(aboutToShow()));
    }

    void startKeepsItsControlSecret()
    {
        QVERIFY(
            !SettingsFile::valueOnDisk(QStringLiteral("Service/clashSecret")).toString().isEmpty());
    }

    void signInIsRemembered()
    {
        QObject *auth = m_driver->contextObject(QStringLiteral("auth"));
        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(QStringLiteral("startupLoadingOverlay"), "active").toBool();
        }));
        QVERIFY(QMetaObject::invokeMethod(m_driver->find(QStringLiteral("mainContent")),
                                          "showLoginPage"));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(QStringLiteral("loginButton"), "visible").toBool(); }));
        QVERIFY(m_driver->typeText(QStringLiteral("emailField"), DemoData::Email));
        QVERIFY(m_driver->typeText(QStringLiteral("passwordField"), DemoData::Password));
        QVERIFY(m_driver->click(QStringLiteral("loginButton")));
        QVERIFY(m_driver->waitFor([auth] { return auth->property("isLoggedIn").toBool(); }));
        QCOMPARE(SettingsFile::valueOnDisk(QStringLiteral("Auth/email")).toString(),
                 DemoData::Email);
    }

    void noWriteWasToldAsFailed()
    {
        QCOMPARE(SettingsWrites::getInstance()->failureCause(), QString());
        QCOMPARE(m_notices->count(), 0);
    }

    void cleanupTestCase()
    {
        m_notices.reset();
        m_driver.reset();
    }

private:
    std::unique_ptr<E2eDriver> m_driver;
    std::unique_ptr<QSignalSpy> m_notices;
};

BRELVIX_TEST_GUI_MAIN(SettingsWithoutMemoryFilesE2eTest)

#include "tst_settingsWithoutMemoryFiles.moc"

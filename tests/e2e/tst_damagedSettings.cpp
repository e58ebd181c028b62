// The real program started on a settings file it cannot read (odd text, as a crash or another
// program may leave it): the file is set aside and the user told once, and what the user chooses
// next is kept in the fresh file.

#include "e2eDriver.h"
#include "settingsFaults.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "testMain.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>

class DamagedSettingsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(writeWholeFile(AppSettings::filePath(),
                               "Notes on the VPN\n/etc/hosts = edited by hand\n"));
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
    }

    void startSetsTheFileAsideAndSaysSo()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(notice);
        QVERIFY(m_driver->waitFor([notice] { return notice->property("opened").toBool(); }));
        QCOMPARE(m_driver->read(QStringLiteral("messageTitleText"), "text").toString(),
                 QStringLiteral("Settings Reset"));
        const QFileInfo settings(AppSettings::filePath());
        const QStringList aside = damagedCopiesOf(settings.filePath());
        QCOMPARE(aside.size(), 1);
        const QString text = m_driver->read(QStringLiteral("messageBodyText"), "text").toString();
        QVERIFY2(text.contains(settings.dir().filePath(aside.first())), qPrintable(text));
        // The fresh file records it, so that a start cut meanwhile tells it too, until the user
        // has closed the notice.
        QCOMPARE(SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).toString(),
                 settings.dir().filePath(aside.first()));
        // Told under the start-up veil, the notice holds the keyboard: Escape closes it, and the
        // page holds the keyboard.
        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));
        QVERIFY2(m_driver->waitFor([] {
            return !SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).isValid();
        }),
                 "the settings still record the reset after its notice was closed");
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->keyboardIsIn(QStringLiteral("pageKeyboardWaitPoint")); }));
    }

    // The language page's choice lands in the fresh file, with no word of a failed write and
    // the notice not told again.
    void choiceAfterItIsKept()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QSignalSpy notices(notice, SIGNAL(aboutToShow()));
        QObject *view = m_driver->find(QStringLiteral("mainContent"));
        QVERIFY(m_driver->waitFor([view] { return view->property("visible").toBool(); }));
        QVERIFY(QMetaObject::invokeMethod(view, "selectMenuSection", Q_ARG(QVariant, 4)));
        QVERIFY(m_driver->click(QStringLiteral("languageOption_zh")));
        QVERIFY(m_driver->waitFor([] {
            return SettingsFile::valueOnDisk(QStringLiteral("Language/language")).toString()
                == QStringLiteral("zh");
        }));
        QCOMPARE(SettingsWrites::getInstance()->failureCause(), QString());
        QCOMPARE(notices.count(), 0);
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(DamagedSettingsE2eTest)

#include "tst_damagedSettings.moc"

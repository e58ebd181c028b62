// A start that set an unreadable settings file aside was killed right after the fresh file took
// its place: the next start of the real program still tells the user that the settings were reset
// and where the old ones lie, until the user closes the notice. Run twice: with room for a copy of
// the old file, and (BRELVIX_TEST_NO_ROOM_FOR_A_COPY set) on a disk that takes neither a copy nor
// the old file's move aside under another name, where the notice names no copy.

#include "coreStandIns.h"
#include "e2eDriver.h"
#include "settingsFaults.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "testMain.h"
#include "utils.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <memory>

namespace {

bool noRoomForACopy()
{
    return qEnvironmentVariableIsSet("BRELVIX_TEST_NO_ROOM_FOR_A_COPY");
}

// Signed in, and damaged past reading at its end.
QByteArray damagedSettings()
{
    return "[Window]\nwidth=420\n[Auth]\nemail=user@example.org\ntoken=token-of-the-damaged-file\n["
           "\n";
}

QStringList copiesOfTheSettings()
{
    return damagedCopiesOf(AppSettings::filePath());
}

} // namespace

class SettingsResetAfterKillE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString path = AppSettings::filePath();
        QVERIFY(writeWholeFile(path, damagedSettings()));

        // The program's start on this profile, killed as the fresh file lands.
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        preloadInto(environment, cutWritesPreload());
        environment.insert(QStringLiteral("BRELVIX_CUT_AFTER_RENAME_TO"),
                           QFileInfo(path).fileName());
        if (noRoomForACopy()) {
            environment.insert(QStringLiteral("BRELVIX_NO_ROOM_FOR"),
                               QStringLiteral("*.damaged-*"));
            environment.insert(QStringLiteral("BRELVIX_NO_RENAME_TO"),
                               QStringLiteral("*.damaged-*"));
        }
        start.setProcessEnvironment(environment);
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(testHostPath(),
                    {QStringLiteral("start"), QCoreApplication::organizationName(),
                     QCoreApplication::applicationName()});
        QVERIFY(start.waitForFinished(E2eDriver::PatienceMs));
        QVERIFY2(start.exitStatus() == QProcess::CrashExit,
                 qPrintable("the start was not cut: " + QString::fromLocal8Bit(start.readAll())));
        QCOMPARE(copiesOfTheSettings().size(), noRoomForACopy() ? 0 : 1);
        QVERIFY2(!SettingsFile::valueOnDisk(QStringLiteral("Auth/token")).isValid(),
                 "the start was cut before the fresh file replaced the damaged one");

        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
    }

    // Told as the window opens, with the copy's name where one was kept; closed with OK, the
    // reset is no longer recorded, and so is not told again.
    void resetIsToldUntilItsNoticeIsClosed()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(notice);
        QVERIFY(m_driver->waitFor([notice] { return notice->property("opened").toBool(); }));
        QCOMPARE(m_driver->read(QStringLiteral("messageTitleText"), "text").toString(),
                 QStringLiteral("Settings Reset"));
        const QString text = m_driver->read(QStringLiteral("messageBodyText"), "text").toString();
        if (noRoomForACopy()) {
            QVERIFY2(text.contains(QLatin1StringView("could not be kept")), qPrintable(text));
        } else {
            const QString copy =
                QFileInfo(AppSettings::filePath()).dir().filePath(copiesOfTheSettings().value(0));
            QVERIFY2(text.contains(copy), qPrintable(text));
        }
        QVERIFY(SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).isValid());

        QVERIFY(m_driver->click(QStringLiteral("messageOkButton")));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));
        QVERIFY2(m_driver->waitFor([] {
            return !SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).isValid();
        }),
                 "the settings still record the reset after its notice was closed");
        QCOMPARE(SettingsWrites::getInstance()->failureCause(), QString());
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(SettingsResetAfterKillE2eTest)

#include "tst_settingsResetAfterKill.moc"

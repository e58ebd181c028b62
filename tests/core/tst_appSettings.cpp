#include "testMain.h"
#include "utils.h"

#include <QFile>

// The settings file holds the session token: whoever made it, it ends up owner-only.
class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void settingsFileIsOwnerOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("created") << false;
        QTest::newRow("left readable by others") << true;
    }

    void settingsFileIsOwnerOnly()
    {
        QFETCH(bool, existing);
        const QString path = AppSettings::filePath();
        QFile::remove(path);
        if (existing) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nkept=1\n");
            file.close();
            QVERIFY(QFile::setPermissions(
                path, QFile::permissions(path) | QFileDevice::ReadOther | QFileDevice::ReadGroup));
        }

        const QSettings settings = AppSettings::create();
        QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(settings.value("kept").toInt(), existing ? 1 : 0);
    }
};

BRELVIX_TEST_MAIN(TestAppSettings)
#include "tst_appSettings.moc"

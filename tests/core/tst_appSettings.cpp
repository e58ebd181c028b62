#include "messageCapture.h"
#include "testMain.h"
#include "utils.h"

#include <QFile>

#include <csignal>

#include <sys/resource.h>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Files of this process cannot grow past `bytes` while it lives: writes beyond fall short, as
// on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limited = m_previous;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_previous{};
};

} // namespace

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

    // A write cut short keeps the previous file whole and says so; a whole one leaves no trace.
    void shortWriteKeepsThePreviousFile()
    {
        const QString path = AppSettings::filePath();
        QFile::remove(path);
        QSettings settings = AppSettings::create();
        settings.beginGroup("Service");
        for (int i = 0; i < 100; ++i)
            settings.setValue(QString("key%1").arg(i), QString(40, u'x'));
        QVERIFY(AppSettings::sync(settings));
        const QByteArray previous = contentOf(path);
        QVERIFY(previous.size() > 4000);
        QVERIFY(!QFile::exists(path + ".previous"));

        expectWarning(QStringLiteral("Failed to write the settings file"));
        MessageCapture messages;
        settings.setValue("late", 1);
        bool written = true;
        {
            const FileSizeLimit fullDisk(2048);
            written = AppSettings::sync(settings);
        }
        QVERIFY(!written);
        QCOMPARE(contentOf(path), previous);
        QCOMPARE(messages.containing("Failed to write the settings file").size(), 1);

        settings.setValue("late", 2);
        QVERIFY(AppSettings::sync(settings));
        QCOMPARE(AppSettings::create().value("Service/late").toInt(), 2);
        QCOMPARE(AppSettings::create().value("Service/key99").toString(), QString(40, u'x'));
    }

    void shortWriteInAnotherGroupIsCaught_data()
    {
        QTest::addColumn<QStringList>("openGroups");
        QTest::newRow("one group open") << QStringList{"Auth"};
        QTest::newRow("nested groups open") << QStringList{"Auth", "Session"};
    }

    // Callers save with their own group open: the write is checked over the whole file, and the
    // caller finds its groups open as before.
    void shortWriteInAnotherGroupIsCaught()
    {
        QFETCH(QStringList, openGroups);
        const QString path = AppSettings::filePath();
        QFile::remove(path);
        QSettings settings = AppSettings::create();
        for (int i = 0; i < 200; ++i)
            settings.setValue(QString("Window/key%1").arg(i), QString(40, u'x'));
        QVERIFY(AppSettings::sync(settings));
        const QByteArray previous = contentOf(path);

        for (const QString &group : openGroups)
            settings.beginGroup(group);
        // Near the top of the file, where a cut write still holds it.
        settings.setValue("token", "renewed");
        expectWarning(QStringLiteral("Failed to write the settings file"));
        bool written = true;
        {
            const FileSizeLimit fullDisk(2048);
            written = AppSettings::sync(settings);
        }
        QVERIFY(!written);
        QCOMPARE(contentOf(path), previous);
        QCOMPARE(settings.group(), openGroups.join(u'/'));
        for (qsizetype i = 1; i < openGroups.size(); ++i)
            settings.endGroup();
        QCOMPARE(settings.group(), openGroups.constFirst());
        settings.endGroup();
        QCOMPARE(AppSettings::create().value("Window/key199").toString(), QString(40, u'x'));
    }

    // Qt keeps reporting a format error of the file it read; the write itself is sound.
    void fileReadWithAFormatErrorTakesWrites()
    {
        const QString path = AppSettings::filePath();
        QFile::remove(path);
        QSettings(path, QSettings::IniFormat).setValue("kept", 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("[broken\n");
        file.close();

        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("added", 2);
        QVERIFY(AppSettings::sync(settings));
        QCOMPARE(settings.status(), QSettings::FormatError);
        QCOMPARE(AppSettings::create().value("added").toInt(), 2);
        QCOMPARE(AppSettings::create().value("kept").toInt(), 1);
    }
};

BRELVIX_TEST_MAIN(TestAppSettings)
#include "tst_appSettings.moc"

/*
 * Exercises ProfileOwnership against a throwaway profile directory, with a callback that only
 * notes paths in place of a real change of owner. Most tests build an instance over the data
 * directory and settings file, write something, and look for the path in the shared list. That
 * list is cleared after construction wherever only later hand-backs should count. The last test
 * instead sets up a home owner and environment, which takes root, and asks whether the process
 * counts as elevated for a user.
 */
#include "profileOwnership.h"

#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// What an elevated instance creates or rewrites in the user's profile is handed back as it
// appears, with the hand-back itself replaced by a recorder.
class TestProfileOwnership : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before every test and every data row. Replacing the optional's value destroys the
        // previous temporary directory and its contents, so no files carry over.
        m_profile.emplace();
        QVERIFY(m_profile->isValid());
        m_appData = m_profile->filePath(QStringLiteral("data/brelvix"));
        m_settingsFile = m_profile->filePath(QStringLiteral("config/brelvix/brelvix.ini"));
        QVERIFY(QDir().mkpath(m_appData));
        // Only the parent directory is created; the settings file itself stays absent until a test
        // writes it.
        QVERIFY(QDir().mkpath(QFileInfo(m_settingsFile).path()));
        m_restored.clear();
    }

    void handsBackWhatIsThereAtStart()
    {
        writeFile(QDir(m_appData).filePath(QStringLiteral("config.json")));
        QVERIFY(QDir(m_appData).mkpath(QStringLiteral("rules")));
        writeFile(QDir(m_appData).filePath(QStringLiteral("rules/geoip-cn.srs")));
        writeFile(m_settingsFile);
        // Another program's file beside the settings file is not ours to touch.
        writeFile(QFileInfo(m_settingsFile).dir().filePath(QStringLiteral("other.ini")));

        ProfileOwnership ownership(m_appData, m_settingsFile, recorder());
        for (const QString &path : {QStringLiteral("config.json"), QStringLiteral("rules"),
                                    QStringLiteral("rules/geoip-cn.srs")})
            QVERIFY2(m_restored.contains(QDir(m_appData).filePath(path)), qPrintable(path));
        QVERIFY(m_restored.contains(m_settingsFile));
        // The filter matches substrings, so the neighbouring file would be caught under any form
        // of its path.
        QVERIFY(m_restored.filter(QStringLiteral("other.ini")).isEmpty());
    }

    void handsBackWhatChanges_data()
    {
        QTest::addColumn<QString>("written"); // relative to the profile directory

        QTest::newRow("log") << "data/brelvix/log.txt";
        QTest::newRow("new database directory") << "data/brelvix/db/app.db";
        QTest::newRow("rule set rewritten") << "data/brelvix/rules/geoip-cn.srs";
    }

    void handsBackWhatChanges()
    {
        QFETCH(QString, written);

        QVERIFY(QDir(m_appData).mkpath(QStringLiteral("rules")));
        ProfileOwnership ownership(m_appData, m_settingsFile, recorder());
        // Drops what construction recorded, so the check below can only be met by the write that
        // follows.
        m_restored.clear();

        const QString path = m_profile->filePath(written);
        // For data/brelvix/db/app.db this creates db after the instance exists, so a directory
        // unknown at construction has to be covered too.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeFile(path);
        // Keeps processing events until the path turns up or the wait times out, as the hand-back
        // may arrive after the write.
        QTRY_VERIFY(m_restored.contains(path));
    }

    void handsBackEachSettingsWrite()
    {
        ProfileOwnership ownership(m_appData, m_settingsFile, recorder());
        QSettings settings(m_settingsFile, QSettings::IniFormat);
        for (int round = 0; round < 2; ++round) {
            // Without this, the second round would pass on the entry left by the first.
            m_restored.clear();
            settings.setValue(QStringLiteral("Service/round"), round);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
            // QSettings writes a new file and renames it over the old one every time.
            QTRY_VERIFY(m_restored.contains(m_settingsFile));
        }
    }

    void handsBackAtTheEnd()
    {
        QString late;
        {
            ProfileOwnership ownership(m_appData, m_settingsFile, recorder());
            m_restored.clear();
            late = QDir(m_appData).filePath(QStringLiteral("cache.db"));
            writeFile(late);
        }
        // A plain check without waiting: no event loop runs between the write and the end of the
        // scope, so the path must be recorded by the time the destructor returns.
        QVERIFY(m_restored.contains(late));
    }

    void activeOnlyWhenElevatedForTheUser_data()
    {
        QTest::addColumn<QByteArray>("pkexecUid");
        QTest::addColumn<bool>("homeOwnedByThatUser");
        QTest::addColumn<bool>("active");

        QTest::newRow("not through pkexec") << QByteArray() << true << false;
        QTest::newRow("pkexec for root") << QByteArray("0") << true << false;
        QTest::newRow("home of someone else") << QByteArray("65534") << false << false;
        QTest::newRow("elevated for the user") << QByteArray("65534") << true << true;
    }

    void activeOnlyWhenElevatedForTheUser()
    {
        QFETCH(QByteArray, pkexecUid);
        QFETCH(bool, homeOwnedByThatUser);
        QFETCH(bool, active);

        if (::geteuid() != 0)
            QSKIP("needs root to stand for an elevated instance");
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray home = QFile::encodeName(m_profile->path());
        // Only the last row gives the home to 65534; the other three leave it with root, either
        // because the uid is empty or 0 or because the row asks for a different owner.
        const uid_t owner = homeOwnedByThatUser && !pkexecUid.isEmpty() ? pkexecUid.toUInt() : 0;
        // A group of -1 leaves the group unchanged.
        QCOMPARE(::chown(home.constData(), owner, gid_t(-1)), 0);
        qputenv("HOME", home);
        pkexecUid.isEmpty() ? qunsetenv("PKEXEC_UID") : qputenv("PKEXEC_UID", pkexecUid);

        const bool elevated = ProfileOwnership::isElevatedForUser();
        // The environment and owner are put back before the result is compared, because a failing
        // QCOMPARE returns at once and would leak them into later tests.
        qunsetenv("PKEXEC_UID");
        qputenv("HOME", oldHome);
        QCOMPARE(::chown(home.constData(), 0, gid_t(-1)), 0);
        QCOMPARE(elevated, active);
        // PKEXEC_UID is unset again by now, so nothing may be installed, even in the row that
        // counted as elevated.
        QVERIFY(!ProfileOwnership::installIfElevated(this));
    }

private:
    ProfileOwnership::Restore recorder()
    {
        return [this](const QString &path) {
            // Repeated paths are kept; the tests ask only whether a path is present, so handing
            // one back twice is no failure.
            m_restored.append(path);
        };
    }

    std::optional<QTemporaryDir> m_profile;
    QString m_appData;
    QString m_settingsFile;
    QStringList m_restored;
};

BRELVIX_TEST_MAIN(TestProfileOwnership)
#include "tst_profileOwnership.moc"

#include "fifoProbe.h"
#include "messageCapture.h"
#include "namelessFile.h"
#include "settingsFile.h"
#include "testMain.h"
#include "utils.h"

#include "settingsFaults.h"
#include "settingsWrites.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUrl>

#include <QSignalSpy>
#include <QStandardPaths>
#include <optional>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString settingsFolder()
{
    return QFileInfo(AppSettings::filePath()).absolutePath();
}

// A settings file holding this value beside the window's size.
void storeOnly(const QString &key, const QVariant &value)
{
    QFile::remove(AppSettings::filePath());
    QSettings settings = AppSettings::create();
    settings.setValue("Window/height", 560);
    settings.setValue(key, value);
    QVERIFY(SettingsWrites::sync(settings));
}

// The first `count` folders of the removal markers take nothing while this lives. They are given
// back in the reverse order, as each keeps what the one before it changed.
class ReadOnlyMarkerFolders
{
public:
    explicit ReadOnlyMarkerFolders(int count)
    {
        const QStringList folders = SettingsWrites::markerFolders();
        for (int i = 0; i < count; ++i) {
            QDir().mkpath(folders.at(i));
            m_folders[i].emplace(folders.at(i));
        }
    }

private:
    std::optional<ReadOnlyFolder> m_folders[3];
};

// A settings file of exactly these bytes.
void writeSettingsFile(const QByteArray &content)
{
    const QString path = AppSettings::filePath();
    QFile::remove(path);
    (void)AppSettings::create();
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

// The same bytes at every run: a file of random bytes that QSettings cannot read.
QByteArray randomBytes()
{
    QRandomGenerator generator(19);
    QByteArray bytes(2000, '\0');
    for (char &byte : bytes)
        byte = char(generator.generate());
    return bytes;
}

// Points a folder variable elsewhere while it lives.
class FolderVariable
{
public:
    FolderVariable(const char *name, const QByteArray &value) : m_name(name), m_value(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~FolderVariable() { qputenv(m_name, m_value); }
    FolderVariable(const FolderVariable &) = delete;
    FolderVariable &operator=(const FolderVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_value;
};

// The names of what happened in a folder while this lived, of the kinds of events asked for.
class FolderWatch
{
public:
    FolderWatch(const QString &folder, uint32_t events)
        : m_descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        ::inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), events);
    }
    ~FolderWatch() { ::close(m_descriptor); }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    [[nodiscard]] QStringList names() const
    {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        ssize_t size = 0;
        while ((size = ::read(m_descriptor, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    names.append(QFile::decodeName(event->name));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_descriptor;
};

} // namespace

// The settings file holds the session token: whoever made it, it ends up owner-only.
class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    // Run under the preload that refuses files in memory (tst_appSettings_noMemoryFiles), every
    // check here takes the way that needs none.
    void initTestCase()
    {
        if (qEnvironmentVariable("LD_PRELOAD")
                .contains(QFileInfo(noMemoryFilesPreload()).fileName()))
            QVERIFY(!NamelessFile().isValid());
    }

    // First: whether a write failed is remembered for the whole run.
    void failedWritesAreToldOncePerRun()
    {
        storeOnly("Theme/darkMode", true);
        QSettings settings = AppSettings::create();
        auto *writes = SettingsWrites::getInstance();
        QVERIFY(writes->failureCause().isEmpty());
        QSignalSpy told(writes, &SettingsWrites::writeFailed);

        expectWarning(QStringLiteral("Failed to write the settings file"), 2);
        {
            const ReadOnlyFolder readOnly(settingsFolder());
            settings.setValue("Theme/darkMode", false);
            QVERIFY(!SettingsWrites::sync(settings));
            settings.setValue("Window/width", 400);
            QVERIFY(!SettingsWrites::sync(settings));
        }
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toString(), QStringLiteral("readOnly"));
        QCOMPARE(writes->failureCause(), QStringLiteral("readOnly"));
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(told.size(), 1);
    }

    // The user is told why: a full disk and a folder that takes nothing read differently.
    void causeOfAFailedWrite()
    {
        storeOnly("Service/clashSecret", QString(3000, u'x'));
        const QString path = AppSettings::filePath();
        {
            const FileSizeLimit fullDisk(2048);
            QCOMPARE(SettingsWrites::causeOfFailedWrite(path), QStringLiteral("diskFull"));
        }
        {
            const ReadOnlyFolder readOnly(settingsFolder());
            QCOMPARE(SettingsWrites::causeOfFailedWrite(path), QStringLiteral("readOnly"));
        }
        QCOMPARE(SettingsWrites::causeOfFailedWrite(path), QStringLiteral("unknown"));
        QCOMPARE(QDir(settingsFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
        {
            // Root's override of the mode is given up meanwhile, as for a read-only folder.
            const ReadOnlyFolder unreadable(path, 0200);
            QCOMPARE(SettingsWrites::causeOfFailedWrite(path), QStringLiteral("unreadable"));
        }
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        const auto dropFolder = qScopeGuard([&path] { QDir().rmdir(path); });
        QCOMPARE(SettingsWrites::causeOfFailedWrite(path), QStringLiteral("notAFile"));
    }

    void removalThatCannotBeWrittenIsOwed_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("disk full") << true;
        QTest::newRow("read-only folder") << false;
    }

    // A removal that does not land is owed: it holds in this run, the next start finds it, and
    // the next write that lands carries it out.
    void removalThatCannotBeWrittenIsOwed()
    {
        QFETCH(bool, diskFull);
        storeOnly("Auth/token", "stored");
        auto *writes = SettingsWrites::getInstance();
        QSignalSpy notWritten(writes, &SettingsWrites::removalNotWritten);

        expectWarning(QStringLiteral("Failed to write the settings file"));
        bool removed = true;
        {
            std::optional<FileSizeLimit> full;
            std::optional<ReadOnlyFolder> readOnly;
            if (diskFull)
                full.emplace(0);
            else
                readOnly.emplace(settingsFolder());
            removed = SettingsWrites::remove("Auth");
        }
        QVERIFY(!removed);
        QCOMPARE(notWritten.size(), 1);
        QCOMPARE(notWritten.first().at(0).toString(), QStringLiteral("Auth"));
        QCOMPARE(notWritten.first().at(1).toString(),
                 diskFull ? QStringLiteral("diskFull") : QStringLiteral("readOnly"));
        QVERIFY(SettingsWrites::removalOwed("Auth/token"));
        QVERIFY(!SettingsWrites::removalOwed("Authority"));
        QVERIFY(!QFile::exists(AppSettings::filePath() + ".previous"));

        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QCOMPARE(nextStart.owedRemovals(), QStringList{"Auth"});

        QSettings later = AppSettings::create();
        later.setValue("Window/width", 500);
        QVERIFY(SettingsWrites::sync(later));
        QVERIFY(!AppSettings::create().contains("Auth/token"));
        QCOMPARE(AppSettings::create().value("Window/width").toInt(), 500);
        QVERIFY(!SettingsWrites::removalOwed("Auth/token"));
        SettingsWrites startAfterThat;
        startAfterThat.recallOwedRemovals();
        QVERIFY(startAfterThat.owedRemovals().isEmpty());
    }

    // At start the owed removal is written before anything stored is used.
    void startWritesTheOwedRemoval()
    {
        storeOnly("Auth/token", "stored");
        expectWarning(QStringLiteral("Failed to write the settings file"), 2);
        {
            const ReadOnlyFolder readOnly(settingsFolder());
            QVERIFY(!SettingsWrites::remove("Auth"));
            QVERIFY(!SettingsWrites::writeRecalledRemovals());
            QVERIFY(SettingsWrites::removalOwed("Auth"));
        }
        QVERIFY(SettingsWrites::writeRecalledRemovals());
        QVERIFY(!AppSettings::create().contains("Auth/token"));
        QVERIFY(!SettingsWrites::removalOwed("Auth"));
    }

    // A reset whose notice was closed while its record could not leave the file (the folder
    // read-only) is not told again as one never closed: the record's removal is owed, and a
    // start that still cannot write it keeps it owed without telling the reset once more.
    void closedResetIsNotToldAgainWhileItsRecordStays()
    {
        storeOnly(SettingsWrites::SettingsResetCopy,
                  settingsFolder() + QStringLiteral("/settings.ini.damaged-1"));
        auto *writes = SettingsWrites::getInstance();
        writes->recallSettingsReset();
        QVERIFY(writes->settingsReset());
        expectWarning(QStringLiteral("Failed to write the settings file"), 2);
        {
            const ReadOnlyFolder readOnly(settingsFolder());
            writes->settingsResetTold();
            QVERIFY(!writes->settingsReset());
            QVERIFY(SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).isValid());
            // The next start, the folder still read-only.
            QVERIFY(!SettingsWrites::writeRecalledRemovals());
            writes->recallSettingsReset();
            QVERIFY2(!writes->settingsReset(), "the closed reset is told again");
        }
        QVERIFY(SettingsWrites::writeRecalledRemovals());
        QVERIFY(!SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).isValid());
    }

    void removalThatNoFolderRecords_data()
    {
        QTest::addColumn<int>("refusingFolders"); // of markerFolders(), in their order
        QTest::addColumn<QString>("cause");
        QTest::newRow("the settings folder") << 1 << "readOnly";
        // The runtime folder alone keeps it: only until the user leaves the desktop session.
        QTest::newRow("and the data folder") << 2 << "readOnlyThisSession";
        QTest::newRow("and the runtime folder") << 3 << "readOnlyNotRecorded";
    }

    // An owed removal the next start will not know of is told as such; whatever the next start
    // would do, the program tries the write again as it quits, when a folder may take it.
    void removalThatNoFolderRecords()
    {
        QFETCH(int, refusingFolders);
        QFETCH(QString, cause);
        storeOnly("Auth/token", "stored");
        const QStringList folders = SettingsWrites::markerFolders();
        QCOMPARE(folders.size(), 3);
        QSignalSpy notWritten(SettingsWrites::getInstance(), &SettingsWrites::removalNotWritten);

        expectWarning(QStringLiteral("Failed to write the settings file"));
        if (refusingFolders == 3)
            expectWarning(QStringLiteral("No folder takes the record"));
        {
            const ReadOnlyMarkerFolders readOnly(refusingFolders);
            QVERIFY(!SettingsWrites::remove("Auth"));
        }
        QCOMPARE(notWritten.size(), 1);
        const QString told = notWritten.first().at(1).toString();
        QCOMPARE(told, cause);
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        const bool nextStartKnows = nextStart.owedRemovals() == QStringList{"Auth"};
        QVERIFY(nextStartKnows != told.endsWith("NotRecorded"));

        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
        QVERIFY(!SettingsFile::valueOnDisk("Auth/token").isValid());
        QVERIFY(!SettingsWrites::removalOwed("Auth"));
        SettingsWrites startAfterQuit;
        startAfterQuit.recallOwedRemovals();
        QVERIFY(startAfterQuit.owedRemovals().isEmpty());
    }

    void profileReachedThroughALinkIsOneProfile_data()
    {
        QTest::addColumn<QString>("linked"); // what is a link: "folder", "file"
        QTest::addColumn<bool>("fileThere"); // the file the links lead to lies there already
        QTest::newRow("a linked settings folder") << "folder" << true;
        QTest::newRow("a settings file linked to one elsewhere") << "file" << true;
        QTest::newRow("a settings file linked to one not there yet") << "file" << false;
    }

    // A settings folder reached through a link is one profile with the folder it links to, and a
    // settings file that is a link one with the file it leads to, whether that lies there yet or
    // not: a removal that only the runtime folder recorded (a sign-out, whose next start takes
    // the account's keyring secrets too), owed through one path, is owed through the other.
    void profileReachedThroughALinkIsOneProfile()
    {
        QFETCH(QString, linked);
        QFETCH(bool, fileThere);
        storeOnly("Auth/token", "stored");
        const QString config = QFileInfo(settingsFolder()).path();
        const QString below = QDir(config).relativeFilePath(AppSettings::filePath());
        QTemporaryDir links;
        const QString throughLink = links.filePath("config");
        // The profile the file-link rows reach through the file's own path.
        const QString fileItself = links.filePath("itself");
        if (linked == u"folder") {
            QVERIFY(QFile::link(config, throughLink));
        } else {
            const QString file = QDir(fileItself).filePath(below);
            const QString link = QDir(throughLink).filePath(below);
            QVERIFY(QDir().mkpath(QFileInfo(file).path()) && QDir().mkpath(QFileInfo(link).path()));
            if (fileThere)
                QVERIFY(QFile::copy(AppSettings::filePath(), file));
            QVERIFY(QFile::link(file, link));
        }
        const QString ownPath = linked == u"folder" ? config : fileItself;
        const auto samePath = qScopeGuard(
            [&config] { QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config); });
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, throughLink);
        if (fileThere)
            expectWarning(QStringLiteral("Failed to write the settings file"));
        {
            const ReadOnlyMarkerFolders readOnly(2);
            if (fileThere)
                QVERIFY(!SettingsWrites::remove("Auth"));
            else
                SettingsWrites().oweRemoval("Auth", QStringLiteral("readOnly"));
        }
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ownPath);
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QCOMPARE(nextStart.owedRemovals(), QStringList{"Auth"});
        nextStart.removalsLanded();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        QVERIFY(SettingsWrites::writeRecalledRemovals());
    }

    void linksAreFollowedToTheFile_data()
    {
        QTest::addColumn<QStringList>("links"); // "name>target", in the folder of the test
        QTest::addColumn<QString>("expected"); // what the name "a" leads to
        QTest::newRow("a link to a file not there yet") << QStringList{"a>file"} << "file";
        QTest::newRow("a chain of links") << QStringList{"a>b", "b>file"} << "file";
        // No file at all: the name stays its own.
        QTest::newRow("a loop of links") << QStringList{"a>b", "b>c", "c>a"} << "a";
        QTest::newRow("a link into a loop") << QStringList{"a>b", "b>c", "c>b"} << "a";
    }

    // The file a settings file that is a link leads to, whether or not it lies there yet; a
    // loop of links leads to no file, and is not taken for one.
    void linksAreFollowedToTheFile()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, expected);
        const QTemporaryDir folder;
        for (const QString &link : std::as_const(links))
            QVERIFY(QFile::link(link.section(u'>', 1), folder.filePath(link.section(u'>', 0, 0))));
        QCOMPARE(followedLinks(folder.filePath("a")), folder.filePath(expected));
    }

    void startWithoutTheClaimReadsNothingAtTheLock_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("a pipe at the lock's name") << false;
        QTest::newRow("a link to a pipe at the lock's name") << true;
    }

    // A start without the profile's claim may run beside another program of the profile: what
    // lies at the name of the settings lock that is not a plain file of its own is neither read
    // (a pipe would hold the start for good) nor removed, and no copy goes.
    void startWithoutTheClaimReadsNothingAtTheLock()
    {
        QFETCH(bool, linked);
        storeOnly("Window/width", 420);
        const QString lock = AppSettings::filePath() + ".lock";
        const QTemporaryDir elsewhere;
        FifoProbe pipe(linked ? elsewhere.filePath("pipe") : lock);
        QVERIFY(pipe.valid());
        if (linked)
            QVERIFY(QFile::link(pipe.path(), lock));
        const auto dropLink = qScopeGuard([&] {
            if (linked)
                QFile::remove(lock);
        });
        QCOMPARE(SettingsFile::removeCutWriteCopies(false), 0);
        QVERIFY2(!pipe.opened(), "the start read what lies at the lock's name");
        QVERIFY(QFileInfo(lock).isSymLink() || QFileInfo::exists(lock));
    }

    // Holding the claim, the start removes a lock left beside the name the settings are written
    // by, where the settings file is a link to one elsewhere: Qt locks beside the link's name,
    // and would wait on a pipe there for good.
    void leftLockBesideALinkedSettingsFileGoes()
    {
        const QString path = AppSettings::filePath();
        const QString lock = path + ".lock";
        const QTemporaryDir elsewhere;
        QFile::remove(path);
        QVERIFY(QFile::link(elsewhere.filePath("settings.ini"), path));
        const auto dropLink = qScopeGuard([&] {
            QFile::remove(path);
            ::unlink(QFile::encodeName(lock).constData());
        });
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);

        (void)SettingsFile::removeCutWriteCopies(true);
        QVERIFY2(!QFileInfo(lock).isSymLink() && !QFileInfo::exists(lock),
                 "the lock beside the link's name stayed");
        QSettings settings = AppSettings::create();
        settings.setValue("Window/width", 420);
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(SettingsFile::valueOnDisk("Window/width").toInt(), 420);
    }

    void recordsStayInTheProfileWithoutARuntimeFolder_data()
    {
        QTest::addColumn<int>("runtimeFolder"); // 0: none named; else the mode of the one named
        QTest::newRow("none named") << 0;
        QTest::newRow("one others may enter") << 0777;
    }

    // Where the session names no runtime folder of the user's own, an owed removal is recorded in
    // the settings and data folders only: no record meant to last only the session lies in the
    // folder Qt offers instead in the temporary folder, which outlives the session.
    void recordsStayInTheProfileWithoutARuntimeFolder()
    {
        QFETCH(int, runtimeFolder);
        QTemporaryDir runtime;
        QTemporaryDir temporary;
        QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), runtimeFolder) == 0);
        const FolderVariable runtimeVariable(
            "XDG_RUNTIME_DIR",
            runtimeFolder == 0 ? QByteArray() : QFile::encodeName(runtime.path()));
        const FolderVariable temporaryVariable("TMPDIR", QFile::encodeName(temporary.path()));
        if (runtimeFolder != 0)
            expectWarning(QStringLiteral("QStandardPaths: wrong permissions on runtime directory"));

        QCOMPARE(SettingsWrites::markerFolders().size(), 2);
        SettingsWrites writes;
        writes.oweRemoval("Auth", QStringLiteral("readOnly"));
        const auto landed = qScopeGuard([&writes] { writes.removalsLanded(); });
        for (const QString &folder : {runtime.path(), temporary.path()}) {
            QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
        }
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QCOMPARE(nextStart.owedRemovals(), QStringList{"Auth"});
    }

    void documentsRemovalThatNoFolderRecords_data() { removalThatNoFolderRecords_data(); }

    // The stored node documents' owed removal is told likewise: as one the next start will not
    // know of when no folder took its marker.
    void documentsRemovalThatNoFolderRecords()
    {
        QFETCH(int, refusingFolders);
        QFETCH(QString, cause);
        SettingsWrites writes;
        QSignalSpy notWritten(&writes, &SettingsWrites::removalNotWritten);
        if (refusingFolders == 3)
            expectWarning(QStringLiteral("No folder takes the record"));
        {
            const ReadOnlyMarkerFolders readOnly(refusingFolders);
            writes.oweDocumentsRemoval(QStringLiteral("readOnly"));
        }
        QCOMPARE(notWritten.size(), 1);
        QCOMPARE(notWritten.first(), (QVariantList{"StoredDocuments", cause}));
        QCOMPARE(writes.documentsRemovalCause(), cause);
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QCOMPARE(nextStart.documentsRemovalOwed(), !cause.endsWith("NotRecorded"));
        writes.documentsRemovalLanded();
    }

    // Files beside the settings file named as a cut write's copies would be (Qt's temporary
    // name, the second name a checked write keeps) are the user's while no record of a write
    // tells otherwise: the start leaves them all. (tst_startup cuts a write for the other case.)
    void startLeavesCopiesNoCutWriteMade()
    {
        storeOnly("Auth/token", "stored");
        const QFileInfo file(AppSettings::filePath());
        const QDir folder = file.absoluteDir();
        const QString name = file.fileName();
        const QStringList users{
            name + ".backup", name + ".broken", name + ".before",   name + ".manual",
            name + ".old123", name + ".aB3dE9", name + ".previous", '.' + name + ".probe-x1Y2z3"};
        for (const QString &entry : users) {
            QFile made(folder.filePath(entry));
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        const auto tidy = qScopeGuard([&] {
            for (const QString &entry : users)
                QFile::remove(folder.filePath(entry));
        });

        QCOMPARE(SettingsFile::removeCutWriteCopies(true), 0);
        for (const QString &entry : users)
            QVERIFY2(folder.exists(entry), qPrintable(entry));
        QCOMPARE(SettingsFile::valueOnDisk("Auth/token").toString(), QString("stored"));
    }

    void writeRecordIsTheProgramsOwnFile_data()
    {
        QTest::addColumn<QString>("inItsPlace");
        QTest::newRow("a link to another file") << "link";
        QTest::newRow("a second name of another file") << "second name";
        QTest::newRow("a pipe") << "pipe";
    }

    // What lies at the name of a write's record and is not the program's own file is neither
    // written through nor waited on, by a write or by a start's clean-up, and stays: the write
    // lands, and another file keeps what it held.
    void writeRecordIsTheProgramsOwnFile()
    {
        QFETCH(QString, inItsPlace);
        storeOnly("Theme/darkMode", true);
        const QFileInfo file(AppSettings::filePath());
        const QByteArray record =
            QFile::encodeName(file.absolutePath() + "/." + file.fileName() + ".write-under-way");
        const QString other = QDir(settingsFolder()).filePath("another-file");
        {
            QFile made(other);
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("kept\n");
        }
        const auto tidy = qScopeGuard([&] {
            ::unlink(record.constData());
            QFile::remove(other);
        });
        if (inItsPlace == "link")
            QVERIFY(::symlink(QFile::encodeName(other).constData(), record.constData()) == 0);
        else if (inItsPlace == "second name")
            QVERIFY(::link(QFile::encodeName(other).constData(), record.constData()) == 0);
        else
            QVERIFY(::mkfifo(record.constData(), 0600) == 0);

        QSettings settings = AppSettings::create();
        settings.setValue("Theme/darkMode", false);
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(SettingsFile::valueOnDisk("Theme/darkMode").toBool(), false);
        QCOMPARE(SettingsFile::removeCutWriteCopies(true), 0);
        struct stat status
        {
        };
        QCOMPARE(::lstat(record.constData(), &status), 0);
        QCOMPARE(contentOf(other), QByteArray("kept\n"));
    }

    void onlyAWholeWriteRecordActs_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("removed");
        QTest::newRow("whole, no copy there before") << QByteArray("end") << 2;
        QTest::newRow("cut before its first line") << QByteArray() << 0;
        QTest::newRow("cut in its end line") << QByteArray("en") << 0;
        QTest::newRow("cut after a name") << QByteArray("brelvix.ini.Zz9Yy8\n") << 0;
    }

    // Only a write's whole record tells a cut write's copies from the user's files: one cut before
    // its end line acts on nothing, and the files it cannot tell apart stay.
    void onlyAWholeWriteRecordActs()
    {
        QFETCH(QByteArray, record);
        QFETCH(int, removed);
        storeOnly("Auth/token", "stored");
        const QFileInfo file(AppSettings::filePath());
        const QDir folder = file.absoluteDir();
        const QStringList copies{file.fileName() + ".Ab12Cd", file.fileName() + ".previous"};
        for (const QString &name : copies) {
            QFile made(folder.filePath(name));
            QVERIFY(made.open(QIODevice::WriteOnly));
            made.write("[Auth]\ntoken=stored\n");
        }
        const auto tidy = qScopeGuard([&] {
            for (const QString &name : copies)
                QFile::remove(folder.filePath(name));
        });
        QFile recorded(folder.filePath('.' + file.fileName() + ".write-under-way"));
        QVERIFY(recorded.open(QIODevice::WriteOnly));
        recorded.write(record);
        recorded.close();

        QCOMPARE(SettingsFile::removeCutWriteCopies(true), removed);
        for (const QString &name : copies)
            QCOMPARE(folder.exists(name), removed == 0);
    }

    void keyNamingTheWholeFileIsNeverOwed_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("slash") << "/";
        QTest::newRow("slashes") << "//";
    }

    // Removing such a key would clear the settings file: neither a removal owed in this run nor
    // a marker an earlier run left for it removes anything.
    void keyNamingTheWholeFileIsNeverOwed()
    {
        QFETCH(QString, key);
        storeOnly("Theme/darkMode", true);
        auto *writes = SettingsWrites::getInstance();
        writes->oweRemoval(key, QStringLiteral("readOnly"));
        QVERIFY(writes->owedRemovals().isEmpty());

        // A marker as an earlier run left it, named for key.
        SettingsWrites earlierRun;
        earlierRun.oweRemoval("Window", QStringLiteral("readOnly"));
        const QDir dataFolder(SettingsWrites::markerFolders().at(1));
        const QStringList markers = dataFolder.entryList({"*.removal-owed.*"}, QDir::Files);
        QCOMPARE(markers.size(), 1);
        const QString forKey = markers.first().section(u'.', 0, -2) + u'.'
            + QString::fromLatin1(key.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                        | QByteArray::OmitTrailingEquals));
        QVERIFY(QFile::rename(dataFolder.filePath(markers.first()), dataFolder.filePath(forKey)));
        earlierRun.removalsLanded();
        const auto dropMarker = qScopeGuard([&] { QFile::remove(dataFolder.filePath(forKey)); });

        QVERIFY(SettingsWrites::writeRecalledRemovals());
        QVERIFY(writes->owedRemovals().isEmpty());
        QCOMPARE(SettingsFile::valueOnDisk("Theme/darkMode").toBool(), true);
        QCOMPARE(SettingsFile::valueOnDisk("Window/height").toInt(), 560);
    }

    // Writes from the interface (the theme, the window, the language) say whether they landed.
    void valueStoredFromTheInterface_data()
    {
        QTest::addColumn<bool>("defaultStore");
        QTest::newRow("platform store") << true;
        QTest::newRow("settings file") << false;
    }

    void valueStoredFromTheInterface()
    {
        QFETCH(bool, defaultStore);
        const QString location =
            defaultStore ? QString() : QUrl::fromLocalFile(AppSettings::filePath()).toString();
        auto *writes = SettingsWrites::getInstance();
        QVERIFY(writes->storeValues(location, "Theme", {{"darkMode", true}}));
        const QSettings read = defaultStore ? QSettings() : AppSettings::create();
        QCOMPARE(read.value("Theme/darkMode").toBool(), true);

        expectWarning(QStringLiteral("Failed to write the settings file"));
        const ReadOnlyFolder readOnly(settingsFolder());
        QVERIFY(!writes->storeValues(location, "Theme", {{"darkMode", false}}));
    }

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
        QVERIFY(SettingsWrites::sync(settings));
        const QByteArray previous = contentOf(path);
        QVERIFY(previous.size() > 4000);
        QVERIFY(!QFile::exists(path + ".previous"));

        expectWarning(QStringLiteral("Failed to write the settings file"));
        MessageCapture messages;
        settings.setValue("late", 1);
        bool written = true;
        {
            const FileSizeLimit fullDisk(2048);
            written = SettingsWrites::sync(settings);
        }
        QVERIFY(!written);
        QCOMPARE(contentOf(path), previous);
        QVERIFY(!QFile::exists(path + ".previous"));
        QCOMPARE(messages.containing("Failed to write the settings file").size(), 1);

        settings.setValue("late", 2);
        QVERIFY(SettingsWrites::sync(settings));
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
        QVERIFY(SettingsWrites::sync(settings));
        const QByteArray previous = contentOf(path);

        for (const QString &group : openGroups)
            settings.beginGroup(group);
        // Near the top of the file, where a cut write still holds it.
        settings.setValue("token", "renewed");
        expectWarning(QStringLiteral("Failed to write the settings file"));
        bool written = true;
        {
            const FileSizeLimit fullDisk(2048);
            written = SettingsWrites::sync(settings);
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
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(settings.status(), QSettings::FormatError);
        QCOMPARE(AppSettings::create().value("added").toInt(), 2);
        QCOMPARE(AppSettings::create().value("kept").toInt(), 1);
    }

    // Quick rewrites of the same size land within one tick of the file system's clock: each is
    // judged by what the file holds now, never by what an earlier read of it found.
    void quickRewritesOfTheSameSizeAreKept()
    {
        storeOnly("Language/language", "en");
        QSettings settings = AppSettings::create();
        int failed = 0;
        int notOnDisk = 0;
        for (int i = 0; i < 400; ++i) {
            const QByteArray language = i % 2 == 0 ? "zh" : "en";
            settings.setValue("Language/language", QString::fromLatin1(language));
            failed += SettingsWrites::sync(settings) ? 0 : 1;
            notOnDisk +=
                contentOf(AppSettings::filePath()).contains("language=" + language) ? 0 : 1;
        }
        QCOMPARE(notOnDisk, 0);
        QCOMPARE(failed, 0);
        QCOMPARE(AppSettings::create().value("Language/language").toString(), QString("en"));
    }

    // What the file holds is read from the file now, though another write of the same size just
    // replaced the one read before and the file system's clock has not moved since (its time is
    // pinned here, as a coarse clock would leave it).
    void valueOnDiskFollowsQuickRewrites()
    {
        const QString path = AppSettings::filePath();
        const QDateTime oneTick = QDateTime::currentDateTimeUtc();
        int stale = 0;
        for (int i = 0; i < 200; ++i) {
            const QByteArray email = i % 2 == 0 ? "a@example.org" : "b@example.org";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[Auth]\nemail=" + email + "\n");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(oneTick, QFileDevice::FileModificationTime));
            file.close();
            stale += SettingsFile::valueOnDisk("Auth/email").toByteArray() == email ? 0 : 1;
        }
        QCOMPARE(stale, 0);
    }

    // Where neither a file in memory nor a temporary file is given, a write cannot be checked:
    // it stands as Qt reports it, and is neither undone nor told as failed.
    void writeThatCannotBeCheckedStands()
    {
        if (NamelessFile().isValid())
            QSKIP("files in memory are given: tst_appSettings_noMemoryFiles runs this");
        storeOnly("Theme/darkMode", true);
        QSignalSpy told(SettingsWrites::getInstance(), &SettingsWrites::writeFailed);
        expectWarning(QStringLiteral("Could not check the settings file written"));
        // Qt refuses a runtime folder others may not enter either, and falls back to one it
        // cannot make.
        expectWarning(QStringLiteral("QStandardPaths: wrong permissions on runtime directory"));
        expectCritical(QStringLiteral("QStandardPaths: error creating runtime directory"));
        QTemporaryDir takesNothing;
        bool written = false;
        {
            const QByteArray folder = QFile::encodeName(takesNothing.path());
            const FolderVariable runtime("XDG_RUNTIME_DIR", folder);
            const FolderVariable temporary("TMPDIR", folder);
            const ReadOnlyFolder readOnly(takesNothing.path());
            QSettings settings = AppSettings::create();
            settings.setValue("Theme/darkMode", false);
            written = SettingsWrites::sync(settings);
        }
        QVERIFY(written);
        QCOMPARE(told.size(), 0);
        QCOMPARE(SettingsFile::valueOnDisk("Theme/darkMode").toBool(), false);
        QCOMPARE(SettingsFile::valueOnDisk("Window/height").toInt(), 560);
    }

    void unreadableFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("setAside");
        // A line Qt cannot read, and one it reads as a key it writes back under another name.
        QTest::newRow("odd text") << QByteArray("Notes on the VPN\n/etc/hosts = edited by hand\n")
                                  << true;
        QTest::newRow("random bytes") << randomBytes() << true;
        QTest::newRow("group never closed") << QByteArray("[Auth\ntoken=abc\n") << true;
        // Valid, though Qt writes their keys and lists back in another form.
        QTest::newRow("key of a group without a name")
            << QByteArray("[]\nkept=1\n/also=2\n") << false;
        QTest::newRow("list with a marked item") << QByteArray("[Service]\nlist=a,@b\n") << false;
        QTest::newRow("comments and spaces")
            << QByteArray("; written by hand\n[Auth]\n  email = a@example.org \n") << false;
        // Qt reports a format error for these, though it reads every key as meant.
        QTest::newRow("note with '#' first")
            << QByteArray("# written by hand\n[Auth]\nemail=a@example.org\n") << false;
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Auth]\nemail=a@example.org\n") << false;
        QTest::newRow("byte-order mark and notes")
            << QByteArray("\xEF\xBB\xBF# one\n[Auth]\n  # two\nemail=a@example.org\n") << false;
        QTest::newRow("note with '#' beside damage")
            << QByteArray("# written by hand\n[Auth\nemail=a@example.org\n") << true;
    }

    // A file Qt cannot read as settings is set aside whole, the fresh file in its place records
    // the reset and where the old one lies, and the writes after it land; a valid one stays,
    // whatever it holds, and takes writes.
    void unreadableFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setAside);
        writeSettingsFile(content);
        const QString path = AppSettings::filePath();

        SettingsWrites writes;
        QCOMPARE(writes.setAsideUnreadableFile({}, {}), setAside);
        writes.signOutEnded();
        const QString aside = writes.settingsSetAside();
        const auto dropAside = qScopeGuard([&aside] {
            if (!aside.isEmpty())
                QFile::remove(aside);
        });
        QCOMPARE(!aside.isEmpty(), setAside);
        QCOMPARE(writes.settingsReset(), setAside);
        QCOMPARE(SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy),
                 setAside ? QVariant(aside) : QVariant());
        if (setAside) {
            QCOMPARE(QFileInfo(aside).absolutePath(), QFileInfo(path).absolutePath());
            QVERIFY2(
                QFileInfo(aside).fileName().startsWith(QFileInfo(path).fileName() + ".damaged-"),
                qPrintable(aside));
            QCOMPARE(contentOf(aside), content);
        } else if (content.contains("email")) {
            QCOMPARE(SettingsFile::valueOnDisk("Auth/email").toString(), QString("a@example.org"));
        }

        QSettings settings = AppSettings::create();
        settings.setValue("Service/clashSecret", "kept");
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(SettingsFile::valueOnDisk("Service/clashSecret").toString(), QString("kept"));
        QVERIFY(!SettingsWrites().setAsideUnreadableFile({}, {}));
    }

    // The copy set aside keeps the user's choices but nothing of the keys it is told to leave
    // out (a session's), read line by line from a file Qt cannot read, wherever such a line
    // stands: a group line damaged above it (NUL bytes over "[Auth]", as a cut write can leave)
    // hides none. Only its owner may read the copy, whatever the file allowed; the fresh file
    // holds only what the damaged one hands on, and the reset.
    void copySetAsideLeavesTheSessionOut()
    {
        writeSettingsFile(QByteArray("[Auth]\nemail=a@example.org\ntoken=secret-token\n"
                                     "[Service]\nclashSecret=kept-secret\n"
                                     "SubscriptionTier\\https%3A%2F%2Fsub.test%2F%3Ftoken%3Dtier-"
                                     "token=pro\n"
                                     "pendingConnectSubscription=https://sub.test/?token=pending-"
                                     "token\n"
                                     "[Window]\nwidth=420\n")
                          + QByteArray(6, '\0')
                          + "\nemail=b@example.org\ntoken=hidden-token\n"
                            "[General]\nAuth/password=loose-secret\n"
                            "[Auth\ntoken=unclosed-token\n");
        const QString path = AppSettings::filePath();
        QVERIFY(QFile::setPermissions(
            path, QFile::permissions(path) | QFileDevice::ReadGroup | QFileDevice::ReadOther));

        SettingsWrites writes;
        QByteArray handedFrom;
        QVERIFY(writes.setAsideUnreadableFile(
            {"Auth", "Auth/email", "Auth/token", "Service/SubscriptionTier/",
             "Service/pendingConnectSubscription"},
            [&handedFrom](const QByteArray &bytes) {
                handedFrom = bytes;
                return QVariantMap{{"KeyringRemovals/accounts", QStringList{"b@example.org"}}};
            }));
        writes.signOutEnded();
        const QString aside = writes.settingsSetAside();
        const auto dropAside = qScopeGuard([&aside] { QFile::remove(aside); });
        QVERIFY(!aside.isEmpty());
        QVERIFY(handedFrom.contains("hidden-token"));
        const QByteArray copy = contentOf(aside);
        for (const QByteArray secret :
             {"a@example.org", "secret-token", "tier-token", "pending-token", "b@example.org",
              "hidden-token", "loose-secret", "unclosed-token"})
            QVERIFY2(!copy.contains(secret), copy.constData());
        for (const QByteArray kept : {"clashSecret=kept-secret", "[Window]", "width=420"})
            QVERIFY2(copy.contains(kept), copy.constData());
        QCOMPARE(QFile::permissions(aside)
                     & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QSettings fresh(path, QSettings::IniFormat);
        QCOMPARE(fresh.allKeys(),
                 (QStringList{"KeyringRemovals/accounts", SettingsWrites::SettingsResetCopy}));
        QCOMPARE(fresh.value(SettingsWrites::SettingsResetCopy).toString(), aside);
        QCOMPARE(fresh.value("KeyringRemovals/accounts").toStringList(),
                 QStringList{"b@example.org"});
    }

    void valueReadLineByLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("in its group")
            << QByteArray("[Auth]\nemail=a@b.org\n[\n") << QVariant("a@b.org");
        QTest::newRow("its group line damaged")
            << (QByteArray(6, '\0') + "\nemail=a@b.org\n[Window\n") << QVariant("a@b.org");
        QTest::newRow("the last line of it")
            << QByteArray("[Auth]\nemail=a@b.org\n[Auth\nemail=c@d.org\n") << QVariant("c@d.org");
        QTest::newRow("as Qt quotes it")
            << QByteArray("[Auth]\nemail=\"a, b\"\n[\n") << QVariant("a, b");
        QTest::newRow("a list") << QByteArray("[Auth]\nemail=a@b.org, c@d.org\n[\n")
                                << QVariant(QStringList{"a@b.org", "c@d.org"});
        QTest::newRow("a key only named like it")
            << QByteArray("[Auth]\nemailed=a@b.org\nLater/email=c@d.org\n[\n") << QVariant();
    }

    // What a damaged file holds under a key is read as Qt would read the line that names it.
    void valueReadLineByLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QVariant, value);
        QCOMPARE(SettingsFile::valueInLines(content, "Auth/email"), value);
    }

    void checkedWriteLeavesNoNamedCopy_data()
    {
        QTest::addColumn<int>("runtimeFolder"); // 0: the user's own; else mode or owner
        QTest::addColumn<bool>("usable");
        QTest::newRow("the user's own runtime folder") << 0 << true;
        QTest::newRow("a runtime folder others may write") << 0777 << false;
        QTest::newRow("a runtime folder another user owns") << -1 << false;
    }

    // Where files in memory are refused, a write is checked against a copy that never has a
    // name, so no one can swap it and a kill leaves none behind; and it is made only in a
    // runtime folder that is the user's own, as the markers' folder is.
    void checkedWriteLeavesNoNamedCopy()
    {
        QFETCH(int, runtimeFolder);
        QFETCH(bool, usable);
        if (NamelessFile().isValid())
            QSKIP("files in memory are given: tst_appSettings_noMemoryFiles runs this");
        if (runtimeFolder < 0 && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        storeOnly("Theme/darkMode", true);
        QTemporaryDir runtime;
        QTemporaryDir temporary;
        if (runtimeFolder > 0)
            QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), runtimeFolder) == 0);
        if (runtimeFolder < 0)
            QVERIFY(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534) == 0);
        const FolderVariable runtimeVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        const FolderVariable temporaryVariable("TMPDIR", QFile::encodeName(temporary.path()));
        if (!usable) {
            expectWarning(QStringLiteral("QStandardPaths: "));
            expectWarning(QStringLiteral("Could not check the settings file written"));
        }
        // Made or named in the runtime folder; any use at all of one that is not the user's.
        const FolderWatch watch(runtime.path(),
                                usable ? IN_CREATE | IN_MOVED_TO : IN_ALL_EVENTS & ~IN_ISDIR);

        QSettings settings = AppSettings::create();
        settings.setValue("Theme/darkMode", false);
        QVERIFY(SettingsWrites::sync(settings));
        QCOMPARE(SettingsFile::valueOnDisk("Theme/darkMode").toBool(), false);
        QCOMPARE(watch.names(), QStringList());
    }
};

BRELVIX_TEST_MAIN(TestAppSettings)
#include "tst_appSettings.moc"

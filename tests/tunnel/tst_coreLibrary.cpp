#include "coreLibrary.h"
#include "coreStandIns.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMetaEnum>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <QTcpServer>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Secret = QStringLiteral("5ec2e7");
// A start or stop limit for rows about something else: generous enough that a child's own start
// (a sanitized one on a loaded machine) never runs out of it.
constexpr int AmpleLimitMs = 30000;
// How long a row waits for what such a child does.
constexpr int AmpleWaitMs = 30000;
// The limit of a start whose core is never ready, which the row waits out: it still holds the
// requests a loaded machine makes before the row looks at them.
constexpr int RefusedStartLimitMs = 15000;

// The probe's word on a connection to the control API that another socket holds: taken by it,
// or still queued at its listener when the probe looks before it accepts.
void expectPortTakenWarning(quint16 port)
{
    const QString address = QRegularExpression::escape(QStringLiteral("127.0.0.1:%1").arg(port));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("(The connection to the control API at %1 was accepted by "
                           "socket inode |Socket inode \\d+, which sing-box \\(pid "
                           "\\d+\\) does not hold, listens on %1 as well)")
                .arg(address)));
}

bool listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

[[nodiscard]] bool copyExecutable(const QString &from, const QString &to, bool executable = true)
{
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return QFile::copy(from, to) && QFile::setPermissions(to, permissions);
}

// A shell script standing in for sing-box; it notes its start and its pid in "<path>.started".
[[nodiscard]] QString writeChild(const QString &dir, const QByteArray &body)
{
    const QString path = QDir(dir).filePath(QStringLiteral("sing-box"));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\necho $$ > \"$0.started\"\n" + body);
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
        ? path
        : QString();
}

// The command that has the test host serve a control API (see testHost.cpp).
QByteArray controlApiCommand(quint16 port, int status, int unanswered, const QString &record)
{
    return "'" + QFile::encodeName(testHostPath()) + "' control-api " + QByteArray::number(port)
        + ' ' + QByteArray::number(status) + ' ' + QByteArray::number(unanswered) + " 0 '"
        + QFile::encodeName(record) + "'";
}

// Keeps a start's answer: its text, empty once the core started, and a failure's record.
CoreLibrary::StartAnswer keep(std::optional<QString> &text, QVariantMap *record = nullptr)
{
    return [&text, record](const std::optional<ConnectionFailure> &failure) {
        text = failure ? failure->text() : QString();
        if (record && failure)
            *record = failure->record();
    };
}

QVariantMap expectedRecord(ConnectionFailure::Kind kind, quint16 port = 0)
{
    QVariantMap fields{{QStringLiteral("kind"),
                        QString::fromLatin1(
                            QMetaEnum::fromType<ConnectionFailure::Kind>().valueToKey(int(kind)))}};
    if (port != 0)
        fields.insert(QStringLiteral("port"), int(port));
    return fields;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The pid of the child a search starts, noted by the child itself before its exec: known once
// the start has an answer, however early that comes, where a wrapper's own note may still be
// owed.
class ChildPid
{
public:
    explicit ChildPid(const QString &path) : m_file(path)
    {
        if (m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
            m_fd = m_file.handle();
    }

    // Async-signal-safe, as the step between fork and exec must be.
    void noteIn(CoreSearch &search) const
    {
        search.inChildFirst = [fd = m_fd] {
            const pid_t pid = ::getpid();
            (void)!::pwrite(fd, &pid, sizeof pid, 0);
        };
    }

    [[nodiscard]] qint64 value() const
    {
        pid_t pid = 0;
        return ::pread(m_fd, &pid, sizeof pid, 0) == sizeof pid ? qint64(pid) : 0;
    }

private:
    QFile m_file;
    int m_fd = -1;
};

} // namespace

// Which core is used, and the sing-box child process: started until its control API answers,
// failing with its own output, stopped, and never left running after the program.
class TestCoreLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_port = freeLoopbackPort();
        m_config = writeDocument(m_dir->path(), standInDocument(m_dir->path(), m_port, Secret));
        m_log = m_dir->filePath(QStringLiteral("core.log"));
        qputenv("BRELVIX_STANDIN_LOG", QFile::encodeName(m_log));
    }

    void cleanup()
    {
        for (const char *name : {"BRELVIX_STANDIN_FAIL_START", "BRELVIX_STANDIN_API_DELAY_MS",
                                 "BRELVIX_STANDIN_IGNORE_TERM", "BRELVIX_STANDIN_STOP_DELAY_MS",
                                 "BRELVIX_STANDIN_FAIL_STOP", "BRELVIX_STANDIN_LOG"})
            qunsetenv(name);
    }

    void resolvesInOrder_data()
    {
        QTest::addColumn<QString>("override");
        QTest::addColumn<bool>("libraryInDir");
        QTest::addColumn<bool>("executableOnPath");
        QTest::addColumn<CoreLibrary::Kind>("kind");
        QTest::addColumn<QString>("location"); // relative to the test directory, or absolute

        const QString nothing;
        QTest::newRow("override library") << standInCorePath() << true << true
                                          << CoreLibrary::Kind::InProcess << standInCorePath();
        QTest::newRow("override executable")
            << standInSingBoxPath() << true << true << CoreLibrary::Kind::ChildProcess
            << standInSingBoxPath();
        QTest::newRow("override missing") << QStringLiteral("/nonexistent/core.so") << true << true
                                          << CoreLibrary::Kind::Missing << nothing;
        QTest::newRow("library before PATH")
            << nothing << true << true << CoreLibrary::Kind::InProcess << "lib/libsingbox.so";
        QTest::newRow("PATH") << nothing << false << true << CoreLibrary::Kind::ChildProcess
                              << "bin/sing-box";
        QTest::newRow("none") << nothing << false << false << CoreLibrary::Kind::Missing << nothing;
    }

    void resolvesInOrder()
    {
        QFETCH(QString, override);
        QFETCH(bool, libraryInDir);
        QFETCH(bool, executableOnPath);
        QFETCH(CoreLibrary::Kind, kind);
        QFETCH(QString, location);

        QDir dir(m_dir->path());
        for (const char *folder : {"lib", "bin", "empty"})
            QVERIFY2(dir.mkpath(QLatin1StringView(folder)), folder);
        if (libraryInDir)
            QVERIFY(copyExecutable(standInCorePath(),
                                   dir.filePath(QStringLiteral("lib/libsingbox.so"))));
        if (executableOnPath)
            QVERIFY(
                copyExecutable(standInSingBoxPath(), dir.filePath(QStringLiteral("bin/sing-box"))));
        // A sing-box that cannot be run is passed over.
        QVERIFY(copyExecutable(standInSingBoxPath(), dir.filePath(QStringLiteral("empty/sing-box")),
                               false));

        const CoreSearch search{
            override,
            {dir.filePath(QStringLiteral("empty")), dir.filePath(QStringLiteral("lib"))},
            {dir.filePath(QStringLiteral("empty")), dir.filePath(QStringLiteral("bin"))}};
        if (kind == CoreLibrary::Kind::Missing)
            expectWarning(QStringLiteral("No sing-box core found"));
        const auto core = CoreLibrary::resolve(search);
        QCOMPARE(core->kind(), kind);
        QCOMPARE(core->location(), location.isEmpty() ? location : dir.filePath(location));
        if (kind == CoreLibrary::Kind::Missing) {
            const std::optional<ConnectionFailure> failure = startFailure(*core, m_config);
            QVERIFY(failure);
            QCOMPARE(failure->record(), expectedRecord(ConnectionFailure::Kind::CoreMissing));
            QVERIFY2(failure->text().contains(override.isEmpty()
                                                  ? QStringLiteral("No sing-box core was found")
                                                  : QStringLiteral("BRELVIX_CORE")),
                     qPrintable(failure->text()));
            QCOMPARE(core->stop(), QString());
        }
    }

    void coreMadeUsableIsFoundAtTheNextStart_data()
    {
        QTest::addColumn<bool>("override");
        QTest::newRow("on PATH") << false;
        QTest::newRow("named by BRELVIX_CORE") << true;
    }

    // A core that was not executable at the search is looked for again at the next start, and
    // used once it can run; the program need not restart.
    void coreMadeUsableIsFoundAtTheNextStart()
    {
        QFETCH(bool, override);

        const QString path = m_dir->filePath(QStringLiteral("sing-box"));
        QVERIFY(copyExecutable(standInSingBoxPath(), path, false));
        const CoreSearch search{
            override ? path : QString(), {}, {m_dir->path()}, AmpleLimitMs, AmpleLimitMs};
        expectWarning(QStringLiteral("No sing-box core found"));
        const auto core = CoreLibrary::resolve(search);
        QCOMPARE(core->kind(), CoreLibrary::Kind::Missing);
        QVERIFY(!startAndWait(*core, m_config).isEmpty());

        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(startAndWait(*core, m_config), QString());
        QCOMPARE(core->kind(), CoreLibrary::Kind::ChildProcess);
        QCOMPARE(core->location(), path);
        QCOMPARE(coreStarts(), 1);
        QCOMPARE(core->stop(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(lastStandInPid(m_log)), AmpleWaitMs);
    }

    void searchesThisProcess()
    {
        qputenv("BRELVIX_CORE", "/opt/core/libsingbox.so");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/usr/local/bin::/usr/bin");
        const CoreSearch search = CoreSearch::current();
        qputenv("PATH", path);
        qunsetenv("BRELVIX_CORE");

        QCOMPARE(search.overridePath, QStringLiteral("/opt/core/libsingbox.so"));
        QCOMPARE(search.executableDirs,
                 QStringList({QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")}));
        QCOMPARE(search.libraryDirs.value(0), QCoreApplication::applicationDirPath());
    }

    void coreThatCannotBeLoadedOrRunIsMissing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");

        QTest::newRow("library that does not load")
            << "libsingbox.so" << QByteArray("not a library")
            << "Failed to load the sing-box core library";
        QTest::newRow("executable the kernel refuses")
            << "sing-box" << QByteArray("#!/nonexistent/interpreter\n") << "Failed to run";
    }

    // A core file that is there but cannot be loaded or run is told as no usable core, not as
    // a failure that connecting again might mend.
    void coreThatCannotBeLoadedOrRunIsMissing()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);

        const QString path = m_dir->filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const auto core = CoreLibrary::resolve(CoreSearch{path, {}, {}, AmpleLimitMs});
        const std::optional<ConnectionFailure> failure = startFailure(*core, m_config);
        QVERIFY(failure);
        QVERIFY2(failure->text().startsWith(error), qPrintable(failure->text()));
        QCOMPARE(failure->record(), expectedRecord(ConnectionFailure::Kind::CoreMissing));
        QCOMPARE(core->stop(), QString());
    }

    // A core in this process whose stop was refused still runs the last document: it is handed
    // no other until a later stop has gone through.
    void libraryCoreWhoseStopFailedStartsNothing()
    {
        const auto core = CoreLibrary::resolve(CoreSearch{standInCorePath(), {}, {}});
        QCOMPARE(startAndWait(*core, m_config), QString());
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun_busy");
        QCOMPARE(core->stop(), QStringLiteral("tun_busy"));

        const std::optional<ConnectionFailure> refused = startFailure(*core, m_config);
        QVERIFY(refused);
        QCOMPARE(refused->record(), expectedRecord(ConnectionFailure::Kind::LastCoreRunning));
        QCOMPARE(coreStarts(), 1);
        QVERIFY(listens(m_port));

        qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
        QCOMPARE(core->stop(), QString());
        QCOMPARE(startAndWait(*core, m_config), QString());
        QCOMPARE(coreStarts(), 2);
        QCOMPARE(core->stop(), QString());
    }

    // A child that outlives its kill (a kill the child survives stands in for one stuck in the
    // kernel) is no stopped core: the stop is told as failed, stop() says so and kills it again,
    // and no start runs beside it, the one that waited for its end included, until it has ended.
    void childThatOutlivesItsKillIsNotStopped()
    {
        qputenv("BRELVIX_STANDIN_IGNORE_TERM", "1");
        CoreSearch search{standInSingBoxPath(), {}, {}, AmpleLimitMs, 300};
        search.childKillSignal = 0;
        const auto core = CoreLibrary::resolve(search);
        QStringList stopFailures;
        core->setStopFailureHandler(
            [&stopFailures](const QString &error) { stopFailures.append(error); });
        QCOMPARE(startAndWait(*core, m_config), QString());
        const qint64 pid = lastStandInPid(m_log);
        const QString unended =
            QStringLiteral("sing-box (pid %1) did not end when it was killed").arg(pid);
        expectWarning(QStringLiteral("sing-box did not end on SIGTERM; killing it"));
        expectWarning(unended);

        QCOMPARE(core->stop(), QString());
        // Both starts are told as the last connection's core still running.
        const QVariantMap stillRunning = expectedRecord(ConnectionFailure::Kind::LastCoreRunning);
        std::optional<QString> waited;
        QVariantMap waitedFailure;
        core->start(m_config, keep(waited, &waitedFailure));
        QTRY_VERIFY_WITH_TIMEOUT(waited.has_value(), AmpleWaitMs);
        QCOMPARE(waitedFailure, stillRunning);
        QCOMPARE(stopFailures, QStringList{unended});
        QCOMPARE(core->stop(), unended);
        const std::optional<ConnectionFailure> refused = startFailure(*core, m_config);
        QVERIFY(refused);
        QCOMPARE(refused->record(), stillRunning);
        QCOMPARE(coreStarts(), 1);
        QVERIFY(!processHasEnded(pid));

        // Once it has ended, the next start runs.
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(core->stop(), QString(), AmpleWaitMs);
        qunsetenv("BRELVIX_STANDIN_IGNORE_TERM");
        QCOMPARE(startAndWait(*core, m_config), QString());
        QCOMPARE(coreStarts(), 2);
        QCOMPARE(stopFailures.size(), 1);
        QCOMPARE(core->stop(), QString());
    }

    void childStartsOnceItsControlApiAnswers()
    {
        // The stand-in only listens after a while: start() must wait for it.
        qputenv("BRELVIX_STANDIN_API_DELAY_MS", "600");
        // The child gets all the time it takes to start and to end on SIGTERM: the row is about
        // the order of the starts, not about the limits.
        const auto core = CoreLibrary::resolve(
            CoreSearch{standInSingBoxPath(), {}, {}, AmpleLimitMs, AmpleLimitMs});
        QCOMPARE(startAndWait(*core, m_config), QString());
        QVERIFY(listens(m_port));
        const qint64 pid = lastStandInPid(m_log);
        QVERIFY2(pid > 0 && pid != QCoreApplication::applicationPid(),
                 qPrintable(QStringLiteral("the core's own pid: %1").arg(pid)));
        QCOMPARE(startAndWait(*core, m_config), QStringLiteral("sing-box is already running"));

        QCOMPARE(core->stop(), QString());
        // The next start waits for the last child's end, which holds the port until then; a
        // second one asked meanwhile is refused, and the first still gets its answer.
        qunsetenv("BRELVIX_STANDIN_API_DELAY_MS");
        std::optional<QString> first;
        std::optional<QString> second;
        core->start(m_config, keep(first));
        core->start(m_config, keep(second));
        QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), AmpleWaitMs);
        QCOMPARE(*second, QStringLiteral("sing-box is already running"));
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), AmpleWaitMs);
        QCOMPARE(*first, QString());
        QVERIFY(processHasEnded(pid));
        QCOMPARE(core->stop(), QString());
    }

    void childIsReadyOnceItsControlApiTakesTheSecret_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ready");

        QTest::newRow("200") << 200 << true;
        // Another program's server, or a core with another secret.
        QTest::newRow("401") << 401 << false;
        QTest::newRow("404") << 404 << false;
    }

    // A child whose control API answers only its 21st request: the start asks again and again
    // within the program's own limit. Only an answer of 200 to the request with the secret makes
    // the core ready; after any other the start goes on asking until that limit ends it.
    void childIsReadyOnceItsControlApiTakesTheSecret()
    {
        QFETCH(int, status);
        QFETCH(bool, ready);

        const QString requests = m_dir->filePath(QStringLiteral("requests"));
        const QString program = writeChild(
            m_dir->path(), "exec " + controlApiCommand(m_port, status, 20, requests) + '\n');
        QVERIFY(!program.isEmpty());

        // The limit holds all the requests a loaded machine makes in it; a start that is never
        // ready waits for it to run out.
        const CoreSearch search{
            program, {}, {}, ready ? AmpleLimitMs : RefusedStartLimitMs, AmpleLimitMs};
        const auto core = CoreLibrary::resolve(search);
        if (!ready)
            expectWarning(
                QStringLiteral("sing-box listens on 127.0.0.1:%1 (socket inode ").arg(m_port));
        std::optional<QString> answer;
        QVariantMap failure;
        core->start(m_config, keep(answer, &failure));
        // The limit starts once the program hears the child runs: held until the child listens,
        // it counts the requests alone, not the child's own start on a busy machine.
        QVERIFY(holdEventsUntil([&requests] { return contentOf(requests).contains("listening"); }));
        const QByteArray withSecret = "Authorization: Bearer " + Secret.toUtf8();
        if (!ready) {
            // Asked again after the answer: that answer made nothing ready, nor ended the start.
            QTRY_VERIFY_WITH_TIMEOUT(contentOf(requests).count(withSecret) >= 2,
                                     RefusedStartLimitMs);
            QVERIFY(!answer.has_value());
        }
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), AmpleWaitMs);
        QCOMPARE(*answer,
                 ready ? QString()
                       : QStringLiteral(
                             "sing-box did not open its control API at 127.0.0.1:%1 within %2 ms")
                             .arg(m_port)
                             .arg(search.childStartTimeoutMs));
        QCOMPARE(failure,
                 ready ? QVariantMap() : expectedRecord(ConnectionFailure::Kind::CoreSilent));
        QVERIFY(contentOf(requests).contains(withSecret));
        QCOMPARE(core->stop(), QString());
    }

    void connectionOfAnotherProcessHearsNoSecret_data()
    {
        QTest::addColumn<QString>("other");

        // Another local user listens on the port after the check and before the core does.
        QTest::newRow("another process listens first") << "process";
        // It never accepts: the connection waits in its queue, where no process holds it. The
        // check tells it at once, long before the start's limit.
        QTest::newRow("another process listens and never accepts") << "never accepts";
        // The listener is a process the child started: whose it is cannot be told.
        QTest::newRow("core behind a wrapper that forks") << "wrapper";
    }

    // The connection to the control API is accepted by a socket the child does not hold, or waits
    // for one: the secret never goes over it, and the start ends the child, names the port and
    // logs the socket.
    void connectionOfAnotherProcessHearsNoSecret()
    {
        QFETCH(QString, other);

        const bool wrapperForks = other == QLatin1StringView("wrapper");
        const QString requests = m_dir->filePath(QStringLiteral("requests"));
        const QByteArray listen = controlApiCommand(m_port, 200, 0, requests);
        // The wrapper hands its TERM on to its listener once that has said it listens, which
        // the row looks for below.
        const QByteArray wrapper = "trap 'until grep -qs ^listening \""
            + QFile::encodeName(requests) + "\"; do sleep 0.01; done; kill $!' TERM\n" + listen
            + " &\nwait\n";
        const QString program =
            writeChild(m_dir->path(), wrapperForks ? wrapper : QByteArray("exec sleep 60\n"));
        CoreSearch search{program, {}, {}, AmpleLimitMs, AmpleLimitMs};
        const ChildPid child(m_dir->filePath(QStringLiteral("child-pid")));
        child.noteIn(search);
        const auto core = CoreLibrary::resolve(search);
        std::optional<QString> answer;
        QVariantMap failure;
        expectPortTakenWarning(m_port);
        core->start(m_config, keep(answer, &failure));
        // The ports were found free; the child is on its way.
        QProcess otherProcess;
        QTcpServer neverAccepting;
        if (other == QLatin1StringView("process")) {
            otherProcess.start(QStringLiteral("/bin/sh"),
                               {QStringLiteral("-c"), QString::fromLocal8Bit("exec " + listen)});
        } else if (other == QLatin1StringView("never accepts")) {
            // Paused before the event loop runs again, so no connection is ever accepted.
            QVERIFY(neverAccepting.listen(QHostAddress::LocalHost, m_port));
            neverAccepting.pauseAccepting();
        }
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), AmpleWaitMs);
        QCOMPARE(failure, expectedRecord(ConnectionFailure::Kind::PortHeld, m_port));
        // The listener writes its line once it listens: the start may have seen it before.
        if (other != QLatin1StringView("never accepts"))
            QTRY_VERIFY2_WITH_TIMEOUT(contentOf(requests).startsWith("listening "),
                                      "the other listener never said it listens", AmpleWaitMs);
        QVERIFY2(!contentOf(requests).contains("Authorization"), contentOf(requests).constData());
        QVERIFY(child.value() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(child.value()), AmpleWaitMs);
        otherProcess.kill();
        otherProcess.waitForFinished();
        neverAccepting.close();
        QTRY_VERIFY_WITH_TIMEOUT(!listens(m_port), AmpleWaitMs);
    }

    // Another local user listens before the child binds, takes the connection, closes its
    // listener at once and lets the child bind behind it. Start after start, nothing goes over
    // that connection, and the start ends the child and names the port.
    void connectionTakenBeforeTheChildBindsHearsNothing()
    {
        for (int round = 0; round < 10; ++round) {
            const QString record = m_dir->filePath(QStringLiteral("taken-%1").arg(round));
            const QString program =
                writeChild(m_dir->path(),
                           "i=0\nwhile ! grep -qs closed '" + QFile::encodeName(record)
                               + "' && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\nexec '"
                               + QFile::encodeName(standInSingBoxPath()) + "' \"$@\"\n");
            // The trap's own start comes first, then the child's: neither runs into the limit.
            CoreSearch search{program, {}, {}, AmpleLimitMs, 3000};
            const ChildPid child(m_dir->filePath(QStringLiteral("child-pid-%1").arg(round)));
            child.noteIn(search);
            const auto core = CoreLibrary::resolve(search);
            std::optional<QString> answer;
            QVariantMap failure;
            expectPortTakenWarning(m_port);
            core->start(m_config, keep(answer, &failure));
            QProcess other;
            other.start(testHostPath(),
                        {QStringLiteral("take-one"), QString::number(m_port), record});
            QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), AmpleWaitMs);
            QCOMPARE(failure, expectedRecord(ConnectionFailure::Kind::PortHeld, m_port));
            // The trap writes at its own pace, maybe after the start was answered: once it saw
            // the connection end, everything that came over it is in its record.
            QTRY_VERIFY_WITH_TIMEOUT(contentOf(record).endsWith("ended\n"), AmpleWaitMs);
            QCOMPARE(contentOf(record), QByteArray("listening\nclosed\nended\n"));
            QVERIFY(child.value() > 0);
            QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(child.value()), AmpleWaitMs);
            other.kill();
            other.waitForFinished();
        }
    }

    void connectionThatCannotBeChecked_data()
    {
        QTest::addColumn<bool>("tablesReadable"); // else the child's files cannot be read

        QTest::newRow("socket tables unreadable") << false;
        QTest::newRow("child's files unreadable") << true;
    }

    // Whose socket took the connection to the control API cannot be told: the secret goes over
    // nothing, the child is ended, and the start says the port could not be checked, with the
    // reason the log names, not that another program holds it.
    void connectionThatCannotBeChecked()
    {
        QFETCH(bool, tablesReadable);

        const QString requests = m_dir->filePath(QStringLiteral("requests"));
        const QString program =
            writeChild(m_dir->path(), "exec " + controlApiCommand(m_port, 200, 0, requests) + '\n');
        const QDir proc(m_dir->filePath(QStringLiteral("proc")));
        QVERIFY(proc.mkpath(QStringLiteral(".")));
        if (tablesReadable)
            QVERIFY(QFile::link(QStringLiteral("/proc/net"), proc.filePath(QStringLiteral("net"))));
        CoreSearch search{program, {}, {}, AmpleLimitMs, AmpleLimitMs};
        search.sockets = SocketSource::proc(proc.path());
        const ChildPid child(m_dir->filePath(QStringLiteral("child-pid")));
        child.noteIn(search);
        const auto core = CoreLibrary::resolve(search);
        std::optional<QString> answer;
        QVariantMap failure;
        expectWarning(QStringLiteral("Cannot tell whether sing-box (pid "));
        core->start(m_config, keep(answer, &failure));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), AmpleWaitMs);

        const QString unreadable = tablesReadable
            ? proc.filePath(QStringLiteral("%1/fd").arg(child.value()))
            : proc.filePath(QStringLiteral("net/tcp"));
        const QString reason = failure.take(QStringLiteral("reason")).toString();
        QCOMPARE(failure, expectedRecord(ConnectionFailure::Kind::PortUnchecked, m_port));
        QVERIFY2(reason.startsWith(unreadable + QStringLiteral(": ")), qPrintable(reason));
        QVERIFY2(answer->endsWith(reason), qPrintable(*answer));
        QVERIFY2(!contentOf(requests).contains("Authorization"), contentOf(requests).constData());
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(child.value()), AmpleWaitMs);
    }

    // A child that ends while its connection is checked can no longer show its files (another
    // user's program reads a zombie's as "Permission denied"): the start is told its end, not
    // that the port could not be checked.
    void childThatEndsDuringTheCheckIsToldAsEnded()
    {
        const QString requests = m_dir->filePath(QStringLiteral("requests"));
        const QString program =
            writeChild(m_dir->path(), "exec " + controlApiCommand(m_port, 200, 0, requests) + '\n');
        CoreSearch search{program, {}, {}, AmpleLimitMs};
        search.sockets.socketsOf = [](qint64 pid) -> std::pair<QSet<quint64>, QString> {
            ::kill(pid_t(pid), SIGKILL);
            siginfo_t info{};
            (void)::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | __WALL);
            return {{}, QStringLiteral("/proc/%1/fd: Permission denied").arg(pid)};
        };
        const auto core = CoreLibrary::resolve(search);
        std::optional<QString> answer;
        core->start(m_config, keep(answer));
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), AmpleWaitMs);
        QCOMPARE(*answer, QStringLiteral("sing-box ended abnormally"));
        QVERIFY2(!contentOf(requests).contains("Authorization"), contentOf(requests).constData());
    }

    void portHeldByAnotherProgram_data()
    {
        QTest::addColumn<bool>("inProcess");
        QTest::addColumn<bool>("controlApi"); // else the proxy inbound's port
        QTest::addColumn<QString>("otherListensOn");

        const QString loopback = QStringLiteral("127.0.0.1");
        QTest::newRow("child, control API") << false << true << loopback;
        QTest::newRow("child, proxy inbound") << false << false << loopback;
        QTest::newRow("in process, control API") << true << true << loopback;
        // It takes no connection to 127.0.0.1: the core starts.
        QTest::newRow("child, control API's port on IPv6 loopback only")
            << false << true << QStringLiteral("::1");
    }

    // Another program listens on a port the document names: the core is not started, the start
    // names the port, and the other program hears nothing (no secret, no node choice), though
    // the child would have taken a while to fail on the port.
    void portHeldByAnotherProgram()
    {
        QFETCH(bool, inProcess);
        QFETCH(bool, controlApi);
        QFETCH(QString, otherListensOn);

        const quint16 proxyPort = freeLoopbackPort();
        QJsonObject document = standInDocument(m_dir->path(), m_port, Secret);
        document.insert(QStringLiteral("inbounds"),
                        QJsonArray{QJsonObject{{QStringLiteral("listen"), "127.0.0.1"},
                                               {QStringLiteral("listen_port"), proxyPort},
                                               {QStringLiteral("tag"), "mixed-in"},
                                               {QStringLiteral("type"), "mixed"}}});
        writeDocument(m_dir->path(), document);
        const quint16 held = controlApi ? m_port : proxyPort;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(otherListensOn), held));
        const bool refused = otherListensOn == QLatin1StringView("127.0.0.1");

        const QString child = writeChild(
            m_dir->path(),
            "sleep 0.3\necho 'FATAL[0000] start service: listen tcp: address already in use'\n"
            "exit 1\n");
        const QString core = inProcess ? standInCorePath() : refused ? child : standInSingBoxPath();
        const auto started =
            CoreLibrary::resolve(CoreSearch{core, {}, {}, AmpleLimitMs, AmpleLimitMs});
        const std::optional<ConnectionFailure> failure = startFailure(*started, m_config);
        QVERIFY2(!other.waitForNewConnection(100), "the other program was asked");
        QCOMPARE(failure.has_value(), refused);
        if (failure)
            QCOMPARE(failure->record(), expectedRecord(ConnectionFailure::Kind::PortHeld, held));
        QVERIFY(!QFile::exists(child + QStringLiteral(".started")));
        QCOMPARE(started->stop(), QString());
    }

    void childFailureCarriesItsOutput_data()
    {
        QTest::addColumn<QByteArray>("failStart");
        QTest::addColumn<bool>("duplicateTag");
        QTest::addColumn<QString>("error");

        QTest::newRow("refused document") << QByteArray() << true
                                          << "FATAL[0000] start service: initialize outbound[4]: "
                                             "duplicate outbound tag: direct";
        QTest::newRow("core failure")
            << QByteArray("configure tun interface: permission denied") << false
            << "FATAL[0000] start service: configure tun interface: "
               "permission denied";
    }

    void childFailureCarriesItsOutput()
    {
        QFETCH(QByteArray, failStart);
        QFETCH(bool, duplicateTag);
        QFETCH(QString, error);

        if (!failStart.isEmpty())
            qputenv("BRELVIX_STANDIN_FAIL_START", failStart);
        if (duplicateTag) {
            QJsonObject document = standInDocument(m_dir->path(), m_port, Secret);
            QJsonArray outbounds = document.value(QLatin1StringView("outbounds")).toArray();
            outbounds.append(outbounds.at(3));
            document.insert(QStringLiteral("outbounds"), outbounds);
            writeDocument(m_dir->path(), document);
        }
        const auto core =
            CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, AmpleLimitMs});
        const std::optional<ConnectionFailure> failure = startFailure(*core, m_config);
        QVERIFY(failure);
        QCOMPARE(failure->text(), error);
        // The core's own words: the interface has nothing of its own to say about them.
        QCOMPARE(failure->record(), expectedRecord(ConnectionFailure::Kind::General));
        QCOMPARE(core->stop(), QString());
    }

    void childThatNeverAnswersIsEnded()
    {
        qputenv("BRELVIX_STANDIN_API_DELAY_MS", "60000");
        const auto core =
            CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, 800, AmpleLimitMs});
        expectWarning(QStringLiteral("sing-box never opened 127.0.0.1:%1").arg(m_port));
        const std::optional<ConnectionFailure> failure = startFailure(*core, m_config);
        QVERIFY(failure);
        QCOMPARE(failure->record(), expectedRecord(ConnectionFailure::Kind::CoreSilent));
        QCOMPARE(
            failure->text(),
            QStringLiteral("sing-box did not open its control API at 127.0.0.1:%1 within 800 ms")
                .arg(m_port));
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(lastStandInPid(m_log)), AmpleWaitMs);
    }

    void childIgnoringTerminationIsKilled()
    {
        qputenv("BRELVIX_STANDIN_IGNORE_TERM", "1");
        expectWarning(QStringLiteral("sing-box did not end on SIGTERM; killing it"));
        CoreSearch search{standInSingBoxPath(), {}, {}, AmpleLimitMs, 300};
        // However long the killed child takes to end on a loaded machine, it is not told as
        // one that outlived its kill.
        search.childKillGraceMs = AmpleWaitMs;
        const auto core = CoreLibrary::resolve(search);
        QCOMPARE(startAndWait(*core, m_config), QString());
        const qint64 pid = lastStandInPid(m_log);
        QCOMPARE(core->stop(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);
    }

    void childNeverOutlivesTheProgram_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("killed");

        QTest::newRow("quits while connected") << "core-quit" << false;
        QTest::newRow("killed while connected") << "core-hold" << true;
        // The core never answers and ignores SIGTERM: the program still ends at once, not after
        // the start's limit or the stop's (a minute each in the host).
        QTest::newRow("quits while starting") << "core-quit-starting" << false;
    }

    void childNeverOutlivesTheProgram()
    {
        QFETCH(QString, command);
        QFETCH(bool, killed);

        const bool starting = command == QLatin1StringView("core-quit-starting");
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRELVIX_CORE"), standInSingBoxPath());
        if (starting) {
            environment.insert(QStringLiteral("BRELVIX_STANDIN_API_DELAY_MS"),
                               QStringLiteral("60000"));
            environment.insert(QStringLiteral("BRELVIX_STANDIN_IGNORE_TERM"), QStringLiteral("1"));
        }
        host.setProcessEnvironment(environment);
        host.start(testHostPath(), {command, m_config});
        if (starting) {
            // The host quits when told, once the core runs.
            QTRY_VERIFY_WITH_TIMEOUT(lastStandInPid(m_log) > 0, 15000);
            QCOMPARE(host.write("quit\n"), 5);
        }
        QVERIFY(host.waitForReadyRead(15000));
        QCOMPARE(host.readLine().trimmed(),
                 starting ? QByteArray("quit while starting") : QByteArray("started"));
        const qint64 pid = lastStandInPid(m_log);
        QVERIFY(pid > 0);
        if (killed) {
            QVERIFY(!processHasEnded(pid));
            ::kill(pid_t(host.processId()), SIGKILL);
        }
        QVERIFY(host.waitForFinished(15000));
        if (!killed)
            QCOMPARE(host.exitCode(), 0);
        // A sanitized core takes seconds to end on a loaded machine.
        QTRY_VERIFY_WITH_TIMEOUT(processHasEnded(pid), AmpleWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!listens(m_port), AmpleWaitMs);
    }

    // A quit signal that reaches a child between fork and exec (Ctrl+C or a closed terminal
    // signals the whole process group) ends the child: the program's quit handler does not run
    // there, so the program goes on, and the core never runs.
    void quitSignalBeforeExecEndsOnlyTheChild()
    {
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRELVIX_CORE"), standInSingBoxPath());
        host.setProcessEnvironment(environment);
        host.start(testHostPath(), {QStringLiteral("core-signalled-before-exec"), m_config});
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.readAllStandardOutput(), QByteArray("answered: sing-box ended abnormally\n"));
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(coreStarts(), 0);
    }

    // A hang-up the program was started with ignored (nohup) stays ignored in the core: one that
    // reaches the child before exec leaves it to run the core.
    void ignoredHangUpStaysIgnoredInTheChild()
    {
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRELVIX_CORE"), standInSingBoxPath());
        host.setProcessEnvironment(environment);
        host.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        host.start(
            testHostPath(),
            {QStringLiteral("core-signalled-before-exec"), m_config, QStringLiteral("hangup")});
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.readAllStandardOutput(), QByteArray("answered: \n"));
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(coreStarts(), 1);
    }

    void readyChildGetsItsStopTimeAtQuit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("quit just after a disconnect") << "core-stop-quit";
        QTest::newRow("quit that stops it before its own end") << "core-quit-stop-first";
    }

    // A core that was ready takes its routes down within its stop time (3 s) though the program
    // quits meanwhile, whatever asked it to stop first; it is not killed after a moment.
    void readyChildGetsItsStopTimeAtQuit()
    {
        QFETCH(QString, command);
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRELVIX_CORE"), standInSingBoxPath());
        environment.insert(QStringLiteral("BRELVIX_STANDIN_STOP_DELAY_MS"), QStringLiteral("1000"));
        host.setProcessEnvironment(environment);
        host.start(testHostPath(), {command, m_config});
        QVERIFY(host.waitForReadyRead(10000));
        QCOMPARE(host.readLine().trimmed(), QByteArray("started"));
        const qint64 pid = lastStandInPid(m_log);
        QVERIFY(pid > 0);
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitCode(), 0);
        const QByteArray errors = host.readAllStandardError();
        QVERIFY2(!errors.contains("killing it"), errors.constData());
        QVERIFY(processHasEnded(pid));
        // The core's own end, which a kill never reaches.
        QVERIFY2(contentOf(m_log).endsWith("\nstop\n"), contentOf(m_log).constData());
    }

private:
    // The starts the stand-in core was handed, by its own record.
    int coreStarts() const
    {
        const QList<QByteArray> events = contentOf(m_log).split('\n');
        return int(std::count_if(events.cbegin(), events.cend(), [](const QByteArray &event) {
            return event.startsWith("start pid=");
        }));
    }

    std::optional<QTemporaryDir> m_dir;
    quint16 m_port = 0;
    QString m_config;
    QString m_log;
};

BRELVIX_TEST_MAIN(TestCoreLibrary)
#include "tst_coreLibrary.moc"

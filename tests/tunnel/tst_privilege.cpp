#include "coreStandIns.h"
#include "handledAnswers.h"
#include "privilege.h"
#include "quitProbe.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using Environment = QList<QPair<QString, QString>>;
// Makes the list of pairs usable as a test data column. The alias is needed because the comma
// inside QPair<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(Environment)

namespace {

// Uses lstat, so a symbolic link reports its own owner and not that of its target. A path that
// cannot be read gives uid_t(-1), which equals neither the test user nor root, so the comparison
// fails.
uid_t ownerOf(const QString &path)
{
    // The word struct is required here, since the function stat hides the type of the same name.
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

// Creates missing parent directories first, then leaves an empty file: opening for writing
// truncates one that exists. The file belongs to the effective user of this process, which is root
// in the tests that rely on its owner.
[[nodiscard]] bool makeFile(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly);
}

// Sets a variable for the life of the object (unset when value is null).
class ScopedVariable
{
public:
    // The old value and whether it was set are read in the initializer list, before the body
    // changes the variable. The name is kept as a bare pointer, so it must outlive the object; the
    // callers pass string literals.
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        // Null and empty differ: a null value removes the variable, an empty but non-null one sets
        // it to nothing.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // Restores what was found at construction, so two objects for one variable must end in the
    // reverse order of their creation.
    ~ScopedVariable() { m_wasSet ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// The process is gone, or has ended and waits for whoever inherited it to collect it.
bool hasEnded(const QByteArray &pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = status.readAll();
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // search starts from the last one. In "4711 (a) b) Z 1" that is index 10, and index 12 holds
    // the state letter Z. An empty read gives false; a caller that polls then finds the file gone
    // on its next try.
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

// Child processes of this one not collected yet, as the kernel lists them for each thread.
int childProcessCount()
{
    // A child is listed under the thread that started it, so the files of all threads are added
    // up. "12 34 " counts as two and an empty file as none; a file that cannot be opened, such as
    // that of a thread just ended, adds nothing.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int count = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (children.open(QIODevice::ReadOnly))
            count += int(QString::fromLatin1(children.readAll())
                             .simplified()
                             .split(u' ', Qt::SkipEmptyParts)
                             .size());
    }
    return count;
}

// pkexec on PATH is the test host standing in for it (see testHost.cpp): it notes each launch,
// and waits for the answer file when one is named.
class FakePkexec
{
public:
    // Putting the directory in front of the old PATH makes a lookup of pkexec find the link before
    // an installed one. Without waiting, the answer variable gets a null value and is therefore
    // unset, even if this process inherited one.
    explicit FakePkexec(bool waitsForAnswer = false)
        : m_path("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"))
        , m_pid("BRELVIX_FAKE_PKEXEC_PID", QFile::encodeName(m_bin.filePath(u"pid"_s)))
        , m_answer("BRELVIX_FAKE_PKEXEC_ANSWER",
                   waitsForAnswer ? QFile::encodeName(answerFile()) : QByteArray())
    {
        // The link must exist before the first launch, so it is made here and not on demand.
        QFile::link(testHostPath(), m_bin.filePath(u"pkexec"_s));
    }

    [[nodiscard]] QString answerFile() const { return m_bin.filePath(u"answered"_s); }

    // One process id per line, in the order of the launches. Before the first launch there is no
    // file and the list is empty; the text after the last newline is an empty piece and is
    // skipped.
    [[nodiscard]] QList<pid_t> launches() const
    {
        QFile file(m_bin.filePath(u"pid"_s));
        QList<pid_t> pids;
        if (!file.open(QIODevice::ReadOnly))
            return pids;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                pids.append(pid_t(line.toInt()));
        }
        return pids;
    }

private:
    // Must stay the first member: the variables below build their values from its path while they
    // are constructed. On destruction they are restored first, and the directory is removed last.
    QTemporaryDir m_bin;
    ScopedVariable m_path;
    ScopedVariable m_pid;
    ScopedVariable m_answer;
};

// The words match the outcome columns of the data tables, so a failed comparison prints readable
// text instead of a number. A value outside the enumeration gives an empty string, which matches
// no expected answer.
QString nameOf(Privilege::Outcome outcome)
{
    switch (outcome) {
    case Privilege::Outcome::Granted:
        return u"granted"_s;
    case Privilege::Outcome::Refused:
        return u"refused"_s;
    case Privilege::Outcome::CannotAsk:
        return u"cannot ask"_s;
    }
    return {};
}

// What reaches this process's own error output (file descriptor 2) while it lives; read() ends
// the capture.
class ErrorOutputCapture
{
public:
    // The duplicate keeps the original error stream open while descriptor 2 points at the
    // temporary file. Child processes started meanwhile inherit descriptor 2, so their output
    // lands in the file too.
    ErrorOutputCapture() : m_saved(::dup(STDERR_FILENO))
    {
        if (m_file.open())
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~ErrorOutputCapture() { restore(); }
    // A copy would hold the same saved descriptor and close it a second time.
    ErrorOutputCapture(const ErrorOutputCapture &) = delete;
    ErrorOutputCapture &operator=(const ErrorOutputCapture &) = delete;

    [[nodiscard]] QByteArray read()
    {
        restore();
        // Descriptor 2 shared its file offset with m_file, so writing left it at the end; without
        // going back to the start nothing would be read.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    // Runs at most once with effect: m_saved turns to -1 afterwards, so the destructor does
    // nothing after read(). A failed dup in the constructor leaves -1 as well.
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved;
};

const QByteArray NoAuthority =
    "Error getting authority: Error initializing authority: Could not connect: No such file or "
    "directory\n";

} // namespace

// The elevated restart through pkexec (with the launch replaced), the rights check and the
// elevated instance's switch to the user who asked for it.
class TestPrivilege : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, also after a failed one. The launcher set
    // in restartOutcome() refers to local variables of that function and must not outlive it, and
    // pkexecLaunch() depends on the real launch being back.
    void cleanup() { Privilege::setLauncher({}); }

    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QStringList>("expected");

        // pkexec starts its program with a minimal environment, so the session's variables travel
        // as NAME=value arguments of env, which sets them and runs the first argument that is not
        // an assignment.
        const QString env = QStringLiteral("/usr/bin/env");
        // The blank in the path shows that the program stays a single argument.
        const QString program = QStringLiteral("/opt/brelvix vpn/brelvix");
        const QString tun = QStringLiteral("--tun-enabled");
        // PATH is given but must not appear in the result, and HOME comes before DISPLAY although
        // the row names it last.
        QTest::newRow("session kept")
            << QStringList()
            << Environment{{"DISPLAY", ":0"}, {"PATH", "/usr/bin"}, {"HOME", "/home/ann"}}
            << QStringList{env, "HOME=/home/ann", "DISPLAY=:0", program, tun};
        // The input is the exact reverse of the expected order, so the order has to come from the
        // tested function and not from the row.
        QTest::newRow("every variable in order")
            << QStringList()
            << Environment{{"BRELVIX_VERSION_URL", "http://127.0.0.1:8/v.json"},
                           {"BRELVIX_API_BASE_URL", "http://127.0.0.1:8/"},
                           {"BRELVIX_CORE", "/usr/local/bin/sing-box"},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                           {"XDG_RUNTIME_DIR", "/run/user/1000"},
                           {"WAYLAND_DISPLAY", "wayland-0"},
                           {"XAUTHORITY", "/home/ann/.Xauthority"},
                           {"DISPLAY", ":1"},
                           {"XDG_DATA_HOME", "/home/ann/data"},
                           {"XDG_CONFIG_HOME", "/home/ann/config"},
                           {"HOME", "/home/ann"}}
            << QStringList{env,
                           "HOME=/home/ann",
                           "XDG_CONFIG_HOME=/home/ann/config",
                           "XDG_DATA_HOME=/home/ann/data",
                           "DISPLAY=:1",
                           "XAUTHORITY=/home/ann/.Xauthority",
                           "WAYLAND_DISPLAY=wayland-0",
                           "XDG_RUNTIME_DIR=/run/user/1000",
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus",
                           "BRELVIX_CORE=/usr/local/bin/sing-box",
                           "BRELVIX_API_BASE_URL=http://127.0.0.1:8/",
                           "BRELVIX_VERSION_URL=http://127.0.0.1:8/v.json",
                           program,
                           tun};
        // No shell takes part, so the semicolon and the tilde stay plain text. With no variables
        // to pass on, the program follows env directly.
        QTest::newRow("blank kept in one argument")
            << QStringList{"--profile", "two words; rm -rf ~"} << Environment()
            << QStringList{env, program, "--profile", "two words; rm -rf ~", tun};
        // The flag is added without looking for an earlier one, so a program already started with
        // it gets it twice.
        QTest::newRow("appended again")
            << QStringList{tun} << Environment() << QStringList{env, program, tun, tun};
    }

    void launchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Environment, environment);
        QFETCH(QStringList, expected);

        QProcessEnvironment processEnvironment;
        for (const auto &[name, value] : environment)
            processEnvironment.insert(name, value);
        QCOMPARE(Privilege::elevatedLaunchArguments(QStringLiteral("/opt/brelvix vpn/brelvix"),
                                                    arguments, processEnvironment),
                 expected);
    }

    void restartOutcome_data()
    {
        // This column is what the launcher returns; the next three become the result it reports
        // later through its callback.
        QTest::addColumn<bool>("launched");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("says"); // pkexec's error output
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("warning"); // what the log says of a failure, not of a refusal

        const QByteArray nothing;
        QTest::newRow("granted") << true << true << 0 << nothing << "granted" << QString();
        QTest::newRow("cancelled") << true << false << 126 << nothing << "refused" << QString();
        // Exit code 127 stands for several failures, so the error text decides: this wording is a
        // refusal, while the two rows below, with the same code, mean that nobody could be asked.
        QTest::newRow("not authorized")
            << true << false << 127
            << QByteArray("Error executing command as another user: Not "
                          "authorized\n")
            << "refused"
            << "pkexec failed with exit code: 127";
        QTest::newRow("no polkit authority")
            << true << false << 127 << NoAuthority << "cannot ask"
            << "pkexec cannot ask for the rights on this computer: Error getting authority";
        QTest::newRow("no authentication agent")
            << true << false << 127
            << QByteArray("Error executing command as another user: No authentication agent "
                          "found.\n")
            << "cannot ask"
            << "pkexec cannot ask for the rights on this computer";
        // The words alone do not make a refusal one of the computer.
        QTest::newRow("authority words, other exit")
            << true << false << 1 << NoAuthority << "refused"
            << "pkexec failed with exit code: 1";
        // The launcher returns false and never reports, so the next three columns go unused and no
        // answer is expected.
        QTest::newRow("pkexec missing")
            << false << false << -1 << nothing << QString() << "pkexec could not be run";
    }

    // The request returns once the launch has started; the answer follows from the event loop,
    // once, and only a launch that took over ends this instance.
    void restartOutcome()
    {
        QFETCH(bool, launched);
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, says);
        QFETCH(QString, outcome);
        QFETCH(QString, warning);

        if (!warning.isEmpty())
            expectWarning(warning);
        // Gives the launch a known session variable, which is looked for among the arguments
        // below.
        const ScopedVariable display("DISPLAY", ":7");
        QString program;
        QStringList arguments;
        // Capturing by reference works because the launcher is called while this function is still
        // running, and cleanup() removes it afterwards.
        Privilege::setLauncher([&](const QString &launchedProgram,
                                   const QStringList &launchArguments,
                                   std::function<void(Privilege::LaunchResult)> finished) {
            program = launchedProgram;
            arguments = launchArguments;
            // The timer fires from the event loop after the launcher has returned, so the callback
            // and the result are captured by copy. This delay is what lets the test see a request
            // that is pending and not yet answered.
            if (launched)
                QTimer::singleShot(0, this, [=] { finished({started, exitCode, says}); });
            return launched;
        });

        QStringList answers;
        // Starts as the opposite of the expected value, so the comparison below fails if the
        // request is never made.
        bool result = !launched;
        // A failed check inside the lambda leaves the lambda only; the function goes on with the
        // comparisons after it.
        const bool quits = asksToQuit([&] {
            result = Privilege::requestElevation(
                QStringLiteral("Enable TUN mode for VPN connection"),
                [&answers](Privilege::Outcome answer) { answers.append(nameOf(answer)); });
            QVERIFY(answers.isEmpty());
            QCOMPARE(Privilege::elevationPending(), launched);
            if (launched)
                QTRY_VERIFY(!answers.isEmpty());
            // A second answer or a quit would have been queued by now.
            QVERIFY(waitForQueuedCalls());
        });

        QCOMPARE(result, launched);
        QCOMPARE(answers, launched ? QStringList{outcome} : QStringList());
        QCOMPARE(quits, started);
        QVERIFY(!Privilege::elevationPending());
        QCOMPARE(program, QStringLiteral("pkexec"));
        QCOMPARE(arguments.value(0), QStringLiteral("/usr/bin/env"));
        QVERIFY(arguments.contains(QStringLiteral("DISPLAY=:7")));
        // Everything from the program's path onwards is compared: the path, then this run's own
        // arguments without the program name, then the added flag. The variables before it depend
        // on the session and are left out.
        QCOMPARE(arguments.mid(arguments.indexOf(QCoreApplication::applicationFilePath())),
                 QStringList() << QCoreApplication::applicationFilePath()
                               << QCoreApplication::arguments().mid(1)
                               << QStringLiteral("--tun-enabled"));
    }

    void pkexecLaunch_data()
    {
        QTest::addColumn<QByteArray>("pkexecExit"); // empty: it hands over
        QTest::addColumn<QByteArray>("says");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("warning");

        QTest::newRow("hands over") << QByteArray() << QByteArray() << "granted" << QString();
        QTest::newRow("cancelled") << QByteArray("126") << QByteArray() << "refused" << QString();
        // Unlike the table above, the whole text of pkexec is expected in the warning, without its
        // final newline.
        QTest::newRow("no polkit authority")
            << QByteArray("127") << NoAuthority << "cannot ask"
            << "pkexec cannot ask for the rights on this computer: "
                + QString::fromLatin1(NoAuthority).trimmed();
        QTest::newRow("not authorized")
            << QByteArray("127")
            << QByteArray("Error executing command as another user: Not authorized\n") << "refused"
            << "pkexec failed with exit code: 127: Error executing command as another user: Not "
               "authorized";
    }

    // The real launch, with a pkexec that either replaces itself with its arguments as the real one
    // does after authentication, or ends as it does when the dialog is dismissed. What pkexec says
    // is logged once, in the program's own line, not passed on to its error output as well.
    void pkexecLaunch()
    {
        QFETCH(QByteArray, pkexecExit);
        QFETCH(QByteArray, says);
        QFETCH(QString, outcome);
        QFETCH(QString, warning);

        FakePkexec pkexec;
        const ScopedVariable exitCode("BRELVIX_FAKE_PKEXEC_EXIT", pkexecExit);
        const ScopedVariable words("BRELVIX_FAKE_PKEXEC_SAYS", says);
        const bool granted = outcome == u"granted"_s;
        if (!warning.isEmpty())
            expectWarning(warning);

        QStringList answers;
        // Has to be in place before the launch, because the child takes over descriptor 2 as it is
        // when it starts.
        ErrorOutputCapture errorOutput;
        const bool quits = asksToQuit([&] {
            QVERIFY(
                Privilege::restartWithElevation(QString(), [&answers](Privilege::Outcome answer) {
                    answers.append(nameOf(answer));
                }));
            QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), 15000);
        });
        if (!says.isEmpty())
            QCOMPARE(errorOutput.read(), QByteArray());

        const QList<pid_t> launches = pkexec.launches();
        QCOMPARE(launches.size(), 1);
        if (granted) {
            ::kill(launches.first(), SIGKILL);
            ::waitpid(launches.first(), nullptr, 0);
        }
        QCOMPARE(answers, QStringList{outcome});
        QCOMPARE(quits, granted);
    }

    // While the prompt is open the request has returned and the program's events keep running
    // (the window paints and takes input): a second request is refused there and starts no
    // second prompt, and the one answer is reported once. Answered, the next request may start.
    void secondRequestWhilePromptOpen()
    {
        FakePkexec pkexec(true);
        const QString answer = pkexec.answerFile();
        const ScopedVariable exitCode("BRELVIX_FAKE_PKEXEC_EXIT", "126");

        QStringList answers;
        const auto record = [&answers](Privilege::Outcome outcome) {
            answers.append(nameOf(outcome));
        };
        QVERIFY(Privilege::restartWithElevation(QString(), record));
        QTRY_COMPARE(pkexec.launches().size(), 1);
        QVERIFY(Privilege::elevationPending());

        expectWarning(QStringLiteral("The authentication prompt is already open"));
        // The refused request passes the same callback, so a report made for it would show up as
        // an extra entry in the list.
        QVERIFY(!Privilege::restartWithElevation(QString(), record));
        QVERIFY(makeFile(answer));
        QTRY_COMPARE(answers, QStringList{u"refused"_s});
        // Every prompt started has ended and its answer has been handled.
        QTRY_COMPARE(childProcessCount(), 0);
        QVERIFY(waitForQueuedCalls());
        QCOMPARE(pkexec.launches().size(), 1);
        QCOMPARE(answers, QStringList{u"refused"_s});
        QVERIFY(!Privilege::elevationPending());

        // The answer file is still there, so this prompt ends without waiting. Two launches in
        // total, one for each accepted request, confirm that the refused one started nothing.
        QVERIFY(Privilege::restartWithElevation(QString(), record));
        QTRY_COMPARE(answers, (QStringList{u"refused"_s, u"refused"_s}));
        QCOMPARE(pkexec.launches().size(), 2);
    }

    // A program that quits while its prompt is open ends that pkexec (the prompt closes) and
    // reaps it, and reports no failure.
    void quitWhilePromptOpen()
    {
        // The quit happens in a separate host process, because it would otherwise end the test
        // program. The changed PATH is given to that process alone, so nothing has to be restored
        // here.
        QTemporaryDir bin;
        QVERIFY(QFile::link(testHostPath(), bin.filePath(QStringLiteral("pkexec"))));
        const QString pidFile = bin.filePath(QStringLiteral("pid"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           bin.path() + QLatin1Char(':')
                               + environment.value(QStringLiteral("PATH")));
        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(testHostPath(),
                   {QStringLiteral("prompt-quit"), pidFile,
                    bin.filePath(QStringLiteral("never answered"))});
        // Two programs start before the quit (the host, then the stand-in pkexec): seconds each
        // when sanitized on a loaded machine.
        QVERIFY(host.waitForFinished(30000));
        const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
        QCOMPARE(host.exitCode(), 0);
        QCOMPARE(host.readAllStandardOutput().trimmed(), QByteArray("quit while waiting"));
        QVERIFY2(!errors.contains(u"could not be run"_s), qPrintable(errors));

        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const QByteArray launched = pid.readAll().trimmed();
        // One id without a newline inside means exactly one launch.
        QVERIFY(!launched.isEmpty() && !launched.contains('\n'));
        QTRY_VERIFY(hasEnded(launched));
    }

    // The command shown to grant the rights once: a shell given it reads the program's path
    // back exactly, whatever the path holds.
    void capabilityGrantCommand_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("command");

        // A path of plain characters is shown without quotes.
        QTest::newRow("plain path")
            << QStringLiteral("/opt/brelvix-1.2/bin/brelvix")
            << QStringLiteral("sudo setcap cap_net_admin+ep /opt/brelvix-1.2/bin/brelvix");
        QTest::newRow("space") << QStringLiteral("/home/ann/My Apps/brelvix")
                               << QStringLiteral(
                                      "sudo setcap cap_net_admin+ep '/home/ann/My Apps/brelvix'");
        // A single quote cannot appear inside single quotes, so the quoted text is closed, an
        // escaped quote is added and the text is opened again: it's becomes 'it'\''s'. The dollar
        // sign and the backticks need nothing more, as the shell leaves them alone between single
        // quotes.
        QTest::newRow("quote and shell words")
            << QStringLiteral("/home/ann/it's $HOME `id`;/brelvix")
            << QStringLiteral(
                   "sudo setcap cap_net_admin+ep '/home/ann/it'\\''s $HOME `id`;/brelvix'");
        QTest::newRow("non-ASCII")
            << QStringLiteral("/home/安/brelvix")
            << QStringLiteral("sudo setcap cap_net_admin+ep '/home/安/brelvix'");
        // Unquoted, the shell would drop the newline and name another file.
        QTest::newRow("trailing newline")
            << QStringLiteral("/opt/brelvix/brelvix\n")
            << QStringLiteral("sudo setcap cap_net_admin+ep '/opt/brelvix/brelvix\n'");
    }

    void capabilityGrantCommand()
    {
        QFETCH(QString, program);
        QFETCH(QString, command);

        const QString shown = Privilege::capabilityGrantCommand(program);
        QCOMPARE(shown, command);
        const QString prefix = QStringLiteral("sudo setcap cap_net_admin+ep ");
        QProcess shell;
        // Cutting off the prefix leaves just the path as quoted, so neither sudo nor setcap runs.
        // The shell undoes the quoting and printf %s writes the result without adding a newline.
        shell.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("printf %s ") + shown.mid(prefix.size())});
        QVERIFY(shell.waitForFinished(10000));
        // The output is not trimmed, because the row with the trailing newline depends on that
        // character coming back.
        QCOMPARE(QString::fromUtf8(shell.readAllStandardOutput()), program);
    }

    void elevatedPrivileges_data()
    {
        QTest::addColumn<QStringList>("setpriv");
        QTest::addColumn<QByteArray>("expected");

        const QStringList user{"--reuid=65534", "--regid=65534", "--clear-groups"};
        // Without options setpriv changes nothing, and the host runs as root.
        QTest::newRow("root") << QStringList() << QByteArray("elevated");
        QTest::newRow("user") << user << QByteArray("not elevated");
        // The kernel accepts an ambient capability only if it is inheritable too, hence both
        // options. Being ambient, it survives the start of the host under a user other than root.
        QTest::newRow("user with CAP_NET_ADMIN")
            << (user + QStringList{"--inh-caps=+net_admin", "--ambient-caps=+net_admin"})
            << QByteArray("elevated");
    }

    void elevatedPrivileges()
    {
        QFETCH(QStringList, setpriv);
        QFETCH(QByteArray, expected);

        const QString setprivPath = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (::geteuid() != 0 || setprivPath.isEmpty())
            QSKIP("needs root and setpriv to run the check under other credentials");
        QProcess host;
        host.start(setprivPath,
                   setpriv + QStringList{testHostPath(), QStringLiteral("privileges")});
        QVERIFY(host.waitForFinished(10000));
        // These codes mean that the host could not be executed or found, for example because its
        // directory is closed to the other user. That says nothing about the rights check, so the
        // row is skipped.
        if (host.exitCode() == 126 || host.exitCode() == 127)
            QSKIP("the test host cannot be run as another user here");
        QCOMPARE(host.readAllStandardOutput().trimmed(), expected);
    }

    // An instance standing for one pkexec started for another user: it switches to that user
    // keeping CAP_NET_ADMIN for itself only (none ambient), so what it creates is the user's and a
    // link planted in the profile towards a root-owned file is not written through.
    void elevatedInstanceRunsAsTheUser_data()
    {
        QTest::addColumn<QString>("invoker"); // the variable that names the user
        QTest::addColumn<bool>("plantLink");
        QTest::newRow("fresh profile") << "PKEXEC_UID" << false;
        QTest::newRow("settings file linked to a root-owned file") << "PKEXEC_UID" << true;
        QTest::newRow("started through sudo") << "SUDO_UID" << false;
    }

    void elevatedInstanceRunsAsTheUser()
    {
        QFETCH(QString, invoker);
        QFETCH(bool, plantLink);
        if (::geteuid() != 0)
            QSKIP("needs root to stand for an elevated instance");
        constexpr uid_t User = 4242; // an account the system need not know
        QTemporaryDir root;
        // QTemporaryDir is open to its owner alone. Without this, the other user could not reach
        // the home directory inside it.
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QString home = root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), User, User), 0);
        const QString rootFile = root.filePath(QStringLiteral("root-owned"));
        QVERIFY(makeFile(rootFile));
        const QString settingsFile = home + QStringLiteral("/.config/brelvix/brelvix.ini");
        if (plantLink) {
            QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
            // The directory that holds the link goes to the user, so the write has to be stopped
            // by the root-owned target and not by a directory the user cannot change.
            QCOMPARE(
                ::chown(QFile::encodeName(QFileInfo(settingsFile).path()).constData(), User, User),
                0);
            QVERIFY(QFile::link(rootFile, settingsFile));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Both variables are removed before one is set. If the suite itself was started through
        // sudo, an inherited SUDO_UID would name a second user.
        environment.remove(QStringLiteral("PKEXEC_UID"));
        environment.remove(QStringLiteral("SUDO_UID"));
        environment.insert(invoker, QString::number(User));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(testHostPath(), {QStringLiteral("elevated-profile")});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(host.readAllStandardOutput().trimmed());
        // The number in this text repeats User and has to change with it. The mask of zeros says
        // that no capability is ambient, so programs the instance starts do not inherit one that
        // way.
        QVERIFY2(said.startsWith(QStringLiteral("uid=4242 ambient=%1 ").arg(NoCapability)),
                 qPrintable(said));

        const QString dataDir = home + QStringLiteral("/.local/share/brelvix/brelvix");
        QCOMPARE(ownerOf(dataDir), User);
        const QStringList databases = QDir(dataDir + QStringLiteral("/db")).entryList(QDir::Files);
        // Guards the call to first() below, which needs a non-empty list.
        QVERIFY(!databases.isEmpty());
        QCOMPARE(ownerOf(dataDir + QStringLiteral("/db/") + databases.first()), User);
        if (plantLink) {
            // makeFile() left this file empty and root's, so an unchanged owner and a size of 0
            // show that nothing went through the link.
            QCOMPARE(ownerOf(rootFile), uid_t(0));
            QCOMPARE(QFileInfo(rootFile).size(), 0);
            QVERIFY(said.endsWith(QStringLiteral("settings=1"))); // AccessError
        } else {
            QCOMPARE(ownerOf(settingsFile), User);
            QVERIFY(said.endsWith(QStringLiteral("settings=0")));
        }
    }

    // The elevated instance holds CAP_NET_ADMIN for the core in its own process; of the programs
    // it starts only the core's child process has it, never a helper such as the browser that the
    // desktop's URL opener starts for a checkout or an announcement link.
    void onlyTheCoreChildGetsTheCapability()
    {
        // Setting the owner of the home directory and taking on another user's id both need root.
        if (::geteuid() != 0)
            QSKIP("needs root to stand for an elevated instance");
        constexpr uid_t User = 4242;
        QTemporaryDir root;
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QString home = root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), User, User), 0);
        // Stands for sing-box: says what it holds, and ends.
        const QString core = root.filePath(QStringLiteral("sing-box"));
        QFile script(core);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The status read is that of grep, a child of the script, so the capability has to survive
        // two program starts to show up here.
        script.write("#!/bin/sh\ngrep -E '^Cap(Prm|Eff|Amb)' /proc/self/status\nexit 1\n");
        // Closing writes out the buffered text, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        // The script belongs to root, so the test user can run it only through the permission for
        // others.
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(User));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("BRELVIX_CORE"), core);
        QProcess host;
        host.setProcessEnvironment(environment);
        host.start(testHostPath(),
                   {QStringLiteral("elevated-launches"), home + QStringLiteral("/helper")});
        QVERIFY(host.waitForFinished(30000));
        QCOMPARE(host.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(host.readAllStandardOutput().trimmed());
        const QString netAdmin = capabilityMask(CAP_NET_ADMIN);
        // %1 is the mask with just CAP_NET_ADMIN and %2 the empty one. The helper must show three
        // empty masks, while the core shows the capability as permitted, effective and ambient.
        QCOMPARE(said,
                 QStringLiteral("self=%1,%2 helper=%2,%2,%2 core=CapPrm: %1 CapEff: %1 CapAmb: %1")
                     .arg(netAdmin, NoCapability));
    }

private:
    static QString capabilityMask(int capability)
    {
        // Builds the 16 hexadecimal digits the kernel prints in /proc status files. CAP_NET_ADMIN
        // is 12, so 1 << 12 is 0x1000 and the text is 0000000000001000. The shift is done in 64
        // bits because capability numbers go beyond 31.
        return QString::number(quint64(1) << capability, 16).rightJustified(16, QLatin1Char('0'));
    }
    static inline const QString NoCapability = QStringLiteral("0000000000000000");
};

BRELVIX_TEST_MAIN(TestPrivilege)
#include "tst_privilege.moc"

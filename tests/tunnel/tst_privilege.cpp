#include "coreStandIns.h"
#include "privilege.h"
#include "quitProbe.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Environment = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Environment)

namespace {

uid_t ownerOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

[[nodiscard]] bool makeFile(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly);
}

// Sets a variable for the life of the object (unset when value is null).
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { m_wasSet ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

} // namespace

// The elevated restart through pkexec (with the launch replaced), the rights check and the
// elevated instance's switch to the user who asked for it.
class TestPrivilege : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { Privilege::setLauncher({}); }

    void launchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Environment>("environment");
        QTest::addColumn<QStringList>("expected");

        const QString env = QStringLiteral("/usr/bin/env");
        const QString program = QStringLiteral("/opt/brelvix vpn/brelvix");
        const QString tun = QStringLiteral("--tun-enabled");
        QTest::newRow("session kept")
            << QStringList()
            << Environment{{"DISPLAY", ":0"}, {"PATH", "/usr/bin"}, {"HOME", "/home/ann"}}
            << QStringList{env, "HOME=/home/ann", "DISPLAY=:0", program, tun};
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
        QTest::newRow("blank kept in one argument")
            << QStringList{"--profile", "two words; rm -rf ~"} << Environment()
            << QStringList{env, program, "--profile", "two words; rm -rf ~", tun};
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
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("restarting");
        QTest::addColumn<QString>("warning"); // what the log says of a failure, not of a refusal

        QTest::newRow("granted") << true << 0 << true << QString();
        QTest::newRow("cancelled") << false << 126 << false << QString();
        QTest::newRow("not authorized")
            << false << 127 << false << "[Privilege] pkexec failed with exit code: 127";
        QTest::newRow("pkexec missing")
            << false << -1 << false << "[Privilege] pkexec could not be run";
    }

    void restartOutcome()
    {
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(bool, restarting);
        QFETCH(QString, warning);

        if (!warning.isEmpty())
            expectWarning(warning);
        const ScopedVariable display("DISPLAY", ":7");
        QString program;
        QStringList arguments;
        Privilege::setLauncher([&](const QString &launched, const QStringList &launchArguments) {
            program = launched;
            arguments = launchArguments;
            return Privilege::LaunchResult{started, exitCode};
        });

        bool result = !restarting;
        const bool quits = asksToQuit([&] {
            result =
                Privilege::requestElevation(QStringLiteral("Enable TUN mode for VPN connection"));
        });

        QCOMPARE(result, restarting);
        // Only a launch that took over ends this instance.
        QCOMPARE(quits, restarting);
        QCOMPARE(program, QStringLiteral("pkexec"));
        QCOMPARE(arguments.value(0), QStringLiteral("/usr/bin/env"));
        QVERIFY(arguments.contains(QStringLiteral("DISPLAY=:7")));
        QCOMPARE(arguments.mid(arguments.indexOf(QCoreApplication::applicationFilePath())),
                 QStringList() << QCoreApplication::applicationFilePath()
                               << QCoreApplication::arguments().mid(1)
                               << QStringLiteral("--tun-enabled"));
    }

    void pkexecLaunch_data()
    {
        QTest::addColumn<QByteArray>("pkexecExit"); // empty: it hands over
        QTest::addColumn<bool>("restarting");

        QTest::newRow("hands over") << QByteArray() << true;
        QTest::newRow("cancelled") << QByteArray("126") << false;
    }

    // The real launch, with a pkexec that either replaces itself with its arguments as the real one
    // does after authentication, or ends as it does when the dialog is dismissed.
    void pkexecLaunch()
    {
        QFETCH(QByteArray, pkexecExit);
        QFETCH(bool, restarting);

        QTemporaryDir bin;
        QVERIFY(QFile::link(testHostPath(), bin.filePath(QStringLiteral("pkexec"))));
        const QString pidFile = bin.filePath(QStringLiteral("pid"));
        const ScopedVariable path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
        const ScopedVariable pidVariable("BRELVIX_FAKE_PKEXEC_PID", QFile::encodeName(pidFile));
        const ScopedVariable exitCode("BRELVIX_FAKE_PKEXEC_EXIT", pkexecExit);

        bool result = !restarting;
        const bool quits = asksToQuit([&] { result = Privilege::restartWithElevation(QString()); });

        QFile pid(pidFile);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        if (restarting) {
            const pid_t launched = pid_t(pid.readAll().toInt());
            ::kill(launched, SIGKILL);
            ::waitpid(launched, nullptr, 0);
        }
        QCOMPARE(result, restarting);
        QCOMPARE(quits, restarting);
    }

    // While the prompt waits for an answer the program's own events keep running (the window
    // paints and takes input); the answer arrives from one of them here.
    void promptLeavesTheEventLoopRunning()
    {
        QTemporaryDir bin;
        QVERIFY(QFile::link(testHostPath(), bin.filePath(QStringLiteral("pkexec"))));
        const QString answer = bin.filePath(QStringLiteral("answered"));
        const ScopedVariable path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
        const ScopedVariable pidVariable("BRELVIX_FAKE_PKEXEC_PID",
                                         QFile::encodeName(bin.filePath(QStringLiteral("pid"))));
        const ScopedVariable answerVariable("BRELVIX_FAKE_PKEXEC_ANSWER",
                                            QFile::encodeName(answer));
        const ScopedVariable exitCode("BRELVIX_FAKE_PKEXEC_EXIT", "126");

        bool launching = true;
        bool answeredDuringLaunch = false;
        QTimer::singleShot(0, this, [&] {
            answeredDuringLaunch = launching;
            QVERIFY(makeFile(answer));
        });
        const bool restarting = Privilege::restartWithElevation(QString());
        launching = false;
        QCoreApplication::processEvents();
        QVERIFY(answeredDuringLaunch);
        QVERIFY(!restarting); // dismissed
    }

    void elevatedPrivileges_data()
    {
        QTest::addColumn<QStringList>("setpriv");
        QTest::addColumn<QByteArray>("expected");

        const QStringList user{"--reuid=65534", "--regid=65534", "--clear-groups"};
        QTest::newRow("root") << QStringList() << QByteArray("elevated");
        QTest::newRow("user") << user << QByteArray("not elevated");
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
        QCOMPARE(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QString home = root.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), User, User), 0);
        const QString rootFile = root.filePath(QStringLiteral("root-owned"));
        QVERIFY(makeFile(rootFile));
        const QString settingsFile = home + QStringLiteral("/.config/brelvix/brelvix.ini");
        if (plantLink) {
            QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
            QCOMPARE(
                ::chown(QFile::encodeName(QFileInfo(settingsFile).path()).constData(), User, User),
                0);
            QVERIFY(QFile::link(rootFile, settingsFile));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
        QVERIFY2(said.startsWith(QStringLiteral("uid=4242 ambient=%1 ").arg(NoCapability)),
                 qPrintable(said));

        const QString dataDir = home + QStringLiteral("/.local/share/brelvix/brelvix");
        QCOMPARE(ownerOf(dataDir), User);
        const QStringList databases = QDir(dataDir + QStringLiteral("/db")).entryList(QDir::Files);
        QVERIFY(!databases.isEmpty());
        QCOMPARE(ownerOf(dataDir + QStringLiteral("/db/") + databases.first()), User);
        if (plantLink) {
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
        script.write("#!/bin/sh\ngrep -E '^Cap(Prm|Eff|Amb)' /proc/self/status\nexit 1\n");
        script.close();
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
        QCOMPARE(said,
                 QStringLiteral("self=%1,%2 helper=%2,%2,%2 core=CapPrm: %1 CapEff: %1 CapAmb: %1")
                     .arg(netAdmin, NoCapability));
    }

private:
    static QString capabilityMask(int capability)
    {
        return QString::number(quint64(1) << capability, 16).rightJustified(16, QLatin1Char('0'));
    }
    static inline const QString NoCapability = QStringLiteral("0000000000000000");
};

BRELVIX_TEST_MAIN(TestPrivilege)
#include "tst_privilege.moc"

#include "accountTestSupport.h"
#include "answerWait.h"
#include "apiEndpoints.h"
#include "appInfo.h"
#include "authHandler.h"
#include "bundledFonts.h"
#include "coreStandIns.h"
#include "databaseHandler.h"
#include "demoBackend.h"
#include "fakeBackend.h"
#include "log.h"
#include "messageCapture.h"
#include "profileClaim.h"
#include "programStart.h"
#include "qmlLoader.h"
#include "secondStart.h"
#include "settingsFaults.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "singleInstance.h"
#include "subscription.h"
#include "subscriptionTiers.h"
#include "testMain.h"
#include "utils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef BRELVIX_XCB
#include <xcb/xcb.h>
#endif

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void serverName_data();
    void serverName();
    void handsOverToTheRunningInstance();
    void everyNotificationAsksToShowOnce();
    void handOverToACopyThatDropsItSaysNothing();
    void serverThatCannotListenIsDropped();
    void familyStack_data();
    void familyStack();
    void bundledFontsPutTheChineseFaceFirst();
    void appInfoEntries();
    void rootDocumentThatFailsEndsWithMinusOne();
    void secondProgramHandsOverAndExits_data();
    void secondProgramHandsOverAndExits();
    void profileClaimIsMetThroughAnyPathOfTheProfile();
    void elevatedRestartHoldsTheClaimThroughout();
    void startInAReadOnlySettingsFolderRunsAndIsMet();
    void claimFileUnderARunningProgram_data();
    void claimFileUnderARunningProgram();
    void startWaitsForTheHolderToRecordItsAddress();
    void startThatCannotClaimItsProfileSaysWhy_data();
    void startThatCannotClaimItsProfileSaysWhy();
    void storedPlanIsPublishedWithoutTheBackend();
    void signOutOwedByAnEarlierRunIsFinishedAtStart();
    void signOutOwedByAnEarlierRunTakesItsSecrets();
    void setAsideSettingsTakeTheirAccountsSecrets_data();
    void setAsideSettingsTakeTheirAccountsSecrets();
    void setAsideStartCutAsTheFreshFileLandsLeavesTheAccountOwed();
    void documentsOwedByAnEarlierRunGoAtStart_data();
    void documentsOwedByAnEarlierRunGoAtStart();
    void signOutCutShortIsFinishedAtTheNextStart_data();
    void signOutCutShortIsFinishedAtTheNextStart();
    void signOutCutInOneProfileLeavesAnotherSignedIn();
    void setAsideStartCutShortLeavesNothingAfterTheNextStart_data();
    void setAsideStartCutShortLeavesNothingAfterTheNextStart();
    void startRemovesOnlyWhatACutWriteLeft_data();
    void startRemovesOnlyWhatACutWriteLeft();
    void themeSwitchCutShortLeavesNothingAfterTheNextStart();
    void writeThroughALinkCutShortLeavesNothingAfterTheNextStart();
    void fullDiskStartKeepsTheFileAndSaysSo();
    void startsWhereNoFileInMemoryIsGiven();
    void startsThroughALinkToASettingsFileNotThereYet();
    void startRemovesACutWritesCopyBeforeItsOwnWrites_data();
    void startRemovesACutWritesCopyBeforeItsOwnWrites();
    void settingsLockLeftBesideDoesNotHoldTheStart_data();
    void settingsLockLeftBesideDoesNotHoldTheStart();
    void unreadableSettingsFileIsSetAsideOnce_data();
    void unreadableSettingsFileIsSetAsideOnce();
    void setAsideCopyIsOnTheDiskBeforeTheFileIsReplaced();
    void damagedSignedInSettingsEndTheirAccount_data();
    void damagedSignedInSettingsEndTheirAccount();
    void anotherUsersProgramDoesNotStopThisOne();
    void anotherUsersSocketIsNoRunningCopy();
    void anotherUserCannotAskToShow();
    void startsAndEndsOnADisplayWithoutTray();
    void endOfSessionSignalQuitsTheOrdinaryWay_data();
    void endOfSessionSignalQuitsTheOrdinaryWay();
    void signalIgnoredAtStartStaysIgnored();
    void quitSignalAtTheFirstWriteQuitsTheOrdinaryWay();
    void secondSignalEndsAHungQuit_data();
    void secondSignalEndsAHungQuit();
    void terminateAfterAHangUpLetsTheQuitFinish();
    void killBeforeTheCoreDocumentIsInPlaceLeavesNothingAfterAStart();
    void signalQuitsBesideATray_data();
    void signalQuitsBesideATray();
    void programEndsOnceWhenItsDisplayGoes();
};

void TestStartup::serverName_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("expected");
    QTest::newRow("package") << "com.brelvix.app"
                             << "com.brelvix.app-single-instance";
    QTest::newRow("unsafe") << "a b/c:d"
                            << "a_b_c_d-single-instance";
    QTest::newRow("unicode letter") << "bré-x_1"
                                    << "bré-x_1-single-instance";
    QTest::newRow("unicode symbol") << "a€b"
                                    << "a_b-single-instance";
}

void TestStartup::serverName()
{
    QFETCH(QString, package);
    QFETCH(QString, expected);
    QCOMPARE(SingleInstance::serverName(package), expected);
}

namespace {

// A name of the abstract namespace that only this test process uses.
QString testServerName(const char *purpose)
{
    return QStringLiteral("brelvix-%1-%2")
        .arg(QLatin1StringView(purpose))
        .arg(QCoreApplication::applicationPid());
}

// The address of a name of the abstract namespace, as Qt binds it: no file, no ending NUL.
socklen_t abstractAddress(const QString &name, sockaddr_un &address)
{
    const QByteArray encoded = name.toUtf8();
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, encoded.constData(),
                std::min(size_t(encoded.size()), sizeof address.sun_path - 1));
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(encoded.size()));
}

} // namespace

// A start hands over only once the running copy answered: nothing listening, or a copy that takes
// the request and never answers (frozen), is no hand-over.
void TestStartup::handsOverToTheRunningInstance()
{
    using SingleInstance::HandOver;
    const QString name = testServerName("test");
    QCOMPARE(SingleInstance::notifyRunningInstance(name), HandOver::NotReached);
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    QCOMPARE(SingleInstance::notifyRunningInstance(name, 200), HandOver::NoAnswer);
    QTRY_VERIFY_WITH_TIMEOUT(server->hasPendingConnections(), AnswerWaitMs);
    QLocalSocket *peer = server->nextPendingConnection();
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(
        peer->bytesAvailable() >= 5 || peer->state() != QLocalSocket::ConnectedState, AnswerWaitMs);
    QCOMPARE(peer->readAll(), QByteArray("show\n"));
}

void TestStartup::everyNotificationAsksToShowOnce()
{
    const QString name = testServerName("show");
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    int shows = 0;
    QObject context;
    SingleInstance::onShowRequested(server.get(), &context, [&] { ++shows; });
    QCOMPARE(secondStartAsksToShow(name), SingleInstance::HandOver::Shown);
    QTRY_COMPARE(shows, 1);
    QVERIFY(!server->hasPendingConnections());
    QCOMPARE(secondStartAsksToShow(name), SingleInstance::HandOver::Shown);
    QTRY_COMPARE(shows, 2);
}

// A running copy answers and drops the connection at once: a start that hands over to it says
// nothing of a write it can no longer wait for, however soon the connection went (the warning
// gate of this test fails on any word of it).
void TestStartup::handOverToACopyThatDropsItSaysNothing()
{
    const QString name = testServerName("drop");
    sockaddr_un address{};
    const socklen_t size = abstractAddress(name, address);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    const auto tidy = qScopeGuard([&] { ::close(listener); });
    QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&address), size) == 0);
    QVERIFY(::listen(listener, 64) == 0);
    std::thread dropper([listener] {
        for (int taken; (taken = ::accept(listener, nullptr, nullptr)) >= 0;) {
            char line[5];
            (void)!::read(taken, line, sizeof line);
            (void)!::write(taken, "shown\n", 6);
            ::close(taken);
        }
    });
    for (int start = 0; start < 200; ++start)
        QCOMPARE(SingleInstance::notifyRunningInstance(name), SingleInstance::HandOver::Shown);
    ::shutdown(listener, SHUT_RDWR);
    dropper.join();
}

void TestStartup::serverThatCannotListenIsDropped()
{
    const QString name = testServerName("taken");
    std::unique_ptr<QLocalServer> first(SingleInstance::listen(name));
    QVERIFY(first);
    expectWarning(QStringLiteral("Failed to create single-instance server:"));
    MessageCapture capture;
    QVERIFY(!SingleInstance::listen(name));
    QCOMPARE(capture.containing(QStringLiteral("Failed to create single-instance server:")).size(),
             1);
}

void TestStartup::familyStack_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("bundled") << QStringList{"Inter", "Noto Sans SC"}
                             << QStringList{"Noto Sans SC", "Inter"};
    QTest::newRow("others last") << QStringList{
        "Other", "inter display", "noto sans sc bold",
        "Inter"} << QStringList{"noto sans sc bold", "inter display", "Inter", "Other"};
    QTest::newRow("cjk name is not the Chinese face")
        << QStringList{"Noto Sans CJK SC", "Inter"} << QStringList{"Inter", "Noto Sans CJK SC"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestStartup::familyStack()
{
    QFETCH(QStringList, families);
    QFETCH(QStringList, expected);
    QCOMPARE(BundledFonts::familyStack(families), expected);
}

void TestStartup::bundledFontsPutTheChineseFaceFirst()
{
    const QStringList stack = BundledFonts::registerBundledFonts();
    QCOMPARE(stack, QStringList({"Noto Sans SC", "Inter"}));
    QCOMPARE(QGuiApplication::font().families(), stack);
}

void TestStartup::appInfoEntries()
{
    const QVariantMap info = AppInfo::build();
    QCOMPARE(info.size(), 8);
    QCOMPARE(info.value("name"), QVariant(QStringLiteral("Brelvix VPN")));
    QCOMPARE(info.value("version"), QVariant(QStringLiteral("1.3.3")));
    QCOMPARE(info.value("versionCode").typeId(), QMetaType::Int);
    QCOMPARE(info.value("versionCode").toInt(), 900);
    QCOMPARE(info.value("organization"), QVariant(QStringLiteral("brelvix")));
    QCOMPARE(info.value("package"), QVariant(QStringLiteral("com.brelvix.app")));
    QCOMPARE(info.value("versionFileUrl").typeId(), QMetaType::QString);
    QCOMPARE(info.value("settingsFilePath").toString(), AppSettings::filePath());
    QCOMPARE(info.value("settingsFileUrl").typeId(), QMetaType::QUrl);
    const QUrl settingsUrl = info.value("settingsFileUrl").toUrl();
    QVERIFY(settingsUrl.isLocalFile());
    QCOMPARE(settingsUrl.toLocalFile(), AppSettings::filePath());
}

void TestStartup::rootDocumentThatFailsEndsWithMinusOne()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Broken.qml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { NoSuchType {} }\n");
    file.close();

    expectWarning(QStringLiteral("QQmlApplicationEngine failed to load component"));
    // Once, tagged: a second, untagged copy would fail the test as an unexpected warning.
    expectWarning(QStringLiteral("[QML Warning] ") + QUrl::fromLocalFile(path).toString());
    expectCritical(QStringLiteral("No root objects created"));
    expectCritical(QStringLiteral("QML object creation failed!"));
    MessageCapture capture;
    QQmlApplicationEngine engine;
    QmlLoader::forwardWarnings(engine);
    QCOMPARE(QmlLoader::loadAndRun(engine, QUrl::fromLocalFile(path)), -1);
    QVERIFY(!capture.containing(QStringLiteral("No root objects created")).isEmpty());
    QVERIFY(!capture.containing(QStringLiteral("[QML Warning]")).isEmpty());
    // The engine's failure report is queued: it ends the event loop once that runs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), -1);
    QVERIFY(!capture.containing(QStringLiteral("QML object creation failed!")).isEmpty());
}

#ifdef BRELVIX_PROGRAM
namespace {

// The longest the program may take to start or to end on a loaded machine; well below the
// function watchdog of this test (see tests/app/CMakeLists.txt), so a start or end that never
// comes fails by its name.
constexpr int ProgramStepMs = 45000;

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BRELVIX_VERSION_URL"), QString());
    return environment;
}

// One run of the program against the demo backend in this process, with a folder of the run's
// own for its temporary files.
class DemoRun
{
public:
    [[nodiscard]] QString folder() const { return m_folder.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_folder.filePath(name); }
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = programEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_folder.path());
        environment.insert(QStringLiteral("BRELVIX_API_BASE_URL"), backend.baseUrl());
        environment.insert(QStringLiteral("BRELVIX_VERSION_URL"), m_demo.versionUrl());
        return environment;
    }

    FakeBackend backend;

private:
    DemoBackend m_demo{backend};
    QTemporaryDir m_folder;
};

// Starts the program with its output and errors read as one.
void startProgram(QProcess &program, const QProcessEnvironment &environment,
                  const QStringList &arguments = {})
{
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRELVIX_PROGRAM), arguments);
}

// Runs the event loop (which answers the program's requests to a backend in this process) until
// the program has ended.
bool endsInTime(QProcess &program)
{
    return QTest::qWaitFor([&program] { return program.state() == QProcess::NotRunning; },
                           ProgramStepMs);
}

// Reads the program's output until it has entered its event loop.
bool reachesEventLoop(QProcess &program, QString &output)
{
    QDeadlineTimer deadline(ProgramStepMs);
    while (!output.contains(QLatin1StringView("Entering event loop"))) {
        if (deadline.hasExpired() || program.state() == QProcess::NotRunning)
            return false;
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    return true;
}

// Reads the program's output until it holds text; false when it does not within timeoutMs.
bool outputReaches(QProcess &program, QString &output, QLatin1StringView text, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] { return (output += QString::fromUtf8(program.readAll())).contains(text); }, timeoutMs);
}

} // namespace
#endif

void TestStartup::secondProgramHandsOverAndExits_data()
{
    // The runtime folder each start is given: "own" (the user's, 0700), "none" (not named, so Qt
    // offers one in the temporary folder) or "unusable" (it cannot be made).
    QTest::addColumn<QString>("firstRuntime");
    QTest::addColumn<QString>("secondRuntime");
    QTest::addColumn<bool>("temporaryUsable");
    // The second's settings file is a link to the first's, in a settings folder of its own.
    QTest::addColumn<bool>("secondThroughLink");
    // A desktop session beside an ssh, cron or `sudo -u` shell.
    QTest::newRow("the second without a runtime folder") << "own"
                                                         << "none" << true << false;
    QTest::newRow("the first without a runtime folder") << "none"
                                                        << "own" << true << false;
    QTest::newRow("neither a runtime nor a temporary folder can be used")
        << "unusable"
        << "unusable" << false << false;
    QTest::newRow("the second's settings file a link to the first's") << "own"
                                                                      << "own" << true << true;
}

#ifdef BRELVIX_PROGRAM
namespace {

// The program's environment with the runtime folder a row names, in folders of a test's own.
QProcessEnvironment withRuntimeFolder(const QString &kind, const QTemporaryDir &folders,
                                      const QString &temporary)
{
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary);
    if (kind == u"none")
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    else if (kind == u"own")
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.filePath("runtime"));
    else
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           folders.filePath("read-only/runtime"));
    return environment;
}

// Root without the right to pass over a folder's mode, as a user is.
void withoutPassingOverModes(QProcess &program)
{
    program.setChildProcessModifier([] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
}

} // namespace
#endif

// Whatever runtime and temporary folders two starts of one profile are given, and whether one
// reaches the settings file through a link, the second hands over to the running program and
// ends.
void TestStartup::secondProgramHandsOverAndExits()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QString, firstRuntime);
    QFETCH(QString, secondRuntime);
    QFETCH(bool, temporaryUsable);
    QFETCH(bool, secondThroughLink);
    QTemporaryDir folders;
    const QDir made(folders.path());
    QVERIFY(made.mkdir(QStringLiteral("runtime"),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(made.mkdir(QStringLiteral("temporary")));
    QVERIFY(made.mkdir(QStringLiteral("read-only"),
                       QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                           | QFileDevice::ExeOther));
    const QString temporary = folders.filePath(temporaryUsable ? QStringLiteral("temporary")
                                                               : QStringLiteral("read-only"));
    const QProcessEnvironment environment = withRuntimeFolder(firstRuntime, folders, temporary);
    QProcessEnvironment otherEnvironment = withRuntimeFolder(secondRuntime, folders, temporary);
    if (secondThroughLink) {
        const QString linkedConfig = folders.filePath(QStringLiteral("linked-config"));
        const QString linked =
            QDir(linkedConfig)
                .filePath(QFileInfo(AppSettings::filePath()).absoluteDir().dirName() + u'/'
                          + QFileInfo(AppSettings::filePath()).fileName());
        QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
        QVERIFY(QFile::link(AppSettings::filePath(), linked));
        otherEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), linkedConfig);
    }
    const QLatin1StringView showRequest("Another start asked to show the window");

    QProcess first;
    withoutPassingOverModes(first);
    startProgram(first, environment);
    QString output;
    QVERIFY2(reachesEventLoop(first, output), qPrintable(output));

    // The second leaves before it loads the interface; how fast, bench_startIdle measures.
    QProcess second;
    withoutPassingOverModes(second);
    startProgram(second, otherEnvironment);
    const bool secondEnded = endsInTime(second);
    const QString secondOutput = QString::fromUtf8(second.readAll());
    QVERIFY2(secondEnded,
             qPrintable(QStringLiteral("the second start still runs: ") + secondOutput));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(secondOutput.contains(QLatin1StringView("exiting duplicate"))
                 && !secondOutput.contains(QLatin1StringView("Loading QML module")),
             qPrintable(secondOutput));
    QTRY_VERIFY((output += QString::fromUtf8(first.readAll())).contains(showRequest));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY2(!output.contains(QLatin1StringView("[QML Warning]")), qPrintable(output));

    first.terminate();
    QVERIFY(endsInTime(first));
#endif
}

// Two programs of one profile meet at its claim whatever path names the profile (a folder
// reached through a link is the same profile); one of another profile never does. The holder's
// recorded address is what the other reads, and the claim is free once its holder has ended.
void TestStartup::profileClaimIsMetThroughAnyPathOfTheProfile()
{
    QTemporaryDir folders;
    QVERIFY(QDir(folders.path()).mkpath(QStringLiteral("profile")));
    QVERIFY(QFile::link(folders.filePath(QStringLiteral("profile")),
                        folders.filePath(QStringLiteral("linked"))));
    auto holder = std::make_unique<ProfileClaim>(folders.filePath("profile/brelvix.ini"));
    ProfileClaim throughLink(folders.filePath("linked/brelvix.ini"));
    ProfileClaim anotherProfile(folders.filePath("another/brelvix.ini"));

    QCOMPARE(holder->take(), ProfileClaim::State::Held);
    QCOMPARE(QFile::permissions(holder->filePath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser);
    QCOMPARE(throughLink.take(), ProfileClaim::State::HeldByAnother);
    QCOMPARE(throughLink.recordedAddress(), QString());
    QVERIFY(holder->recordAddress(QStringLiteral("com.brelvix.app-single-instance-0a1b")));
    QCOMPARE(throughLink.recordedAddress(), QStringLiteral("com.brelvix.app-single-instance-0a1b"));
    QCOMPARE(anotherProfile.take(), ProfileClaim::State::Held);

    holder.reset();
    QCOMPARE(throughLink.take(), ProfileClaim::State::Held);
}

#ifdef BRELVIX_PROGRAM
namespace {

// How a plain start fared beside a program that holds its profile.
enum class Met { HandedOver, NoAnswer, Ran };

// Starts the program once and ends it once it has handed over, said the running copy did not
// answer, or began to run; output gets what it wrote.
Met plainStart(const QProcessEnvironment &environment, QString &output)
{
    QProcess start;
    withoutPassingOverModes(start);
    startProgram(start, environment);
    output.clear();
    (void)QTest::qWaitFor(
        [&] {
            output += QString::fromUtf8(start.readAll());
            return start.state() == QProcess::NotRunning
                || output.contains(QLatin1StringView("did not answer"))
                || output.contains(QLatin1StringView("Creating QML engine"));
        },
        ProgramStepMs);
    start.terminate();
    endsInTime(start);
    output += QString::fromUtf8(start.readAll());
    if (output.contains(QLatin1StringView("Creating QML engine")))
        return Met::Ran;
    return start.exitCode() == 0 && output.contains(QLatin1StringView("exiting duplicate"))
        ? Met::HandedOver
        : Met::NoAnswer;
}

// Every file of the test's home with its size and time of change.
QStringList profileFiles()
{
    QStringList files;
    QDirIterator found(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) {
        const QFileInfo file(found.next());
        files.append(QStringLiteral("%1 %2 %3")
                         .arg(file.filePath())
                         .arg(file.size())
                         .arg(file.lastModified().toMSecsSinceEpoch()));
    }
    files.sort();
    return files;
}

// Whether a process that is no child of this one has ended.
bool hasEnded(pid_t process)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = status.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
}

} // namespace
#endif

// The elevated restart (through the stand-in for pkexec) takes the claim over from the program it
// replaces before it does anything else of its start: a plain start made before, during or after
// it never runs beside either of them, and the elevated copy writes nothing until it holds the
// claim. Then it answers later starts.
void TestStartup::elevatedRestartHoldsTheClaimThroughout()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QTemporaryDir bin;
    QVERIFY(QFile::link(testHostPath(), bin.filePath(QStringLiteral("pkexec"))));
    const QString elevatedLog = bin.filePath(QStringLiteral("elevated.log"));
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       bin.path() + u':' + environment.value(QStringLiteral("PATH")));
    const auto elevatedOutput = [&elevatedLog] {
        QFile log(elevatedLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    QProcess replaced;
    replaced.setProcessEnvironment(environment);
    replaced.setProcessChannelMode(QProcess::MergedChannels);
    replaced.start(testHostPath(),
                   {QStringLiteral("restart-elevated"), QStringLiteral(BRELVIX_PROGRAM),
                    bin.filePath(QStringLiteral("pids")), elevatedLog});
    pid_t elevated = 0;
    const auto tidy = qScopeGuard([&] {
        replaced.kill();
        replaced.waitForFinished();
        if (elevated > 0 && ::kill(elevated, SIGTERM) == 0)
            (void)QTest::qWaitFor([elevated] { return hasEnded(elevated); }, ProgramStepMs);
    });
    QString output;
    QVERIFY2(outputReaches(replaced, output, QLatin1StringView("claimed"), ProgramStepMs),
             qPrintable(output));

    QString start;
    QCOMPARE(plainStart(environment, start), Met::HandedOver);
    QVERIFY2(outputReaches(replaced, output, QLatin1StringView("asked to show"), ProgramStepMs),
             qPrintable(output));
    const QStringList before = profileFiles();

    // Asked for the restart: the elevated copy starts and asks for the claim, so the replaced
    // program ends its event loop and waits to hand the claim over.
    replaced.write("\n");
    QVERIFY2(outputReaches(replaced, output, QLatin1StringView("handing over"), ProgramStepMs),
             qPrintable(output + elevatedOutput()));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return elevatedOutput().contains(
                         QLatin1StringView("to hand over the profile's claim"));
                 },
                 ProgramStepMs),
             qPrintable(QStringLiteral("the elevated copy never waited for the claim: ")
                        + elevatedOutput()));
    QFile pids(bin.filePath("pids"));
    QVERIFY(pids.open(QIODevice::ReadOnly));
    elevated = pid_t(pids.readLine().trimmed().toInt());
    QVERIFY(elevated > 0);
    QCOMPARE(profileFiles(), before);
    QVERIFY2(!elevatedOutput().contains(QLatin1StringView("Creating QML engine")),
             qPrintable(elevatedOutput()));
    QVERIFY2(plainStart(environment, start) != Met::Ran,
             qPrintable(start + elevatedOutput() + output));

    // The hand-over: starts sent into it and after it meet the claim; the first that the
    // elevated copy answers ends the test.
    replaced.write("\n");
    const QDeadlineTimer deadline(ProgramStepMs);
    const QLatin1StringView showRequest("Another start asked to show the window");
    while (!elevatedOutput().contains(showRequest)) {
        QVERIFY2(!deadline.hasExpired(),
                 qPrintable(QStringLiteral("no later start reached the elevated copy: ")
                            + elevatedOutput()));
        QVERIFY2(plainStart(environment, start) != Met::Ran, qPrintable(start));
    }
    QVERIFY(endsInTime(replaced));
    output += QString::fromUtf8(replaced.readAll());
    QVERIFY2(output.contains(QLatin1StringView("handed over")), qPrintable(output));
    QVERIFY2(!hasEnded(elevated), qPrintable(elevatedOutput()));
    QVERIFY2(elevatedOutput().contains(QLatin1StringView("Took over the profile's claim")),
             qPrintable(elevatedOutput()));
#endif
}

// A first start in a settings folder it cannot write holds its claim in the runtime folder and
// runs, telling that its settings are not saved; a second start meets it there, also once the
// folder can be written again.
void TestStartup::startInAReadOnlySettingsFolderRunsAndIsMet()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    const QString folder = QFileInfo(AppSettings::filePath()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    QFile::remove(ProfileClaim(AppSettings::filePath()).filePath());
    QProcess first;
    QString output;
    const QProcessEnvironment environment = programEnvironment();
    const auto tidy = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    {
        const ReadOnlyFolder readOnly(folder);
        withoutPassingOverModes(first);
        startProgram(first, environment);
        QVERIFY2(reachesEventLoop(first, output), qPrintable(output));
        QVERIFY2(outputReaches(first, output,
                               QLatin1StringView("Failed to write the settings file"),
                               ProgramStepMs),
                 qPrintable(output));
        QString start;
        QCOMPARE(plainStart(environment, start), Met::HandedOver);
    }
    QString start;
    QCOMPARE(plainStart(environment, start), Met::HandedOver);
    QTRY_COMPARE_WITH_TIMEOUT(
        (output += QString::fromUtf8(first.readAll()))
            .count(QLatin1StringView("Another start asked to show the window")),
        2, ProgramStepMs);
#endif
}

void TestStartup::claimFileUnderARunningProgram_data()
{
    QTest::addColumn<QString>("change");
    // A dotfile checkout or a restore leaves it readable by all.
    QTest::newRow("left readable by others") << "644";
    // A sync or restore tool under the running program.
    QTest::newRow("removed") << "removed";
    QTest::newRow("replaced by a rename") << "renamed over";
}

// The claim file is the user's alone before the program locks it, and stays where later starts
// look while the program runs: one removed or replaced is made the running program's again, and
// a later start hands over to it.
void TestStartup::claimFileUnderARunningProgram()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QString, change);
    const QString claimPath = ProfileClaim(AppSettings::filePath()).filePath();
    if (change == u"644") {
        QVERIFY(writeWholeFile(claimPath, QByteArray()));
        QVERIFY(::chmod(QFile::encodeName(claimPath).constData(), 0644) == 0);
    }
    QProcess first;
    startProgram(first, programEnvironment());
    const auto tidy = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished();
    });
    QString output;
    QVERIFY2(reachesEventLoop(first, output), qPrintable(output));
    QFile claim(claimPath);
    QVERIFY(claim.open(QIODevice::ReadOnly));
    const QByteArray address = claim.readAll();
    QVERIFY(!address.isEmpty());
    claim.close();
    if (change == u"removed") {
        QVERIFY(QFile::remove(claimPath));
    } else if (change == u"renamed over") {
        QVERIFY(writeWholeFile(claimPath + QStringLiteral(".restored"), QByteArray()));
        QVERIFY(::rename(QFile::encodeName(claimPath + QStringLiteral(".restored")).constData(),
                         QFile::encodeName(claimPath).constData())
                == 0);
    }
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     QFile now(claimPath);
                     return now.open(QIODevice::ReadOnly) && now.readAll() == address;
                 },
                 ProgramStepMs),
             "the running program never made the file at the claim's name its own again");
    QCOMPARE(QFileInfo(claimPath).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString start;
    QCOMPARE(plainStart(programEnvironment(), start), Met::HandedOver);
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(first.readAll()))
                                 .contains(QLatin1StringView("Another start asked to show")),
                             ProgramStepMs);
#endif
}

namespace {

constexpr uid_t OtherUser = 65534;

// A child process of another user: it binds a socket under name in the abstract namespace and
// accepts connections until it is killed (listen), or connects to name and asks to show
// (connect). Only system calls between fork and exit. 0 when there is no child.
pid_t otherUserAt(const QString &name, bool listen)
{
    sockaddr_un address{};
    const socklen_t size = abstractAddress(name, address);
    const pid_t child = ::fork();
    if (child != 0)
        return child < 0 ? 0 : child;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::setresgid(OtherUser, OtherUser, OtherUser) != 0
        || ::setresuid(OtherUser, OtherUser, OtherUser) != 0)
        ::_exit(1);
    const auto *generic = reinterpret_cast<const sockaddr *>(&address);
    if (!listen) {
        const bool sent =
            ::connect(socket, generic, size) == 0 && ::write(socket, "show\n", 5) == 5;
        ::_exit(sent ? 0 : 1);
    }
    if (::bind(socket, generic, size) != 0 || ::listen(socket, 8) != 0)
        ::_exit(1);
    for (;;) {
        const int peer = ::accept(socket, nullptr, nullptr);
        if (peer >= 0)
            ::close(peer);
    }
}

void endChild(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Whether a socket listens under name in the abstract namespace: one only bound yet refuses a
// connection.
bool isListening(const QString &name)
{
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = table.readAll().split('\n');
    const QByteArray bound = " @" + name.toUtf8();
    // The flags column of a listening socket.
    const QByteArray listening = " 00010000 ";
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
        return line.endsWith(bound) && line.contains(listening);
    });
}

} // namespace

// A start that finds the claim taken a moment ago, before its holder recorded where it listens,
// waits for the address and hands over.
void TestStartup::startWaitsForTheHolderToRecordItsAddress()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    ProfileClaim holder(AppSettings::filePath());
    QCOMPARE(holder.take(), ProfileClaim::State::Held);
    const QString name = testServerName("late");
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    int shows = 0;
    QObject context;
    SingleInstance::onShowRequested(server.get(), &context, [&shows] { ++shows; });

    QProcess program;
    startProgram(program, programEnvironment());
    QString output;
    QVERIFY2(outputReaches(program, output, QLatin1StringView("has not recorded where it listens"),
                           ProgramStepMs),
             qPrintable(output));
    QVERIFY(holder.recordAddress(name));
    const bool ended = endsInTime(program);
    output += QString::fromUtf8(program.readAll());
    QVERIFY2(ended, qPrintable(QStringLiteral("the start still runs: ") + output));
    QCOMPARE(program.exitCode(), 0);
    QTRY_COMPARE(shows, 1);
#endif
}

void TestStartup::startThatCannotClaimItsProfileSaysWhy_data()
{
    QTest::addColumn<QString>("claimedBy");
    QTest::addColumn<QByteArray>("why");
    // Not a file of the user's own: no lock taken there keeps another program out, and none is
    // taken there.
    QTest::newRow("a folder at the claim's name") << "folder" << QByteArray("This is a folder");
    QTest::newRow("a pipe at the claim's name") << "pipe" << QByteArray("This is a pipe");
    QTest::newRow("a link at the claim's name") << "link" << QByteArray("This is a link");
    QTest::newRow("a second name of another file")
        << "hard link" << QByteArray("has a second name (a hard link)");
    QTest::newRow("another user's file") << "another user" << QByteArray("another user account");
    // Holding the claim, it never tells where it listens (a profile it cannot write, another
    // session's sandbox).
    QTest::newRow("a program that does not answer")
        << "silent holder" << QByteArray("did not answer");
    // Another user's socket at the address the holder recorded: told once, not at every look.
    QTest::newRow("another user's socket where the holder listens")
        << "squatted holder" << QByteArray("did not answer");
    // The running program is frozen: it accepts the connection and never answers.
    QTest::newRow("a frozen program") << "frozen program" << QByteArray("did not answer");
}

// A start that can neither claim its profile nor hand over to the program that holds it says
// why and what to do, to the user and in the log, and does not run beside that program.
void TestStartup::startThatCannotClaimItsProfileSaysWhy()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QString, claimedBy);
    QFETCH(QByteArray, why);
    if ((claimedBy == u"another user" || claimedBy == u"squatted holder") && ::geteuid() != 0)
        QSKIP("needs root to make a file or process of another user");
    std::optional<ProfileClaim> holder(std::in_place, AppSettings::filePath());
    const QString claimPath = holder->filePath();
    // What a lock taken on it would lock: the file itself, or the one a link or second name has.
    const QString elsewhere = claimPath + QStringLiteral(".elsewhere");
    QVERIFY(QDir().mkpath(QFileInfo(claimPath).path()));
    QProcess frozen;
    pid_t squatter = 0;
    const auto tidy = qScopeGuard([&] {
        if (frozen.state() != QProcess::NotRunning) {
            ::kill(pid_t(frozen.processId()), SIGCONT);
            frozen.kill();
            frozen.waitForFinished();
        }
        if (squatter > 0)
            endChild(squatter);
        holder.reset();
        QDir().rmdir(claimPath);
        QFile::remove(claimPath);
        QFile::remove(elsewhere);
    });
    const QByteArray path = QFile::encodeName(claimPath);
    if (claimedBy == u"folder") {
        QVERIFY(QDir().mkpath(claimPath));
    } else if (claimedBy == u"pipe") {
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    } else if (claimedBy == u"link" || claimedBy == u"hard link" || claimedBy == u"another user") {
        QVERIFY(writeWholeFile(elsewhere, QByteArray()));
        QFile::setPermissions(elsewhere, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (claimedBy == u"link")
            QVERIFY(QFile::link(elsewhere, claimPath));
        else if (claimedBy == u"hard link")
            QVERIFY(::link(QFile::encodeName(elsewhere).constData(), path.constData()) == 0);
        else
            QVERIFY(QFile::rename(elsewhere, claimPath)
                    && ::chown(path.constData(), OtherUser, OtherUser) == 0);
    } else if (claimedBy == u"frozen program") {
        holder.reset();
        startProgram(frozen, programEnvironment());
        QString frozenOutput;
        QVERIFY2(reachesEventLoop(frozen, frozenOutput), qPrintable(frozenOutput));
        QVERIFY(::kill(pid_t(frozen.processId()), SIGSTOP) == 0);
    } else {
        QCOMPARE(holder->take(), ProfileClaim::State::Held);
        if (claimedBy == u"squatted holder") {
            const QString squatted = testServerName("squatted-holder");
            squatter = otherUserAt(squatted, true);
            QVERIFY(squatter > 0);
            QTRY_VERIFY(isListening(squatted));
            QVERIFY(holder->recordAddress(squatted));
        }
    }

    QProcess program;
    startProgram(program, programEnvironment());
    QString output;
    const bool said = outputReaches(program, output, QLatin1StringView(why), ProgramStepMs);
    // Told, the start waits for its message to be closed: what it points at is not locked by it.
    const QString lockable = claimedBy == u"pipe" ? claimPath : elsewhere;
    const int probe = ::open(QFile::encodeName(lockable).constData(), O_RDONLY | O_NONBLOCK);
    const bool lockedByTheStart =
        probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (probe >= 0)
        ::close(probe);
    program.terminate();
    const bool ended = endsInTime(program);
    output += QString::fromUtf8(program.readAll());
    QVERIFY2(
        said,
        qPrintable(QStringLiteral("never said \"%1\": %2").arg(QString::fromUtf8(why), output)));
    QVERIFY2(ended, qPrintable(QStringLiteral("did not end when asked: ") + output));
    QVERIFY2(!lockedByTheStart, qPrintable(lockable));
    QVERIFY2(!output.contains(QLatin1StringView("Creating QML engine")), qPrintable(output));
    QVERIFY2(output.count(QLatin1StringView("Another user's program holds")) <= 1,
             qPrintable(output));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QFile log(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                  .filePath(QStringLiteral("log.txt")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains(why));
#endif
}

// Offline, the program still has the plan it stored last time: the stored subscriptions are read
// and published during the start, before the event loop could run any refresh.
void TestStartup::storedPlanIsPublishedWithoutTheBackend()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    // This profile is the program's too: same organization, same application name.
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=stored-secret"));
    const QByteArray document =
        QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01").toBase64();
    QVERIFY(SubscriptionHandler::getInstance()->addSubContent(stored, document));

    // A loopback port nothing listens on any more: every request fails at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTemporaryDir runtime;
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("BRELVIX_API_BASE_URL"), nowhere);
    environment.insert(QStringLiteral("BRELVIX_VERSION_URL"), nowhere + "/version.json");

    QProcess program;
    startProgram(program, environment);
    QString output;
    const bool started = reachesEventLoop(program, output);
    program.terminate();
    QVERIFY(endsInTime(program));
    QVERIFY2(started, qPrintable(output));
    const qsizetype published =
        output.indexOf(QStringLiteral("Stored subscriptions: ") + redactedUrl(stored));
    QVERIFY2(published >= 0, qPrintable(output));
    QVERIFY(published < output.indexOf(QLatin1StringView("Entering event loop")));
    QVERIFY(!output.contains(QLatin1StringView("stored-secret")));
#endif
}

// A sign-out that an earlier run could not write (the disk full) is finished at the next start
// before anything is shown: the settings and the stored node documents of that account go with
// the session, everything else stays.
void TestStartup::signOutOwedByAnEarlierRunIsFinishedAtStart()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    // The earlier run's account, as it left the profile (the program's too).
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=signed-out"));
    const QByteArray document =
        QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01").toBase64();
    QVERIFY(SubscriptionHandler::getInstance()->addSubContent(stored, document));
    const QString url = stored.toString();
    const QStringList accountKeys{
        "Auth/email", "Auth/token", SubscriptionTiers::subscriptionTierSettingsKey(url),
        SubscriptionTiers::selectionSettingsKey(url), SubscriptionTiers::PendingConnectionSetting};
    {
        QSettings settings = AppSettings::create();
        for (const QString &key : accountKeys)
            settings.setValue(key, url);
        settings.setValue("Window/width", 420);
        QVERIFY(SettingsWrites::sync(settings));
    }
    // The record its sign-out left: the settings still owe the removal of the session.
    SettingsWrites earlierRun;
    earlierRun.oweRemoval("Auth", QStringLiteral("diskFull"));
    const auto dropRecord = qScopeGuard([&] { earlierRun.removalsLanded(); });

    // The program shares this profile's runtime folder, where the record is kept too.
    QProcess program;
    startProgram(program, programEnvironment());
    QString output;
    const bool started = reachesEventLoop(program, output);
    program.terminate();
    QVERIFY(endsInTime(program));
    QVERIFY2(started, qPrintable(output));

    QVERIFY2(!output.contains(redactedUrl(stored)), qPrintable(output));
    SubscriptionHandler::getInstance()->loadFromDatabase();
    QCOMPARE(SubscriptionHandler::getInstance()->subscriptionNames(), QStringList());
    QStringList left;
    for (const QString &key : accountKeys) {
        if (SettingsFile::valueOnDisk(key).isValid())
            left.append(key);
    }
    QCOMPARE(left, QStringList());
    QCOMPARE(SettingsFile::valueOnDisk("Window/width").toInt(), 420);
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QCOMPARE(nextStart.owedRemovals(), QStringList());
#endif
}

// The keyring's secrets of that account go at that start too, though the earlier run could not
// record that they were owed.
void TestStartup::signOutOwedByAnEarlierRunTakesItsSecrets()
{
    InMemorySecretStore *keyring = AccountTest::installFreshKeyring();
    const QString account = QStringLiteral("gone@example.com");
    keyring->put("token:" + account, QStringLiteral("signed-out-token"));
    keyring->put("password:" + account, QStringLiteral("signed-out-password"));
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", account);
        QVERIFY(SettingsWrites::sync(settings));
    }
    SettingsWrites earlierRun;
    earlierRun.oweRemoval("Auth", QStringLiteral("diskFull"));

    ProgramStart::writeOwedSignOut();
    QVERIFY(!SettingsFile::valueOnDisk("Auth/email").isValid());
    QTRY_COMPARE(keyring->size(), 0);
}

void TestStartup::setAsideSettingsTakeTheirAccountsSecrets_data()
{
    QTest::addColumn<bool>("overTheSession"); // else a group line is never closed at the end
    QTest::addColumn<bool>("keyringSilent"); // until the start has ended
    QTest::newRow("a group line never closed") << false << false;
    QTest::newRow("NUL bytes over [Auth]") << true << false;
    QTest::newRow("a keyring that does not answer in the start") << false << true;
}

// A settings file set aside at start signs out the account it names, wherever its line stands:
// its keyring secrets go too, and the account stays owed their removal in the fresh file until the
// keyring has answered, so a start the keyring never answered leaves it to the next. The removals
// it still owed for earlier accounts stay owed.
void TestStartup::setAsideSettingsTakeTheirAccountsSecrets()
{
    QFETCH(bool, overTheSession);
    QFETCH(bool, keyringSilent);
    InMemorySecretStore *keyring = AccountTest::installFreshKeyring();
    keyring->holdAnswers(keyringSilent);
    const QString account = QStringLiteral("damaged@example.com");
    keyring->put("token:" + account, QStringLiteral("damaged-token"));
    keyring->put("password:" + account, QStringLiteral("damaged-password"));
    const QString path = AppSettings::filePath();
    const QDir folder = QFileInfo(path).dir();
    const auto dropAside = qScopeGuard([&] { removeDamagedCopiesOf(path); });
    const QStringList earlier{QStringLiteral("earlier@example.com")};
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", account);
        settings.setValue("KeyringRemovals/accounts", earlier);
        QVERIFY(SettingsWrites::sync(settings));
    }
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QByteArray content = damaged.readAll();
    if (overTheSession)
        content.replace("[Auth]\n", QByteArray(6, '\0') + '\n');
    else
        content.append("[\n");
    QVERIFY(damaged.seek(0));
    QCOMPARE(damaged.write(content), content.size());
    damaged.close();

    (void)ProgramStart::prepareApplication(true);
    const QStringList aside = damagedCopiesOf(path);
    QCOMPARE(aside.size(), 1);
    QFile copy(folder.filePath(aside.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(!copy.readAll().contains(account.toUtf8()));
    if (keyringSilent) {
        QVERIFY(keyring->heldCalls() > 0);
        QCOMPARE(SettingsFile::valueOnDisk("KeyringRemovals/accounts").toStringList(),
                 earlier + QStringList{account});
        keyring->holdAnswers(false);
        keyring->releaseAnswers();
    }
    QTRY_COMPARE(keyring->size(), 0);
    QVERIFY(!SettingsFile::valueOnDisk("Auth/email").isValid());
    QCOMPARE(SettingsFile::valueOnDisk("KeyringRemovals/accounts").toStringList(), earlier);
}

void TestStartup::documentsOwedByAnEarlierRunGoAtStart_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::newRow("folder writable again") << true;
    QTest::newRow("folder still read-only") << false;
}

// The node documents of a sign-out whose database refused them (its folder read-only then) go at
// the next start that can write the folder, though the session's own removal landed. A start
// that still cannot keeps them owed and unused, with the cause the window tells; the start after
// it, the folder writable, removes them.
void TestStartup::documentsOwedByAnEarlierRunGoAtStart()
{
    QFETCH(bool, folderWritable);
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=signed-out"));
    QVERIFY(SubscriptionHandler::getInstance()->addSubContent(
        stored,
        QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01").toBase64()));
    SettingsWrites earlierRun;
    earlierRun.oweDocumentsRemoval(QStringLiteral("readOnly"));
    const auto storedNames = [] {
        SubscriptionHandler::getInstance()->loadFromDatabase();
        return SubscriptionHandler::getInstance()->subscriptionNames();
    };

    auto *writes = SettingsWrites::getInstance();
    // A row that fails leaves nothing owed to the tests after it.
    auto startAfter = qScopeGuard([] { ProgramStart::writeOwedSignOut(); });
    {
        std::optional<ReadOnlyFolder> readOnly;
        if (!folderWritable)
            readOnly.emplace(
                QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        ProgramStart::writeOwedSignOut();
    }
    QCOMPARE(writes->documentsRemovalOwed(), !folderWritable);
    QCOMPARE(writes->documentsRemovalCause(),
             folderWritable ? QString() : QStringLiteral("readOnly"));
    QCOMPARE(storedNames(), folderWritable ? QStringList() : QStringList{stored.toString()});
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QCOMPARE(nextStart.documentsRemovalOwed(), !folderWritable);

    startAfter.dismiss();
    ProgramStart::writeOwedSignOut();
    QVERIFY(!writes->documentsRemovalOwed());
    QCOMPARE(storedNames(), QStringList());
}

namespace {

// What a cut write may leave beside the settings file: a whole copy of it.
QStringList settingsCopies()
{
    const QFileInfo file(AppSettings::filePath());
    const QRegularExpression copy(
        QStringLiteral("^\\.?%1\\.([A-Za-z0-9]{6}|previous|probe-[A-Za-z0-9]{6})$")
            .arg(QRegularExpression::escape(file.fileName())));
    QStringList copies = file.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    copies.removeIf([&copy](const QString &name) { return !copy.match(name).hasMatch(); });
    return copies;
}

// How a run of the test host ended: by itself with exit code 0, by the cut's kill, or neither.
struct HostRun
{
    enum class End { Finished, Cut, Failed };
    End end = End::Failed;
    QString failure; // how it failed, when it did

    [[nodiscard]] bool finished() const { return end == End::Finished; }
    [[nodiscard]] bool cut() const { return end == End::Cut; }
    // For a failing test's message.
    [[nodiscard]] QString text() const
    {
        switch (end) {
        case End::Finished:
            return QStringLiteral("ended by itself");
        case End::Cut:
            return QStringLiteral("was cut");
        case End::Failed:
            break;
        }
        return failure;
    }
};

// Runs the test host's command on this test's profile (or on the one environment names), the
// cut library preloaded when cutAfter is above 0.
[[nodiscard]] HostRun
runHost(const QString &command, int cutAfter,
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    QProcess host;
    if (cutAfter > 0) {
        preloadInto(environment, cutWritesPreload());
        environment.insert(QStringLiteral("BRELVIX_CUT_AFTER"), QString::number(cutAfter));
    }
    host.setProcessEnvironment(environment);
    host.start(
        testHostPath(),
        {command, QCoreApplication::organizationName(), QCoreApplication::applicationName()});
    HostRun run;
    if (!host.waitForFinished(30000)) {
        run.failure = QStringLiteral("did not end within 30 s");
    } else if (host.exitStatus() == QProcess::CrashExit) {
        run.end = HostRun::End::Cut;
    } else if (host.exitCode() == 0) {
        run.end = HostRun::End::Finished;
    } else {
        run.failure = QStringLiteral("ended with exit code %1: %2")
                          .arg(host.exitCode())
                          .arg(QString::fromLocal8Bit(host.readAllStandardError()).trimmed());
    }
    return run;
}

} // namespace

// A start killed right as the fresh file takes the damaged one's place, before it writes anything
// more: the fresh file already owes the damaged file's account its keyring removal, which the
// next start carries out.
void TestStartup::setAsideStartCutAsTheFreshFileLandsLeavesTheAccountOwed()
{
    InMemorySecretStore *keyring = AccountTest::installFreshKeyring();
    const QString account = QStringLiteral("cut@example.com");
    keyring->put("token:" + account, QStringLiteral("cut-token"));
    keyring->put("password:" + account, QStringLiteral("cut-password"));
    const QString path = AppSettings::filePath();
    const auto dropAside = qScopeGuard([&] { removeDamagedCopiesOf(path); });
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", account);
        QVERIFY(SettingsWrites::sync(settings));
    }
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::Append));
    QVERIFY(damaged.write("[\n") == 2);
    damaged.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    preloadInto(environment, cutWritesPreload());
    environment.insert(QStringLiteral("BRELVIX_CUT_AFTER_RENAME_TO"), QFileInfo(path).fileName());
    const HostRun cutStart = runHost(QStringLiteral("start"), 0, environment);
    QVERIFY2(cutStart.cut(), qPrintable("the start " + cutStart.text()));
    QCOMPARE(damagedCopiesOf(path).size(), 1);
    QCOMPARE(SettingsFile::valueOnDisk("KeyringRemovals/accounts").toStringList(),
             QStringList{account});

    // The next start, as the program makes it, up to the stored session.
    ProgramStart::prepareSettings(true);
    ProgramStart::writeOwedSignOut();
    AuthHandler auth;
    auth.initializeSession();
    QTRY_COMPARE(keyring->size(), 0);
    QTRY_VERIFY(!SettingsFile::valueOnDisk("KeyringRemovals/accounts").isValid());
}

void TestStartup::signOutCutShortIsFinishedAtTheNextStart_data()
{
    // Rows of steps, each within its own time limit; the last runs until a sign-out ends uncut.
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("lastStep"); // 0: no last
    QTest::newRow("steps 1 to 15") << 1 << 15;
    QTest::newRow("steps 16 to 30") << 16 << 30;
    QTest::newRow("steps 31 on") << 31 << 0;
}

// A sign-out the program is killed in, right after any one of its writes, leaves nothing of the
// account once the program has started again: neither its session nor the settings that carry
// its subscription URLs nor its node documents, and no copy of the settings a cut write left.
void TestStartup::signOutCutShortIsFinishedAtTheNextStart()
{
    QFETCH(int, firstStep);
    QFETCH(int, lastStep);
    // Over every row: the cuts that left a copy of the settings behind.
    static int copiesLeft = 0;
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=cut-short"));
    const QString url = stored.toString();
    const QStringList accountKeys{
        "Auth/email", "Auth/token", SubscriptionTiers::subscriptionTierSettingsKey(url),
        SubscriptionTiers::selectionSettingsKey(url), SubscriptionTiers::PendingConnectionSetting};
    const auto storedNames = [] {
        SubscriptionHandler::getInstance()->loadFromDatabase();
        return SubscriptionHandler::getInstance()->subscriptionNames();
    };
    bool cut = true;
    for (int step = firstStep; cut && (lastStep == 0 || step <= lastStep); ++step) {
        QVERIFY(SubscriptionHandler::getInstance()->addSubContent(
            stored,
            QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01").toBase64()));
        {
            QSettings settings = AppSettings::create();
            for (const QString &key : accountKeys)
                settings.setValue(key, url);
            settings.setValue("Window/width", 420);
            QVERIFY(SettingsWrites::sync(settings));
        }
        const QString where = QStringLiteral("cut after step %1").arg(step);
        const HostRun signOut = runHost(QStringLiteral("sign-out-cut"), step);
        QVERIFY2(signOut.end != HostRun::End::Failed,
                 qPrintable(where + ": the sign-out " + signOut.text()));
        cut = signOut.cut();
        copiesLeft += settingsCopies().isEmpty() ? 0 : 1;
        const HostRun restart = runHost(QStringLiteral("start"), 0);
        QVERIFY2(restart.finished(), qPrintable(where + ": the next start " + restart.text()));

        QStringList left;
        for (const QString &key : accountKeys) {
            if (SettingsFile::valueOnDisk(key).isValid())
                left.append(key);
        }
        QVERIFY2(left.isEmpty(), qPrintable(where + ": " + left.join(u", ")));
        QVERIFY2(storedNames().isEmpty(), qPrintable(where));
        QVERIFY2(settingsCopies().isEmpty(),
                 qPrintable(where + ": " + settingsCopies().join(u", ")));
        QCOMPARE(SettingsFile::valueOnDisk("Window/width").toInt(), 420);
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QVERIFY2(nextStart.nothingOwed(), qPrintable(where));
    }
    // The table of cuts holds one that left a copy of the settings behind.
    if (lastStep == 0)
        QVERIFY(copiesLeft > 0);
}

void TestStartup::setAsideStartCutShortLeavesNothingAfterTheNextStart_data()
{
    QTest::addColumn<QString>("damaged"); // "settings", "database" or "database past clearing"
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<int>("lastStep"); // 0: no last
    QTest::newRow("settings: steps 1 to 20") << "settings" << 1 << 20;
    QTest::newRow("settings: steps 21 on") << "settings" << 21 << 0;
    QTest::newRow("database: steps 1 to 20") << "database" << 1 << 20;
    QTest::newRow("database: steps 21 on") << "database" << 21 << 0;
    // No database at all: SQLite cannot clear it, and it is removed whole.
    QTest::newRow("database past clearing") << "database past clearing" << 1 << 0;
}

namespace {

// The files of the folder and the folders in it that hold text.
QStringList filesHolding(const QString &folder, const QByteArray &text)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            holding.append(file.fileName());
    }
    return holding;
}

} // namespace

// A start that sets a damaged signed-in settings file or a damaged database aside (or removes one
// past clearing), killed right after any one of its file steps, leaves nothing of what it set
// aside once the program has started again: no node document stored, and neither the session's
// token nor a node's password in any file of the profile.
void TestStartup::setAsideStartCutShortLeavesNothingAfterTheNextStart()
{
    QFETCH(QString, damaged);
    QFETCH(int, firstStep);
    QFETCH(int, lastStep);
    const bool settingsDamaged = damaged == u"settings";
    const QByteArray token = "token-of-the-cut-start";
    const QByteArray nodePassword = "node-password-of-the-cut-start";
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=cut-start"));
    const QByteArray document =
        ("ss://"
         + ("aes-256-gcm:" + nodePassword)
               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
         + "@198.51.100.1:8388#HK-01")
            .toBase64();
    auto *database = DatabaseHandler::getInstance();
    const auto tidy = qScopeGuard([database] {
        removeDamagedCopiesOf(AppSettings::filePath());
        removeDamagedCopiesOf(database->databasePath());
    });
    bool cut = true;
    for (int step = firstStep; cut && (lastStep == 0 || step <= lastStep); ++step) {
        QVERIFY(database->initializeDatabase());
        QVERIFY(SubscriptionHandler::getInstance()->addSubContent(stored, document));
        {
            QSettings settings = AppSettings::create();
            settings.setValue("Auth/email", "user@example.org");
            settings.setValue("Auth/token", QString::fromLatin1(token));
            settings.setValue(SubscriptionTiers::subscriptionTierSettingsKey(stored.toString()),
                              "vip");
            QVERIFY(SettingsWrites::sync(settings));
        }
        if (settingsDamaged) {
            QFile settingsFile(AppSettings::filePath());
            QVERIFY(settingsFile.open(QIODevice::Append));
            settingsFile.write("[\n");
        } else if (damaged == u"database") {
            QVERIFY(database->executeSql(
                QStringList{"DROP TABLE db_version", "CREATE TABLE db_version (other INTEGER)"}));
        }
        QSqlDatabase::database().close();
        if (damaged == u"database past clearing")
            QVERIFY(writeWholeFile(database->databasePath(), QByteArray(4096, '\x5a')));
        // What SQLite keeps beside the file whatever its clearing (a journal it finds stale goes).
        QFile shared(database->databasePath() + QStringLiteral("-shm"));
        QVERIFY(shared.open(QIODevice::WriteOnly) && shared.write(QByteArray(32768, '\1')) > 0);
        shared.close();

        const QString where = QStringLiteral("cut after step %1").arg(step);
        const HostRun cutStart = runHost(QStringLiteral("start"), step);
        QVERIFY2(cutStart.end != HostRun::End::Failed,
                 qPrintable(where + ": the start " + cutStart.text()));
        cut = cutStart.cut();
        // None of the damaged file's journals lies under the name of the file that follows it.
        if (!QFileInfo::exists(database->databasePath())) {
            for (const char *suffix : {"-journal", "-wal", "-shm"}) {
                QVERIFY2(!QFileInfo::exists(database->databasePath() + QLatin1StringView(suffix)),
                         qPrintable(where + ": " + QLatin1StringView(suffix)
                                    + " left without its file"));
            }
        }
        const HostRun restart = runHost(QStringLiteral("start"), 0);
        QVERIFY2(restart.finished(), qPrintable(where + ": the next start " + restart.text()));

        QVERIFY(database->initializeDatabase());
        SubscriptionHandler::getInstance()->loadFromDatabase();
        QVERIFY2(SubscriptionHandler::getInstance()->subscriptionNames().isEmpty(),
                 qPrintable(where));
        const QStringList holdingPassword = filesHolding(QDir::homePath(), nodePassword);
        QVERIFY2(holdingPassword.isEmpty(), qPrintable(where + ": " + holdingPassword.join(u", ")));
        if (settingsDamaged) {
            const QStringList holdingToken = filesHolding(QDir::homePath(), token);
            QVERIFY2(holdingToken.isEmpty(), qPrintable(where + ": " + holdingToken.join(u", ")));
            // The reset is told, with the copy that holds the damaged file's other settings.
            const QString told =
                SettingsFile::valueOnDisk(SettingsWrites::SettingsResetCopy).toString();
            QVERIFY2(QFileInfo(told).isFile() && told.contains(QLatin1StringView(".damaged-")),
                     qPrintable(where + ": the settings tell the reset with \"" + told + u'"'));
        }
        SettingsWrites nextStart;
        nextStart.recallOwedRemovals();
        QVERIFY2(nextStart.nothingOwed(), qPrintable(where));
        removeDamagedCopiesOf(AppSettings::filePath());
        removeDamagedCopiesOf(database->databasePath());
    }
}

// Two profiles of one user (their own settings and data, one runtime folder): a sign-out cut
// short in one is finished by that profile's next start only, and the other stays signed in, as
// it does beside a record an earlier version left in the shared folder, which cannot say whose it
// is.
void TestStartup::signOutCutInOneProfileLeavesAnotherSignedIn()
{
    const QString account = QStringLiteral("first@example.com");
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", account);
        settings.setValue("Auth/token", QStringLiteral("first-token"));
        QVERIFY(SettingsWrites::sync(settings));
    }
    QTemporaryDir otherHome;
    QProcessEnvironment other = QProcessEnvironment::systemEnvironment();
    other.insert(QStringLiteral("HOME"), otherHome.path());
    other.insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome.filePath(QStringLiteral("config")));
    other.insert(QStringLiteral("XDG_DATA_HOME"), otherHome.filePath(QStringLiteral("data")));
    const QString otherSettings = otherHome.filePath(
        QStringLiteral("config/%1/%2.ini")
            .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName()));
    QVERIFY(QDir().mkpath(QFileInfo(otherSettings).path()));
    {
        QSettings settings(otherSettings, QSettings::IniFormat);
        settings.setValue("Auth/email", QStringLiteral("second@example.com"));
        settings.setValue("Auth/token", QStringLiteral("second-token"));
    }
    const auto otherSignedIn = [&otherSettings] {
        return QSettings(otherSettings, QSettings::IniFormat).value("Auth/token").toString()
            == QLatin1StringView("second-token");
    };
    const auto startOther = [&other] {
        return runHost(QStringLiteral("start"), 0, other);
    };

    // The tests after this one find no sign-out of this profile owed, whatever its end.
    auto finishFirst = qScopeGuard([] { (void)runHost(QStringLiteral("start"), 0); });
    const HostRun signOut = runHost(QStringLiteral("sign-out-cut"), 1);
    QVERIFY2(signOut.cut(), qPrintable("the sign-out cut after its first step " + signOut.text()));
    SettingsWrites cutShort;
    cutShort.recallOwedRemovals();
    QVERIFY(cutShort.signOutOwed());
    const HostRun otherStart = startOther();
    QVERIFY2(otherStart.finished(), qPrintable("the other profile's start " + otherStart.text()));
    QVERIFY(otherSignedIn());

    // The record as an earlier version kept it: named after the settings file's name only.
    const QString legacyRecord =
        QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
            .filePath(QStringLiteral("%1/%2/%3.sign-out-owed")
                          .arg(QCoreApplication::organizationName(),
                               QCoreApplication::applicationName(),
                               QFileInfo(otherSettings).fileName()));
    QVERIFY(QDir().mkpath(QFileInfo(legacyRecord).path()));
    QFile legacy(legacyRecord);
    QVERIFY(legacy.open(QIODevice::WriteOnly));
    legacy.close();
    const auto dropLegacy = qScopeGuard([&legacyRecord] { QFile::remove(legacyRecord); });
    const HostRun besideLegacy = startOther();
    QVERIFY2(besideLegacy.finished(),
             qPrintable("the other profile's start beside the old record " + besideLegacy.text()));
    QVERIFY(otherSignedIn());

    finishFirst.dismiss();
    const HostRun restart = runHost(QStringLiteral("start"), 0);
    QVERIFY2(restart.finished(), qPrintable("the cut profile's next start " + restart.text()));
    QVERIFY(!SettingsFile::valueOnDisk("Auth/email").isValid());
    SettingsWrites finished;
    finished.recallOwedRemovals();
    QVERIFY(finished.nothingOwed());
}

namespace {

// Whatever lies beside a file with its name at the start of its own: a lock, a record, a copy.
QStringList filesBeside(const QString &path)
{
    const QFileInfo file(path);
    const QRegularExpression beside(
        QStringLiteral("^\\.?%1\\..+$").arg(QRegularExpression::escape(file.fileName())));
    QStringList found = file.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    found.removeIf([&beside](const QString &name) { return !beside.match(name).hasMatch(); });
    return found;
}

// The choice of theme as its store holds it.
bool storedDark(const QString &store)
{
    QFile file(store);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("darkMode=true");
}

} // namespace

// A theme switch killed right after any one of its file steps leaves nothing beside the theme's
// store once the program has started again: neither a copy of it nor a lock, so the next switch
// has no lock to wait for and lands, at once, on the choice the store holds.
void TestStartup::themeSwitchCutShortLeavesNothingAfterTheNextStart()
{
    const QString store = QSettings().fileName();
    const auto tidy = qScopeGuard([&store] {
        for (const QString &name : filesBeside(store))
            QFile::remove(QFileInfo(store).dir().filePath(name));
        QFile::remove(store);
    });
    bool cut = true;
    for (int step = 1; cut; ++step) {
        QVERIFY(SettingsWrites::getInstance()->storeValues({}, QStringLiteral("Theme"),
                                                           {{QStringLiteral("darkMode"), false}}));
        const QString where = QStringLiteral("cut after step %1").arg(step);
        const HostRun cutSwitch = runHost(QStringLiteral("theme-switch"), step);
        QVERIFY2(cutSwitch.end != HostRun::End::Failed,
                 qPrintable(where + ": the switch " + cutSwitch.text()));
        cut = cutSwitch.cut();
        const HostRun restart = runHost(QStringLiteral("start"), 0);
        QVERIFY2(restart.finished(), qPrintable(where + ": the next start " + restart.text()));

        QVERIFY2(filesBeside(store).isEmpty(),
                 qPrintable(where + ": " + filesBeside(store).join(u", ")));
        const bool before = storedDark(store);
        const HostRun nextSwitch = runHost(QStringLiteral("theme-switch"), 0);
        QVERIFY2(nextSwitch.finished(),
                 qPrintable(where + ": the next switch " + nextSwitch.text()));
        QVERIFY2(storedDark(store) != before, qPrintable(where));
        QVERIFY2(filesBeside(store).isEmpty(),
                 qPrintable(where + ": " + filesBeside(store).join(u", ")));
    }
}

// A write through a settings file that is a link to one elsewhere (a sign-out), killed right
// after any one of its file steps, leaves nothing beside the file or the link once the program
// has started again, and the link still leads to the settings.
void TestStartup::writeThroughALinkCutShortLeavesNothingAfterTheNextStart()
{
    const QString path = AppSettings::filePath();
    const QString target = QDir::home().filePath(QStringLiteral("shared/brelvix-shared.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile::remove(path);
    QVERIFY(QFile::link(target, path));
    const auto tidy = qScopeGuard([&] {
        for (const QString &file : {target, path}) {
            for (const QString &name : filesBeside(file))
                QFile::remove(QFileInfo(file).dir().filePath(name));
            QFile::remove(file);
        }
    });
    bool cut = true;
    for (int step = 1; cut; ++step) {
        {
            QSettings settings = AppSettings::create();
            settings.setValue("Auth/email", "user@example.org");
            settings.setValue("Auth/token", "token-behind-the-link");
            settings.setValue("Window/width", 420);
            QVERIFY(SettingsWrites::sync(settings));
        }
        const QString where = QStringLiteral("cut after step %1").arg(step);
        const HostRun signOut = runHost(QStringLiteral("sign-out-cut"), step);
        QVERIFY2(signOut.end != HostRun::End::Failed,
                 qPrintable(where + ": the sign-out " + signOut.text()));
        cut = signOut.cut();
        const HostRun restart = runHost(QStringLiteral("start"), 0);
        QVERIFY2(restart.finished(), qPrintable(where + ": the next start " + restart.text()));

        for (const QString &file : {target, path}) {
            QVERIFY2(filesBeside(file).isEmpty(),
                     qPrintable(where + ": " + filesBeside(file).join(u", ")));
        }
        QVERIFY2(QFileInfo(path).isSymLink(), qPrintable(where + ": the link is gone"));
        QVERIFY2(!SettingsFile::valueOnDisk("Auth/token").isValid(), qPrintable(where));
        QCOMPARE(SettingsFile::valueOnDisk("Window/width").toInt(), 420);
    }
}

void TestStartup::startRemovesOnlyWhatACutWriteLeft_data()
{
    QTest::addColumn<bool>("writeCut");
    QTest::newRow("no write was cut") << false;
    QTest::newRow("a write was cut") << true;
}

// Files beside the settings file that the user made stay at every start, though their names are
// of the form of Qt's temporary file; what a checked write cut short left (its second name of the
// file and Qt's temporary file, made after the write began) goes at the next start, but not
// while another writes the file.
void TestStartup::startRemovesOnlyWhatACutWriteLeft()
{
    QFETCH(bool, writeCut);
    const QFileInfo file(AppSettings::filePath());
    const QDir folder = file.absoluteDir();
    const QString name = file.fileName();
    const QStringList users{name + ".backup", name + ".broken", name + ".before",
                            name + ".manual", name + ".old123", name + ".aB3dE9"};
    const QString previous = name + ".previous";
    const QString qtTemporary = name + ".Qt7tmp";
    const auto tidy = qScopeGuard([&] {
        for (const QString &entry : users + QStringList{previous, qtTemporary})
            QFile::remove(folder.filePath(entry));
    });
    const auto storeSignedIn = [] {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", "user@example.org");
        settings.setValue("Auth/token", "cut-write");
        return SettingsWrites::sync(settings);
    };
    QVERIFY(storeSignedIn());
    for (const QString &entry : users) {
        QFile made(folder.filePath(entry));
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("[Auth]\ntoken=kept-by-hand\n");
    }

    QStringList cutWriteCopies;
    if (writeCut) {
        for (int step = 1; step <= 12 && !folder.exists(previous); ++step) {
            QVERIFY(storeSignedIn());
            const HostRun signOut = runHost(QStringLiteral("sign-out-cut"), step);
            QVERIFY2(signOut.cut(),
                     qPrintable(QStringLiteral("the sign-out cut after step %1 ").arg(step)
                                + signOut.text()));
        }
        QVERIFY2(folder.exists(previous), "no cut left the file's second name");
        // Qt names its temporary file of that write the same way.
        QFile made(folder.filePath(qtTemporary));
        QVERIFY(made.open(QIODevice::WriteOnly));
        cutWriteCopies = {previous, qtTemporary};

        // Another program of the profile writes it: this start does not hold the claim.
        QLockFile writing(file.absoluteFilePath() + ".lock");
        QVERIFY(writing.lock());
        QCOMPARE(SettingsFile::removeCutWriteCopies(false), 0);
    }
    const HostRun start = runHost(QStringLiteral("start"), 0);
    QVERIFY2(start.finished(), qPrintable("the start " + start.text()));

    for (const QString &entry : users)
        QVERIFY2(folder.exists(entry), qPrintable(entry));
    for (const QString &entry : cutWriteCopies)
        QVERIFY2(!folder.exists(entry), qPrintable(entry));
}

// On a full disk the settings file takes none of the start's writes: the file stays as it was,
// the failure is reported through the checked write, and nothing of the interface writes the file
// beside it (its settings objects would report a failure of their own).
void TestStartup::fullDiskStartKeepsTheFileAndSaysSo()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    // A settings file without the control-API secret, which the start writes.
    const QString path = AppSettings::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile settings(path);
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray content("[Window]\nheight=900\nwidth=400\n");
    settings.write(content);
    settings.close();
    const auto restore = qScopeGuard([&path] { QFile::remove(path); });

    QProcess program;
    // No file of the program grows much past that one: writes fall short as on a full disk.
    const rlim_t limit = rlim_t(settings.size() + 16);
    program.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &full);
    });
    startProgram(program, programEnvironment());
    QString output;
    QVERIFY2(reachesEventLoop(program, output), qPrintable(output));
    program.terminate();
    QVERIFY(endsInTime(program));
    output += QString::fromUtf8(program.readAll());

    QVERIFY2(output.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(output));
    QVERIFY2(!output.contains(QLatin1StringView("QML Settings: ")), qPrintable(output));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), content);
#endif
}

#ifdef BRELVIX_PROGRAM
namespace {

// The program started once in this profile until its event loop runs, then ended; its output.
QString startOnce(const QProcessEnvironment &environment)
{
    QProcess program;
    startProgram(program, environment);
    QString output;
    const bool started = reachesEventLoop(program, output);
    program.terminate();
    const bool ended = endsInTime(program);
    output += QString::fromUtf8(program.readAll());
    if (!ended)
        return QStringLiteral("[did not end] ") + output;
    return started ? output : QStringLiteral("[did not start] ") + output;
}

QString storedSecret()
{
    return SettingsFile::valueOnDisk(QStringLiteral("Service/clashSecret")).toString();
}

} // namespace
#endif

// A sandbox that refuses files in memory: the start's writes are checked another way and kept,
// so the control secret made at the first start is the one of the next.
void TestStartup::startsWhereNoFileInMemoryIsGiven()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFile::remove(AppSettings::filePath());
    QProcessEnvironment environment = programEnvironment();
    preloadInto(environment, noMemoryFilesPreload());

    const QString first = startOnce(environment);
    QVERIFY2(first.contains(QLatin1StringView("Entering event loop")), qPrintable(first));
    QVERIFY2(!first.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(first));
    const QString secret = storedSecret();
    QVERIFY(!secret.isEmpty());

    const QString second = startOnce(environment);
    QVERIFY2(!second.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(second));
    QCOMPARE(storedSecret(), secret);
#endif
}

// A settings file that is a link to a file not there yet (a folder of the user's own settings,
// say): the first start writes the file where the link leads, keeping the link, and the next
// start reads what it wrote.
void TestStartup::startsThroughALinkToASettingsFileNotThereYet()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    const QString path = AppSettings::filePath();
    const QString target = QDir::home().filePath(QStringLiteral("dotfiles/brelvix.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile::remove(path);
    QFile::remove(target);
    QVERIFY(QFile::link(target, path));
    const auto tidy = qScopeGuard([&] {
        QFile::remove(path);
        QFile::remove(target);
    });

    const QString first = startOnce(programEnvironment());
    QVERIFY2(first.contains(QLatin1StringView("Entering event loop")), qPrintable(first));
    QVERIFY2(!first.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(first));
    QVERIFY2(QFileInfo(path).isSymLink(), "the link was replaced");
    QVERIFY(QFileInfo(target).isFile());
    const QString secret = storedSecret();
    QVERIFY(!secret.isEmpty());

    const QString second = startOnce(programEnvironment());
    QVERIFY2(second.contains(QLatin1StringView("Entering event loop")), qPrintable(second));
    QCOMPARE(storedSecret(), secret);
#endif
}

void TestStartup::startRemovesACutWritesCopyBeforeItsOwnWrites_data()
{
    QTest::addColumn<QString>("file"); // a file the checked writes write
    QTest::newRow("the settings file") << AppSettings::filePath();
    QTest::newRow("the platform's store of the interface's choices") << QSettings().fileName();
}

#ifdef BRELVIX_PROGRAM
namespace {

// The number of a process that has ended.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace
#endif

// A write cut short left Qt's temporary copy of a file (here with a session's token), the second
// name of the file, Qt's lock naming the process that wrote, and the write's whole record beside
// it: the next start removes them before any write of its own (the control secret a settings file
// without one gets) can stand for that record.
void TestStartup::startRemovesACutWritesCopyBeforeItsOwnWrites()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QString, file);
    const QFileInfo written(file);
    const QDir folder = written.absoluteDir();
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const auto writeFile = [&folder](const QString &name, const QByteArray &content) {
        QFile made(folder.filePath(name));
        return made.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && made.write(content) == content.size();
    };
    QVERIFY(writeFile(QFileInfo(AppSettings::filePath()).fileName(), "[Window]\nwidth=420\n"));
    const QString copy = written.fileName() + QStringLiteral(".Ab12Cd");
    const QString previous = written.fileName() + QStringLiteral(".previous");
    const QString lock = written.fileName() + QStringLiteral(".lock");
    const QString record = u'.' + written.fileName() + QStringLiteral(".write-under-way");
    QVERIFY(writeFile(copy, "[Auth]\ntoken=token-of-a-cut-write\n"));
    QVERIFY(writeFile(previous, "[Auth]\ntoken=token-of-a-cut-write\n"));
    QVERIFY(writeFile(lock,
                      QByteArray::number(endedProcess()) + "\nbrelvix\n"
                          + QSysInfo::machineHostName().toUtf8() + '\n'));
    QVERIFY(writeFile(record, "end"));
    const QStringList cutWrite{copy, previous, lock, record};
    const auto tidy = qScopeGuard([&] {
        for (const QString &name : cutWrite + QStringList{written.fileName()})
            QFile::remove(folder.filePath(name));
    });

    const QString output = startOnce(programEnvironment());
    QVERIFY2(output.contains(QLatin1StringView("Entering event loop")), qPrintable(output));
    QVERIFY(!storedSecret().isEmpty());
    for (const QString &name : cutWrite)
        QVERIFY2(!folder.exists(name), qPrintable(name));
#endif
}

void TestStartup::settingsLockLeftBesideDoesNotHoldTheStart_data()
{
    QTest::addColumn<QString>("lock");
    // Killed between the creation of Qt's lock and the write of its process number into it.
    QTest::newRow("an empty lock") << "empty";
    // The process number of the program that left it now another's, of the name the lock gives.
    QTest::newRow("a lock naming a live process by its name") << "live process";
    // A profile in a home folder two computers share, or a host name changed since.
    QTest::newRow("a lock naming another computer") << "another computer";
    QTest::newRow("a pipe in the lock's place") << "pipe";
}

// A lock beside the settings file that no program of the profile holds, which Qt would take for
// stale only once it is 30 s old, or never (a pipe it waits on for good): the start, holding the
// profile's claim, takes it for stale at once and reaches its event loop, though the lock is kept
// fresh meanwhile.
void TestStartup::settingsLockLeftBesideDoesNotHoldTheStart()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QString, lock);
    const QByteArray path = QFile::encodeName(AppSettings::filePath() + QStringLiteral(".lock"));
    QVERIFY(QDir().mkpath(QFileInfo(AppSettings::filePath()).path()));
    QFile::remove(AppSettings::filePath());
    const auto tidy = qScopeGuard([&path] { ::unlink(path.constData()); });
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray thisProcess = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray thisName =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    QByteArray content;
    if (lock == u"live process")
        content = thisProcess + '\n' + thisName + '\n' + host + '\n';
    else if (lock == u"another computer")
        content = thisProcess + '\n' + thisName + "\nanother-computer.example\n";
    if (lock == u"pipe") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else {
        QFile made(QFile::decodeName(path));
        QVERIFY(made.open(QIODevice::WriteOnly));
        QCOMPARE(made.write(content), content.size());
    }

    QProcess program;
    startProgram(program, programEnvironment());
    QString output;
    QDeadlineTimer deadline(ProgramStepMs);
    while (!output.contains(QLatin1StringView("Entering event loop")) && !deadline.hasExpired()
           && program.state() != QProcess::NotRunning) {
        // Only where it still lies: the test never makes one.
        ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    const bool reached = output.contains(QLatin1StringView("Entering event loop"));
    program.terminate();
    QVERIFY(endsInTime(program));
    QVERIFY2(reached, qPrintable(output));
    QVERIFY(!storedSecret().isEmpty());
#endif
}

void TestStartup::unreadableSettingsFileIsSetAsideOnce_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("setAside");
    // A line Qt cannot read, and one it reads as a key it writes back under another name, which
    // made every write of the file fail its check while the file stayed.
    QTest::newRow("odd text") << QByteArray("Notes on the VPN\n/etc/hosts = edited by hand\n")
                              << true;
    QByteArray random(2000, '\0');
    QRandomGenerator generator(19);
    for (char &byte : random)
        byte = char(generator.generate());
    QTest::newRow("random bytes") << random << true;
    // As editors save a file: Qt reports a format error, though it reads every key.
    QTest::newRow("note with '#' first")
        << QByteArray("# my window\n[Window]\nwidth=420\n") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Window]\nwidth=420\n") << false;
}

// A settings file Qt cannot read is set aside whole at the first start, which goes on with a
// fresh one and keeps what it writes there (the control secret); the next start finds a readable
// file and sets nothing aside. One Qt reads whole stays, with what it holds.
void TestStartup::unreadableSettingsFileIsSetAsideOnce()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(QByteArray, content);
    QFETCH(bool, setAside);
    const QString path = AppSettings::filePath();
    const QDir folder = QFileInfo(path).dir();
    const auto dropAside = qScopeGuard([&] {
        removeDamagedCopiesOf(path);
        QFile::remove(path);
    });
    QVERIFY(writeWholeFile(path, content));

    const QString first = startOnce(programEnvironment());
    QVERIFY2(first.contains(QLatin1StringView("Entering event loop")), qPrintable(first));
    QVERIFY2(!first.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(first));
    const QStringList aside = damagedCopiesOf(path);
    QCOMPARE(aside.size(), setAside ? 1 : 0);
    if (setAside) {
        QFile kept(folder.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
    } else {
        QCOMPARE(SettingsFile::valueOnDisk(QStringLiteral("Window/width")).toInt(), 420);
    }
    const QString secret = storedSecret();
    QVERIFY(!secret.isEmpty());

    const QString second = startOnce(programEnvironment());
    QVERIFY2(!second.contains(QLatin1StringView("Failed to write the settings file")),
             qPrintable(second));
    QCOMPARE(damagedCopiesOf(path), aside);
    QCOMPARE(storedSecret(), secret);
#endif
}

// The copy of an unreadable settings file is synced, and then its folder (the copy's name in it),
// before the rename that puts the fresh file in the damaged one's place: a power cut right after
// that rename still finds the copy.
void TestStartup::setAsideCopyIsOnTheDiskBeforeTheFileIsReplaced()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    const QString path = AppSettings::filePath();
    const QDir folder = QFileInfo(path).dir();
    const auto dropAside = qScopeGuard([&] {
        removeDamagedCopiesOf(path);
        QFile::remove(path);
    });
    QVERIFY(writeWholeFile(path, "Notes on the VPN\n/etc/hosts = edited by hand\n"));
    QTemporaryDir logFolder;
    const QString stepLog = logFolder.filePath(QStringLiteral("steps"));

    QProcessEnvironment environment = programEnvironment();
    preloadInto(environment, cutWritesPreload());
    environment.insert(QStringLiteral("BRELVIX_STEP_LOG"), stepLog);
    const QString output = startOnce(environment);
    QVERIFY2(output.contains(QLatin1StringView("Entering event loop")), qPrintable(output));
    const QStringList aside = damagedCopiesOf(path);
    QCOMPARE(aside.size(), 1);

    QFile log(stepLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList steps = QString::fromLocal8Bit(log.readAll()).split(u'\n');
    const QString settingsFolder = QFileInfo(folder.path()).canonicalFilePath();
    const QString replaced = u' ' + settingsFolder + u'/' + QFileInfo(path).fileName();
    const auto replacing =
        std::find_if(steps.cbegin(), steps.cend(), [&replaced](const QString &step) {
            return step.startsWith(QLatin1StringView("rename ")) && step.endsWith(replaced);
        });
    QVERIFY2(replacing != steps.cend(), qPrintable(steps.join(u'\n')));
    const QStringList before(steps.cbegin(), replacing);
    const qsizetype copySynced =
        before.indexOf(QStringLiteral("sync ") + settingsFolder + u'/' + aside.first());
    const qsizetype folderSynced = before.lastIndexOf(QStringLiteral("sync ") + settingsFolder);
    QVERIFY2(copySynced >= 0,
             qPrintable("the copy was not synced before the rename:\n" + steps.join(u'\n')));
    QVERIFY2(folderSynced > copySynced,
             qPrintable("the copy's folder was not synced after it, before the rename:\n"
                        + steps.join(u'\n')));
#endif
}

void TestStartup::damagedSignedInSettingsEndTheirAccount_data()
{
    QTest::addColumn<bool>("overTheSession"); // else a group line is never closed at the end
    QTest::addColumn<QString>("noRoomFor"); // names no new file may take, as on a full disk
    QTest::addColumn<bool>("linked"); // the settings file is a link to one elsewhere
    const QString copies = QStringLiteral("*.damaged-*");
    // Qt's temporary file, the fresh settings before their rename.
    const QString freshFiles = QStringLiteral("*.ini.??????");
    QTest::newRow("a group line never closed") << false << QString() << false;
    // As a cut write can leave it: the session's lines then stand under no group of their own.
    QTest::newRow("NUL bytes over [Auth]") << true << QString() << false;
    // The file itself becomes the copy then.
    QTest::newRow("no room for a new file") << false << copies << false;
    QTest::newRow("room for the copy, not for the fresh file") << false << freshFiles << false;
    // The file the link leads to is the settings file: it is set aside, and the link keeps
    // leading to the settings.
    QTest::newRow("a link to the file") << false << QString() << true;
    QTest::newRow("a link, no room for a new file") << false << copies << true;
    QTest::newRow("a link, room for the copy only") << false << freshFiles << true;
}

#ifdef BRELVIX_PROGRAM
namespace {

// The records of a sign-out under way in the folder or the folders in it.
QStringList signOutRecordsIn(const QString &folder)
{
    QStringList records;
    QDirIterator files(folder, {QStringLiteral("*.sign-out-owed")}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        records.append(files.next());
    return records;
}

} // namespace
#endif

// A signed-in settings file damaged past reading is set aside at start, which signs its account
// out whole, whatever room the disk has: its node documents are neither loaded nor kept, no file
// keeps its token or its subscription URLs, and no record of the sign-out under way stays in any
// profile's folder; the copy keeps the user's other choices, for its owner's eyes only.
void TestStartup::damagedSignedInSettingsEndTheirAccount()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(bool, overTheSession);
    QFETCH(QString, noRoomFor);
    QFETCH(bool, linked);
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    const QUrl stored(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=set-aside"));
    QVERIFY(SubscriptionHandler::getInstance()->addSubContent(
        stored,
        QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01").toBase64()));
    const QString url = stored.toString();
    const QString path = AppSettings::filePath();
    const QString target =
        linked ? QDir::home().filePath(QStringLiteral("shared/brelvix-shared.ini")) : path;
    const QDir folder = QFileInfo(target).dir();
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const auto dropAside = qScopeGuard([&] {
        removeDamagedCopiesOf(target);
        QFile::remove(path);
        QFile::remove(target);
    });
    if (linked)
        QVERIFY(QFile::link(target, path));
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Auth/email", "user@example.org");
        settings.setValue("Auth/token", "token-of-the-damaged-file");
        settings.setValue(SubscriptionTiers::subscriptionTierSettingsKey(url), url);
        settings.setValue(SubscriptionTiers::selectionSettingsKey(url), url);
        settings.setValue(SubscriptionTiers::PendingConnectionSetting, url);
        settings.setValue("Window/width", 420);
        QVERIFY(SettingsWrites::sync(settings));
    }
    QFile damaged(target);
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    QByteArray content = damaged.readAll();
    QVERIFY(content.contains("token-of-the-damaged-file"));
    if (overTheSession) {
        QVERIFY(content.contains("[Auth]\n"));
        content.replace("[Auth]\n", QByteArray(6, '\0') + '\n');
    } else {
        content.append("[\n");
    }
    QVERIFY(damaged.seek(0));
    QCOMPARE(damaged.write(content), content.size());
    damaged.close();
    QVERIFY(QFile::setPermissions(
        target, QFile::permissions(target) | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    QProcessEnvironment environment = programEnvironment();
    if (!noRoomFor.isEmpty()) {
        preloadInto(environment, cutWritesPreload());
        environment.insert(QStringLiteral("BRELVIX_NO_ROOM_FOR"), noRoomFor);
    }
    const QString output = startOnce(environment);
    QVERIFY2(output.contains(QLatin1StringView("Entering event loop")), qPrintable(output));
    QCOMPARE(output.contains(QLatin1StringView("Could not write a copy of the unreadable")),
             noRoomFor.contains(QLatin1StringView("damaged")));
    QVERIFY2(!output.contains(QLatin1StringView("Stored subscriptions")), qPrintable(output));
    SubscriptionHandler::getInstance()->loadFromDatabase();
    QCOMPARE(SubscriptionHandler::getInstance()->subscriptionNames(), QStringList());

    const QStringList aside = damagedCopiesOf(target);
    QCOMPARE(aside.size(), 1);
    const QString copy = folder.filePath(aside.first());
    QCOMPARE(QFile::permissions(copy)
                 & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                    | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QFile kept(copy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QVERIFY(kept.readAll().contains("width=420"));
    // Every file the profile's settings folders hold now.
    for (const QString &settingsFolder : {folder.path(), QFileInfo(path).path()}) {
        for (const QString &name : QDir(settingsFolder).entryList(QDir::Files | QDir::Hidden)) {
            QFile held(QDir(settingsFolder).filePath(name));
            if (!held.open(QIODevice::ReadOnly))
                continue; // the link, where the file it leads to is gone
            const QByteArray holds = held.readAll();
            QVERIFY2(!holds.contains("token-of-the-damaged-file") && !holds.contains("set-aside")
                         && !holds.contains("email="),
                     qPrintable(name));
        }
    }
    if (linked) {
        QVERIFY2(QFileInfo(path).isSymLink()
                     && QFileInfo(path).symLinkTarget() == QFileInfo(target).absoluteFilePath(),
                 "the settings file no longer leads to the file it linked to");
    }
    // The profile's folders, the runtime folder's among them.
    const QStringList records = signOutRecordsIn(QDir::homePath());
    QVERIFY2(records.isEmpty(), qPrintable(records.join(u", ")));
#endif
}

// Two users, or two profiles of one user, with one temporary folder: each runs a program of their
// own, and one that is running never keeps the other's from starting.
void TestStartup::anotherUsersProgramDoesNotStopThisOne()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QTemporaryDir sharedTemp;
    QTemporaryDir otherHome;
    QVERIFY(QDir(otherHome.path())
                .mkdir(QStringLiteral("runtime"),
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), sharedTemp.path());
    QProcess first;
    startProgram(first, environment);
    QString output;
    QVERIFY2(reachesEventLoop(first, output), qPrintable(output));

    environment.insert(QStringLiteral("HOME"), otherHome.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), otherHome.filePath(".config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), otherHome.filePath(".local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), otherHome.filePath(".cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherHome.filePath("runtime"));
    QProcess second;
    startProgram(second, environment);
    QString secondOutput;
    QVERIFY2(reachesEventLoop(second, secondOutput), qPrintable(secondOutput));

    for (QProcess *program : {&second, &first}) {
        program->terminate();
        QVERIFY(endsInTime(*program));
    }
    output += QString::fromUtf8(first.readAll());
    QVERIFY(!output.contains(QLatin1StringView("Another start asked to show the window")));
#endif
}

// Any user may bind a name of the abstract namespace: another user's socket under the name a
// start was given is no copy to hand over to, and that start goes on.
void TestStartup::anotherUsersSocketIsNoRunningCopy()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a process of another user");
    const QString name = testServerName("squatted");
    const pid_t squatter = otherUserAt(name, true);
    QVERIFY(squatter > 0);
    QTRY_VERIFY(isListening(name));

    expectWarning(QStringLiteral("Another user's program holds the single-instance socket"));
    const SingleInstance::HandOver handedOver = SingleInstance::notifyRunningInstance(name);
    endChild(squatter);
    QCOMPARE(handedOver, SingleInstance::HandOver::AnotherUser);
}

void TestStartup::anotherUserCannotAskToShow()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run a process of another user");
    const QString name = testServerName("asked");
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    int shows = 0;
    QObject context;
    SingleInstance::onShowRequested(server.get(), &context, [&] { ++shows; });
    QSignalSpy connections(server.get(), &QLocalServer::newConnection);

    const pid_t asker = otherUserAt(name, false);
    QVERIFY(asker > 0);
    int status = 0;
    QCOMPARE(::waitpid(asker, &status, 0), asker);
    QCOMPARE(WEXITSTATUS(status), 0);
    QTRY_COMPARE(connections.count(), 1);
    QCOMPARE(shows, 0);

    QCOMPARE(secondStartAsksToShow(name), SingleInstance::HandOver::Shown);
    QTRY_COMPARE(shows, 1);
}

#if defined(BRELVIX_PROGRAM) && defined(BRELVIX_XCB)
namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, quint16(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The shown top-level windows of process pid.
QList<xcb_window_t> shownWindowsOf(xcb_connection_t *connection, qint64 pid)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &free);
    QList<xcb_window_t> shown;
    const xcb_window_t *children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> owner(
            xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
            &free);
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(connection,
                                            xcb_get_window_attributes(connection, window), nullptr),
            &free);
        if (owner && xcb_get_property_value_length(owner.get()) == 4
            && *static_cast<const quint32 *>(xcb_get_property_value(owner.get())) == pid
            && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            shown.append(window);
    }
    return shown;
}

bool showsAWindow(const QByteArray &display, qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool shows = !shownWindowsOf(connection, pid).isEmpty();
    xcb_disconnect(connection);
    return shows;
}

// Asks each shown top-level window of process pid to close, as a window manager's close button
// does (WM_DELETE_WINDOW); false when the display has none of them or refused a request.
bool askWindowsToClose(const QByteArray &display, qint64 pid)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    const QList<xcb_window_t> shown = shownWindowsOf(connection, pid);
    bool sent = !shown.isEmpty();
    for (const xcb_window_t window : shown) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Each request is answered before the connection closes: a busy server that sees the
        // hang-up before it has read the requests drops them unread.
        std::unique_ptr<xcb_generic_error_t, decltype(&free)> error(
            xcb_request_check(connection,
                              xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                     reinterpret_cast<const char *>(&event))),
            &free);
        sent = sent && !error;
    }
    xcb_disconnect(connection);
    return sent;
}

} // namespace
#endif

// The program's own start on the bare X server the test runs with (no window manager, no tray):
// it asks the backend for the site's configuration, shows its window without a QML warning, and
// closing that window ends it with status 0.
void TestStartup::startsAndEndsOnADisplayWithoutTray()
{
#if !defined(BRELVIX_PROGRAM) || !defined(BRELVIX_XCB)
    QSKIP("the program or XCB is not built in this configuration");
#else
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        QSKIP("no X display: the test runner gives one (brelvix-xvfb-run)");

    DemoRun run;
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.folder());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    startProgram(program, environment);
    QString output;
    // The event loop answers the program's requests meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(program.readAll()))
                                 .contains(QLatin1StringView("Entering event loop")),
                             ProgramStepMs);
    const QString siteConfig = QString::fromUtf8(ApiEndpoints::Common::SiteConfig.path());
    QTRY_COMPARE_WITH_TIMEOUT(run.backend.requestsTo(siteConfig).size(), 1, ProgramStepMs);

    QTRY_VERIFY_WITH_TIMEOUT(showsAWindow(display, program.processId()), ProgramStepMs);
    QVERIFY(askWindowsToClose(display, program.processId()));
    QVERIFY2(endsInTime(program), qPrintable(output + QString::fromUtf8(program.readAll())));
    output += QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(!output.contains(QLatin1StringView("[QML Warning]")), qPrintable(output));
#endif
}

#ifdef BRELVIX_PROGRAM
namespace {

// Why the program cannot connect on this machine; empty when it can.
QString whyNoConnection()
{
    if (::geteuid() != 0)
        return QStringLiteral(
            "needs root: the program connects in TUN mode, and loses root's file rights");
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 9090))
        return QStringLiteral(
            "another program holds 127.0.0.1:9090, the program's control-API port");
    return {};
}

// A stored plan whose connection the elevated restart resumes at start: started with
// --tun-enabled, the program connects by itself. The next start resumes nothing.
class ConnectionToResume
{
public:
    ConnectionToResume()
    {
        m_stored = DatabaseHandler::getInstance()->initializeDatabase()
            && SubscriptionHandler::getInstance()->addSubContent(
                QUrl(Url),
                QByteArrayLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-VIP-01")
                    .toBase64());
        QSettings settings = AppSettings::create();
        settings.setValue(SubscriptionTiers::subscriptionTierSettingsKey(Url), "vip");
        settings.setValue(SubscriptionTiers::PendingConnectionSetting, Url);
        m_stored = SettingsWrites::sync(settings) && m_stored;
    }
    ~ConnectionToResume()
    {
        QSettings settings = AppSettings::create();
        settings.remove(SubscriptionTiers::PendingConnectionSetting);
        // A profile that refuses this write fails the next set-up's own check of its writes.
        SettingsWrites::sync(settings);
    }
    ConnectionToResume(const ConnectionToResume &) = delete;
    ConnectionToResume &operator=(const ConnectionToResume &) = delete;

    [[nodiscard]] bool stored() const { return m_stored; }

private:
    static constexpr QLatin1StringView Url{
        "https://sub.example.test/api/v1/client/subscribe?token=signal"};
    bool m_stored = false;
};

bool sendSignal(const QProcess &program, int number)
{
    return ::kill(pid_t(program.processId()), number) == 0;
}

// The stand-in core logs "stop" on a line of its own once the program asks it to stop.
bool coreAskedToStop(const QString &coreLog)
{
    QFile log(coreLog);
    return log.open(QIODevice::ReadOnly) && log.readAll().split('\n').contains("stop");
}

} // namespace
#endif

void TestStartup::endOfSessionSignalQuitsTheOrdinaryWay_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM: a desktop logout, kill") << SIGTERM;
    QTest::newRow("SIGINT: Ctrl+C in its terminal") << SIGINT;
    QTest::newRow("SIGHUP: its terminal closed") << SIGHUP;
}

// Each signal that asks a process to end ends the program as its own quit does: the core it runs
// is ended though it ignores SIGTERM, and a removal the settings still owe is written once the
// folder takes it again.
void TestStartup::endOfSessionSignalQuitsTheOrdinaryWay()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(int, signalNumber);
    if (const QString why = whyNoConnection(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const ConnectionToResume connection;
    QVERIFY(connection.stored());
    const QString owedKey = SubscriptionTiers::selectionSettingsKey(
        QStringLiteral("https://sub.example.test/api/v1/client/subscribe?token=gone"));
    {
        QSettings settings = AppSettings::create();
        settings.setValue(owedKey, "HK-01");
        QVERIFY(SettingsWrites::sync(settings));
    }
    // An earlier run could not write that removal, and this start cannot either: the settings
    // folder is read-only to it until the test makes it writable again.
    SettingsWrites earlierRun;
    earlierRun.oweRemoval(owedKey, QStringLiteral("readOnly"));
    const auto dropRecord = qScopeGuard([&] { earlierRun.removalsLanded(); });
    const QByteArray settingsFolder = QFile::encodeName(QFileInfo(AppSettings::filePath()).path());
    struct stat folder
    {
    };
    QCOMPARE(::stat(settingsFolder.constData(), &folder), 0);
    QCOMPARE(::chmod(settingsFolder.constData(), 0555), 0);
    auto writable =
        qScopeGuard([&] { ::chmod(settingsFolder.constData(), folder.st_mode & 07777); });

    DemoRun run;
    const QString coreLog = run.filePath(QStringLiteral("core.log"));
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("BRELVIX_CORE"), standInSingBoxPath());
    environment.insert(QStringLiteral("BRELVIX_STANDIN_LOG"), coreLog);
    environment.insert(QStringLiteral("BRELVIX_STANDIN_IGNORE_TERM"), QStringLiteral("1"));
    QProcess program;
    // Root without the right to pass over a folder's mode, in the program and its core.
    program.setChildProcessModifier([] {
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
        ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    });
    startProgram(program, environment, {QStringLiteral("--tun-enabled")});
    qint64 core = 0;
    // Nothing of a failed run is left behind.
    const auto endBoth = qScopeGuard([&program, &core] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(ProgramStepMs);
        }
        if (core > 0 && !processHasEnded(core))
            ::kill(pid_t(core), SIGKILL);
    });
    QString output;
    // Generous: on a loaded machine the interface alone may take many seconds to load.
    const bool connected =
        outputReaches(program, output, QLatin1StringView("]: Connected\n"), 60000);
    if (!connected)
        qInfo().noquote() << output;
    QVERIFY2(connected, "the program did not connect; its output is above");
    core = lastStandInPid(coreLog);
    QVERIFY(core > 0);
    QVERIFY(SettingsFile::valueOnDisk(owedKey).isValid());

    writable.dismiss();
    QCOMPARE(::chmod(settingsFolder.constData(), folder.st_mode & 07777), 0);
    QVERIFY(sendSignal(program, signalNumber));
    QVERIFY2(endsInTime(program), qPrintable(output));
    output += QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1StringView("sing-box did not end on SIGTERM; killing it")),
             qPrintable(output));
    QVERIFY(processHasEnded(core));
    QVERIFY(!SettingsFile::valueOnDisk(owedKey).isValid());
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QCOMPARE(nextStart.owedRemovals(), QStringList());
#endif
}

#ifdef BRELVIX_PROGRAM
namespace {

// Whether the process ignores the signal, as /proc/<pid>/status tells.
bool ignoresSignal(qint64 pid, int number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (number - 1)) & 1U;
    }
    return false;
}

} // namespace
#endif

// Started with SIGHUP ignored (`nohup`), the program keeps running when a hangup comes; the
// signals it was not started ignoring still end it the ordinary way.
void TestStartup::signalIgnoredAtStartStaysIgnored()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QTemporaryDir runtime;
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess program;
    program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    startProgram(program, environment);
    QString output;
    QVERIFY2(reachesEventLoop(program, output), qPrintable(output));
    QVERIFY(ignoresSignal(program.processId(), SIGHUP));

    QVERIFY(sendSignal(program, SIGHUP));
    // A start asking to show the window is answered only after the hangup was delivered.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QVERIFY(endsInTime(second));
    QVERIFY2(outputReaches(program, output,
                           QLatin1StringView("Another start asked to show the window"),
                           ProgramStepMs),
             qPrintable(output));
    QCOMPARE(program.state(), QProcess::Running);

    program.terminate();
    QVERIFY(endsInTime(program));
    output += QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1StringView("Signal 15 received: quitting")),
             qPrintable(output));
    QVERIFY2(!output.contains(QLatin1StringView("Signal 1 received")), qPrintable(output));
#endif
}

// A desktop logout may come at any moment of a start: a quit signal that comes with the
// program's first write (sent by the cut library right after its first file step) ends it the
// ordinary way once it can act on it, not by the default action in the middle of the start.
void TestStartup::quitSignalAtTheFirstWriteQuitsTheOrdinaryWay()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QProcessEnvironment environment = programEnvironment();
    preloadInto(environment, cutWritesPreload());
    environment.insert(QStringLiteral("BRELVIX_CUT_ARMED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BRELVIX_CUT_AFTER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("BRELVIX_CUT_SIGNAL"), QString::number(SIGTERM));
    QProcess program;
    startProgram(program, environment);
    QVERIFY(endsInTime(program));
    const QString output = QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1StringView("Signal 15 received: quitting")),
             qPrintable(output));
#endif
}

void TestStartup::secondSignalEndsAHungQuit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("ignoredAtStart"); // 0: none
    QTest::newRow("SIGTERM twice") << SIGTERM << 0;
    QTest::newRow("Ctrl+C twice") << SIGINT << 0;
    QTest::newRow("SIGTERM twice, started with Ctrl+C ignored") << SIGTERM << SIGINT;
}

// A quit that hangs (the core never comes back from its stop) does not hold a user who asks
// again: the second signal ends the program as its default action does. A signal the program was
// started with ignored stays ignored meanwhile.
void TestStartup::secondSignalEndsAHungQuit()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QFETCH(int, signalNumber);
    QFETCH(int, ignoredAtStart);
    if (const QString why = whyNoConnection(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const ConnectionToResume connection;
    QVERIFY(connection.stored());
    DemoRun run;
    const QString coreLog = run.filePath(QStringLiteral("core.log"));
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("BRELVIX_CORE"), standInCorePath());
    environment.insert(QStringLiteral("BRELVIX_STANDIN_LOG"), coreLog);
    environment.insert(QStringLiteral("BRELVIX_STANDIN_HANG_STOP"), QStringLiteral("1"));
    QProcess program;
    if (ignoredAtStart != 0)
        program.setChildProcessModifier([ignoredAtStart] { ::signal(ignoredAtStart, SIG_IGN); });
    startProgram(program, environment, {QStringLiteral("--tun-enabled")});
    QString output;
    QVERIFY2(outputReaches(program, output, QLatin1StringView("]: Connected\n"), ProgramStepMs),
             qPrintable(output));

    QVERIFY(sendSignal(program, signalNumber));
    QTRY_VERIFY_WITH_TIMEOUT(coreAskedToStop(coreLog), ProgramStepMs);
    if (ignoredAtStart != 0)
        QVERIFY(ignoresSignal(program.processId(), ignoredAtStart));
    QVERIFY(sendSignal(program, signalNumber));
    QVERIFY2(endsInTime(program), qPrintable(output));
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signalNumber);
#endif
}

// A desktop that closes sends a hangup and then SIGTERM: the second is no user insisting, and
// the quit the hangup began runs to its end (the core stopped, the connection ended).
void TestStartup::terminateAfterAHangUpLetsTheQuitFinish()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    if (const QString why = whyNoConnection(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const ConnectionToResume connection;
    QVERIFY(connection.stored());
    DemoRun run;
    const QString coreLog = run.filePath(QStringLiteral("core.log"));
    const QString stopGate = run.filePath(QStringLiteral("stop-gate"));
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("BRELVIX_CORE"), standInCorePath());
    environment.insert(QStringLiteral("BRELVIX_STANDIN_LOG"), coreLog);
    environment.insert(QStringLiteral("BRELVIX_STANDIN_STOP_GATE"), stopGate);
    QProcess program;
    startProgram(program, environment, {QStringLiteral("--tun-enabled")});
    QString output;
    QVERIFY2(outputReaches(program, output, QLatin1StringView("]: Connected\n"), ProgramStepMs),
             qPrintable(output));

    QVERIFY(sendSignal(program, SIGHUP));
    QTRY_VERIFY_WITH_TIMEOUT(coreAskedToStop(coreLog), ProgramStepMs);
    // Pending before the core's stop can return: the program meets it within its quit.
    QVERIFY(sendSignal(program, SIGTERM));
    QFile gate(stopGate);
    QVERIFY(gate.open(QIODevice::WriteOnly));
    gate.close();
    QVERIFY2(endsInTime(program), qPrintable(output));
    output += QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(output.contains(QLatin1StringView("]: Disconnected\n")), qPrintable(output));
#endif
}

// Killed as it connects, between the write of the core's document beside its place and the
// rename into it: the file written (every node's password, the control secret) goes at the next
// start.
void TestStartup::killBeforeTheCoreDocumentIsInPlaceLeavesNothingAfterAStart()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    if (const QString why = whyNoConnection(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const ConnectionToResume connection;
    QVERIFY(connection.stored());
    const QDir dataFolder(ensureAppDataDir());
    DemoRun run;
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("BRELVIX_CORE"), standInCorePath());
    QProcessEnvironment cutAtRename = environment;
    preloadInto(cutAtRename, cutWritesPreload());
    cutAtRename.insert(QStringLiteral("BRELVIX_CUT_BEFORE_RENAME_TO"),
                       QStringLiteral("config.json"));
    QProcess program;
    startProgram(program, cutAtRename, {QStringLiteral("--tun-enabled")});
    QVERIFY(endsInTime(program));
    const QString output = QString::fromUtf8(program.readAll());
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QVERIFY2(dataFolder.exists(QStringLiteral("config.json.part")), qPrintable(output));

    const QString next = startOnce(environment);
    QVERIFY2(next.contains(QLatin1StringView("Entering event loop")), qPrintable(next));
    QCOMPARE(dataFolder.entryList({QStringLiteral("config.json*")}, QDir::Files | QDir::Hidden),
             QStringList());
#endif
}

#if defined(BRELVIX_PROGRAM) && defined(BRELVIX_XCB)
namespace {

// A desktop's tray as far as a program can tell: a window of this test holds the tray selection
// of the display's first screen, and hears the requests to dock an icon there.
class FakeTray
{
public:
    explicit FakeTray(const QByteArray &display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        m_selection = internAtom(m_connection, "_NET_SYSTEM_TRAY_S0");
        m_opcode = internAtom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    }
    // Given up before the connection closes, so the next row's tray on the same display finds
    // the selection free (a closing connection is released by the server in its own time).
    ~FakeTray()
    {
        if (m_holdsSelection) {
            xcb_set_selection_owner(m_connection, XCB_NONE, m_selection, XCB_CURRENT_TIME);
            selectionOwner();
        }
        xcb_disconnect(m_connection);
    }
    FakeTray(const FakeTray &) = delete;
    FakeTray &operator=(const FakeTray &) = delete;

    // Takes the tray selection; empty once held, else what stands in the way.
    QString takeSelection()
    {
        if (xcb_connection_has_error(m_connection))
            return QStringLiteral("no connection to the display");
        xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
        const xcb_window_t owner = selectionOwner();
        m_holdsSelection = owner == m_window;
        return m_holdsSelection ? QString()
                                : QStringLiteral("the selection is owned by window %1").arg(owner);
    }

    // Whether a program has asked to dock its icon by now.
    bool heardDockRequest()
    {
        constexpr quint32 RequestDock = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_opcode
                && message->data.data32[1] == RequestDock)
                m_dockRequested = true;
            free(event);
        }
        return m_dockRequested;
    }

private:
    xcb_window_t selectionOwner()
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
            xcb_get_selection_owner_reply(
                m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr),
            &free);
        return owner ? owner->owner : xcb_window_t(XCB_NONE);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    bool m_holdsSelection = false;
    bool m_dockRequested = false;
};

} // namespace
#endif

void TestStartup::signalQuitsBesideATray_data()
{
    QTest::addColumn<QString>("closeBehavior");
    QTest::newRow("close asks") << QStringLiteral("ask");
    QTest::newRow("close hides in the tray") << QStringLiteral("tray");
}

// Where a tray holds the program, closing its window hides it or asks; a signal that asks the
// program to end still ends it, as the tray's Exit does.
void TestStartup::signalQuitsBesideATray()
{
#if !defined(BRELVIX_PROGRAM) || !defined(BRELVIX_XCB)
    QSKIP("the program or XCB is not built in this configuration");
#else
    QFETCH(QString, closeBehavior);
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        QSKIP("no X display: the test runner gives one (brelvix-xvfb-run)");
    FakeTray tray(display);
    QString notHeld;
    QTRY_VERIFY2_WITH_TIMEOUT((notHeld = tray.takeSelection()).isEmpty(), qPrintable(notHeld),
                              ProgramStepMs);
    {
        QSettings settings = AppSettings::create();
        settings.setValue("Tray/closeBehavior", closeBehavior);
        QVERIFY(SettingsWrites::sync(settings));
    }
    const auto forgetBehavior = qScopeGuard([] {
        QSettings settings = AppSettings::create();
        settings.remove("Tray/closeBehavior");
        // A profile that refuses this write fails the next set-up's own check of its writes.
        SettingsWrites::sync(settings);
    });

    DemoRun run;
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.folder());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No session bus: the program finds the tray on the display, not through one.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + run.filePath(QStringLiteral("no-bus")));
    QProcess program;
    startProgram(program, environment);
    QString output;
    QVERIFY2(
        outputReaches(program, output, QLatin1StringView("Entering event loop"), ProgramStepMs),
        qPrintable(output));
    QTRY_VERIFY_WITH_TIMEOUT(tray.heardDockRequest(), ProgramStepMs);
    QTRY_VERIFY_WITH_TIMEOUT(showsAWindow(display, program.processId()), ProgramStepMs);

    QVERIFY(sendSignal(program, SIGTERM));
    QVERIFY2(endsInTime(program), qPrintable(output + QString::fromUtf8(program.readAll())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
#endif
}

#if defined(BRELVIX_PROGRAM) && defined(BRELVIX_XCB) && defined(BRELVIX_XVFB_RUN_PATH)
namespace {

// The server of a display of brelvix-xvfb-run, as the lock file it writes names it; 0 when none.
pid_t displayServer(const QString &display)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(display.mid(1)));
    return lock.open(QIODevice::ReadOnly) ? pid_t(lock.readAll().trimmed().toInt()) : 0;
}

} // namespace
#endif

// The X server goes away under the program's shown window (a session that dies, a dropped
// forwarded display): the program ends once, with status 1, by no signal and without a QML
// warning, however its render thread and its GUI thread meet the broken connection.
void TestStartup::programEndsOnceWhenItsDisplayGoes()
{
#if !defined(BRELVIX_PROGRAM) || !defined(BRELVIX_XCB) || !defined(BRELVIX_XVFB_RUN_PATH)
    QSKIP("the program, XCB or the display launcher is not built in this configuration");
#else
    DemoRun run;
    QProcessEnvironment environment = run.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.folder());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QRegularExpression told(QStringLiteral("^display (:\\d+) (\\d+)$"),
                                  QRegularExpression::MultilineOption);
    for (int start = 1; start <= 20; ++start) {
        // Each start has a display of its own; the shell says which, and its pid, and becomes
        // the program.
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(QStringLiteral(BRELVIX_XVFB_RUN_PATH),
                       {QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo \"display $DISPLAY $$\"; exec \"$0\""),
                        QStringLiteral(BRELVIX_PROGRAM)});
        QString output;
        QRegularExpressionMatch display;
        // What failed first: Qt Test cuts a long message.
        const auto failure = [&](const QString &what) {
            return QStringLiteral("start %1: %2; its output: ").arg(start).arg(what) + output
                + QString::fromUtf8(launcher.readAll());
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         output += QString::fromUtf8(launcher.readAll());
                         display = told.match(output);
                         return display.hasMatch();
                     },
                     ProgramStepMs),
                 qPrintable(failure(QStringLiteral("no display was told"))));
        const QString name = display.captured(1);
        QVERIFY2(
            QTest::qWaitFor(
                [&] { return showsAWindow(name.toLatin1(), display.captured(2).toLongLong()); },
                ProgramStepMs),
            qPrintable(failure(QStringLiteral("no window was shown"))));

        const pid_t server = displayServer(name);
        QVERIFY2(server > 0,
                 qPrintable(QStringLiteral("no lock file names the server of ") + name));
        QCOMPARE(::kill(server, SIGKILL), 0);
        QVERIFY2(endsInTime(launcher), qPrintable(failure(QStringLiteral("it did not end"))));
        output += QString::fromUtf8(launcher.readAll());
        QVERIFY2(launcher.exitStatus() == QProcess::NormalExit && launcher.exitCode() == 1,
                 qPrintable(failure(QStringLiteral("it ended %1 with %2")
                                        .arg(launcher.exitStatus() == QProcess::NormalExit
                                                 ? QStringLiteral("normally")
                                                 : QStringLiteral("by a signal"))
                                        .arg(launcher.exitCode()))));
        QVERIFY2(!output.contains(QLatin1StringView("[QML Warning]")),
                 qPrintable(failure(QStringLiteral("a QML warning"))));
    }
#endif
}

BRELVIX_TEST_GUI_MAIN(TestStartup)
#include "tst_startup.moc"

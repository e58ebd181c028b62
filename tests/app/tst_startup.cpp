#include "appInfo.h"
#include "bundledFonts.h"
#include "messageCapture.h"
#include "qmlLoader.h"
#include "singleInstance.h"
#include "testMain.h"
#include "utils.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void serverName_data();
    void serverName();
    void handsOverToTheRunningInstance();
    void everyNotificationAsksToShowOnce();
    void staleSocketFileIsReplaced();
    void serverThatCannotListenIsDropped();
    void familyStack_data();
    void familyStack();
    void bundledFontsPutTheChineseFaceFirst();
    void appInfoEntries();
    void rootDocumentThatFailsEndsWithMinusOne();
    void secondProgramHandsOverAndExits();
    void startsOnADisplayWithoutTray();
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

void TestStartup::handsOverToTheRunningInstance()
{
    const QString name = QStringLiteral("brelvix-test-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(!SingleInstance::notifyRunningInstance(name));
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    QSignalSpy connections(server.get(), &QLocalServer::newConnection);
    QVERIFY(SingleInstance::notifyRunningInstance(name));
    QVERIFY(connections.wait(1000) || connections.count() > 0);
    QLocalSocket *peer = server->nextPendingConnection();
    QVERIFY(peer);
    QTRY_VERIFY(peer->bytesAvailable() >= 5 || peer->state() != QLocalSocket::ConnectedState);
    QCOMPARE(peer->readAll(), QByteArray("show\n"));
}

void TestStartup::everyNotificationAsksToShowOnce()
{
    const QString name = QStringLiteral("brelvix-show-%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    int shows = 0;
    QObject context;
    SingleInstance::onShowRequested(server.get(), &context, [&] { ++shows; });
    QVERIFY(SingleInstance::notifyRunningInstance(name));
    QTRY_COMPARE(shows, 1);
    QVERIFY(!server->hasPendingConnections());
    QVERIFY(SingleInstance::notifyRunningInstance(name));
    QTRY_COMPARE(shows, 2);
}

void TestStartup::staleSocketFileIsReplaced()
{
    const QString name = QStringLiteral("brelvix-stale-%1").arg(QCoreApplication::applicationPid());
    QFile stale(QDir(QDir::tempPath()).filePath(name));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    std::unique_ptr<QLocalServer> server(SingleInstance::listen(name));
    QVERIFY(server);
    QVERIFY(SingleInstance::notifyRunningInstance(name));
}

void TestStartup::serverThatCannotListenIsDropped()
{
    expectWarning(QStringLiteral("[Main] Failed to create single-instance server:"));
    MessageCapture capture;
    QVERIFY(!SingleInstance::listen(QStringLiteral("/nonexistent-brelvix-dir/instance")));
    QCOMPARE(capture.containing(QStringLiteral("[Main] Failed to create single-instance server:"))
                 .size(),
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
    expectWarning(QStringLiteral("[QML Warning] ") + QUrl::fromLocalFile(path).toString());
    expectWarning(QUrl::fromLocalFile(path).toString());
    expectCritical(QStringLiteral("[Main] No root objects created"));
    expectCritical(QStringLiteral("[Main] QML object creation failed!"));
    MessageCapture capture;
    QQmlApplicationEngine engine;
    QmlLoader::forwardWarnings(engine);
    QCOMPARE(QmlLoader::loadAndRun(engine, QUrl::fromLocalFile(path)), -1);
    QVERIFY(!capture.containing(QStringLiteral("[Main] No root objects created")).isEmpty());
    QVERIFY(!capture.containing(QStringLiteral("[QML Warning]")).isEmpty());
    // The engine's failure report is queued: it ends the event loop once that runs.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), -1);
    QVERIFY(!capture.containing(QStringLiteral("[Main] QML object creation failed!")).isEmpty());
}

#ifdef BRELVIX_PROGRAM
namespace {

// Reads the program's output until it has entered its event loop.
bool reachesEventLoop(QProcess &program, QString &output)
{
    QDeadlineTimer deadline(15000);
    while (!output.contains(QLatin1StringView("[Main] Entering event loop"))) {
        if (deadline.hasExpired() || program.state() == QProcess::NotRunning)
            return false;
        program.waitForReadyRead(100);
        output += QString::fromUtf8(program.readAll());
    }
    return true;
}

} // namespace
#endif

void TestStartup::secondProgramHandsOverAndExits()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("BRELVIX_VERSION_URL"), QString());
    const QLatin1StringView showRequest("[Main] Another start asked to show the window");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QString output;
    QVERIFY2(reachesEventLoop(first, output), qPrintable(output));

    QProcess second;
    second.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    second.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QVERIFY(second.waitForFinished(5000));
    const qint64 handOverMs = timer.elapsed();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // About half a second; the bound leaves room for a loaded two-core machine but not for a
    // second start that loads the interface or waits out a time-out before it leaves.
    QVERIFY2(handOverMs < 2500, qPrintable(QStringLiteral("hand-over took %1 ms").arg(handOverMs)));
    QTRY_VERIFY((output += QString::fromUtf8(first.readAll())).contains(showRequest));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY2(!output.contains(QLatin1StringView("[QML Warning]")), qPrintable(output));

    // An elevated restart skips the guard: it runs beside the first, which is not asked again.
    QProcess elevated;
    elevated.setProcessEnvironment(environment);
    elevated.setProcessChannelMode(QProcess::MergedChannels);
    elevated.start(QStringLiteral(BRELVIX_PROGRAM), {QStringLiteral("--tun-enabled")});
    QString elevatedOutput;
    QVERIFY2(reachesEventLoop(elevated, elevatedOutput), qPrintable(elevatedOutput));
    // A plain start made after it is heard by the first; a request of the elevated one, sent
    // before its event loop, would have come before it.
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QVERIFY(probe.waitForFinished(5000));
    QTRY_VERIFY((output += QString::fromUtf8(first.readAll())).count(showRequest) >= 2);
    QCOMPARE(output.count(showRequest), 2);
    QCOMPARE(elevated.state(), QProcess::Running);
    QVERIFY(!elevatedOutput.contains(QLatin1StringView("[Main] Listening as the single instance")));

    // Once the first has quit, the elevated one holds the role: a later start shows its window.
    first.terminate();
    QVERIFY(first.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(
        (elevatedOutput += QString::fromUtf8(elevated.readAll()))
            .contains(QLatin1StringView("[Main] Listening as the single instance")),
        10000);
    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QVERIFY(later.waitForFinished(5000));
    QCOMPARE(later.exitCode(), 0);
    QTRY_VERIFY((elevatedOutput += QString::fromUtf8(elevated.readAll())).contains(showRequest));

    elevated.terminate();
    QVERIFY(elevated.waitForFinished(5000));
#endif
}

void TestStartup::startsOnADisplayWithoutTray()
{
#ifndef BRELVIX_PROGRAM
    QSKIP("the program is not built in this configuration");
#else
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    // A bare X server: no window manager and no system tray.
    QProcess server;
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x800x24")});
    QVERIFY(server.waitForStarted(5000));
    QByteArray display;
    QTRY_VERIFY_WITH_TIMEOUT((display += server.readAllStandardOutput()).contains('\n'), 10000);

    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), runtime.path());
    environment.insert(QStringLiteral("DISPLAY"),
                       QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRELVIX_PROGRAM), {});
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT((output += QString::fromUtf8(program.readAll()))
                                 .contains(QLatin1StringView("[Main] Entering event loop")),
                             15000);
    QTest::qWait(500);
    output += QString::fromUtf8(program.readAll());
    QVERIFY2(!output.contains(QLatin1StringView("[QML Warning]")), qPrintable(output));
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    server.terminate();
    server.waitForFinished(5000);
#endif
}

BRELVIX_TEST_GUI_MAIN(TestStartup)
#include "tst_startup.moc"

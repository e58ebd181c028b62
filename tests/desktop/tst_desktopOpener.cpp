#include "desktopOpener.h"
#include "testMain.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// A watch no launch in these tests outlasts: the launcher's end alone decides.
constexpr int NoWatchMs = 60 * 60 * 1000;

} // namespace

// Takes what the desktop's own opener hands to a URL handler.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void catchUrl(const QUrl &url) { urls.append(url); }
};

class TestDesktopOpener : public QObject
{
    Q_OBJECT

private slots:
    void onlyWebAddressesReachTheDesktop_data();
    void onlyWebAddressesReachTheDesktop();
    void aLaunchTheDesktopRefusesIsReported();
    void launcherProgramJudgedByHowItEnds_data();
    void launcherProgramJudgedByHowItEnds();
    void launcherProgramGetsTheAddressAsItsOneArgument();
    void withoutXdgOpenQtsOwnOpenerDecides();

private:
    // Writes an executable shell script into m_dir and returns its path.
    QString script(const QString &name, const QByteArray &body);
    // Runs launcher (one of opener's) on url, waits for its report, ends the launcher program if
    // it still runs and waits for its end: the result of a launch that reported exactly once.
    static std::optional<bool> launch(DesktopOpener &opener,
                                      const DesktopOpener::Launcher &launcher, const QUrl &url);

    QTemporaryDir m_dir;
};

QString TestDesktopOpener::script(const QString &name, const QByteArray &body)
{
    const QString path = QDir(m_dir.path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\n" + body + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

std::optional<bool> TestDesktopOpener::launch(DesktopOpener &opener,
                                              const DesktopOpener::Launcher &launcher,
                                              const QUrl &url)
{
    int reports = 0;
    std::optional<bool> opened;
    launcher(url, [&](bool result) {
        ++reports;
        opened = result;
    });
    if (!QTest::qWaitFor([&] { return reports > 0; }, 10000))
        return std::nullopt;
    // A second report would come from the launcher's end after its watch.
    for (QProcess *process : opener.findChildren<QProcess *>())
        process->kill();
    if (!QTest::qWaitFor([&] { return opener.findChildren<QProcess *>().isEmpty(); }, 10000))
        return std::nullopt;
    return reports == 1 ? opened : std::nullopt;
}

void TestDesktopOpener::onlyWebAddressesReachTheDesktop_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("handedOver");

    QTest::newRow("https") << "https://brelvix.test/en/docs/terms-of-service"
                           << "https://brelvix.test/en/docs/terms-of-service";
    QTest::newRow("http, trimmed") << "  http://brelvix.test/  "
                                   << "http://brelvix.test/";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("payment app") << "alipays://platformapi/startapp"
                                 << "";
    QTest::newRow("no host") << "https:///x"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDesktopOpener::onlyWebAddressesReachTheDesktop()
{
    QFETCH(QString, address);
    QFETCH(QString, handedOver);
    DesktopOpener opener;
    QStringList launched;
    opener.setLauncher([&](const QUrl &url, const std::function<void(bool)> &done) {
        launched.append(url.toString());
        done(true);
    });
    QSignalSpy failed(&opener, &DesktopOpener::openFailed);

    QCOMPARE(opener.open(address), !handedOver.isEmpty());
    QCOMPARE(launched, handedOver.isEmpty() ? QStringList() : QStringList{handedOver});
    QCOMPARE(failed.count(), 0);
}

void TestDesktopOpener::aLaunchTheDesktopRefusesIsReported()
{
    DesktopOpener opener;
    std::function<void(bool)> pending;
    opener.setLauncher([&](const QUrl &, std::function<void(bool)> done) { pending = done; });
    QSignalSpy failed(&opener, &DesktopOpener::openFailed);

    QVERIFY(opener.open(QStringLiteral(" https://brelvix.test/pay?order=1 ")));
    QCOMPARE(failed.count(), 0);
    pending(false);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("https://brelvix.test/pay?order=1"));
    QCOMPARE(failed.at(0).at(1).toBool(), false);

    QVERIFY(opener.open(QStringLiteral("https://brelvix.test/")));
    pending(true);
    QCOMPARE(failed.count(), 1);

    // A caller that tells the user itself gets the report with that said, so the main window's
    // notice stays away.
    QVERIFY(opener.open(QStringLiteral("https://brelvix.test/pay?order=2"), true));
    pending(false);
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(1).at(1).toBool(), true);
}

void TestDesktopOpener::launcherProgramJudgedByHowItEnds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<bool>("opened");

    QTest::newRow("exit 0") << QByteArray("exit 0") << NoWatchMs << true;
    QTest::newRow("no method (xdg-open 3)") << QByteArray("exit 3") << NoWatchMs << false;
    QTest::newRow("action failed (xdg-open 4)") << QByteArray("exit 4") << NoWatchMs << false;
    QTest::newRow("killed") << QByteArray("kill -9 $$") << NoWatchMs << false;
    // xdg-open without a known desktop runs the browser in its foreground. This one never ends
    // by itself, so only its watch can report it.
    QTest::newRow("still running after the watch") << QByteArray("exec sleep 3600") << 100 << true;
    QTest::newRow("missing program") << QByteArray() << NoWatchMs << false;
}

void TestDesktopOpener::launcherProgramJudgedByHowItEnds()
{
    QFETCH(QByteArray, body);
    QFETCH(int, watchMs);
    QFETCH(bool, opened);
    const QString program = body.isEmpty() ? QDir(m_dir.path()).filePath(QStringLiteral("none"))
                                           : script(QStringLiteral("launcher"), body);
    DesktopOpener opener;
    QCOMPARE(launch(opener, opener.processLauncher(program, watchMs),
                    QUrl(QStringLiteral("https://a.test/"))),
             std::optional<bool>(opened));
}

void TestDesktopOpener::launcherProgramGetsTheAddressAsItsOneArgument()
{
    const QString program = script(QStringLiteral("recording"),
                                   "printf '%s\\n' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"");
    DesktopOpener opener;
    const QUrl url(QStringLiteral("https://brelvix.test/a b?q=1;rm -rf ~&x=$(id)"));
    QCOMPARE(launch(opener, opener.processLauncher(program, NoWatchMs), url),
             std::optional<bool>(true));

    QFile args(QDir(m_dir.path()).filePath(QStringLiteral("args")));
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(args.readAll(),
             QByteArray("1\nhttps://brelvix.test/a%20b?q=1;rm%20-rf%20~&x=$(id)\n"));
}

// Where xdg-open is missing, Qt looks for a browser itself and says whether it started one.
void TestDesktopOpener::withoutXdgOpenQtsOwnOpenerDecides()
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_dir.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    DesktopOpener opener;
    const QUrl url(QStringLiteral("https://brelvix.test/"));

    // Qt's words for "nothing to open it with" on xcb, and on the offscreen platform of the tests.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("^(Unable to detect a web browser|This plugin does not "
                                          "support QPlatformServices::openUrl)")));
    QCOMPARE(launch(opener, opener.processLauncher(), url), std::optional<bool>(false));

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "catchUrl");
    QCOMPARE(launch(opener, opener.processLauncher(), url), std::optional<bool>(true));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls, QList<QUrl>{url});
    qputenv("PATH", path);
}

BRELVIX_TEST_GUI_MAIN(TestDesktopOpener)

#include "tst_desktopOpener.moc"

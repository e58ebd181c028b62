/*
 * Checks how TrayHandler keeps the close behaviour in the settings, falls back to exiting when
 * there is no tray, and drives its menu. Helpers read and write the settings entry separately from
 * the handler, so a test can tell the handler's own value from the stored one. The second
 * constructor argument forces a tray to be present or absent, which lets the menu be tested on a
 * platform without one. The menu is reached through the handler's child QSystemTrayIcon, and its
 * actions are triggered directly.
 */
#include "quitProbe.h"
#include "testMain.h"
#include "trayHandler.h"
#include "utils.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// An invalid QVariant removes the entry, which is not the same as storing an empty text: it gives
// the state of a first start.
void storeBehavior(const QVariant &value)
{
    QSettings settings = AppSettings::create();
    if (value.isValid())
        settings.setValue(QStringLiteral("Tray/closeBehavior"), value);
    else
        settings.remove(QStringLiteral("Tray/closeBehavior"));
    settings.sync();
}

// Reads through a new settings object and returns the raw text. A missing entry gives an empty
// string, not the "ask" that the handler would report.
QString storedBehavior()
{
    return AppSettings::create().value(QStringLiteral("Tray/closeBehavior")).toString();
}

// The entries of the tray menu, in order, with the close-behaviour submenu's entries inlined.
QList<QAction *> menuEntries(const TrayHandler &handler)
{
    QList<QAction *> entries;
    const auto *icon = handler.findChild<QSystemTrayIcon *>();
    // Without an icon or a menu the list is empty, so callers that index into it need a handler
    // made with a tray.
    if (!icon || !icon->contextMenu())
        return entries;
    // Submenu entries follow directly after the action that opens the submenu, which gives fixed
    // positions: 0 opens the app, 1 is the submenu, 2 to 4 are its choices, 5 is the separator and
    // 6 exits.
    for (QAction *action : icon->contextMenu()->actions()) {
        entries << action;
        if (action->menu())
            entries << action->menu()->actions();
    }
    return entries;
}

QStringList texts(const QList<QAction *> &entries)
{
    QStringList result;
    for (const QAction *entry : entries)
        result << (entry->isSeparator() ? QStringLiteral("---") : entry->text());
    return result;
}

// Gives the ticks of ask, tray and exit, in this order, from positions 2 to 4 of the list made by
// menuEntries.
QList<bool> ticks(const QList<QAction *> &entries)
{
    return {entries.at(2)->isChecked(), entries.at(3)->isChecked(), entries.at(4)->isChecked()};
}

// Showing a tray icon on the offscreen platform warns that the platform cannot tell where trays
// appear.
void expectTrayShownOffscreen()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        expectWarning(QStringLiteral(
            "QObject::connect: No such signal QPlatformNativeInterface::systemTrayWindowChanged"));
}

} // namespace

// The close behaviour and its settings entry, the path without a system tray, and the tray menu.
class TestTrayHandler : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no stored behaviour leaks
    // from one case into the next.
    void init() { storeBehavior({}); }

    // Case and outer blanks are forgiven, while anything that is still not a known word becomes
    // "ask". Blanks inside a word are kept, so "ex it" does not turn into "exit".
    void normalizesCloseBehavior_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("exit") << "exit"
                              << "exit";
        QTest::newRow("capitals and blanks") << "  TRAY \n"
                                             << "tray";
        QTest::newRow("empty") << ""
                               << "ask";
        QTest::newRow("unknown word") << "minimize"
                                      << "ask";
        QTest::newRow("inner blank") << "ex it"
                                     << "ask";
    }

    void normalizesCloseBehavior()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(TrayHandler::normalizeCloseBehavior(value), expected);
    }

    void loadsTheStoredBehavior_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing stored") << QVariant() << "ask";
        QTest::newRow("tray in capitals") << QVariant(QStringLiteral(" Tray ")) << "tray";
        QTest::newRow("unknown") << QVariant(QStringLiteral("hide")) << "ask";
    }

    void loadsTheStoredBehavior()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);

        storeBehavior(stored);
        const TrayHandler handler(QIcon(), false);
        QCOMPARE(handler.closeBehavior(), expected);
    }

    void keepsTheBehaviorWithoutATray()
    {
        TrayHandler handler(QIcon{});
        QVERIFY(!handler.available()); // offscreen has no system tray
        QSignalSpy changed(&handler, &TrayHandler::closeBehaviorChanged);

        // The normalised word is what gets compared, stored and announced: "EXIT" is saved as
        // "exit", and setting "exit" afterwards is no change, so it neither writes nor signals.
        handler.setCloseBehavior(QStringLiteral("EXIT"));
        QCOMPARE(handler.closeBehavior(), QStringLiteral("exit"));
        QCOMPARE(storedBehavior(), QStringLiteral("exit"));
        QCOMPARE(changed.count(), 1);

        storeBehavior(QStringLiteral("tray")); // a second write would overwrite this
        handler.setCloseBehavior(QStringLiteral("exit"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(storedBehavior(), QStringLiteral("tray"));

        // An unknown word is not ignored: it replaces "exit" by "ask", in the settings as well,
        // and counts as a change.
        handler.setCloseBehavior(QStringLiteral("whatever"));
        QCOMPARE(handler.closeBehavior(), QStringLiteral("ask"));
        QCOMPARE(storedBehavior(), QStringLiteral("ask"));
        QCOMPARE(changed.count(), 2);
    }

    void exitsInsteadOfMinimizingWithoutATray_data()
    {
        QTest::addColumn<bool>("trayAvailable");

        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }

    // With no tray to bring the window back from, minimizing must become a full exit: a quit
    // request, the flag set and one signal. With a tray none of the three may happen.
    void exitsInsteadOfMinimizingWithoutATray()
    {
        QFETCH(bool, trayAvailable);

        if (trayAvailable)
            expectTrayShownOffscreen();
        TrayHandler handler(QIcon(), trayAvailable);
        QSignalSpy exitRequested(&handler, &TrayHandler::exitRequestedChanged);
        QCOMPARE(asksToQuit([&] { handler.minimizeToTray(); }), !trayAvailable);
        QCOMPARE(handler.exitRequested(), !trayAvailable);
        QCOMPARE(exitRequested.count(), trayAvailable ? 0 : 1);
    }

    // The flag changes only on the first call, so its signal comes once, but the second call must
    // still ask to quit in case the first request did not end the program.
    void exitsOnceButQuitsEveryTime()
    {
        TrayHandler handler(QIcon(), false);
        QSignalSpy exitRequested(&handler, &TrayHandler::exitRequestedChanged);
        for (int round = 0; round < 2; ++round)
            QVERIFY(asksToQuit([&] { handler.exitApplication(); }));
        QCOMPARE(exitRequested.count(), 1);
        QVERIFY(handler.exitRequested());
    }

    void menuFollowsTheBehaviorAndTexts()
    {
        storeBehavior(QStringLiteral("tray"));
        expectTrayShownOffscreen();
        TrayHandler handler(QIcon(), true);
        QVERIFY(handler.available());
        // The same action pointers are used until the end of the test, so the handler has to
        // update its actions in place; rebuilding the menu would leave these pointers dangling.
        const QList<QAction *> entries = menuEntries(handler);
        QCOMPARE(texts(entries),
                 QStringList({"Open app", "Close behavior", "Ask every time", "Minimize to tray",
                              "Exit app", "---", "Exit app"}));
        QCOMPARE(ticks(entries), QList<bool>({false, true, false}));

        handler.setCloseBehavior(QStringLiteral("EXIT"));
        QCOMPARE(ticks(entries), QList<bool>({false, false, true}));
        // Works the other way round: choosing an entry in the menu changes the behaviour, and the
        // tick moves with it.
        entries.at(2)->trigger();
        QCOMPARE(handler.closeBehavior(), QStringLiteral("ask"));
        QCOMPARE(ticks(entries), QList<bool>({true, false, false}));

        // Covers three kinds of text: %1 is filled with the app's name, a blank translation falls
        // back to the English text, and so does a key that is not given. The one exit_application
        // text serves both exit entries, at positions 4 and 6.
        handler.setMenuTranslations({{QStringLiteral("open_app"), QStringLiteral("打开 %1")},
                                     {QStringLiteral("close_behavior"), QStringLiteral("  ")},
                                     {QStringLiteral("exit_application"), QStringLiteral("退出")}});
        QCOMPARE(texts(entries),
                 QStringList({"打开 Brelvix VPN", "Close behavior", "Ask every time",
                              "Minimize to tray", "退出", "---", "退出"}));
        // An empty map brings the English texts back; translations from the previous call are not
        // kept.
        handler.setMenuTranslations({});
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Open app"));
    }

    void showsTheWindowOnAClick()
    {
        // The logo is not among these resources: a stand-in icon takes its place.
        expectWarning(QStringLiteral("Cannot open file ':/branding/missing.svg'"), 2);
        expectTrayShownOffscreen();
        TrayHandler handler(QIcon(QStringLiteral(":/branding/missing.svg")), true);
        auto *icon = handler.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        QVERIFY(!icon->icon().pixmap(16).isNull());
        QSignalSpy show(&handler, &TrayHandler::showWindowRequested);

        // The signals are emitted by hand, as there is no tray to click on. Only Trigger and
        // DoubleClick ask for the window, which gives 2 of 4; the open entry of the menu then
        // makes it 3.
        emit icon->activated(QSystemTrayIcon::Trigger);
        emit icon->activated(QSystemTrayIcon::DoubleClick);
        emit icon->activated(QSystemTrayIcon::MiddleClick);
        emit icon->activated(QSystemTrayIcon::Context);
        QCOMPARE(show.count(), 2);
        menuEntries(handler).at(0)->trigger();
        QCOMPARE(show.count(), 3);
    }
};

BRELVIX_TEST_GUI_MAIN(TestTrayHandler)
#include "tst_trayHandler.moc"

#pragma once

#include "demoBackend.h"
#include "fakeBackend.h"
#include "openedUrlRecorder.h"

#include <QList>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

class QLocalServer;
class QQuickItem;
class QQuickWindow;
class TrayHandler;
class service;

// Runs the real program in this process for an end-to-end test: the fake backend with demo data
// on loopback, the stand-in core, the real context objects and the real Main.qml. The test's
// main gives it a private profile (BRELVIX_TEST_GUI_MAIN); a process runs the program once.
//
//   E2eDriver driver;            // in initTestCase
//   driver.demo().setPopupAnnouncements(false);   // no pop-up over the screens after a sign-in
//   QVERIFY(driver.start());
//   QVERIFY(driver.typeText("emailField", DemoData::Email));
//   QVERIFY(driver.click("loginButton"));
//   QVERIFY(driver.waitFor([&] { return driver.read("mainView", "visible").toBool(); }));
class E2eDriver
{
public:
    // Starts the backend and points the program at it; before anything reads those settings.
    E2eDriver();
    ~E2eDriver();

    // Publishes the context objects, prepares the stored data and loads Main.qml as the program
    // does; false when no root window came of it.
    [[nodiscard]] bool start();
    // Starts, and signs in to the demo account through the session itself (not the sign-in
    // form), for tests of the screens behind it; false when either does not come.
    [[nodiscard]] bool startSignedIn();

    // The root window of Main.qml.
    [[nodiscard]] QQuickWindow *window() const;
    [[nodiscard]] QQmlApplicationEngine &engine() { return m_engine; }

    // The object of that objectName in any root window: a visible item first (pop-ups and
    // dialogs included), else any object of the QML object tree; null when there is none.
    [[nodiscard]] QObject *find(const QString &objectName) const;
    [[nodiscard]] QVariant read(const QString &objectName, const char *property) const;
    // The context object the program published under name (auth, service, store...).
    [[nodiscard]] QObject *contextObject(const QString &name) const;
    // Whether the object of that objectName is visible; false when there is none.
    [[nodiscard]] bool visible(const QString &objectName) const;
    // How long a wait lasts before it fails: what a sanitized build on a loaded machine may take
    // to load and draw a screen or hear from the backend. A wait whose condition holds returns
    // at once, so only a failure costs this much.
    static constexpr int PatienceMs = 30000;

    // A left click in the middle of an item once it is shown, enabled and laid out with nothing
    // over its middle (a loading veil, a pop-up), as a user waits for it; false when that does
    // not come within timeoutMs.
    bool click(const QString &objectName, int timeoutMs = PatienceMs);
    // Turns the mouse wheel over the scrolling area that holds the item, as a user scrolls to a
    // control below the fold, until its middle can be clicked; false when the area ends first.
    bool scrollTo(const QString &objectName);
    // Closes the announcement dialog through its close button when it is open; true once it is
    // gone (or was never there).
    bool dismissAnnouncement();
    // Gives the item the focus and types text as key presses.
    bool typeText(const QString &objectName, const QString &text);
    // Types text as key presses to whatever has the keyboard, as a user types without a click
    // first; false when the window is gone.
    bool typeKeys(const QString &text);
    // Presses and releases key (Escape, Return) where the keyboard is; false when the window is
    // gone.
    bool pressKey(Qt::Key key);
    // Whether the item that has the keyboard in the root window is the item of that objectName
    // or lies inside it.
    [[nodiscard]] bool keyboardIsIn(const QString &objectName) const;
    // Presses Tab until the keyboard is in the item of that objectName, a few rounds of the
    // window's controls at the most. A page's loading veil holds the keyboard while it lasts (a
    // page shown again reloads its list): each press waits for it to lift, as a user would.
    bool tabTo(const QString &objectName);
    // The control with the keyboard draws its focus ring.
    [[nodiscard]] bool ringShown() const;
    // Runs the event loop until condition holds; false after timeoutMs.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = PatienceMs);
    // Runs the event loop until the window has drawn frames more frames: what it showed when
    // asked has been polished, laid out and drawn, so whatever its layout loads has been asked
    // for; false when they do not come within timeoutMs.
    bool waitForFrames(int frames = 2, int timeoutMs = PatienceMs);

    // The plan card's connect under way: the power button pressed, its outcome not yet shown.
    [[nodiscard]] bool connectInProgress() const;
    // Connected, with no route switch and no connect of the plan card under way.
    [[nodiscard]] bool connectedAndSettled() const;

    // Before start(): the core runs as a child process (the stand-in sing-box executable)
    // instead of loaded into the program.
    void runCoreAsChildProcess();
    // The file the stand-in core writes every start, stop and control-API request down in.
    [[nodiscard]] QString coreLog() const;

    [[nodiscard]] FakeBackend &backend() { return *m_backend; }
    [[nodiscard]] DemoBackend &demo() { return *m_demo; }
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QString &path) const;
    // The URLs the program handed to the desktop, recorded instead of opened.
    [[nodiscard]] QStringList openedUrls() const { return m_openedUrls.urls(); }
    // How often the program asked to flush the system's DNS cache (counted, never done).
    [[nodiscard]] int dnsFlushes() const { return m_dnsFlushes; }
    // Whether the desktop opens those URLs; false plays a machine without a web browser.
    void setDesktopOpens(bool opens) { m_openedUrls.setDesktopOpens(opens); }
    // Before start(): the program finds a system tray, which Xvfb has not.
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    // The address this program listens on as the single instance; a second start of the
    // program hands over to it (SingleInstance::notifyRunningInstance).
    [[nodiscard]] QString instanceName() const { return m_instanceName; }

private:
    [[nodiscard]] QQuickItem *visibleItem(const QString &objectName) const;

    QTemporaryDir m_coreLogDir;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<DemoBackend> m_demo;
    OpenedUrlRecorder m_openedUrls;
    std::unique_ptr<TrayHandler> m_trayHandler;
    bool m_trayAvailable = false;
    QString m_instanceName;
    std::unique_ptr<QLocalServer> m_instanceServer;
    service *m_service = nullptr;
    int m_dnsFlushes = 0;
    QQmlApplicationEngine m_engine;
};

// The sign-out from the menu while the core is still starting, in the real program with a core
// run as a child process that is slow to open its control API: the start ends with the session,
// the core process with it, nothing covers the sign-in page, and a sign-in right after does not
// connect.

#include "coreStandIns.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "handledAnswers.h"
#include "testMain.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Long enough that a start the sign-out left running would come up after the next sign-in.
constexpr int CoreStartDelayMs = 6000;
// A sign-in on a loaded machine; well below the function watchdog.
constexpr int SignInLimitMs = 20000;

} // namespace

class SignOutWhileConnectingE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        // A core of its own process, which starts on timers.
        m_driver->runCoreAsChildProcess();
        qputenv("BRELVIX_STANDIN_API_DELAY_MS", QByteArray::number(CoreStartDelayMs));
        QVERIFY(m_driver->startSignedIn());
    }

    void logoutEndsTheStartAndTheNextSignInDoesNotConnect()
    {
        if (!service()->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([this] { return lastStandInPid(m_driver->coreLog()) > 0; }));
        const qint64 pid = lastStandInPid(m_driver->coreLog());
        QVERIFY(service()->property("isConnecting").toBool());
        QCOMPARE(heroStatus(), u"Connecting..."_s);
        QObject *mainView = m_driver->find(u"mainContent"_s);
        QSignalSpy messages(mainView, SIGNAL(showMessage(QString, QString)));
        QSignalSpy connects(service(), SIGNAL(isConnectedChanged()));
        QElapsedTimer sincePress;
        sincePress.start();

        QVERIFY(m_driver->click(u"menuButton"_s));
        QVERIFY(m_driver->click(u"logoutButton"_s));
        QVERIFY(!auth()->property("isLoggedIn").toBool());
        QVERIFY(!service()->property("isConnecting").toBool());
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("loginButton"); }));
        QVERIFY2(m_driver->waitFor([pid] { return processHasEnded(pid); }),
                 "the core process outlived the sign-out");

        // Signed in again while the old start would still be under way.
        QVERIFY(QMetaObject::invokeMethod(auth(), "login", Q_ARG(QString, DemoData::Email),
                                          Q_ARG(QString, DemoData::Password)));
        QVERIFY(m_driver->waitFor([this] { return auth()->property("isLoggedIn").toBool(); },
                                  SignInLimitMs));
        // What the old start could still bring up (a connection, a notice, another core) would
        // have come once the core's control API would have opened; the spies count from before
        // the sign-out, so a slow sign-in hides nothing.
        const int startWouldHaveEndedMs = CoreStartDelayMs + 1500 - int(sincePress.elapsed());
        QVERIFY(waitPastDelay(qMax(0, startWouldHaveEndedMs)));
        QCOMPARE(connects.count(), 0);
        QVERIFY(!service()->property("isConnecting").toBool());
        QCOMPARE(lastStandInPid(m_driver->coreLog()), pid);
        QCOMPARE(messages.count(), 0);
        QVERIFY(heroStatus() != u"Connecting..."_s);
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    QObject *service() const { return m_driver->contextObject(u"service"_s); }
    QObject *auth() const { return m_driver->contextObject(u"auth"_s); }
    QString heroStatus() const { return m_driver->read(u"heroStatusText"_s, "text").toString(); }
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(SignOutWhileConnectingE2eTest)

#include "tst_signOutWhileConnecting.moc"

// The real program, with a core run as a child process, on a system that refuses it a new
// process (run with the preload that refuses forks while BRELVIX_REFUSE_FORKS is set): the connect
// fails with the notice that the computer had no process or memory left, which says to connect
// again, not that sing-box must be installed; once the system gives processes again, the next
// connect goes through.

#include "coreStandIns.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "testMain.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include <memory>

using namespace Qt::StringLiterals;

class ForkRefusedE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        m_driver->runCoreAsChildProcess();
        QVERIFY(m_driver->startSignedIn());
    }

    void refusedForkIsToldAsPassingAndTheNextConnectGoesThrough()
    {
        if (!service()->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QObject *notice = m_driver->find(u"messageDialog"_s);
        QVERIFY(notice);
        QSignalSpy notices(notice, SIGNAL(opened()));

        qputenv("BRELVIX_REFUSE_FORKS", "1");
        QVERIFY2(!QProcess::startDetached(u"/bin/true"_s, {}),
                 "run with the preload that refuses forks");
        expectWarning(u"Failed to start VPN: No process could be made for sing-box"_s);
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([&notices] { return notices.count() == 1; }));
        qunsetenv("BRELVIX_REFUSE_FORKS");
        QCOMPARE(m_driver->read(u"messageTitleText"_s, "text").toString(), u"Connection failed"_s);
        const QString text = m_driver->read(u"messageBodyText"_s, "text").toString();
        QVERIFY2(text.contains(u"no processes or memory left"_s)
                     && text.contains(u"connect again"_s),
                 qPrintable(text));
        QVERIFY2(!text.contains(u"installed"_s), qPrintable(text));
        QVERIFY(!service()->property("isConnected").toBool());
        QVERIFY(!service()->property("isConnecting").toBool());
        QCOMPARE(lastStandInPid(m_driver->coreLog()), 0);
        QVERIFY(m_driver->click(u"messageOkButton"_s));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));

        QVERIFY(m_driver->waitFor([this] { return !m_driver->connectInProgress(); }));
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->connectedAndSettled(); }));
        QVERIFY(lastStandInPid(m_driver->coreLog()) > 0);
        QCOMPARE(notices.count(), 1);
    }

    void cleanupTestCase()
    {
        qunsetenv("BRELVIX_REFUSE_FORKS");
        m_driver.reset();
    }

private:
    QObject *service() const { return m_driver->contextObject(u"service"_s); }
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(ForkRefusedE2eTest)

#include "tst_forkRefused.moc"

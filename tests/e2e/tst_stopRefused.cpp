// The sign-out from the menu while the core, loaded into the program, refuses to stop: the
// sign-in page shows and says once that the VPN could not be stopped. While the core still runs
// the old account's document, a connect of the next account is refused with that reason and the
// core is handed nothing; once the core stops, the connect runs the new account's document.

#include "demoBackend.h"
#include "e2eDriver.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QJsonObject writtenDocument()
{
    QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                   .filePath(u"config.json"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList selectorMembers(const QJsonObject &document)
{
    for (const QJsonValue &outbound : document[u"outbounds"_s].toArray()) {
        if (outbound[u"tag"_s].toString() == "proxy"_L1)
            return outbound[u"outbounds"_s].toVariant().toStringList();
    }
    return {};
}

// Where the running core's control API listens, with its secret.
struct ControlApi
{
    QString host;
    quint16 port = 0;
    QString secret;

    static ControlApi of(const QJsonObject &document)
    {
        const QJsonObject api = document[u"experimental"_s][u"clash_api"_s].toObject();
        const QString address = api[u"external_controller"_s].toString();
        return {address.section(u':', 0, 0), quint16(address.section(u':', 1).toUInt()),
                api[u"secret"_s].toString()};
    }

    // The selector's members as the core serves them; empty when no core answers.
    [[nodiscard]] QStringList servedMembers() const
    {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(host, port);
        if (!socket.waitForConnected(E2eDriver::PatienceMs))
            return {};
        socket.write("GET /proxies/proxy HTTP/1.1\r\nHost: " + host.toUtf8() + "\r\nAuthorization: "
                     + "Bearer " + secret.toUtf8() + "\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(E2eDriver::PatienceMs))
            answer += socket.readAll();
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        return QJsonDocument::fromJson(body)[u"all"_s].toVariant().toStringList();
    }
};

} // namespace

class StopRefusedE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->startSignedIn());
    }

    void refusedStopIsToldOnceAndOwed()
    {
        if (!service()->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->connectedAndSettled(); }));
        const QJsonObject firstDocument = writtenDocument();
        const ControlApi api = ControlApi::of(firstDocument);
        const QStringList firstMembers = selectorMembers(firstDocument);
        QVERIFY(!firstMembers.isEmpty());
        QCOMPARE(api.servedMembers(), firstMembers);

        // Logout from the menu; the core refuses to stop.
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "tun_busy");
        QObject *notice = m_driver->find(u"messageDialog"_s);
        QVERIFY(notice);
        QSignalSpy notices(notice, SIGNAL(opened()));
        expectWarning(u"Failed to stop VPN: tun_busy"_s);
        QVERIFY(m_driver->click(u"menuButton"_s));
        QVERIFY(m_driver->click(u"logoutButton"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("loginButton"); }));
        QVERIFY(!service()->property("isConnected").toBool());
        QVERIFY(m_driver->waitFor([&notices] { return notices.count() == 1; }));
        QCOMPARE(noticeTitle(), u"VPN still running"_s);
        QVERIFY2(noticeText().contains(u"could not be stopped and may still be running"_s),
                 qPrintable(noticeText()));
        QCOMPARE(api.servedMembers(), firstMembers);
        closeNotice(notice);

        // The telephone account signs in and connects while the core still refuses.
        QVERIFY(QMetaObject::invokeMethod(auth(), "loginWithPhonePassword",
                                          Q_ARG(QString, DemoData::Telephone),
                                          Q_ARG(QString, DemoData::Password)));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QCOMPARE(notices.count(), 1);
        expectWarning(u"Failed to stop VPN: tun_busy"_s);
        expectWarning(u"Failed to start VPN: the core of the last connection is still running"_s);
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([&notices] { return notices.count() == 2; }));
        QCOMPARE(noticeTitle(), u"VPN still running"_s);
        QVERIFY2(noticeText().contains(u"so no new connection was started"_s),
                 qPrintable(noticeText()));
        QVERIFY(!service()->property("isConnected").toBool());
        QVERIFY(!service()->property("isConnecting").toBool());
        QCOMPARE(coreCalls(), (QStringList{"start", "stop", "stop"}));
        QCOMPARE(api.servedMembers(), firstMembers);
        closeNotice(notice);

        // The core stops at last: the connect runs the telephone account's document.
        qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
        QVERIFY(m_driver->waitFor([this] { return !m_driver->connectInProgress(); }));
        QVERIFY(m_driver->click(u"powerMouseArea"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->connectedAndSettled(); }));
        // Refused at the sign-out and at the first connect, stopped at the second, then started.
        QCOMPARE(coreCalls().mid(1), (QStringList{"stop", "stop", "stop", "start"}));
        const QStringList secondMembers = selectorMembers(writtenDocument());
        QVERIFY(!secondMembers.isEmpty());
        QCOMPARE(api.servedMembers(), secondMembers);
        QCOMPARE(notices.count(), 2);
    }

    void cleanupTestCase()
    {
        qunsetenv("BRELVIX_STANDIN_FAIL_STOP");
        m_driver.reset();
    }

private:
    QObject *service() const { return m_driver->contextObject(u"service"_s); }
    QObject *auth() const { return m_driver->contextObject(u"auth"_s); }
    QString noticeTitle() const { return m_driver->read(u"messageTitleText"_s, "text").toString(); }
    QString noticeText() const { return m_driver->read(u"messageBodyText"_s, "text").toString(); }
    void closeNotice(QObject *notice)
    {
        QVERIFY(m_driver->click(u"messageOkButton"_s));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));
    }
    // The starts and stops the core was asked for, by its own record.
    QStringList coreCalls() const
    {
        QFile log(m_driver->coreLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList calls;
        for (const QByteArray &event : log.readAll().split('\n')) {
            if (event.startsWith("start "))
                calls.append(u"start"_s);
            else if (event == "stop")
                calls.append(u"stop"_s);
        }
        return calls;
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(StopRefusedE2eTest)

#include "tst_stopRefused.moc"

// The connection page in the real program: sign in, see the plan, pick a country and connect
// through the stand-in core, switch the country while connected, disconnect, and claim the free
// plan, all against the demo backend on loopback.

#include "apiEndpoints.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "handledAnswers.h"
#include "testMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// Names the selector in both places the checks look: as an outbound's tag in the written document
// and in the path of the core's logged requests.
const QString SelectorTag = QStringLiteral("proxy");

// Read afresh from disk at each call, so a check sees the document as it stands then. A file that
// can't be opened or holds no valid JSON object gives an empty object, on which the callers'
// checks fail.
QJsonObject writtenDocument()
{
    QFile file(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                   .filePath(QStringLiteral("config.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The first outbound with this tag, or an empty object when none has it. A document without an
// "outbounds" array takes the same way out, since toArray() then yields an empty array.
QJsonObject outboundTagged(const QJsonObject &document, const QString &tag)
{
    for (const QJsonValue &outbound : document[QStringLiteral("outbounds")].toArray()) {
        if (outbound[QStringLiteral("tag")].toString() == tag)
            return outbound.toObject();
    }
    return {};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all share one running program:
// sign-in must come first, and the connection made by one step is switched and then ended by the
// next two. Moving or inserting a slot changes the state the later ones start from.
class ConnectionE2eTest : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them has to check that the
    // driver started.
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->find(QStringLiteral("subscriptionsPage")); }));
    }

    void signInShowsThePlanCard()
    {
        QVERIFY(QMetaObject::invokeMethod(m_driver->contextObject(QStringLiteral("auth")), "login",
                                          Q_ARG(QString, DemoData::Email),
                                          Q_ARG(QString, DemoData::Password)));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QVERIFY(m_driver->visible("tierBadge"));
        QVERIFY(m_driver->read(QStringLiteral("usageFigures"), "text").toString().contains(" / "));
        QVERIFY(m_driver->visible("powerMouseArea"));
    }

    // Without the privileges no connection exists, so the two steps after this one skip themselves
    // through connected().
    void pickedCountryConnects()
    {
        if (!service()->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        pickRoute(QStringLiteral("JP::vip"));
        QVERIFY(m_driver->waitFor([this] { return connected(); }));
        // The node is offered to the core from the event loop after the connect.
        QVERIFY(
            m_driver->waitFor([this] { return !service()->property("switchingRoute").toBool(); }));
        // The picked cluster and the chosen node share the country code: "JP::vip" must end in a
        // node whose tag starts with "JP-".
        QVERIFY(selectedProxy().startsWith("JP-"));

        // The document the core runs holds the chosen node behind the selector.
        const QJsonObject document = writtenDocument();
        QVERIFY(!outboundTagged(document, selectedProxy()).isEmpty());
        QVERIFY(
            outboundTagged(document, SelectorTag)[QStringLiteral("outbounds")].toArray().contains(
                selectedProxy()));
        // The document only shows what the core was given at its start; the logged request shows
        // that the node was also selected in the running core.
        QVERIFY(selectorUpdates().contains(selectorUpdate(selectedProxy())));
        // The service can report the connection while the card is still busy, so the status text
        // is read only once the card has settled.
        QVERIFY(m_driver->waitFor([this] { return !cardBusy(); }));
        QVERIFY(m_driver->read(QStringLiteral("heroStatusText"), "text")
                    .toString()
                    .startsWith("Connected"));
    }

    void countrySwitchReachesTheCore()
    {
        if (!connected())
            QSKIP("needs the connection of the previous step");
        // A core slow to switch: the click returns at once and the picker waits for the answer.
        const QString before = selectedProxy();
        qputenv("BRELVIX_STANDIN_SELECT_DELAY_MS", "1000");
        pickRoute(QStringLiteral("US::vip"));
        // Both observations are taken while the delay is in force, but asserted only after it is
        // lifted: a failing QVERIFY leaves the function at once and would keep the slow core for
        // the later steps.
        const bool clickReturnedFirst = selectedProxy() == before
            && m_driver->read(QStringLiteral("subscriptionsPage"), "nodePickerOpen").toBool();
        qunsetenv("BRELVIX_STANDIN_SELECT_DELAY_MS");
        QVERIFY(clickReturnedFirst);
        QVERIFY(m_driver->waitFor([this] { return selectedProxy().startsWith("US-"); }));
        QVERIFY(connected());
        QVERIFY(selectorUpdates().contains(selectorUpdate(selectedProxy())));
        QVERIFY(!m_driver->read(QStringLiteral("subscriptionsPage"), "nodePickerOpen").toBool());
        QVERIFY(m_driver->waitFor([this] { return !cardBusy(); }));
    }

    void powerButtonDisconnects()
    {
        if (!connected())
            QSKIP("needs the connection of the previous steps");
        QVERIFY(m_driver->click(QStringLiteral("powerMouseArea")));
        QVERIFY(m_driver->waitFor([this] { return !connected(); }));
        // The page's text may follow the service's state with a delay, hence a wait of its own.
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->read(QStringLiteral("heroStatusText"), "text").toString()
                == QStringLiteral("Click Connect");
        }));
    }

    // The demo account holds a free plan: a claim extends it, a second one must wait.
    void freePlanClaim()
    {
        QObject *page = m_driver->find(QStringLiteral("subscriptionsPage"));
        const QString claimPath = QString::fromUtf8(ApiEndpoints::Subscribe::ClaimFree.path());
        // The flag is also false when no claim ever began, so this wait alone proves little; the
        // request count checked after each wait, 1 and then 2, shows that a claim really went out.
        const auto claimEnded = [page] {
            return !page->property("claimFreeInProgress").toBool();
        };
        QVERIFY(QMetaObject::invokeMethod(page, "claimFreePlan"));
        QVERIFY2(m_driver->waitFor(claimEnded), "the first claim never ended");
        QCOMPARE(m_driver->requestsTo(claimPath).size(), 1);
        QCOMPARE(m_driver->read(QStringLiteral("claimFlash"), "title").toString(),
                 QStringLiteral("Free plan claimed"));

        QVERIFY(QMetaObject::invokeMethod(page, "claimFreePlan"));
        QVERIFY2(m_driver->waitFor(claimEnded), "the second claim never ended");
        QCOMPARE(m_driver->requestsTo(claimPath).size(), 2);
        QCOMPARE(m_driver->read(QStringLiteral("claimFlash"), "title").toString(),
                 QStringLiteral("Free plan unavailable"));
        // Only the start is compared, as the waiting time that follows depends on the clock.
        QVERIFY(m_driver->read(QStringLiteral("claimFlash"), "message")
                    .toString()
                    .startsWith(QStringLiteral("You can claim again in")));
    }

    // The backend ends the session while the tunnel is up (the password was reset on another
    // device): the background refresh finds it, and the session ends once, the tunnel with it.
    void sessionEndedByTheBackendStopsTheTunnel()
    {
        if (!service()->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        pickRoute(QStringLiteral("JP::vip"));
        QVERIFY(m_driver->waitFor([this] { return connected(); }));
        QVERIFY(m_driver->waitFor([this] { return !cardBusy(); }));
        QObject *mainView = m_driver->find(QStringLiteral("mainContent"));
        // Both spies must exist before the access is revoked, or an early signal would go
        // uncounted. The string form of SIGNAL is needed because the objects are known here only
        // as QObject.
        QSignalSpy messages(mainView, SIGNAL(showMessage(QString, QString)));
        QObject *auth = m_driver->contextObject(QStringLiteral("auth"));
        QSignalSpy sessionEnds(auth, SIGNAL(sessionExpired()));

        m_driver->demo().revokeAccess(DemoData::Email);
        m_driver->find(QStringLiteral("subscriptionWatch"))
            ->setProperty("connectedSubscriptionRefreshMs", 300);
        QVERIFY(m_driver->waitFor([this] { return !connected(); }));
        QVERIFY(!auth->property("isLoggedIn").toBool());
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("loginButton"); }));
        // A later refresh or page load would come from a request still on its way or from the
        // watch's timers: once every answer was handled and no timer runs, nothing can speak.
        for (const char *timer :
             {"subscriptionSnapshotRefreshTimer", "connectedSubscriptionExpiryTimer"})
            QVERIFY(m_driver->find(QString::fromLatin1(timer)));
        // Both conditions must hold in the same poll: a running timer can send a request, and an
        // answer can start a timer again.
        QVERIFY(m_driver->waitFor([this] { return requestsOnTheirWay() == 0 && !watchArmed(); }));
        // Handling the last answer may have queued further calls. They run first, and the next
        // check then shows that none of them sent a new request.
        QVERIFY(waitForQueuedCalls());
        QCOMPARE(requestsOnTheirWay(), 0);
        QCOMPARE(sessionEnds.count(), 1);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Signed out"));
    }

    // Ends the program while the test run is still up, instead of leaving it to the destruction of
    // the test object.
    void cleanupTestCase() { m_driver.reset(); }

private:
    QObject *service() const { return m_driver->contextObject(QStringLiteral("service")); }
    bool connected() const { return service()->property("isConnected").toBool(); }
    QString selectedProxy() const { return service()->property("selectedProxy").toString(); }
    // Either timer counts, since each can set off further work after the session's end.
    bool watchArmed() const
    {
        return m_driver->read(QStringLiteral("subscriptionSnapshotRefreshTimer"), "running")
                   .toBool()
            || m_driver->read(QStringLiteral("connectedSubscriptionExpiryTimer"), "running")
                   .toBool();
    }
    bool cardBusy() const
    {
        return m_driver->read(QStringLiteral("subscriptionCard"), "connectInProgress").toBool()
            || m_driver->read(QStringLiteral("subscriptionCard"), "reconnectInProgress").toBool();
    }

    // Clicks only once the picker is fully faded in, and returns without waiting for the route to
    // change; the callers do that. A failed check returns from this helper alone: the test is
    // marked failed, but the caller goes on.
    void pickRoute(const QString &cluster)
    {
        QVERIFY(m_driver->click(QStringLiteral("nodeSelectorArea")));
        const QString row = QStringLiteral("pickRoute:") + cluster;
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->read(QStringLiteral("nodePickerPage"), "opacity").toReal() == 1.0;
        }));
        QVERIFY(m_driver->click(row));
    }

    // The log covers the core's requests from earlier steps too, so callers look for one
    // particular update rather than count them. The space ending the pattern keeps out longer
    // names: "/proxies/proxy " does not match "/proxies/proxy2 ".
    QStringList selectorUpdates() const
    {
        QFile log(m_driver->coreLog());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll())
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .filter(QRegularExpression(QStringLiteral("^PUT /proxies/") + SelectorTag + " "));
    }
    // Must equal the logged line character for character, spacing included: the tag "JP-1" gives
    // PUT /proxies/proxy {"name": "JP-1"}.
    static QString selectorUpdate(const QString &tag)
    {
        return QStringLiteral("PUT /proxies/%1 {\"name\": \"%2\"}").arg(SelectorTag, tag);
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(ConnectionE2eTest)

#include "tst_connection.moc"

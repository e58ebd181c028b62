// The real program started with a stored session while its backend cannot be reached: the
// connection page and the menu's plan card say the plans could not be loaded, for as long as that
// lasts, and invite no purchase or claim; the store, support, the announcements and rewards say
// why they have nothing to show; what the earlier run stored (the node documents, the country
// chosen) serves again once the backend answers, and rewards loads once asked again.

#include "apiEndpoints.h"
#include "authHandler.h"
#include "databaseHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "testMain.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

qsizetype storedDocuments()
{
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    store->loadFromDatabase();
    return store->subscriptionNames().size();
}

} // namespace

class UnreachableStartE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        leaveStoredSession();
        if (QTest::currentTestFailed())
            return;
        m_driver->backend().setOverride(unreachable());
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->find(QStringLiteral("subscriptionsPage")); }));
    }

    void plansThatCouldNotBeFetchedAreNotNoPlan()
    {
        // The start's fetch fails: the page says what it knows, and how to try again.
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("plansUnavailableNotice"); }));
        QVERIFY(m_driver->contextObject(QStringLiteral("auth"))->property("isLoggedIn").toBool());
        QVERIFY(!m_driver->requestsTo(listPath()).isEmpty());
        checkPlansUnavailableShown();
        QCOMPARE(storedDocuments(), 2);
    }

    // The side menu's plan card says the same, and a click on it leads to no purchase.
    void menuSaysThePlanIsUnknown()
    {
        if (!m_driver->visible("plansUnavailableNotice"))
            QSKIP("needs the unavailable plans of the first step");
        openMenu();
        QCOMPARE(text("tierText"), QStringLiteral("Plan unknown"));
        QCOMPARE(text("expiryText"), QStringLiteral("Your plan could not be loaded"));
        QVERIFY(!m_driver->visible("usageValue"));
        QVERIFY(m_driver->click(QStringLiteral("trafficSummaryCard")));
        QVERIFY(menuShown());
        QCOMPARE(mainView()->property("currentSection").toInt(), 0);
        QVERIFY(m_driver->click(QStringLiteral("closeButton")));
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
        waitForThePageToFetchAgain();
    }

    // The store cannot load its plans either: the page says why.
    void storeSaysWhyItIsEmpty()
    {
        if (!m_driver->visible("plansUnavailableNotice"))
            QSKIP("needs the unavailable plans of the first step");
        openSection(u"storeButton"_s);
        QVERIFY(m_driver->waitFor([this] { return text("storeErrorText") == unreachableText(); }));
        QVERIFY(m_driver->visible("storeErrorText"));
        openSection(u"connectButton"_s);
        waitForThePageToFetchAgain();
    }

    // Support and the announcements cannot load their lists either: each says why, not that
    // there is none, and how to try again, with no flash offering another remedy over that.
    void listsSayWhyTheyAreEmpty_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("flash");
        QTest::addColumn<QString>("state");
        QTest::newRow("support") << u"ticketButton"_s << u"ticketFlash"_s << u"ticketListState"_s;
        QTest::newRow("announcements")
            << u"announcementButton"_s << u"announcementFlash"_s << u"announcementListState"_s;
    }

    void listsSayWhyTheyAreEmpty()
    {
        QFETCH(QString, entry);
        QFETCH(QString, flash);
        QFETCH(QString, state);
        if (!m_driver->visible("plansUnavailableNotice"))
            QSKIP("needs the unavailable plans of the first step");
        openSection(entry);
        QVERIFY(m_driver->waitFor(
            [&] { return m_driver->read(state, "text").toString() == unreachableText(); }));
        QVERIFY(m_driver->read(state, "visible").toBool());
        QCOMPARE(m_driver->read(flash, "title").toString(), QString());
        openSection(u"connectButton"_s);
        waitForThePageToFetchAgain();
    }

    // Rewards cannot load its plan or the user's figures: it says why, with no flash offering
    // another remedy, and its button offers to try again, which asks once more.
    void rewardsSayWhyTheyAreEmpty()
    {
        if (!m_driver->visible("plansUnavailableNotice"))
            QSKIP("needs the unavailable plans of the first step");
        openSection(u"rewardButton"_s);
        checkRewardsSayWhy();
        const qsizetype asked = m_driver->requestsTo(catalogue()).size();
        QVERIFY(m_driver->click(u"redeemButton"_s));
        QVERIFY(
            m_driver->waitFor([&] { return m_driver->requestsTo(catalogue()).size() > asked; }));
        checkRewardsSayWhy();
        openSection(u"connectButton"_s);
        waitForThePageToFetchAgain();
    }

    // Once the backend answers, the retry shows the plan the earlier run held, with its country.
    void retryShowsTheStoredPlanAgain()
    {
        QObject *page = m_driver->find(QStringLiteral("subscriptionsPage"));
        if (!m_driver->visible("plansUnavailableNotice"))
            QSKIP("needs the unavailable plans of the previous step");
        m_driver->backend().setOverride({});
        QVERIFY(m_driver->click(QStringLiteral("emptyNodeSelectorArea")));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QVERIFY(!page->property("plansUnavailable").toBool());
        QVERIFY(m_driver->visible("tierBadge"));
        QCOMPARE(
            m_driver->read(QStringLiteral("subscriptionCard"), "subData").toMap().value("tier"),
            QVariant(QStringLiteral("vip")));
        QCOMPARE(text("routeText"), QStringLiteral("Japan"));
        QCOMPARE(storedDocuments(), 2);
        QCOMPARE(m_driver->read(QStringLiteral("claimFlash"), "title").toString(), QString());
    }

    // Rewards, opened while the server is out of reach again, loads what it shows once the
    // server answers and the user tries again.
    void rewardsTryAgainOnceReachable()
    {
        m_driver->backend().setOverride(unreachable());
        openSection(u"rewardButton"_s);
        checkRewardsSayWhy();
        m_driver->backend().setOverride({});
        QVERIFY(m_driver->click(u"redeemButton"_s));
        // The plan and the user's invite code come.
        QVERIFY(
            m_driver->waitFor([this] { return text("optionLabel").contains(u"Monthly Pass"_s); }));
        QObject *auth = m_driver->contextObject(u"auth"_s);
        QVERIFY(m_driver->waitFor([this, auth] {
            const QString code = auth->property("userReferCode").toString();
            return !code.isEmpty() && text("inviteCodeText") == code;
        }));
        QVERIFY(!m_driver->visible("rewardLoadFailureNotice"));
        QCOMPARE(text("redeemButton"), u"Redeem"_s);
        QCOMPARE(m_driver->read(u"redeemFlash"_s, "title").toString(), QString());
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    static QString listPath() { return QString::fromUtf8(ApiEndpoints::User::Subscribe.path()); }
    static QString catalogue() { return QString::fromUtf8(ApiEndpoints::Subscribe::List.path()); }

    // Every request but the version document's finds its connection closed.
    static FakeBackend::Override unreachable()
    {
        return [](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.path == DemoData::VersionPath)
                return std::nullopt;
            return FakeReply::closeConnection();
        };
    }

    // Rewards says the server could not be reached, and offers to try again: no plan, no figures
    // and no flash that offers another remedy.
    void checkRewardsSayWhy() const
    {
        QVERIFY(m_driver->waitFor(
            [this] { return text("rewardLoadFailureText") == unreachableText(); }));
        // Both loads have ended: the plan's and the user's figures'.
        QVERIFY(m_driver->waitFor([this] { return text("inviteCodeText") == u"--"_s; }));
        QCOMPARE(text("rewardPointsText"), u"--"_s);
        QVERIFY(m_driver->visible("rewardLoadFailureNotice"));
        QCOMPARE(m_driver->read(u"redeemFlash"_s, "title").toString(), QString());
        QCOMPARE(text("optionLabel"), u"Plan unknown"_s);
        QCOMPARE(text("redeemButton"), u"Try again"_s);
        QVERIFY(m_driver->read(u"redeemButton"_s, "enabled").toBool());
    }

    // What an earlier run leaves at its quit after a sign-in with the VIP plan and Japan chosen:
    // the session, the node documents and the choice stored. This process then forgets the
    // session in memory only, as the session does itself for a start whose token ran out and
    // that could not reach the backend: every stored thing stays for the next start.
    void leaveStoredSession()
    {
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        AuthHandler *auth = AuthHandler::getInstance();
        QVERIFY(auth->login(DemoData::Email, DemoData::Password));
        SubscribeHandler *plans = SubscribeHandler::getInstance();
        QSignalSpy fetched(plans, &SubscribeHandler::nodesFetched);
        QVERIFY(plans->fetchNodes());
        QVERIFY(fetched.wait(E2eDriver::PatienceMs));
        QCOMPARE(plans->subscriptionTier(0), QStringLiteral("vip"));
        plans->rememberTagSelection(plans->getSubscriptionUrl(0), QStringLiteral("JP-VIP-01"));
        QCOMPARE(storedDocuments(), 2);

        const qint64 afterExpiryMs = (QDateTime::currentSecsSinceEpoch() + 400 * 86400) * 1000;
        auth->setClock([afterExpiryMs] { return afterExpiryMs; });
        const auto clockBack = qScopeGuard([auth] { auth->setClock({}); });
        m_driver->backend().enqueue("POST", QString::fromUtf8(ApiEndpoints::Auth::Login.path()),
                                    FakeReply::closeConnection());
        QSignalSpy kept(auth, &AuthHandler::sessionKeptForNextStart);
        auth->initializeSession();
        QVERIFY(m_driver->waitFor([auth] { return !auth->isInitializing(); }));
        QVERIFY(!auth->isLoggedIn());
        QCOMPARE(kept.count(), 1);
        QCOMPARE(storedDocuments(), 2);
    }

    static QString unreachableText()
    {
        return QStringLiteral(
            "The server could not be reached. Check your network connection, then try again.");
    }

    QObject *mainView() const { return m_driver->find(QStringLiteral("mainContent")); }
    bool menuShown() const { return mainView()->property("showingMenu").toBool(); }

    void openMenu()
    {
        QVERIFY(m_driver->click(QStringLiteral("menuButton")));
        QVERIFY(m_driver->waitFor([this] { return menuShown(); }));
    }

    void openSection(const QString &entry)
    {
        openMenu();
        QVERIFY(m_driver->click(entry));
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
    }

    // The connection page, shown again, fetches its plans once more; that fails as the first did.
    void waitForThePageToFetchAgain()
    {
        QObject *page = m_driver->find(QStringLiteral("subscriptionsPage"));
        QVERIFY(m_driver->waitFor(
            [page] { return !page->property("showingSubscriptionLoadingState").toBool(); }));
        checkPlansUnavailableShown();
    }

    // No plan is claimed or sold to a user whose plans are not known. The page's own words and
    // its "Try again" are the one remedy: no flash ever offered another ("restart the app").
    void checkPlansUnavailableShown() const
    {
        QCOMPARE(m_driver->read(QStringLiteral("claimFlash"), "title").toString(), QString());
        QCOMPARE(text("noPlanTierText"), QStringLiteral("Plan unknown"));
        QCOMPARE(text("emptyStatusText"), QStringLiteral("Your plan could not be loaded"));
        QVERIFY(m_driver->visible("plansUnavailableNotice"));
        QCOMPARE(text("unavailableReasonText"), unreachableText());
        QVERIFY(!m_driver->visible("freeTimeButton"));
        QCOMPARE(text("routeText"), QStringLiteral("Try again"));
        QVERIFY(!m_driver->visible("subscriptionCard"));
    }

    QString text(const char *objectName) const
    {
        return m_driver->read(QString::fromLatin1(objectName), "text").toString();
    }
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(UnreachableStartE2eTest)

#include "tst_unreachableStart.moc"

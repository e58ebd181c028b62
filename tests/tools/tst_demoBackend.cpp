// The demo backend driven by the program's own clients, so that the demo can never drift from what
// they send and parse.
#include "announcementHandler.h"
#include "answerWait.h"
#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "databaseHandler.h"
#include "demoBackend.h"
#include "fakeBackend.h"
#include "network/networkHandler.h"
#include "secretStore.h"
#include "storeHandler.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "subscriptionRecords.h"
#include "testMain.h"
#include "ticketHandler.h"
#include "utils.h"
#include "versionChecker.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using ApiEndpoints::Endpoint;

// Compared element by element with the tags stored for a paid plan, so the order counts as well as
// the content.
const QStringList VipTags{"HK-VIP-01", "HK-01", "JP-VIP-01", "JP-01",
                          "US-VIP-01", "US-01", "SG-VIP-01", "SG-01"};
// The free plan's list mixes its own FREE tags with some from the paid list, so a tag containing
// VIP does not prove that a plan is a paid one.
const QStringList FreeTags{"HK-FREE-01", "JP-FREE-01", "HK-VIP-01", "US-VIP-01", "SG-01"};
// The LL suffix keeps the arithmetic in 64 bits. One day is 86,400,000 ms, and the 90 days added
// to a renewal below come to 7,776,000,000 ms, which would overflow a 32-bit int.
constexpr qint64 DayMs = 24 * 3600 * 1000LL;

// The three accessors hand out the program's shared instances. Their state outlives a single test,
// which is why init() has to reset it.
AuthHandler &auth()
{
    return *AuthHandler::getInstance();
}

SubscribeHandler &subscriptions()
{
    return *SubscribeHandler::getInstance();
}

StoreHandler &store()
{
    return *StoreHandler::getInstance();
}

// The user's subscriptions as the backend lists them, read with the client's record reader.
std::vector<API::UserSubscribeItem> subscriptionsOf(const QString &token)
{
    // Reads the backend without going through SubscribeHandler, so a test can ask about any token,
    // including one that belongs to a local AuthHandler. The token is sent bare, with no scheme
    // word.
    const QJsonObject answer = NetworkHandler::getDirectInstance()
                                   ->request()
                                   .url(ApiEndpoints::User::Subscribe.url())
                                   .header("Authorization", token.toUtf8())
                                   .get()
                                   .object();
    return API::Read::list<API::UserSubscribeItem>(API::dataOf(answer), QLatin1StringView("list"));
}

// Any verb with an empty JSON object as body, bypassing the request layer so that a missing
// Authorization header and the answer of a PUT can be seen.
QJsonObject send(const QByteArray &method, const QString &path,
                 const std::optional<QByteArray> &authorization)
{
    // Declared before the reply, so the reply is destroyed first. The manager is the reply's
    // parent and would otherwise delete it before the unique_ptr does.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(ApiEndpoints::baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // An empty optional leaves the header out altogether, which is a different request from one
    // that sends an empty value.
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request, method, method == "GET" ? QByteArray() : "{}"));
    // The spy counts only signals emitted after it is attached, so the isFinished() test below
    // covers a reply that is already done; waiting for it would run into the timeout.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Fails the running test with what it waited for; the empty answer fails it too.
    if (!reply->isFinished() && !finished.wait(AnswerWaitMs))
        QTest::qFail(qPrintable(QStringLiteral("no answer to %1 %2 within %3 ms")
                                    .arg(QString::fromLatin1(method), path)
                                    .arg(AnswerWaitMs)),
                     __FILE__, __LINE__);
    // qFail() records the failure but does not leave this function, so execution still arrives
    // here after a timeout. Content that is not a JSON object also comes out as an empty object.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// The published subscription map of a plan, or an empty map.
QVariantMap publishedPlan(const QString &planName)
{
    // Returns the first match by name. Callers that read a number from the empty map get 0, so an
    // absent plan looks like one whose expire_time is 0.
    for (int i = 0; i < subscriptions().subscriptionCount(); ++i) {
        const QVariantMap map = subscriptions().getSubscription(i);
        if (map.value("name").toString() == planName)
            return map;
    }
    return {};
}

// True only when nodesFetched arrived. A fetch that does not start, one that reports failure and
// one that stays silent for AnswerWaitMs all give false.
bool fetchSubscriptions()
{
    // Both spies exist before the fetch starts, so a signal emitted during the call itself is not
    // lost.
    QSignalSpy fetched(&subscriptions(), &SubscribeHandler::nodesFetched);
    QSignalSpy failed(&subscriptions(), &SubscribeHandler::fetchFailed);
    if (!subscriptions().fetchNodes())
        return false;
    // The wait ends on either signal, which lets a failed fetch return at once instead of using up
    // the whole timeout. The second condition then tells success from failure.
    return QTest::qWaitFor([&] { return !fetched.isEmpty() || !failed.isEmpty(); }, AnswerWaitMs)
        && !fetched.isEmpty();
}

// The order's status as the store client reports it; -1 when it reports none.
int orderStatus(const QString &orderNo)
{
    QSignalSpy updated(&store(), &StoreHandler::orderStatusUpdated);
    QSignalSpy failed(&store(), &StoreHandler::orderStatusFailed);
    if (!store().fetchOrderStatus(orderNo))
        return -1;
    (void)QTest::qWaitFor([&] { return !updated.isEmpty() || !failed.isEmpty(); }, AnswerWaitMs);
    // The status is the second argument of the first update. A failure signal and a timeout both
    // leave the spy empty and end as -1, which no expected status here equals.
    return updated.isEmpty() ? -1 : updated.value(0).value(1).toInt();
}

} // namespace

// Each test starts from the seed that init() restores and then drives the real client handlers
// against one backend shared by the whole run. Tests may therefore change passwords, orders or
// tickets without undoing it.
class TestDemoBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void signIn_data();
    void signIn();
    void restoredSessionRecoversFromAForgottenToken();
    void registrationAndPasswordResetTakeTheDemoCode();
    void protectedEndpointsRefuseWrongTokens_data();
    void protectedEndpointsRefuseWrongTokens();
    void versionDocumentAllowsUse();

    void subscriptionsPublishTheirNodes_data();
    void subscriptionsPublishTheirNodes();
    void freePlanClaimHasACooldown();

    void catalogue();
    void pricePreviews_data();
    void pricePreviews();
    void paidOrdersChangeTheSubscriptions();
    void balanceCheckoutPaysAtOnce();

    void ticketsKeepTheirReplies();
    void announcementsAfterSignIn();

private:
    [[nodiscard]] bool signInAs(bool byTelephone = false);

    // The order of these two members matters: m_demo is built on m_backend, so the backend must be
    // constructed first and destroyed last.
    FakeBackend m_backend;
    DemoBackend m_demo{m_backend};
};

void TestDemoBackend::initTestCase()
{
    // Both addresses have to be in place before the version check below, the first client request
    // of the run.
    m_backend.exportAsApiBaseUrl();
    qputenv("BRELVIX_VERSION_URL", m_demo.versionUrl().toUtf8());
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
    // The store's checkout return address comes from the version document.
    VersionChecker::getInstance()->checkMinimumSupportedVersion();
    // The check finishes later from the event loop. Waiting here means that tests using the
    // checkout address or the version result find it already loaded.
    QTRY_VERIFY(VersionChecker::getInstance()->checked());
}

// Runs before each test and resets both sides: the demo's data and switches, and the clients'
// session, secrets, settings and stored subscriptions.
void TestDemoBackend::init()
{
    auth().logout();
    m_demo.setPopupAnnouncements(true);
    // This switch and the payment delay are changed by individual tests, so both are put back here
    // even if such a test failed halfway.
    m_demo.restoreSeed();
    m_demo.setPaymentDelay(0);
    // A fresh in-memory store drops the credentials saved by the previous test, so no session can
    // be restored from them, and the machine's own keyring is not used.
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    QSettings settings = AppSettings::create();
    // Clearing has to come before the language values are written, or they would be wiped with the
    // rest.
    settings.clear();
    // Payment-method names in English whatever the machine's locale.
    settings.setValue("Language/language", "en");
    settings.setValue("Language/languagePreferenceSaved", true);
    settings.sync();
    // The rows go first and the handler reloads afterwards. In the opposite order, its in-memory
    // list would still hold the previous test's subscriptions.
    QVERIFY(DatabaseHandler::getInstance()->executeSql("DELETE FROM subscriptions", false));
    SubscriptionHandler::getInstance()->loadFromDatabase();
}

// Signs in the shared session, which the other shared handlers use. Tests about the session itself
// create their own AuthHandler instead.
bool TestDemoBackend::signInAs(bool byTelephone)
{
    return byTelephone ? auth().loginWithPhonePassword(DemoData::Telephone, DemoData::Password)
                       : auth().login(DemoData::Email, DemoData::Password);
}

void TestDemoBackend::signIn_data()
{
    QTest::addColumn<bool>("byTelephone");
    QTest::addColumn<QString>("accountName");
    QTest::addColumn<QString>("referCode");

    QTest::newRow("e-mail") << false << DemoData::Email << "DEMO2025";
    // Sign-in takes the bare number, while the account name shown afterwards carries the country
    // code, hence the added prefix.
    QTest::newRow("telephone") << true << "+86 " + DemoData::Telephone << "PHONE2025";
}

void TestDemoBackend::signIn()
{
    QFETCH(bool, byTelephone);
    QFETCH(QString, accountName);
    QFETCH(QString, referCode);

    AuthHandler session;
    // Attached before the sign-in so that the backend's message can be printed if it fails. After
    // a success, value(0) merely yields empty values.
    QSignalSpy failed(&session, &AuthHandler::loginFailed);
    const bool signedIn = byTelephone
        ? session.loginWithPhonePassword(DemoData::Telephone, DemoData::Password)
        : session.login(DemoData::Email, DemoData::Password);
    QVERIFY2(signedIn, qPrintable(failed.value(0).value(0).toString()));
    QCOMPARE(session.userEmail(), accountName);

    // The session reads its expiry from the token: about a week ahead.
    const qint64 expiresIn = jwtExpiresAt(session.authToken()) - QDateTime::currentSecsSinceEpoch();
    // The clock is read after the token was issued, so the remainder cannot exceed 604,800
    // seconds. The lower bound of 518,400 leaves a wide margin for a slow run.
    QVERIFY2(expiresIn > 6 * 24 * 3600 && expiresIn <= 7 * 24 * 3600,
             qPrintable(QString::number(expiresIn)));

    session.refreshUserInfo();
    QTRY_COMPARE(session.userReferCode(), referCode);

    // The spy has been listening since before the first sign-in, so last() picks the message of
    // this rejected attempt.
    QVERIFY(!session.login(DemoData::Email, QStringLiteral("wrong")));
    QCOMPARE(failed.last().value(0).toString(), QStringLiteral("User password error"));
}

void TestDemoBackend::restoredSessionRecoversFromAForgottenToken()
{
    QString firstToken;
    {
        // The inner scope destroys the first handler, so the second can take over only what was
        // saved in the shared secret store.
        AuthHandler first;
        QVERIFY(first.login(DemoData::Email, DemoData::Password));
        firstToken = first.authToken();
    }

    AuthHandler restored;
    QSignalSpy sessionRestored(&restored, &AuthHandler::sessionRestored);
    restored.initializeSession();
    QTRY_COMPARE(sessionRestored.count(), 1); // the keyring answers from the main loop
    // An identical token shows that the saved session was taken up again, not replaced by a new
    // sign-in.
    QCOMPARE(restored.authToken(), firstToken);
    restored.refreshUserInfo();
    QTRY_COMPARE(restored.userBalance(), 50.0);

    // A restarted demo backend no longer knows the token: its answer reads as an expired session,
    // and the session signs in again with the saved password.
    m_demo.restoreSeed();
    QSignalSpy expired(&restored, &AuthHandler::sessionExpired);
    restored.refreshUserInfo();
    // The token changes only once the refused refresh has led to a new sign-in, so this waits for
    // the whole recovery.
    QTRY_VERIFY(restored.authToken() != firstToken);
    QVERIFY(restored.isLoggedIn());
    // Asking the backend directly proves that it accepts the new token. The cast gives both
    // operands the type of vector::size(), which QCOMPARE needs.
    QCOMPARE(subscriptionsOf(restored.authToken()).size(), size_t(2));
    // The spy was attached before the refused refresh, so zero means the recovery stayed silent
    // and the user was not told of an expired session.
    QCOMPARE(expired.count(), 0);
}

void TestDemoBackend::registrationAndPasswordResetTakeTheDemoCode()
{
    const QString email = QStringLiteral("newcomer@brelvix.test");
    AuthHandler session;
    session.ensureRegistrationMethodsLoaded();
    QTRY_VERIFY(session.registrationMethodsLoaded());
    QVERIFY(session.phoneRegistrationEnabled());

    QSignalSpy codeFailed(&session, &AuthHandler::verificationCodeFailed);
    session.sendVerificationCode(DemoData::Email);
    // Read without waiting: these code and registration calls must have finished, signals
    // included, by the time they return.
    QCOMPARE(codeFailed.value(0).value(0).toString(), QStringLiteral("User already exists"));

    QSignalSpy checkFailed(&session, &AuthHandler::codeVerificationFailed);
    QSignalSpy registered(&session, &AuthHandler::registrationSucceeded);
    session.sendVerificationCode(email);
    // The wrong code is tried first on purpose: a failed check must not use up the code that is
    // accepted next.
    session.verifyCode(email, QStringLiteral("000000"));
    QCOMPARE(checkFailed.value(0).value(0).toString(), QStringLiteral("Invalid code"));
    session.verifyCode(email, DemoData::VerificationCode);
    // No code is passed here, so the same handler must have verified it beforehand. The password
    // reset below relies on the same order.
    session.registerAccount(email, QStringLiteral("first-pw"));
    QCOMPARE(registered.count(), 1);
    QVERIFY(session.isLoggedIn());
    QVERIFY(subscriptionsOf(session.authToken()).empty());

    QSignalSpy reset(&session, &AuthHandler::passwordResetSucceeded);
    session.sendPhonePasswordResetCode(DemoData::Telephone);
    session.verifyPhonePasswordResetCode(DemoData::Telephone, DemoData::VerificationCode);
    session.resetPhonePassword(DemoData::Telephone, QStringLiteral("second-pw"));
    QCOMPARE(reset.count(), 1);

    // A second handler has no state from the first, so these sign-ins test what the backend
    // stored: the new account, the old telephone password refused and the new one accepted.
    AuthHandler other;
    QVERIFY(other.login(email, QStringLiteral("first-pw")));
    QVERIFY(!other.loginWithPhonePassword(DemoData::Telephone, DemoData::Password));
    QVERIFY(other.loginWithPhonePassword(DemoData::Telephone, QStringLiteral("second-pw")));
}

void TestDemoBackend::protectedEndpointsRefuseWrongTokens_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");

    // The row name joins verb and path, so a failure names the endpoint directly. The path stays
    // relative because send() puts the base URL in front.
    const auto row = [](const char *method, const Endpoint &endpoint) {
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(method, endpoint.path())))
            << QByteArray(method) << QString::fromLatin1(endpoint.path());
    };
    namespace E = ApiEndpoints;
    row("GET", E::User::Info);
    row("GET", E::User::Subscribe);
    row("POST", E::Subscribe::ClaimFree);
    row("GET", E::Subscribe::List);
    row("GET", E::Portal::PaymentMethod);
    row("POST", E::Order::Pre);
    row("POST", E::Order::Purchase);
    row("POST", E::Order::Renewal);
    row("POST", E::Order::Reset);
    row("POST", E::Portal::OrderCheckout);
    row("GET", E::Order::Detail);
    row("GET", E::Ticket::List);
    row("GET", E::Ticket::Detail);
    row("POST", E::Ticket::Create);
    row("POST", E::Ticket::Follow);
    row("PUT", E::Ticket::Update);
    row("GET", E::Announcement::List);
}

void TestDemoBackend::protectedEndpointsRefuseWrongTokens()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);

    QVERIFY(signInAs());
    const QByteArray token = auth().authToken().toUtf8();
    // The token alone is the header's value: a scheme word in front makes it a stranger.
    const QList<std::optional<QByteArray>> wrongHeaders{std::nullopt, "Bearer " + token,
                                                        token + 'x'};
    // The three wrong forms are no header at all, the right token behind a scheme word, and the
    // right token with one extra character, which catches a comparison by prefix.
    for (const std::optional<QByteArray> &authorization : wrongHeaders) {
        const QJsonObject answer = send(method, path, authorization);
        QVERIFY2(BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer)),
                 QJsonDocument(answer).toJson());
    }
    // The counter-check: without it, a backend that refuses everybody would pass. With an empty
    // body the answer may still be an error, as long as it does not read as a sign-in failure.
    QVERIFY(!BackendReply::looksLikeAuthFailureMessage(API::messageOf(send(method, path, token))));
}

void TestDemoBackend::versionDocumentAllowsUse()
{
    // Sends nothing itself; it reads the result of the check that initTestCase() waited for.
    const VersionChecker &checker = *VersionChecker::getInstance();
    QVERIFY2(checker.canUseApp(), qPrintable(checker.errorMessage()));
    QCOMPARE(checker.minimumVersion(), DemoData::MinimumVersion);
    QCOMPARE(checker.updateUrl(), m_backend.baseUrl() + '/');
}

void TestDemoBackend::subscriptionsPublishTheirNodes_data()
{
    // The three lists run in parallel: entry i of plans, tiers and tags describes the subscription
    // published at index i.
    QTest::addColumn<bool>("byTelephone");
    QTest::addColumn<QStringList>("plans");
    QTest::addColumn<QStringList>("tiers");
    QTest::addColumn<QList<QStringList>>("tags");

    QTest::newRow("e-mail") << false << QStringList{"Premium", "Free Plan"}
                            << QStringList{"vip", "free"} << QList<QStringList>{VipTags, FreeTags};
    QTest::newRow("telephone") << true << QStringList{"Standard"} << QStringList{"vip_trial"}
                               << QList<QStringList>{VipTags};
}

void TestDemoBackend::subscriptionsPublishTheirNodes()
{
    QFETCH(bool, byTelephone);
    QFETCH(QStringList, plans);
    QFETCH(QStringList, tiers);
    QFETCH(QList<QStringList>, tags);

    QVERIFY(signInAs(byTelephone));
    QVERIFY(fetchSubscriptions());
    QCOMPARE(subscriptions().subscriptionCount(), plans.size());
    for (int i = 0; i < plans.size(); ++i) {
        const QVariantMap map = subscriptions().getSubscription(i);
        QCOMPARE(map.value("name").toString(), plans.at(i));
        QCOMPARE(map.value("tier").toString(), tiers.at(i));
        QVERIFY(map.value("has_remaining_traffic").toBool());
        // The published map's url is the key into SubscriptionHandler, so this follows the nodes
        // from the published list to the stored subscription.
        QCOMPARE(
            SubscriptionHandler::getInstance()->getSubscription(map.value("url").toString()).tags,
            tags.at(i));
    }

    // The connection page's picker: one cluster per country and section, a route to connect to.
    QStringList clusters;
    // Index 0 is Premium in one row and Standard in the other. Both carry VipTags, so one expected
    // list serves both: HK-VIP-01 falls under HK::vip and HK-01 under HK::standard.
    for (const QVariant &cluster : subscriptions().getNodes(0))
        clusters.append(cluster.toMap().value("name").toString());
    // Sorted because only the set of clusters matters here, not the order in which the picker gets
    // them.
    clusters.sort();
    QCOMPARE(clusters,
             QStringList({"HK::standard", "HK::vip", "JP::standard", "JP::vip", "SG::standard",
                          "SG::vip", "US::standard", "US::vip"}));
    QVERIFY(subscriptions().randomTagForSubscription(0).contains("VIP"));
}

void TestDemoBackend::freePlanClaimHasACooldown()
{
    QVERIFY(signInAs());
    QVERIFY(fetchSubscriptions());
    const double before = publishedPlan("Free Plan").value("expire_time").toDouble();

    QSignalSpy claimed(&subscriptions(), &SubscribeHandler::freeSubscriptionClaimed);
    QSignalSpy unavailable(&subscriptions(), &SubscribeHandler::freeSubscriptionClaimUnavailable);
    QVERIFY(subscriptions().claimFreeSubscription());
    QCOMPARE(claimed.count(), 1);
    // The claim has already succeeded, but the published list catches up later, so the plan is
    // looked up anew on each try until its expiry has moved by exactly one day.
    QTRY_COMPARE(publishedPlan("Free Plan").value("expire_time").toDouble(), before + DayMs);

    QVERIFY(!subscriptions().claimFreeSubscription());
    QCOMPARE(unavailable.count(), 1);
    // The remaining wait is in seconds. Just under 86,400 is expected, and the lower bound allows
    // 400 seconds to pass between the two claims.
    const qint64 wait = unavailable.value(0).value(0).toLongLong();
    QVERIFY2(wait > 86000 && wait <= 86400, qPrintable(QString::number(wait)));
}

void TestDemoBackend::catalogue()
{
    QVERIFY(signInAs());
    QVERIFY(store().ensureStoreData());
    // ensureStoreData() returning true does not mean that the data is there yet, so the getters
    // below have to wait for this.
    QTRY_VERIFY(store().hasStoreData());
    QCOMPARE(store().currencySymbol(), QStringLiteral("¥"));
    QCOMPARE(store().subscriptionNames(), QStringList({"Standard", "Premium", "Unlimited"}));
    QCOMPARE(store().getSubscription(0).value("unit_price").toDouble(), 19.9);
    QCOMPARE(store().paymentMethodNames(),
             QStringList({"Card (demo)", "Alipay (demo)", "WeChat Pay (demo)"}));
    // Balance is missing from the names above and is reported only through this flag.
    QVERIFY(store().hasBalancePaymentMethod());
}

void TestDemoBackend::pricePreviews_data()
{
    QTest::addColumn<int>("planId");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("payment");
    QTest::addColumn<QString>("coupon");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("amountAgainstPrice"); // -1 below, 0 equal, 1 above

    // Plan 2 costs 19.9 a month. One month paid by method 2 has neither discount nor fee, so
    // amount and price agree; the later rows each change one thing that moves them apart.
    QTest::newRow("one month") << 2 << 1 << 2 << ""
                               << "" << 19.9 << 0;
    // The price is the undiscounted 3 × 19.9 = 59.7, and the amount falls below it through the
    // discount for the longer term.
    QTest::newRow("three months") << 2 << 3 << 2 << ""
                                  << "" << 59.7 << -1;
    QTest::newRow("coupon") << 3 << 1 << 2 << DemoData::Coupon << "" << 29.9 << -1;
    QTest::newRow("method with fee") << 3 << 1 << 3 << ""
                                     << "" << 29.9 << 1;
    // In the two failing rows the last columns are fillers, since the test returns before it reads
    // them.
    QTest::newRow("unknown coupon") << 3 << 1 << 2 << "NOPE"
                                    << "Coupon does not exist" << 0.0 << 0;
    QTest::newRow("unknown plan") << 99 << 1 << 2 << ""
                                  << "Subscribe does not exist" << 0.0 << 0;
}

void TestDemoBackend::pricePreviews()
{
    QFETCH(int, planId);
    QFETCH(int, quantity);
    QFETCH(int, payment);
    QFETCH(QString, coupon);
    QFETCH(QString, failure);
    QFETCH(double, price);
    QFETCH(int, amountAgainstPrice);

    QVERIFY(signInAs());
    QSignalSpy failed(&store(), &StoreHandler::operationFailed);
    QCOMPARE(store().preCreateOrder(planId, quantity, payment, coupon), failure.isEmpty());
    if (!failure.isEmpty()) {
        QCOMPARE(failed.value(0).value(0).toString(), failure);
        return;
    }
    QCOMPARE(store().calculatedPrice(), price);
    const double amount = store().calculatedAmount();
    // Reduces the comparison to its sign, so the rows need not repeat the size of a discount or
    // fee. An amount above 29.9 gives 1, for example, which the row with a fee expects.
    QCOMPARE(amount < price ? -1 : amount > price ? 1 : 0, amountAgainstPrice);
    // Must hold in both directions: the three-month row has a lower amount too, but that reduction
    // may not be reported as a coupon discount.
    QCOMPARE(store().couponDiscount() > 0, !coupon.isEmpty());
}

void TestDemoBackend::paidOrdersChangeTheSubscriptions()
{
    // Payments stay pending until the test lets them through.
    m_demo.setPaymentDelay(DayMs);
    QVERIFY(signInAs());
    QVERIFY(fetchSubscriptions());
    const QVariantMap premium = publishedPlan("Premium");
    // Some traffic must have been used beforehand, or the zero checked at the end would prove
    // nothing about the reset.
    QVERIFY(premium.value("download").toDouble() > 0);

    QSignalSpy created(&store(), &StoreHandler::orderCreated);
    QSignalSpy ready(&store(), &StoreHandler::checkoutReady);
    QSignalSpy failed(&store(), &StoreHandler::operationFailed);
    // The order is placed while the argument is evaluated, so its signal is already in the spy.
    // takeLast() removes it, so a later order that fails cannot pick up an earlier number. An
    // empty string means that either step failed.
    const auto orderAndCheckout = [&](bool placed) {
        if (!placed || created.isEmpty())
            return QString();
        const QString orderNo = created.takeLast().value(0).toString();
        return store().checkoutOrder(orderNo) ? orderNo : QString();
    };

    // Standard is not held: a purchase, paid on the demo's own page that the checkout names.
    const QString purchase = orderAndCheckout(store().createOrder(2, 1, 2));
    QVERIFY2(!purchase.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    const QUrl payPage(ready.value(0).value(0).toString());
    // The query is stripped before comparing because only the page's fixed address is known in
    // advance; the next check ties the page to this order.
    QCOMPARE(payPage.adjusted(QUrl::RemoveQuery).toString(), m_backend.baseUrl() + "/pay");
    QVERIFY(NetworkHandler::getDirectInstance()->request().url(payPage).getRaw().contains(
        purchase.toUtf8()));
    // Status 1 is an order still waiting for payment, as the long delay demands; the same order
    // must report 2 once the delay is lifted.
    QCOMPARE(orderStatus(purchase), 1);

    // Premium is held: a renewal; then a traffic reset of it, paid with WeChat Pay, whose
    // checkout is a native payment QR code.
    const QString renewal = orderAndCheckout(store().createOrder(3, 3, 3));
    // A reset refers to the held subscription by its own id, whereas purchases and renewals name
    // the plan.
    const QString reset =
        orderAndCheckout(store().createResetTrafficOrder(premium.value("id").toInt(), 4));
    QVERIFY(!renewal.isEmpty() && !reset.isEmpty());
    QCOMPARE(ready.count(), 3);
    QCOMPARE(ready.at(2).at(1).toString(), QStringLiteral("qr"));
    QCOMPARE(ready.at(2).at(3).toString(), "weixin://wxpay/bizpayurl?pr=DEMO" + reset);
    QCOMPARE(m_demo.order(reset).value("amount").toInt(), 990);

    // Shortening the delay also applies to orders already checked out, so all three count as paid
    // without another checkout.
    m_demo.setPaymentDelay(0);
    QCOMPARE(orderStatus(purchase), 2);
    QCOMPARE(orderStatus(renewal), 2);
    QCOMPARE(orderStatus(reset), 2);

    QVERIFY(fetchSubscriptions());
    QVERIFY(!publishedPlan("Standard").isEmpty());
    const QVariantMap renewed = publishedPlan("Premium");
    // Three months count as 90 days and are added to the old expiry, not to the present time, so
    // the days left are kept.
    QCOMPARE(renewed.value("expire_time").toDouble(),
             premium.value("expire_time").toDouble() + 90 * DayMs);
    // Upload and download are summed so that one comparison covers both; the renewal and the reset
    // were each paid by now.
    QCOMPARE(renewed.value("download").toDouble() + renewed.value("upload").toDouble(), 0.0);
}

void TestDemoBackend::balanceCheckoutPaysAtOnce()
{
    QVERIFY(signInAs());
    QSignalSpy created(&store(), &StoreHandler::orderCreated);
    QSignalSpy completed(&store(), &StoreHandler::balanceCheckoutCompleted);
    QSignalSpy failed(&store(), &StoreHandler::operationFailed);

    QVERIFY(store().createBalanceOrder(3, 1));
    QVERIFY(store().checkoutOrder(created.last().value(0).toString()));
    // Checked without waiting: a balance payment is complete when checkoutOrder() returns, with no
    // pay page in between.
    QCOMPARE(completed.count(), 1);
    QCOMPARE(orderStatus(created.last().value(0).toString()), 2);
    auth().refreshUserInfo();
    // The seeded balance of 50.0 less one month of plan 3 at 29.9 leaves 20.1.
    QTRY_COMPARE(auth().userBalance(), 20.1);

    // The order can still be created with 20.1 left. It is the checkout that compares the balance
    // with the 29.9 due and refuses.
    QVERIFY(store().createBalanceOrder(3, 1));
    QVERIFY(!store().checkoutOrder(created.last().value(0).toString()));
    QCOMPARE(failed.last().value(0).toString(), QStringLiteral("Insufficient balance"));
    // Still 1 from the first order, so the refused checkout did not announce a completion as well.
    QCOMPARE(completed.count(), 1);
}

void TestDemoBackend::ticketsKeepTheirReplies()
{
    QVERIFY(signInAs());
    TicketHandler &tickets = *TicketHandler::getInstance();
    // Lists the ticket ids for a status filter: -1 gives the tickets not closed and 4 the closed
    // ones. A failed fetch gives an empty list, which matches none of the expectations below.
    const auto ids = [&tickets](int status) {
        QList<int> listed;
        if (tickets.fetchTickets(1, 50, status)) {
            for (int i = 0; i < tickets.ticketCount(); ++i)
                listed.append(tickets.getTicket(i).value("id").toInt());
        }
        return listed;
    };
    QCOMPARE(ids(-1), QList<int>{1});
    QCOMPARE(ids(4), QList<int>{2});

    QSignalSpy created(&tickets, &TicketHandler::ticketCreated);
    QVERIFY(tickets.createTicket("Hello", "First message"));
    const int id = created.value(0).value(0).toInt();
    // A missing signal would read as id 0, so this stops the test before it works on a ticket that
    // does not exist.
    QVERIFY(id > 0);
    // The new ticket comes first, so the order of the list is checked along with its content.
    QCOMPARE(ids(-1), QList<int>({id, 1}));

    QVERIFY(tickets.createFollow(id, "More"));
    QVERIFY(tickets.fetchTicketDetail(id));
    QCOMPARE(tickets.getDetailTicket().value("subject").toString(), QStringLiteral("Hello"));
    QStringList replies;
    for (const QVariant &reply : tickets.getFollows()) {
        const QVariantMap map = reply.toMap();
        // Marks who wrote each reply and cuts the text to four characters, just enough to keep
        // "More" whole.
        replies.append((map.value("is_admin").toBool() ? "support:" : "user:")
                       + map.value("content").toString().left(4));
    }
    QCOMPARE(replies.size(), 3);
    // The follow-up must sit second, after the opening message; of the third entry only its
    // presence is checked.
    QCOMPARE(replies.at(1), QStringLiteral("user:More"));

    QVERIFY(tickets.closeTicket(id));
    // Closing moves the ticket from one list to the other, so both are read again to show that it
    // left the first and leads the second.
    QCOMPARE(ids(-1), QList<int>{1});
    QCOMPARE(ids(4), QList<int>({id, 2}));
}

void TestDemoBackend::announcementsAfterSignIn()
{
    // The handler is fetched before the sign-in so that it already exists when the session starts,
    // because nothing below asks for the first pop-up list.
    AnnouncementHandler &announcements = *AnnouncementHandler::getInstance();
    QVERIFY(signInAs());
    // The pop-up list follows the sign-in by itself.
    QTRY_COMPARE(announcements.popupAnnouncementCount(), 1);
    QCOMPARE(announcements.getPopupAnnouncement(0).value("title").toString(),
             QStringLiteral("Welcome to the Brelvix demo"));

    QVERIFY(announcements.fetchPageAnnouncements());
    QStringList titles;
    for (int i = 0; i < announcements.pageAnnouncementCount(); ++i)
        titles.append(announcements.getPageAnnouncement(i).value("title").toString());
    QCOMPARE(titles,
             QStringList({"Welcome to the Brelvix demo", "New routes in Singapore",
                          "Maintenance on Sunday"}));

    // Without the pop-up, a test's screens stay uncovered; the list keeps every announcement.
    m_demo.setPopupAnnouncements(false);
    // Turning the switch off changes only what the demo answers from then on, so the client has to
    // fetch again before its count can drop.
    QVERIFY(announcements.fetchPopupAnnouncements());
    QCOMPARE(announcements.popupAnnouncementCount(), 0);
    QVERIFY(announcements.fetchPageAnnouncements());
    QCOMPARE(announcements.pageAnnouncementCount(), 3);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below,
// after the definition and under this source file's name.
BRELVIX_TEST_MAIN(TestDemoBackend)
#include "tst_demoBackend.moc"

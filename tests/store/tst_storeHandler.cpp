/*
 * Runs the store handler against a fake backend on a loopback address and checks the requests it
 * sends, the signals it emits and the state it keeps. init() gives each test a new handler, a
 * clock that the test moves by hand and a signed-in account; that sign-in is the first recorded
 * request, so request totals include it. A test sets the replies, calls the handler, lets the
 * event loop bring the answers and then compares. The account belongs to a singleton that outlives
 * the test, which is why init() signs out first. Catalogue loads, orders, price previews and
 * status polls have separate flags and signals, and many tests check that they do not disturb one
 * another.
 */
#include "authHandler.h"
#include "dnsFlush.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "messageCapture.h"
#include "networkHandler.h"
#include "oneAtATime.h"
#include "refusedSession.h"
#include "signalRecorder.h"
#include "signedInSession.h"
#include "storeHandler.h"
#include "testMain.h"
#include "utils.h"
#include "versionChecker.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString Email = u"buyer@example.com"_s;
const QString OtherEmail = u"other@example.com"_s;
const QString UpdateUrl = u"https://www.brelvix.com/download/?from=app#top"_s;
const QString PublicBase = u"https://www.brelvix.com/download"_s;

const QString LoginPath = u"/v1/auth/login"_s;
const QString SitePath = u"/v1/common/site/config"_s;
const QString PlansPath = u"/v1/public/subscribe/list"_s;
const QString MethodsPath = u"/v1/public/portal/payment-method"_s;
const QString PrePath = u"/v1/public/order/pre"_s;
const QString PurchasePath = u"/v1/public/order/purchase"_s;
const QString RenewalPath = u"/v1/public/order/renewal"_s;
const QString ResetPath = u"/v1/public/order/reset"_s;
const QString CheckoutPath = u"/v1/public/portal/order/checkout"_s;
const QString DetailPath = u"/v1/public/order/detail"_s;
const QString UserSubscribePath = u"/v1/public/user/subscribe"_s;

// Start of the test clock, in milliseconds. Ages are made by setting m_now to T0 plus an offset,
// so that no test has to wait minutes for a cache to expire.
constexpr qint64 T0 = 1'750'000'000'000;
// Waits before the attempts of one request: none before the first, 40 ms before the second, and so
// on. The entries belong to MaxAttempts; if that grew, the missing ones would be filled with 0 and
// the added retries would come without a pause.
constexpr std::array<int, NetworkHandler::MaxAttempts> ShortDelaysMs{0, 40, 80, 120, 160};

// What get gives, asked in a child process so that a read past the end of a list fails a check
// that names it instead of ending the whole test: "nothing", "an entry" or "a crash".
QString outcomeInAChild(const std::function<QVariantMap()> &get)
{
    // The child is a copy of this process with just the calling thread, so get must be a plain
    // lookup that waits for no other thread and no event.
    const pid_t child = ::fork();
    // _exit() leaves without destructors or exit handlers, so the child does not take down objects
    // or print results that belong to the parent.
    if (child == 0)
        ::_exit(get().isEmpty() ? 0 : 1);
    int status = 0;
    // A child ended by a signal has no exit status and counts as a crash. So does a failed fork or
    // wait, which makes the check fail rather than pass unseen.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return u"a crash"_s;
    return WEXITSTATUS(status) == 0 ? u"nothing"_s : u"an entry"_s;
}

// Text that is not valid JSON gives an empty object without a word, so a slip in a test's JSON
// shows up later as missing fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QJsonValue siteData(const QString &symbol = u"¥"_s)
{
    return QJsonObject{{u"currency"_s, QJsonObject{{u"currency_symbol"_s, symbol}}}};
}

// Money is in hundredths: 1990 is read as 19.9. The traffic figure does not fit into 32 bits, and
// the second plan has just an id and a name, so the other fields must get defaults.
QJsonValue plansData()
{
    return object(R"({"list": [
        {"id": 5, "name": "VIP Monthly", "unit_price": 1990, "unit_time": "Month",
         "discount": [{"quantity": 12, "discount": 85.5}], "replacement": 1500,
         "traffic": 107374182400, "speed_limit": 100, "device_limit": 3, "reset_cycle": 1,
         "renewal_reset": true},
        {"id": 6, "name": "Basic"}]})");
}

// The balance method (any letter case) is kept apart from the payment rows.
QJsonValue methodsData()
{
    // The name is itself JSON text inside a string, one name per language. The row for the balance
    // goes first in the list below, so a test sees at once if it is not taken out: index 0 must be
    // the other method.
    QJsonObject alipay{{u"id"_s, 3},
                       {u"name"_s, uR"({"zh-CN": "支付宝", "en-US": "Alipay"})"_s},
                       {u"platform"_s, u"alipay"_s},
                       {u"icon"_s, u"/assets/alipay.png"_s},
                       {u"fee_percent"_s, 1.5},
                       {u"fee_amount"_s, 20}};
    QJsonObject balance{{u"id"_s, 9}, {u"name"_s, u"Balance"_s}, {u"platform"_s, u"Balance"_s}};
    return QJsonObject{{u"list"_s, QJsonArray{balance, alipay}}};
}

QJsonObject methodWith(const QString &name, const QString &icon)
{
    return {{u"id"_s, 3}, {u"name"_s, name}, {u"platform"_s, u"alipay"_s}, {u"icon"_s, icon}};
}

QJsonValue listOf(const QJsonObject &item)
{
    return QJsonObject{{u"list"_s, QJsonArray{item}}};
}

// Keeps the order of arrival. The parts of a catalogue load are independent requests whose order
// is not fixed, so tests that compare a whole load sort this list first.
QStringList pathsOf(const QList<RecordedRequest> &requests)
{
    QStringList paths;
    for (const RecordedRequest &request : requests)
        paths.append(request.path);
    return paths;
}

// A missing header and an empty one both give an empty array; where the difference matters, a test
// asks hasHeader() as well. The token is expected bare, with no scheme word before it.
QByteArray authorizationOf(const RecordedRequest &request)
{
    return request.header("Authorization");
}

} // namespace

// QTest runs the private slots: initTestCase() once, init() and cleanup() around every test and
// every data row, so that rows start from the same state. A slot ending in _data fills the table
// for the slot of the same name.
class TestStoreHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Catalogue and caches
    void catalogueLoadFillsCachesAndMaps();
    void freshCatalogueCostsNoRequest();
    void cachesAgeOut_data();
    void cachesAgeOut();
    void signInChangeDropsUserDataButNotSiteConfig();
    void signOutDuringLoadMakesItInert();
    void answersOfAnEarlierSignInAreDropped_data();
    void answersOfAnEarlierSignInAreDropped();
    void refreshDuringLoadStartsNothing();
    void failedPartKeepsItsCacheAndLoadEnds_data();
    void failedPartKeepsItsCacheAndLoadEnds();
    void signedOutLoadsFail();
    void emptyCurrencySymbolIsKept();
    void combinedLoadRecoversSessionOnce_data();
    void combinedLoadRecoversSessionOnce();
    void bothPartsExpiredRenewOnce_data();
    void bothPartsExpiredRenewOnce();
    void combinedLoadReportsSecondFailure();
    void refusedSessionRenewsFromTheMainLoop_data();
    void refusedSessionRenewsFromTheMainLoop();
    void synchronousLoadsRecoverOnlyOnMsg_data();
    void synchronousLoadsRecoverOnlyOnMsg();
    void paymentMethodNames_data();
    void paymentMethodNames();
    void paymentMethodIcons_data();
    void paymentMethodIcons();
    void balanceMethodWithIdZeroIsNone();
    void signOutForgetsALoneBalanceMethod();

    // Previews and pre-orders
    void previewArgumentsAndSignIn();
    void previewIsRequestedOncePerKey();
    void failedPreviewStoresNothing();
    void previewsShareOneCacheKeyedByCoupon();
    void preCreateOrderWithAndWithoutCoupon();

    // Orders
    void purchaseOrRenewalFromOwnSubscriptions_data();
    void purchaseOrRenewalFromOwnSubscriptions();
    void successfulOrderMarksCatalogueStale();
    void balanceOrders_data();
    void balanceOrders();
    void resetTrafficOrder();
    void ordersAreNeverRepeatedAfterAClosedConnection_data();
    void ordersAreNeverRepeatedAfterAClosedConnection();
    void asyncOrderEndsAsThePlainOneFromTheMainLoop_data();
    void asyncOrderEndsAsThePlainOneFromTheMainLoop();
    void oneOrderAtATime_data();
    void oneOrderAtATime();
    void refusedOrderIsToldOnlyToItsAsker();
    void ordersLeaveTheCatalogueLoadingAlone();
    void overlappingCatalogueLoadsEndTogether();
    void refusalAfterAnotherRenewalSignsInOnce();

    // Checkout and order status
    void checkoutTargets_data();
    void checkoutTargets();
    void checkoutRequestBody();
    void checkoutNeedsAWebBase_data();
    void checkoutNeedsAWebBase();
    void orderStatusAnswers_data();
    void orderStatusAnswers();
    void requestFailures_data();
    void requestFailures();
    void oneOrderStatusRequestAtATime();
    void cancelledOrderStatusAnswerIsIgnored();
    void destroyedStoreIgnoresLateAnswers();

private:
    [[nodiscard]] bool signIn(const QString &email = Email, const QString &token = u"tok-1"_s);
    void serveCatalogue();
    [[nodiscard]] bool loadCatalogue();
    void setUserSubscriptions(const QJsonArray &list);
    bool request(const QString &operation, QStringList *failures);
    bool askForOrder(const QString &operation, bool async);
    static void setLanguage(const QString &language);

    // The address is also part of expected values: the icon rows build their asset and API hosts
    // from it, so the two have to change together.
    FakeBackend m_backend{QHostAddress(u"127.0.0.2"_s)};
    std::unique_ptr<StoreHandler> m_store;
    // What the handler's clock reads. The clock function captures this and reads the member on
    // each call, so an assignment takes effect at once, also for a handler that exists already.
    qint64 m_now = T0;
};

void TestStoreHandler::initTestCase()
{
    m_backend.exportAsApiBaseUrl();
    // A strict backend records requests for which a test has set no reply. cleanup() demands that
    // there are none, so a request too many fails a test even if it checks nothing of the kind.
    m_backend.setStrict(true);
    // Replaces the DNS flush by nothing, so that a run does not touch the resolver of the machine.
    DnsFlush::setFlushFunction([] {});
    // With short delays the retries of the closed-connection test take fractions of a second.
    NetworkHandler::setRouteRecoveryRetryDelays(ShortDelaysMs);
}

void TestStoreHandler::init()
{
    // A window of 0 ends a route recovery that an earlier test may have left open by failing
    // half-way; inside the window, reads are retried and request counts would differ.
    NetworkHandler::beginRouteRecovery(0);
    if (AuthHandler::getInstance()->isLoggedIn())
        AuthHandler::getInstance()->logout();
    // Clears replies and records after the sign-out and before the sign-in, so that the sign-in is
    // request number one. Tests rely on that when they skip one entry or wait for 4 requests to
    // see a whole load of 3.
    m_backend.reset();
    m_now = T0;
    VersionChecker::getInstance()->setUpdateUrl(UpdateUrl);
    // The chosen language decides the names of payment methods and is stored in the settings, so
    // it would otherwise carry over from the test before.
    setLanguage(u"en"_s);
    m_store = std::make_unique<StoreHandler>();
    m_store->setClock([this] { return m_now; });
    QVERIFY(signIn());
}

// The handler goes first, so nothing of it is left to send when the list of unexpected requests is
// read. Joined to one string, the failure message names the requests.
void TestStoreHandler::cleanup()
{
    m_store.reset();
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

// enqueue() sets a reply for one request and is used up before a standing reply set by on(). A
// test can therefore set a different login answer with on() for the renewal without changing this
// sign-in. login() waits for the answer and returns its result.
bool TestStoreHandler::signIn(const QString &email, const QString &token)
{
    m_backend.enqueue("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, token}}));
    return AuthHandler::getInstance()->login(email, u"pw"_s);
}

// Sets standing replies for the three parts of a load. A later on() for the same path replaces the
// reply, which is how tests let one part fail or answer late.
void TestStoreHandler::serveCatalogue()
{
    m_backend.on("GET", SitePath, FakeReply::success(siteData()));
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()));
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()));
}

// False when the load does not start, does not end in time, or ends without a complete catalogue,
// so that a test stops here rather than at a check further on that looks unrelated.
bool TestStoreHandler::loadCatalogue()
{
    serveCatalogue();
    if (!m_store->ensureStoreData())
        return false;
    return QTest::qWaitFor([this] { return !m_store->isLoading(); }) && m_store->hasStoreData();
}

// Sets the answer to the lookup that precedes an order for a plan. The held subscriptions decide
// whether the order becomes a purchase or a renewal.
void TestStoreHandler::setUserSubscriptions(const QJsonArray &list)
{
    m_backend.on("GET", UserSubscribePath, FakeReply::success(QJsonObject{{u"list"_s, list}}));
}

// Makes the request a test names as a page would; false when it failed, with the failures
// reported (a status poll's for another order marked so) once they are all in.
bool TestStoreHandler::request(const QString &operation, QStringList *failures)
{
    // An empty number must be refused before a request goes out. The number is also compared in
    // the status handler below, so that a failure told for another order is not mistaken for this
    // one.
    const QString orderNo = operation == u"status of no order"_s ? QString() : u"ORD1"_s;
    const QMetaObject::Connection general =
        connect(m_store.get(), &StoreHandler::operationFailed, this,
                [failures](const QString &error) { failures->append(error); });
    const QMetaObject::Connection status =
        connect(m_store.get(), &StoreHandler::orderStatusFailed, this,
                [failures, orderNo](const QString &failedOrder, const QString &error) {
                    failures->append(failedOrder == orderNo ? error : "another order: " + error);
                });
    bool succeeded = false;
    // Orders and checkouts in this form wait for the answer, so their failures are in the list
    // when the call returns.
    if (operation == u"order"_s) {
        succeeded = m_store->createOrder(5, 1, 3);
    } else if (operation == u"checkout"_s) {
        succeeded = m_store->checkoutOrder(orderNo);
    } else if (m_store->fetchOrderStatus(orderNo)) {
        // A poll that went out reports later.
        succeeded = !QTest::qWaitFor([failures] { return !failures->isEmpty(); });
    }
    // The handlers write through a pointer to the caller's list, while their context object, the
    // test, lives on. Left connected, they would append twice on the next call and write to a dead
    // list later.
    disconnect(general);
    disconnect(status);
    return succeeded;
}

void TestStoreHandler::setLanguage(const QString &language)
{
    // Writes through a settings object of its own; sync() makes the values visible to other
    // settings objects before the handler reads them. The second key marks the language as the
    // user's own choice.
    QSettings settings = AppSettings::create();
    settings.setValue(u"Language/language"_s, language);
    settings.setValue(u"Language/languagePreferenceSaved"_s, true);
    settings.sync();
}

// --- catalogue and caches -------------------------------------------------------------------

void TestStoreHandler::catalogueLoadFillsCachesAndMaps()
{
    serveCatalogue();
    SignalRecorder signals_(m_store.get());
    QVERIFY(m_store->ensureStoreData());
    QVERIFY(m_store->isLoading());
    QTRY_VERIFY(!m_store->isLoading());

    const QList<RecordedRequest> sent = m_backend.requests().mid(1); // after the sign-in
    QCOMPARE(sent.size(), 3);
    // The site configuration goes out without the header even though an account is signed in. An
    // empty value alone would not prove that, hence the second check for the header itself.
    for (const RecordedRequest &request : sent) {
        const bool perUser = request.path != SitePath;
        QCOMPARE(authorizationOf(request), perUser ? QByteArray("tok-1") : QByteArray());
        QCOMPARE(request.hasHeader("Authorization"), perUser);
    }
    // The plan list is asked for in zh-CN although the interface is set to English by init(), so
    // the query does not follow the interface language.
    QCOMPARE(m_backend.requestsTo(PlansPath).first().query.toString(), u"language=zh-CN"_s);

    // Each part announces itself; the load's end lowers the flag and announces the whole.
    QCOMPARE(signals_.entries().first(), u"isLoadingChanged"_s);
    QCOMPARE(signals_.entries().mid(signals_.entries().size() - 2),
             QStringList({u"isLoadingChanged"_s, u"storeDataChanged"_s}));
    // The three parts may be answered in any order, so the signals between the first and the last
    // two are counted and not compared as a sequence.
    for (const char *name : {"siteConfigChanged", "subscriptionsChanged", "paymentMethodsChanged"})
        QCOMPARE(signals_.entries().count(QString::fromLatin1(name)), 1);

    QVERIFY(m_store->hasStoreData());
    QCOMPARE(m_store->currencySymbol(), u"¥"_s);
    QCOMPARE(m_store->subscriptionNames(), QStringList({u"VIP Monthly"_s, u"Basic"_s}));
    // The map has a fixed set of 12 fields, also where the answer leaves some out. Prices are
    // divided by 100 (1990 gives 19.9, 1500 gives 15), while traffic and the discount list pass
    // unchanged.
    const QVariantMap plan = m_store->getSubscription(0);
    QCOMPARE(plan.size(), 12);
    QCOMPARE(plan.value(u"unit_price"_s).toDouble(), 19.9);
    QCOMPARE(plan.value(u"replacement"_s).toDouble(), 15.0);
    QCOMPARE(plan.value(u"traffic"_s).toLongLong(), Q_INT64_C(107374182400));
    QCOMPARE(plan.value(u"discount"_s).toList().first().toMap().value(u"discount"_s).toDouble(),
             85.5);

    // The balance method came first in the answer, yet it is missing from the rows: index 0 is the
    // other method, with its own id 3.
    QVERIFY(m_store->hasBalancePaymentMethod());
    QCOMPARE(m_store->paymentMethodNames(), QStringList{u"Alipay"_s});
    // The field icon_url is added by the handler beside the icon as sent. The keys come out sorted
    // because the map is ordered, so the list compared here must be alphabetical.
    const QVariantMap method = m_store->getPaymentMethod(0);
    QCOMPARE(method.keys(),
             QStringList({u"fee_amount"_s, u"fee_percent"_s, u"icon"_s, u"icon_url"_s, u"id"_s,
                          u"name"_s, u"platform"_s}));
    QCOMPARE(method.value(u"id"_s).toInt(), 3);
    QCOMPARE(method.value(u"fee_amount"_s).toDouble(), 20.0); // fees are not divided

    // Indexes past either end, as a list view asks with no row chosen or after the list shrank.
    for (const int index : {-1, 2}) {
        const QString got = outcomeInAChild([&] { return m_store->getSubscription(index); });
        QVERIFY2(got == u"nothing"_s, qPrintable(u"getSubscription(%1): %2"_s.arg(index).arg(got)));
    }
    for (const int index : {-1, 1}) {
        const QString got = outcomeInAChild([&] { return m_store->getPaymentMethod(index); });
        QVERIFY2(got == u"nothing"_s,
                 qPrintable(u"getPaymentMethod(%1): %2"_s.arg(index).arg(got)));
    }
}

void TestStoreHandler::freshCatalogueCostsNoRequest()
{
    QVERIFY(loadCatalogue());
    // The number of requests so far includes the sign-in and the load, so the later comparison
    // looks just at what was added.
    const qsizetype before = m_backend.requests().size();
    SignalRecorder signals_(m_store.get());
    HandledAnswers answers;
    // With every part fresh the call still announces storeDataChanged, so a page that waits for
    // this signal goes on without a load. The single fetches after it announce nothing.
    QVERIFY(m_store->ensureStoreData());
    QCOMPARE(signals_.entries(), QStringList{u"storeDataChanged"_s});
    QVERIFY(m_store->fetchSubscriptions());
    QVERIFY(m_store->fetchPaymentMethods());
    QVERIFY(m_store->ensureSiteConfig());
    // The backend records a request when it arrives. Looking for requests still under way as well
    // catches one that was sent but has not arrived yet.
    QCOMPARE(answers.inFlight(), 0);
    QCOMPARE(m_backend.requests().size(), before);
    QCOMPARE(signals_.entries(), QStringList{u"storeDataChanged"_s});
}

// Plans and payment methods expire at 600,000 ms, ten minutes, and the site configuration at
// 1,800,000 ms, thirty minutes. Each limit has a row one millisecond below it and a row on it: an
// age equal to the limit is already stale.
void TestStoreHandler::cachesAgeOut_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QStringList>("reloaded");

    QTest::newRow("599999") << qint64(599'999) << QStringList();
    QTest::newRow("600000") << qint64(600'000) << QStringList{PlansPath, MethodsPath};
    QTest::newRow("1799999") << qint64(1'799'999) << QStringList{PlansPath, MethodsPath};
    QTest::newRow("1800000") << qint64(1'800'000) << QStringList{SitePath, PlansPath, MethodsPath};
}

void TestStoreHandler::cachesAgeOut()
{
    QFETCH(qint64, ageMs);
    QFETCH(QStringList, reloaded);
    QVERIFY(loadCatalogue());
    const qsizetype before = m_backend.requests().size();
    // Moves the clock without waiting. The caches took their time from the same clock at T0, so
    // the difference is exactly the row's age.
    m_now = T0 + ageMs;
    HandledAnswers answers;
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(answers.inFlight(), 0);
    QStringList sent = pathsOf(m_backend.requests().mid(before));
    sent.sort();
    reloaded.sort();
    QCOMPARE(sent, reloaded);
}

void TestStoreHandler::signInChangeDropsUserDataButNotSiteConfig()
{
    QVERIFY(loadCatalogue());
    SignalRecorder signals_(m_store.get());
    AuthHandler::getInstance()->logout();
    // Both per-user lists tell their own change, then the whole does. The site configuration is
    // the same for everyone and stays, so hasSiteConfig() holds while hasStoreData() does not.
    QCOMPARE(signals_.entries(),
             QStringList(
                 {u"subscriptionsChanged"_s, u"paymentMethodsChanged"_s, u"storeDataChanged"_s}));
    QVERIFY(m_store->subscriptionNames().isEmpty());
    QVERIFY(!m_store->hasBalancePaymentMethod());
    QVERIFY(m_store->hasSiteConfig());
    QVERIFY(!m_store->hasStoreData());

    // Another account loads just the two lists that were dropped. A request for the site
    // configuration would show as a third path here.
    QVERIFY(signIn(OtherEmail));
    const qsizetype before = m_backend.requests().size();
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());
    QStringList sent = pathsOf(m_backend.requests().mid(before));
    sent.sort();
    QCOMPARE(sent, QStringList({MethodsPath, PlansPath}));
}

void TestStoreHandler::signOutDuringLoadMakesItInert()
{
    m_backend.on("GET", SitePath, FakeReply::success(siteData()).withDelay(200));
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()).withDelay(200));
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()).withDelay(200));
    HandledAnswers answers;
    QVERIFY(m_store->ensureStoreData());
    // Four requests are the sign-in and the three parts. Waiting for them makes sure that the
    // sign-out meets a load whose requests have all reached the backend.
    QVERIFY(m_backend.waitForRequests(4));

    SignalRecorder signals_(m_store.get());
    AuthHandler::getInstance()->logout();
    // Just two signals, unlike the sign-out with a full catalogue: the lists were still empty, so
    // there is no change of them to tell.
    QCOMPARE(signals_.entries(), QStringList({u"isLoadingChanged"_s, u"storeDataChanged"_s}));
    QVERIFY(!m_store->isLoading());

    QVERIFY(answers.waitFor(3)); // the abandoned answers arrived
    QCOMPARE(signals_.entries().size(), 2);
    // The site configuration is dropped here too, although it is not per user, because its answer
    // belonged to the abandoned load.
    QVERIFY(!m_store->hasSiteConfig());
    QVERIFY(m_store->subscriptionNames().isEmpty());

    // The next account must get a load of its own. If the abandoned one were still counted as
    // running, the call would join it and no new request would go out.
    QVERIFY(signIn());
    const qsizetype before = m_backend.requests().size();
    QVERIFY(m_store->ensureStoreData());
    QVERIFY(m_store->isLoading());
    QVERIFY(m_backend.waitForRequests(int(before) + 3));
}

void TestStoreHandler::answersOfAnEarlierSignInAreDropped_data()
{
    // The path names the request during which the account changes. For an order this can be the
    // lookup before it or the purchase itself, and the two order rows cover one each.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ordered"); // an order or checkout, which the screens wait for
    QTest::newRow("plans") << "plans" << PlansPath << false;
    QTest::newRow("payment methods") << "payment methods" << MethodsPath << false;
    QTest::newRow("pre-order") << "pre-order" << PrePath << false;
    QTest::newRow("order preview") << "order preview" << PrePath << false;
    QTest::newRow("order status") << "order status" << DetailPath << false;
    QTest::newRow("order") << "order" << UserSubscribePath << true;
    QTest::newRow("order, waited for") << "order, waited for" << PurchasePath << true;
    QTest::newRow("checkout") << "checkout" << CheckoutPath << true;
    QTest::newRow("balance order") << "balance" << MethodsPath << true;
}

// The account changes while the request is out: its answer must not reach the next account.
// An order or checkout is dropped at once, so that the screens waiting for it start afresh and
// the next account's order goes out without waiting.
void TestStoreHandler::answersOfAnEarlierSignInAreDropped()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(bool, ordered);
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()).withDelay(100));
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()).withDelay(100));
    m_backend.on("POST", PrePath,
                 FakeReply::success(object(R"({"price": 1990, "amount": 1490})")).withDelay(100));
    m_backend.on("GET", DetailPath,
                 FakeReply::success(object(R"({"order_no": "N1", "status": 2})")).withDelay(100));
    m_backend.on("GET", UserSubscribePath,
                 FakeReply::success(QJsonObject{{u"list"_s, QJsonArray()}}).withDelay(100));
    m_backend.on("POST", PurchasePath,
                 FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}}).withDelay(100));
    m_backend.on(
        "POST", CheckoutPath,
        FakeReply::success(object(R"({"checkout_url": "https://p.example"})")).withDelay(100));
    SignalRecorder signals_(m_store.get());
    bool switched = false;
    QStringList atSwitch;
    connect(&m_backend, &FakeBackend::requestReceived, m_store.get(),
            [&](const RecordedRequest &request) {
                // Acts on the first matching request and just once, since the later checkout may
                // use the same path and must not switch accounts again.
                if (request.path != path || switched)
                    return;
                switched = true;
                // The switch is put off to the event loop, so it does not run inside the backend's
                // own handling of the request. It also works for the calls that block, because
                // those run an event loop while they wait.
                QTimer::singleShot(0, m_store.get(), [&] {
                    // Cleared before the sign-out, so that atSwitch holds what the sign-out itself
                    // caused, and again after the new sign-in, so that the final comparison sees
                    // nothing but effects of the late answer.
                    signals_.clear();
                    AuthHandler::getInstance()->logout();
                    atSwitch = signals_.entries().filter(u"orderDropped"_s);
                    QVERIFY(signIn(OtherEmail, u"tok-2"_s));
                    signals_.clear();
                });
            });
    HandledAnswers answers;

    if (operation == u"plans"_s)
        QVERIFY(!m_store->fetchSubscriptions(true));
    else if (operation == u"payment methods"_s)
        QVERIFY(!m_store->fetchPaymentMethods(true));
    else if (operation == u"pre-order"_s)
        QVERIFY(!m_store->preCreateOrder(5, 1, 3));
    else if (operation == u"order preview"_s)
        QVERIFY(m_store->fetchOrderPreview(5, 1, 3));
    else if (operation == u"order status"_s)
        QVERIFY(m_store->fetchOrderStatus(u"N1"_s));
    else if (operation == u"order, waited for"_s)
        QVERIFY(!askForOrder(u"order"_s, false));
    else
        askForOrder(operation, true);
    // The calls that wait return false, for their answer belongs to an account that is gone. The
    // others have merely sent their request by now, so the switch may still be ahead.
    QTRY_VERIFY(switched);
    // Without this wait the checks below would pass simply because the late answer had not come in
    // yet.
    QVERIFY(answers.waitFor(1, path)); // the answer still out arrived

    QCOMPARE(atSwitch, ordered ? QStringList{u"orderDropped"_s} : QStringList());
    QVERIFY(!m_store->hasStoreSubscriptions());
    QVERIFY(!m_store->hasPaymentMethods());
    QVERIFY(m_store->subscriptionNames().isEmpty());
    // A pre-order's price is kept apart from the preview cache, so both places are checked: the
    // last calculated amount is still 0 and no preview is stored.
    QCOMPARE(m_store->calculatedAmount(), 0.0);
    QVERIFY(m_store->getOrderPreview(5, 1, 3).isEmpty());
    // Nothing of the answer reaches the next account.
    QCOMPARE(signals_.entries(), QStringList());
    QVERIFY(!m_store->isLoading());
    if (!ordered)
        return;

    // The next account's order goes out at once and alone reports.
    const qsizetype sent = m_backend.requestsTo(CheckoutPath).size();
    // Shows that the dropped order no longer holds the single place for orders: the checkout is
    // sent, one request more than before, and carries the new account's token.
    askForOrder(u"checkout"_s, true);
    QTRY_VERIFY(signals_.entries().contains(u"checkoutReady"_s));
    QCOMPARE(m_backend.requestsTo(CheckoutPath).size(), sent + 1);
    QCOMPARE(authorizationOf(m_backend.requestsTo(CheckoutPath).last()), QByteArray("tok-2"));
}

void TestStoreHandler::refreshDuringLoadStartsNothing()
{
    m_backend.on("GET", SitePath, FakeReply::success(siteData()).withDelay(100));
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()).withDelay(100));
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()).withDelay(100));
    QVERIFY(m_store->ensureStoreData());
    SignalRecorder signals_(m_store.get());
    // Refreshing while a load runs returns true and joins that load. The total stays at 4
    // requests, the sign-in and three parts, and the end is announced once.
    QVERIFY(m_store->refreshStoreData());
    QVERIFY(signals_.entries().isEmpty());
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_backend.requests().size(), 4);
    QCOMPARE(signals_.entries().count(u"storeDataChanged"_s), 1);
}

void TestStoreHandler::failedPartKeepsItsCacheAndLoadEnds_data()
{
    // A message from the backend is shown as it came and an answer without one gets the handler's
    // own words. With HTTP status 500 the general server text wins and the message "boom" is not
    // shown.
    QTest::addColumn<FakeReply>("planReply");
    QTest::addColumn<QString>("error");

    QTest::newRow("msg") << FakeReply::failure(u"Catalogue closed"_s) << u"Catalogue closed"_s;
    QTest::newRow("no msg") << FakeReply::failure(QString()) << u"Failed to fetch subscriptions"_s;
    QTest::newRow("http 500") << FakeReply::failure(u"boom"_s, 500) << FailureText::ServerError;
}

void TestStoreHandler::failedPartKeepsItsCacheAndLoadEnds()
{
    QFETCH(FakeReply, planReply);
    QFETCH(QString, error);
    QVERIFY(loadCatalogue());

    // The catalogue is loaded first and the replies are changed afterwards, so there is an older
    // plan list to keep. The new currency symbol proves that the refresh asked again although the
    // caches were fresh, and that the other parts were taken over.
    m_backend.on("GET", PlansPath, planReply);
    m_backend.on("GET", SitePath, FakeReply::success(siteData(u"€"_s)));
    SignalRecorder signals_(m_store.get());
    QVERIFY(m_store->refreshStoreData());
    QTRY_VERIFY(!m_store->isLoading());

    QVERIFY(signals_.entries().contains("operationFailed:" + error));
    QCOMPARE(signals_.entries().last(), u"storeDataChanged"_s);
    QCOMPARE(m_store->currencySymbol(), u"€"_s); // the other parts went on
    QCOMPARE(m_store->subscriptionNames().size(), 2);
    QVERIFY(m_store->hasStoreData()); // the earlier plan list and its time stay
}

void TestStoreHandler::signedOutLoadsFail()
{
    // Each of the four calls reports the same text once. ensureStoreData() refuses as a whole: the
    // count at the end shows that it did not even ask for the site configuration, which needs no
    // account.
    AuthHandler::getInstance()->logout();
    serveCatalogue();
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QVERIFY(!m_store->ensureStoreData());
    QVERIFY(!m_store->refreshStoreData());
    QVERIFY(!m_store->fetchSubscriptions());
    QVERIFY(!m_store->fetchPaymentMethods());
    QCOMPARE(failed.size(), 4);
    for (const QList<QVariant> &arguments : failed)
        QCOMPARE(arguments.first().toString(), u"Not logged in"_s);

    // The site configuration is not per user.
    QVERIFY(m_store->fetchSiteConfig());
    QCOMPARE(pathsOf(m_backend.requests()).count(SitePath), 1);
}

void TestStoreHandler::emptyCurrencySymbolIsKept()
{
    // An empty symbol is a valid setting and must not be replaced by a default. The fetch waits
    // for its answer, so the list shows the full sequence: flag up, flag down, then the part and
    // the whole.
    m_backend.on("GET", SitePath, FakeReply::success(siteData(QString())));
    SignalRecorder signals_(m_store.get());
    QVERIFY(m_store->fetchSiteConfig());
    QCOMPARE(m_store->currencySymbol(), QString());
    QCOMPARE(signals_.entries(),
             QStringList({u"isLoadingChanged"_s, u"isLoadingChanged"_s, u"siteConfigChanged"_s,
                          u"storeDataChanged"_s}));
}

void TestStoreHandler::combinedLoadRecoversSessionOnce_data()
{
    // The backend can refuse a session in two ways, by a message in its answer or by HTTP status
    // 401 or 403. A combined load treats both the same, for plans as for payment methods.
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("expiredReply");

    QTest::newRow("plans msg") << PlansPath << FakeReply::failure(u"Please login"_s);
    QTest::newRow("plans 401") << PlansPath << FakeReply::failure(u"expired"_s, 401);
    QTest::newRow("methods msg") << MethodsPath << FakeReply::failure(u"请先登录"_s);
    QTest::newRow("methods 403") << MethodsPath << FakeReply::failure(u"nope"_s, 403);
}

void TestStoreHandler::combinedLoadRecoversSessionOnce()
{
    QFETCH(QString, path);
    QFETCH(FakeReply, expiredReply);
    serveCatalogue();
    // The good answer belongs to the path of the row. serveCatalogue() has set it already for both
    // paths, and the function below then replaces it for the one path that is to refuse.
    const FakeReply good =
        path == PlansPath ? FakeReply::success(plansData()) : FakeReply::success(methodsData());
    // The backend accepts only the renewed token.
    m_backend.on("GET", path, [=](const RecordedRequest &request) {
        return authorizationOf(request) == "tok-2" ? good : expiredReply;
    });
    m_backend.on("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}}));

    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());

    // The refusal stays hidden from the user: the load renews the session, asks the refused part
    // again and ends complete. The two tries carry the old and the new token in this order.
    QCOMPARE(failed.size(), 0);
    QVERIFY(m_store->hasStoreData());
    const QList<RecordedRequest> tries = m_backend.requestsTo(path);
    QCOMPARE(tries.size(), 2);
    QCOMPARE(authorizationOf(tries.at(0)), QByteArray("tok-1"));
    QCOMPARE(authorizationOf(tries.at(1)), QByteArray("tok-2"));
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 2); // sign-in and the recovery
}

// Plans and methods both answer "session expired" to the same load: one renewal serves both.
void TestStoreHandler::bothPartsExpiredRenewOnce_data()
{
    // One login request is expected in both rows, whatever its answer. The rows differ in whether
    // the parts are asked for a second time afterwards.
    QTest::addColumn<bool>("renewed");
    QTest::newRow("renewed") << true;
    // The session then ends, which is all the user hears; the load still ends.
    QTest::newRow("renewal refused") << false;
}

// Plans and methods both answer "session expired" to the same load: one renewal serves both.
void TestStoreHandler::bothPartsExpiredRenewOnce()
{
    QFETCH(bool, renewed);
    serveCatalogue();
    // Both paths get a handler that accepts just the renewed token. The good reply is captured by
    // value, since the handler is called long after the loop variable is gone.
    for (const auto &[path, data] :
         {std::pair{PlansPath, plansData()}, {MethodsPath, methodsData()}}) {
        m_backend.on(
            "GET", path, [good = FakeReply::success(data)](const RecordedRequest &request) {
                return authorizationOf(request) == "tok-2" ? good
                                                           : FakeReply::failure(u"Please login"_s);
            });
    }
    m_backend.on("POST", LoginPath,
                 renewed ? FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}})
                         : FakeReply::failure(u"wrong password"_s));

    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());

    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 2); // sign-in and one renewal
    QCOMPARE(m_store->hasStoreData(), renewed);
    // Empty in both rows: when the renewal fails, the load itself adds no message, because the end
    // of the session is told by the account handler.
    QCOMPARE(failed, QList<QVariantList>());
    QCOMPARE(AuthHandler::getInstance()->isLoggedIn(), renewed);
    for (const QString &path : {PlansPath, MethodsPath}) {
        const QList<RecordedRequest> tries = m_backend.requestsTo(path);
        // A part is repeated after a successful renewal and not after a refused one, so its last
        // request carries tok-2 or tok-1.
        QCOMPARE(tries.size(), renewed ? 2 : 1);
        QCOMPARE(authorizationOf(tries.last()),
                 renewed ? QByteArray("tok-2") : QByteArray("tok-1"));
    }
}

void TestStoreHandler::combinedLoadReportsSecondFailure()
{
    serveCatalogue();
    // This reply ignores the token, so the repeat with the renewed one is refused too. The load
    // must stop after that second refusal and report it, instead of renewing again without end.
    m_backend.on("GET", PlansPath, FakeReply::failure(u"Invalid access"_s));
    m_backend.on("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}}));
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_backend.requestsTo(PlansPath).size(), 2);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), u"Invalid access"_s);

    // A refused recovery ends the session without a repeat; the ended session is all the user
    // hears of.
    m_backend.reset();
    // The backend was just cleared, its records included, so the catalogue replies are needed
    // again and the counts below start from zero. The handler keeps its renewed session.
    serveCatalogue();
    m_backend.on("GET", MethodsPath, FakeReply::failure(u"expired"_s, 401));
    m_backend.on("POST", LoginPath, FakeReply::failure(u"wrong password"_s));
    failed.clear();
    QSignalSpy ended(AuthHandler::getInstance(), &AuthHandler::sessionExpired);
    // A refresh is needed here, since the parts that loaded well a moment ago are still fresh and
    // ensureStoreData() need not ask for them.
    QVERIFY(m_store->refreshStoreData());
    QTRY_VERIFY(!m_store->isLoading());
    QCOMPARE(m_backend.requestsTo(MethodsPath).size(), 1);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(ended.size(), 1);
}

void TestStoreHandler::refusedSessionRenewsFromTheMainLoop_data()
{
    QTest::addColumn<QString>("operation"); // "load", or an order as askForOrder asks for it
    // The values are the method and path to refuse, the refusal, the answer after the renewal,
    // whether a sign-out comes meanwhile, how many requests that path must get, and the signals
    // expected at the end. A count of 2 stands for a repeat, 1 for none.
    QTest::addColumn<RefusedSession::Case>("row");

    const FakeReply expiredMsg = FakeReply::failure(u"Please login"_s);
    const FakeReply http401 = FakeReply::failure(u"x"_s, 401);
    const FakeReply list = FakeReply::success(QJsonObject{{"list", {}}});
    const FakeReply created = FakeReply::success(QJsonObject{{u"order_no"_s, u"O1"_s}});
    const FakeReply page = FakeReply::success(object(R"({"checkout_url": "https://p.example"})"));
    const FakeReply paid = FakeReply::success(object(R"({"order_no": "ORD1", "status": 2})"));
    const FakeReply price = FakeReply::success(object(R"({"amount": 1990})"));
    const QStringList expired{u"operationFailed:"_s + FailureText::AuthExpired};
    const QStringList ordered{u"orderCreated:O1"_s};
    // What only reads (a catalogue part, an order's lookup of the user's plans or of the payment
    // methods, the payment overlay's status poll) is asked for again with the renewed token; an
    // order, a checkout and a price, which are POSTs, report the refusal once the session is
    // renewed.
    QTest::newRow("load, plans msg")
        << "load"
        << RefusedSession::Case{"GET", PlansPath, expiredMsg, FakeReply::success(plansData()),
                                false, 2,         {}};
    QTest::newRow("load, methods 401")
        << "load"
        << RefusedSession::Case{"GET", MethodsPath, http401, FakeReply::success(methodsData()),
                                false, 2,           {}};
    QTest::newRow("order 401") << "order" << RefusedSession::Case{"POST",  PurchasePath, http401,
                                                                  created, false,        1,
                                                                  expired};
    // The lookup that comes before an order is a GET and may be repeated. After the renewal the
    // order goes on by itself, so the user sees an order and no failure.
    QTest::newRow("first purchase, lookup 401")
        << "order"
        << RefusedSession::Case{"GET", UserSubscribePath, http401, list, false, 2, ordered};
    QTest::newRow("balance order, methods msg")
        << "balance"
        << RefusedSession::Case{"GET", MethodsPath, expiredMsg, FakeReply::success(methodsData()),
                                false, 2,           ordered};
    QTest::newRow("checkout 403") << "checkout"
                                  << RefusedSession::Case{
                                         "POST", CheckoutPath, FakeReply::failure(u"x"_s, 403),
                                         page,   false,        1,
                                         expired};
    QTest::newRow("status poll 401")
        << "status"
        << RefusedSession::Case{
               "GET", DetailPath, http401, paid, false, 2, {u"orderStatusUpdated"_s}};
    // A price request reads nothing but is sent as a POST, so it follows the rule for orders: one
    // request, then its own failure signal.
    QTest::newRow("price 401")
        << "price"
        << RefusedSession::Case{
               "POST", PrePath, http401, price, false, 1, {u"orderPreviewFailed"_s}};
    // A sign-out while the renewal waits: what waited answers for nobody.
    QTest::newRow("load, signed out meanwhile")
        << "load"
        << RefusedSession::Case{"GET", PlansPath, expiredMsg, FakeReply::success(plansData()),
                                true,  1,         {}};
    QTest::newRow("order, signed out meanwhile")
        << "order" << RefusedSession::Case{"POST", PurchasePath, http401, created, true, 1, {}};
    QTest::newRow("order lookup, signed out meanwhile")
        << "order" << RefusedSession::Case{"GET", UserSubscribePath, http401, list, true, 1, {}};
    QTest::newRow("status poll, signed out meanwhile")
        << "status" << RefusedSession::Case{"GET", DetailPath, http401, paid, true, 1, {}};
}

void TestStoreHandler::refusedSessionRenewsFromTheMainLoop()
{
    QFETCH(QString, operation);
    QFETCH(RefusedSession::Case, row);
    // Gives good answers to everything an operation might ask for besides the refused path: an
    // order needs the lookup of subscriptions, a balance order the payment methods too.
    serveCatalogue();
    setUserSubscriptions({});
    m_backend.on("POST", PurchasePath, FakeReply::success(QJsonObject{{u"order_no"_s, u"O1"_s}}));
    SignalRecorder recorder(m_store.get());

    RefusedSession::expectRenewalFromTheMainLoop(
        m_backend, row,
        {[&] {
             // Every operation is started in the form that returns at once. The QVERIFY checks say
             // that it was accepted, not that it has ended.
             if (operation == u"load"_s)
                 QVERIFY(m_store->ensureStoreData());
             else if (operation == u"status"_s)
                 QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
             else if (operation == u"price"_s)
                 QVERIFY(m_store->fetchOrderPreview(5, 1, 3));
             else
                 askForOrder(operation, true);
         },
         [&] {
             // Keeps the signals that tell how an operation ended and leaves out flags and data
             // changes. "orderPreviewF" matches the failure of a preview but not
             // orderPreviewChanged.
             return recorder.entries().filter(QRegularExpression(
                 u"^(operationFailed|orderCreated|orderStatus|orderPreviewF)"_s));
         },
         [&] {
             // The two kinds of work have separate states, so the handler is idle when the loading
             // flag is down and no order has a number.
             return !m_store->isLoading() && m_store->runningOrderRequest() == 0;
         }});
    if (row.signOutMeanwhile) {
        QVERIFY(!recorder.entries().contains(u"orderCreated"_s));
        QVERIFY(!m_store->hasStoreSubscriptions());
    } else if (operation == u"load"_s) {
        QVERIFY(m_store->hasStoreData());
    }
}

// The fetches that wait for their answer differ from the combined load: they renew and repeat
// after a refusal by message, while a 401 or 403 ends them with the text for an expired session.
void TestStoreHandler::synchronousLoadsRecoverOnlyOnMsg_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("expiredReply");
    QTest::addColumn<bool>("recovers");

    QTest::newRow("plans msg") << PlansPath << FakeReply::failure(u"Unauthorized"_s) << true;
    QTest::newRow("methods msg") << MethodsPath << FakeReply::failure(u"请先登陆"_s) << true;
    QTest::newRow("plans 401") << PlansPath << FakeReply::failure(u"x"_s, 401) << false;
    QTest::newRow("methods 403") << MethodsPath << FakeReply::failure(u"x"_s, 403) << false;
}

void TestStoreHandler::synchronousLoadsRecoverOnlyOnMsg()
{
    QFETCH(QString, path);
    QFETCH(FakeReply, expiredReply);
    QFETCH(bool, recovers);
    const FakeReply good =
        path == PlansPath ? FakeReply::success(plansData()) : FakeReply::success(methodsData());
    m_backend.on("GET", path, [=](const RecordedRequest &request) {
        return authorizationOf(request) == "tok-2" ? good : expiredReply;
    });
    // Set in the rows without recovery as well, so a renewal that should not happen would succeed
    // and show up as a second request for the path.
    m_backend.on("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}}));

    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    const bool ok =
        path == PlansPath ? m_store->fetchSubscriptions() : m_store->fetchPaymentMethods();
    QCOMPARE(ok, recovers);
    QVERIFY(!m_store->isLoading());
    QCOMPARE(m_backend.requestsTo(path).size(), recovers ? 2 : 1);
    if (recovers) {
        QCOMPARE(failed.size(), 0);
        QVERIFY(!m_store->isLoading());
        // The repeat is the last request of the whole exchange, after the login, and it has to use
        // the new token.
        QCOMPARE(authorizationOf(m_backend.requests().last()), QByteArray("tok-2"));
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), FailureText::AuthExpired);
    }
}

// The shown name is picked from the JSON by language: "zh-Hant" takes zh-TW and falls back to
// zh-CN, "zh" takes zh-CN and falls back to en-US, and with neither the first member is used. Text
// that is no object, or an empty object, is shown as it is.
void TestStoreHandler::paymentMethodNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    const QString both = uR"({"zh-CN": "支付宝", "en-US": "Alipay"})"_s;
    QTest::newRow("en") << "en" << both << "Alipay";
    QTest::newRow("zh") << "zh" << both << u"支付宝"_s;
    QTest::newRow("zh-Hant without a Traditional name") << "zh-Hant" << both << u"支付宝"_s;
    const QString three = uR"({"zh-CN": "支付宝", "zh-TW": "支付寶", "en-US": "Alipay"})"_s;
    QTest::newRow("zh-Hant") << "zh-Hant" << three << u"支付寶"_s;
    QTest::newRow("zh keeps Simplified") << "zh" << three << u"支付宝"_s;
    QTest::newRow("zh falls back to en-US") << "zh"
                                            << R"({"en-US": "Alipay"})"
                                            << "Alipay";
    QTest::newRow("first member") << "en"
                                  << R"({"ja-JP": "Aripei"})"
                                  << "Aripei";
    // The member for the language exists but is a number. It gives an empty name; the raw JSON is
    // not shown in its place.
    QTest::newRow("not a string") << "en"
                                  << R"({"en-US": 5})"
                                  << "";
    QTest::newRow("empty object") << "en"
                                  << "{}"
                                  << "{}";
    QTest::newRow("plain text") << "en"
                                << "Card"
                                << "Card";
    QTest::newRow("array") << "en"
                           << R"(["Card"])"
                           << R"(["Card"])";
}

void TestStoreHandler::paymentMethodNames()
{
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    // Set before the fetch, so that the names are right whether they are chosen when the answer
    // comes in or when they are read.
    setLanguage(language);
    m_backend.on("GET", MethodsPath, FakeReply::success(listOf(methodWith(name, QString()))));
    QVERIFY(m_store->fetchPaymentMethods());
    QCOMPARE(m_store->paymentMethodNames(), QStringList{shown});
    // The row keeps the name as sent. Just the list for display is translated, so the original is
    // still there when the language changes.
    QCOMPARE(m_store->getPaymentMethod(0).value(u"name"_s).toString(), name);
}

// Icons come as full addresses, bare hosts or paths. Paths below assets/ and the site's own label
// lead to the asset host, other paths to the public base, which is the update URL without query,
// fragment and closing slash. "/img/a.png" thus lands below /download.
void TestStoreHandler::paymentMethodIcons_data()
{
    QTest::addColumn<QString>("updateUrl");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("iconUrl");

    // The asset host is the API host with "admin." put before it, so it follows the address of the
    // fake backend.
    const QString assets = u"https://admin.127.0.0.2"_s;
    QTest::newRow("empty") << UpdateUrl << "  "
                           << "";
    // An address that starts with two slashes has a host but no scheme; it gets https.
    QTest::newRow("scheme-relative") << UpdateUrl << "//cdn.example.com/a.png"
                                     << "https://cdn.example.com/a.png";
    QTest::newRow("absolute") << UpdateUrl << " https://cdn.example.com/a.png "
                              << "https://cdn.example.com/a.png";
    QTest::newRow("assets/") << UpdateUrl << "assets/a.png" << assets + "/assets/a.png";
    QTest::newRow("site label") << UpdateUrl << "Brelvix/pay/a.png" << assets + "/pay/a.png";
    QTest::newRow("asset host") << UpdateUrl << "admin.127.0.0.2/a.png"
                                << "https://admin.127.0.0.2/a.png";
    QTest::newRow("/assets/") << UpdateUrl << "/assets/a.png" << assets + "/assets/a.png";
    QTest::newRow("rooted") << UpdateUrl << "/img/a.png" << PublicBase + "/img/a.png";
    // A text that begins with a known host, that of the site, the API or the assets, needs just a
    // scheme. Without this rule it would be read as a path and put behind the public base, as the
    // bare name "a.png" is.
    QTest::newRow("site host") << UpdateUrl << "www.brelvix.com/a.png"
                               << "https://www.brelvix.com/a.png";
    QTest::newRow("api host") << UpdateUrl << "127.0.0.2/a.png"
                              << "https://127.0.0.2/a.png";
    QTest::newRow("bare name") << UpdateUrl << "a.png" << PublicBase + "/a.png";
    // A path that needs the public base has no address while the update URL is missing or is not a
    // web address. The result is then empty, so a page shows no icon instead of a broken one.
    QTest::newRow("rooted, no site") << ""
                                     << "/img/a.png"
                                     << "";
    QTest::newRow("bare name, no site") << ""
                                        << "a.png"
                                        << "";
    QTest::newRow("rooted, site not web") << "ftp://www.brelvix.com/"
                                          << "/img/a.png"
                                          << "";
    // Only web addresses are handed on.
    QTest::newRow("javascript") << UpdateUrl << "javascript:alert(1)"
                                << "";
    QTest::newRow("file") << UpdateUrl << "file:///etc/passwd"
                          << "";
    QTest::newRow("data") << UpdateUrl << "data:image/png;base64,AAAA"
                          << "";
}

void TestStoreHandler::paymentMethodIcons()
{
    QFETCH(QString, updateUrl);
    QFETCH(QString, icon);
    QFETCH(QString, iconUrl);
    // The public base comes from the update URL, so it has to be in place before the icons are
    // read. init() puts the usual one back for the next row.
    VersionChecker::getInstance()->setUpdateUrl(updateUrl);
    m_backend.on("GET", MethodsPath, FakeReply::success(listOf(methodWith(u"Pay"_s, icon))));
    QVERIFY(m_store->fetchPaymentMethods());
    const QVariantMap method = m_store->getPaymentMethod(0);
    // The icon field stays exactly as sent, outer blanks included; trimming and resolving affect
    // icon_url alone.
    QCOMPARE(method.value(u"icon"_s).toString(), icon);
    QCOMPARE(method.value(u"icon_url"_s).toString(), iconUrl);
}

void TestStoreHandler::balanceMethodWithIdZeroIsNone()
{
    // An id of 0 cannot be used to pay, so the method does not count as a balance method. It does
    // not slip into the ordinary rows either: just the other method is listed.
    m_backend.on("GET", MethodsPath, FakeReply::success(object(R"({"list": [
        {"id": 0, "platform": "balance"}, {"id": 4, "platform": "stripe", "name": "Card"}]})")));
    QVERIFY(m_store->fetchPaymentMethods());
    QVERIFY(!m_store->hasBalancePaymentMethod());
    QCOMPARE(m_store->paymentMethodNames(), QStringList{u"Card"_s});
}

void TestStoreHandler::signOutForgetsALoneBalanceMethod()
{
    // The list of names is empty before and after the sign-out. A handler that compared names
    // alone would find no change and leave the balance button visible.
    m_backend.on("GET", MethodsPath,
                 FakeReply::success(object(R"({"list": [{"id": 21, "platform": "balance"}]})")));
    QVERIFY(m_store->fetchPaymentMethods());
    QVERIFY(m_store->hasBalancePaymentMethod());
    QVERIFY(m_store->paymentMethodNames().isEmpty());
    // Bindings on hasBalancePaymentMethod and hasPaymentMethods must hear of the change.
    QSignalSpy changed(m_store.get(), &StoreHandler::paymentMethodsChanged);
    AuthHandler::getInstance()->logout();
    QCOMPARE(changed.size(), 1);
    QVERIFY(!m_store->hasBalancePaymentMethod());
    QVERIFY(!m_store->hasPaymentMethods());
}

// --- previews and pre-orders ----------------------------------------------------------------

void TestStoreHandler::previewArgumentsAndSignIn()
{
    SignalRecorder signals_(m_store.get());
    // The arguments are plan, quantity and payment method. Each call has one value that is out of
    // range, 0 or below, and is refused without a request.
    QVERIFY(!m_store->fetchOrderPreview(5, 1, 0));
    QVERIFY(!m_store->fetchOrderPreview(0, 1, 3));
    QVERIFY(!m_store->fetchOrderPreview(5, -1, 3));
    AuthHandler::getInstance()->logout();
    // The sign-out emits signals of its own; they are cleared so that the check below sees just
    // what the preview call does. Signed out, it returns false in silence, where the catalogue
    // calls report a failure.
    signals_.clear();
    HandledAnswers answers;
    QVERIFY(!m_store->fetchOrderPreview(5, 1, 3));
    QCOMPARE(answers.inFlight(), 0);
    QVERIFY(signals_.entries().isEmpty());
    QCOMPARE(m_backend.requestsTo(PrePath).size(), 0);
}

void TestStoreHandler::previewIsRequestedOncePerKey()
{
    m_backend.on("POST", PrePath,
                 FakeReply::success(object(R"({"price": 1990, "amount": 1791, "discount": 199,
                     "coupon": "", "coupon_discount": 0, "fee_amount": 25})"))
                     .withDelay(50));
    QSignalSpy changed(m_store.get(), &StoreHandler::orderPreviewChanged);
    QVERIFY(m_store->fetchOrderPreview(5, 12, 3));
    // The first answer is held back for 50 ms, so this call meets a request for the same price
    // under way. It returns true and shares that answer.
    QVERIFY(m_store->fetchOrderPreview(5, 12, 3));
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(m_store->orderPreviewRevision(), 1);
    HandledAnswers answers;
    // Returns true because the price is known. Neither a new request nor one still on its way may
    // result from it.
    QVERIFY(m_store->fetchOrderPreview(5, 12, 3)); // cached
    QCOMPARE(answers.inFlight(), 0);

    const QList<RecordedRequest> sent = m_backend.requestsTo(PrePath);
    QCOMPARE(sent.size(), 1);
    // Compared as text: the JSON object writes its keys in alphabetical order, and the coupon is
    // left out entirely when there is none.
    QCOMPARE(sent.first().body, QByteArray(R"({"payment":3,"quantity":12,"subscribe_id":5})"));
    QCOMPARE(authorizationOf(sent.first()), QByteArray("tok-1"));
    const QVariantMap preview = m_store->getOrderPreview(5, 12, 3);
    // All amounts are hundredths in the answer, so 1791 becomes 17.91 and 25 becomes 0.25. The
    // coupon text of the answer is not part of the stored preview.
    QCOMPARE(preview,
             QVariantMap({{u"price"_s, 19.9},
                          {u"amount"_s, 17.91},
                          {u"discount"_s, 1.99},
                          {u"coupon_discount"_s, 0.0},
                          {u"fee_amount"_s, 0.25}}));
    // The quantity is part of the key: a price for 12 says nothing about a price for 1.
    QVERIFY(m_store->getOrderPreview(5, 1, 3).isEmpty());
}

void TestStoreHandler::failedPreviewStoresNothing()
{
    // The three replies are used in this order, one for each call below: a message, an HTTP error
    // and an answer without a message.
    m_backend.enqueue("POST", PrePath, FakeReply::failure(u"Plan sold out"_s));
    m_backend.enqueue("POST", PrePath, FakeReply::failure(u"x"_s, 500));
    m_backend.enqueue("POST", PrePath, FakeReply::failure(QString()));
    QSignalSpy failed(m_store.get(), &StoreHandler::orderPreviewFailed);
    QSignalSpy changed(m_store.get(), &StoreHandler::orderPreviewChanged);
    HandledAnswers answers;
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3));
    // The call must wait for the answer first. While it is out, a second call for the same price
    // would join it and the failure would not be asked about again.
    QVERIFY(answers.waitFor(1, PrePath));
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3)); // may be asked again
    QVERIFY(answers.waitFor(2, PrePath));
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3, u"SAVE5"_s)); // also after a request error
    QVERIFY(answers.waitFor(3, PrePath));
    QCOMPARE(changed.size(), 0);
    QVERIFY(m_store->getOrderPreview(5, 1, 3).isEmpty());
    // Each failure names the price it was for, with the store's words for it.
    QCOMPARE(failed.size(), 3);
    // The signal carries plan, quantity, payment method and coupon before the text, so a page that
    // has moved on to another choice can tell that the failure is not for the price it shows.
    QCOMPARE(failed.at(0), (QVariantList{5, 1, 3, QString(), u"Plan sold out"_s}));
    QCOMPARE(failed.at(1).mid(0, 4), (QVariantList{5, 1, 3, QString()}));
    QVERIFY(!failed.at(1).at(4).toString().isEmpty());
    QCOMPARE(failed.at(2), (QVariantList{5, 1, 3, u"SAVE5"_s, u"Failed to calculate order"_s}));
}

// One cache for every price: a coupon is part of the key, and a pre-order fills the cache the
// previews read.
void TestStoreHandler::previewsShareOneCacheKeyedByCoupon()
{
    // The replies are given out in order: the first to the preview with the coupon, the second to
    // the pre-order without one. Their amounts differ, 12.55 and 17.55, so a mixed-up key would
    // show in the values.
    m_backend.enqueue("POST", PrePath, FakeReply::success(object(R"({"price": 1990,
        "amount": 1255, "discount": 0, "coupon": "SAVE5", "coupon_discount": 500})")));
    m_backend.enqueue("POST", PrePath, FakeReply::success(object(R"({"price": 1990,
        "amount": 1755, "discount": 0, "coupon": "", "coupon_discount": 0})")));
    QSignalSpy changed(m_store.get(), &StoreHandler::orderPreviewChanged);
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3, u"SAVE5"_s));
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(m_backend.requestsTo(PrePath).last().json().object().value(u"coupon"_s).toString(),
             u"SAVE5"_s);
    QCOMPARE(m_store->getOrderPreview(5, 1, 3, u"SAVE5"_s).value(u"amount"_s).toDouble(), 12.55);
    QVERIFY(m_store->getOrderPreview(5, 1, 3).isEmpty());

    // The pre-order waits for its answer, so the preview for the same choice is readable right
    // after the call.
    QVERIFY(m_store->preCreateOrder(5, 1, 3));
    QCOMPARE(m_store->getOrderPreview(5, 1, 3).value(u"amount"_s).toDouble(), 17.55);
    HandledAnswers answers;
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3));
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3, u"SAVE5"_s));
    // Both prices are known by now, one from a preview and one from the pre-order, so two more
    // calls cost nothing and the total stays at 2 requests.
    QCOMPARE(answers.inFlight(), 0);
    QCOMPARE(m_backend.requestsTo(PrePath).size(), 2);
}

void TestStoreHandler::preCreateOrderWithAndWithoutCoupon()
{
    m_backend.on("POST", PrePath, FakeReply::success(object(R"({"price": 1990, "amount": 1255,
        "discount": 300, "coupon": "SAVE5", "coupon_discount": 500, "fee_amount": 65})")));
    SignalRecorder signals_(m_store.get());
    QVERIFY(m_store->preCreateOrder(5, 1, 3, u"SAVE5"_s));
    QCOMPARE(m_backend.requestsTo(PrePath).last().json().object().value(u"coupon"_s).toString(),
             u"SAVE5"_s);
    // The preview is stored while the flag is still up; preOrderChanged comes last, when the
    // calculated values below can be read and loading is over.
    QCOMPARE(signals_.entries(),
             QStringList({u"isLoadingChanged"_s, u"orderPreviewChanged"_s, u"isLoadingChanged"_s,
                          u"preOrderChanged"_s}));
    // The numbers of the answer add up: 1990 less 300 discount less 500 coupon plus 65 fee is
    // 1255, shown as 12.55. The discounts and the fee are divided by 100 as well.
    QCOMPARE(m_store->calculatedPrice(), 19.9);
    QCOMPARE(m_store->calculatedAmount(), 12.55);
    QCOMPARE(m_store->couponDiscount(), 5.0);
    QCOMPARE(m_store->calculatedDiscount(), 3.0);
    QCOMPARE(m_store->calculatedFee(), 0.65);
    QVERIFY(m_store->getOrderPreview(5, 1, 3).isEmpty()); // a coupon price is no catalogue price
    QCOMPARE(m_store->getOrderPreview(5, 1, 3, u"SAVE5"_s).value(u"amount"_s).toDouble(), 12.55);

    signals_.clear();
    QVERIFY(m_store->preCreateOrder(5, 1, 3));
    // Without a coupon the key is missing from the body; an empty text under that key would be a
    // different request.
    QVERIFY(!m_backend.requestsTo(PrePath).last().json().object().contains(u"coupon"_s));
    QCOMPARE(signals_.entries(),
             QStringList({u"isLoadingChanged"_s, u"orderPreviewChanged"_s, u"isLoadingChanged"_s,
                          u"preOrderChanged"_s}));
    QCOMPARE(m_store->getOrderPreview(5, 1, 3).value(u"amount"_s).toDouble(), 12.55);

    // A failure keeps the last price.
    m_backend.on("POST", PrePath, FakeReply::failure(QString()));
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QVERIFY(!m_store->preCreateOrder(5, 1, 3, u"BAD"_s));
    QCOMPARE(failed.first().first().toString(), u"Failed to calculate order"_s);
    // The refused coupon must not blank the price on the page, so the amount of the last
    // successful pre-order stays, and the loading flag comes down in spite of the failure.
    QCOMPARE(m_store->calculatedAmount(), 12.55);
    QVERIFY(!m_store->isLoading());
}

// --- orders ---------------------------------------------------------------------------------

void TestStoreHandler::purchaseOrRenewalFromOwnSubscriptions_data()
{
    // A subscription the user holds for the same plan turns the order into a renewal that names
    // the subscription's id, and a valid one is preferred to an expired one. With none held for
    // plan 5 the order is a purchase that names the plan.
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");

    // T0 is 1,750,000,000,000 ms.
    QTest::newRow("valid after expired")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "a", "expire_time": 1700000000},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 1800000000}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":12})");
    QTest::newRow("only expired")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "a", "expire_time": 1700000000},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 1600000000}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":11})");
    // Expiry times come in seconds or milliseconds. Read as seconds, 1,700,000,000,000 would lie
    // far in the future and id 11 would look valid; read correctly it is before T0, so id 12 is
    // renewed.
    QTest::newRow("expiry in ms")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "a", "expire_time": 1700000000000},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 1800000000000}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":12})");
    // An expiry of 0 means that the subscription does not end, so it counts as valid and is
    // preferred to the expired one before it.
    QTest::newRow("no expiry")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "a", "expire_time": 1700000000},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 0}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":12})");
    // Read as 0 it would never expire.
    QTest::newRow("unreadable expiry counts as expired")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "a", "expire_time": 1700000000},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 1e300},
                         {"id": 13, "subscribe_id": 5, "token": "c", "expire_time": 1800000000}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":13})");
    // Id 11 would not expire, but with an empty token it does not count as held. The expired id 12
    // is renewed in its place.
    QTest::newRow("empty token not held")
        << QByteArray(R"([{"id": 11, "subscribe_id": 5, "token": "", "expire_time": 0},
                         {"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 1600000000}])")
        << RenewalPath << QByteArray(R"({"payment":3,"quantity":1,"user_subscribe_id":12})");
    QTest::newRow("other plan") << QByteArray(
        R"([{"id": 11, "subscribe_id": 6, "token": "a", "expire_time": 0}])")
                                << PurchasePath
                                << QByteArray(R"({"payment":3,"quantity":1,"subscribe_id":5})");
    QTest::newRow("none held") << QByteArray("[]") << PurchasePath
                               << QByteArray(R"({"payment":3,"quantity":1,"subscribe_id":5})");
}

void TestStoreHandler::purchaseOrRenewalFromOwnSubscriptions()
{
    QFETCH(QByteArray, held);
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    setUserSubscriptions(QJsonDocument::fromJson(held).array());
    // Just the expected endpoint gets a reply. An order sent to the other one would count as
    // unexpected, besides failing the sum below.
    m_backend.on("POST", endpoint, FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}}));

    QVERIFY(m_store->createOrder(5, 1, 3));
    QCOMPARE(authorizationOf(m_backend.requestsTo(UserSubscribePath).first()), QByteArray("tok-1"));
    // One order in total over both endpoints: a purchase next to a renewal would charge the user
    // twice.
    QCOMPARE(m_backend.requestsTo(PurchasePath).size() + m_backend.requestsTo(RenewalPath).size(),
             1);
    const RecordedRequest order = m_backend.requestsTo(endpoint).first();
    QCOMPARE(order.body, body);
    QCOMPARE(authorizationOf(order), QByteArray("tok-1"));
}

void TestStoreHandler::successfulOrderMarksCatalogueStale()
{
    QVERIFY(loadCatalogue());
    setUserSubscriptions({});
    m_backend.on("POST", PurchasePath, FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD7"_s}}));
    SignalRecorder signals_(m_store.get());
    QVERIFY(m_store->createOrder(5, 3, 3, u"SAVE"_s));
    QCOMPARE(m_backend.requestsTo(PurchasePath).first().json().object().value(u"coupon"_s),
             QJsonValue(u"SAVE"_s));
    // The order's number is taken and given back first, then the catalogue is marked stale, and
    // orderCreated comes last. A page that reacts to it can therefore ask for the checkout at once
    // without being refused as busy.
    QCOMPARE(signals_.entries(),
             QStringList({u"runningOrderRequestChanged"_s, u"runningOrderRequestChanged"_s,
                          u"storeDataChanged"_s, u"orderCreated:ORD7"_s}));
    // Stale is not empty: the plans stay on the page until newer ones arrive. The next load asks
    // again for the two per-user lists and leaves the site configuration, which an order does not
    // change.
    QVERIFY(!m_store->hasStoreData());
    QCOMPARE(m_store->subscriptionNames().size(), 2); // still shown

    const qsizetype before = m_backend.requests().size();
    QVERIFY(m_store->ensureStoreData());
    QTRY_VERIFY(!m_store->isLoading());
    QStringList sent = pathsOf(m_backend.requests().mid(before));
    sent.sort();
    QCOMPARE(sent, QStringList({MethodsPath, PlansPath}));
}

void TestStoreHandler::balanceOrders_data()
{
    // The number of method requests includes the first load, so 1 means that the order used what
    // was known and 2 that it loaded the list again.
    QTest::addColumn<QByteArray>("cached"); // the payment methods loaded before
    QTest::addColumn<bool>("signInAgain"); // which drops them
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<FakeReply>("reload");
    QTest::addColumn<int>("methodRequests");
    QTest::addColumn<QByteArray>("order"); // the purchase body; none when the order fails
    QTest::addColumn<QString>("error");

    const QByteArray balance = R"({"list": [{"id": 21, "platform": "balance"}]})";
    const QByteArray alipay = R"({"list": [{"id": 3, "platform": "alipay"}]})";
    const FakeReply otherBalance =
        FakeReply::success(object(R"({"list": [{"id": 22, "platform": "balance"}]})"));
    // Answers a reload that must not happen. If it did, the order would fail with another text and
    // the count would be 2.
    const FakeReply unused = FakeReply::failure(u"unused"_s, 500);

    QTest::newRow("balance method cached")
        << balance << false << qint64(0) << unused << 1
        << QByteArray(R"({"payment":21,"quantity":1,"subscribe_id":5})") << QString();
    // The balance id stays known until a load replaces it.
    QTest::newRow("signed in again: loaded first")
        << balance << true << qint64(0) << otherBalance << 2
        << QByteArray(R"({"payment":22,"quantity":1,"subscribe_id":5})") << QString();
    QTest::newRow("stale methods: loaded first")
        << alipay << false << qint64(600'000) << otherBalance << 2
        << QByteArray(R"({"payment":22,"quantity":1,"subscribe_id":5})") << QString();
    // A fresh cache is not reloaded.
    QTest::newRow("no balance method")
        << alipay << false << qint64(0) << unused << 1 << QByteArray()
        << u"Balance payment method is unavailable"_s;
    // A reload that fails is reported by itself.
    QTest::newRow("reload refused")
        << alipay << false << qint64(600'000) << FakeReply::failure(u"Maintenance"_s) << 2
        << QByteArray() << u"Maintenance"_s;
}

void TestStoreHandler::balanceOrders()
{
    QFETCH(QByteArray, cached);
    QFETCH(bool, signInAgain);
    QFETCH(qint64, ageMs);
    QFETCH(FakeReply, reload);
    QFETCH(int, methodRequests);
    QFETCH(QByteArray, order);
    QFETCH(QString, error);

    // The first request takes the queued reply and later ones the standing reply, so the cached
    // list and the reloaded one can differ. The new balance id, 22 in place of 21, shows which of
    // them the order used.
    m_backend.enqueue("GET", MethodsPath, FakeReply::success(object(cached.constData())));
    m_backend.on("GET", MethodsPath, reload);
    QVERIFY(m_store->fetchPaymentMethods());
    if (signInAgain) {
        // Signing out and in again drops the cached methods, so the order has to load them before
        // it knows where to take the money from.
        AuthHandler::getInstance()->logout();
        QVERIFY(signIn());
    }
    m_now = T0 + ageMs;
    setUserSubscriptions({});
    m_backend.on("POST", PurchasePath, FakeReply::success(QJsonObject{{u"order_no"_s, u"B1"_s}}));
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);

    // Waits for the whole chain, which is at most a reload of the methods, the lookup of
    // subscriptions and the purchase. The result is true exactly in the rows that expect no error.
    QCOMPARE(m_store->createBalanceOrder(5, 1), error.isEmpty());
    QCOMPARE(m_backend.requestsTo(MethodsPath).size(), methodRequests);
    const QList<RecordedRequest> orders = m_backend.requestsTo(PurchasePath);
    // A failure before the purchase must leave no purchase behind: nothing may be ordered with an
    // unknown payment method.
    QCOMPARE(orders.size(), order.isEmpty() ? 0 : 1);
    if (!order.isEmpty())
        QCOMPARE(orders.first().body, order);
    QCOMPARE(failed.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(failed.first().first().toString(), error);
}

void TestStoreHandler::resetTrafficOrder()
{
    QVERIFY(loadCatalogue());
    SignalRecorder signals_(m_store.get());
    // An id of 0, for the subscription or for the payment method, is refused with a message and
    // without a request.
    QVERIFY(!m_store->createResetTrafficOrder(0, 3));
    QVERIFY(!m_store->createResetTrafficOrder(7, 0));
    QCOMPARE(signals_.entries().filter(u"operationFailed"_s),
             QStringList({u"operationFailed:Failed to create order"_s,
                          u"operationFailed:Failed to create order"_s}));
    QCOMPARE(m_backend.requestsTo(ResetPath).size(), 0);

    m_backend.on("POST", ResetPath, FakeReply::success(QJsonObject{{u"order_no"_s, u"R1"_s}}));
    signals_.clear();
    QVERIFY(m_store->createResetTrafficOrder(7, 3));
    // The caller names the subscription, so there is no lookup before the order. The body has
    // neither a quantity nor a plan.
    QCOMPARE(m_backend.requestsTo(ResetPath).first().body,
             QByteArray(R"({"payment":3,"user_subscribe_id":7})"));
    QCOMPARE(m_backend.requestsTo(UserSubscribePath).size(), 0);
    // No storeDataChanged here, in contrast to a purchase: what the catalogue holds is not
    // affected.
    QCOMPARE(signals_.entries(),
             QStringList({u"runningOrderRequestChanged"_s, u"runningOrderRequestChanged"_s,
                          u"orderCreated:R1"_s}));
    QVERIFY(m_store->hasStoreData()); // a traffic reset leaves the catalogue fresh
}

void TestStoreHandler::ordersAreNeverRepeatedAfterAClosedConnection_data()
{
    // One row for each kind of request that spends money. A closed connection does not tell
    // whether the backend has already acted on it, so sending it again could order or pay twice.
    QTest::addColumn<QString>("path");
    QTest::newRow("purchase") << PurchasePath;
    QTest::newRow("reset") << ResetPath;
    QTest::newRow("checkout") << CheckoutPath;
}

void TestStoreHandler::ordersAreNeverRepeatedAfterAClosedConnection()
{
    QFETCH(QString, path);
    setUserSubscriptions({});
    m_backend.on("POST", path, FakeReply::closeConnection());
    // While routes recover, requests are retried after connection failures: an order must not be.
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    bool ok = true;
    if (path == PurchasePath)
        ok = m_store->createOrder(5, 1, 3);
    else if (path == ResetPath)
        ok = m_store->createResetTrafficOrder(7, 3);
    else
        ok = m_store->checkoutOrder(u"ORD1"_s);
    QVERIFY(!ok);
    QCOMPARE(failed.size(), 1);
    // The failure is told once, with the text for a backend out of reach, although the recovery
    // window is open at the time.
    QCOMPARE(failed.first().first().toString(), FailureText::Unreachable);
    QVERIFY(!m_store->isLoading());
    // A retry would be due after the first delay.
    QVERIFY(waitPastDelay(ShortDelaysMs[1]));
    QTRY_COMPARE_WITH_TIMEOUT(requestsOnTheirWay(), 0, AnswerWaitMs); // and would have arrived
    QCOMPARE(m_backend.requestsTo(path).size(), 1);

    // The same window does repeat a read: the retries are live.
    m_backend.on("GET", UserSubscribePath, FakeReply::closeConnection());
    // Now the lookup of subscriptions is the request that fails. It is a GET, so it is retried,
    // and because it fails to the end no order follows; the count taken here must still hold at
    // the close.
    const qsizetype orders = m_backend.requestsTo(path).size();
    MessageCapture capture;
    // Each retry writes one warning, with attempts 2 to 5 making four of them. They are announced
    // to QTest in advance, for a test would otherwise fail on a warning it does not expect and
    // also on an expected one that does not come.
    for (int attempt = 2; attempt <= NetworkHandler::MaxAttempts; ++attempt) {
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"\\]: Retrying async request after route transition error: "
                               u".*%1 Connection closed attempt %2 of 5$"_s.arg(UserSubscribePath)
                                   .arg(attempt)));
    }
    QVERIFY(!m_store->createOrder(5, 1, 3));
    // Closes the recovery window, so that a closed connection in a later test is not retried.
    NetworkHandler::beginRouteRecovery(0);
    QCOMPARE(capture.warnings().filter(u"Retrying"_s).size(), NetworkHandler::MaxAttempts - 1);
    // For purchases the failed lookup kept the order from being sent at all; for the other two
    // rows it shows that createOrder() does not touch their endpoints.
    QCOMPARE(m_backend.requestsTo(path).size(), orders);
}

// Asks for an order or checkout as a page would, in the plain or the Async form: the plain form's
// result, false for the Async one.
bool TestStoreHandler::askForOrder(const QString &operation, bool async)
{
    // All forms use the same values: plan 5, quantity 1 and method 3, subscription 7 for the
    // reset, ORD1 for the checkout. A name that matches none of the branches ends in the checkout,
    // so a new operation needs a branch here.
    StoreHandler &store = *m_store;
    if (operation == u"order"_s) {
        if (!async)
            return store.createOrder(5, 1, 3);
        store.createOrderAsync(5, 1, 3);
    } else if (operation == u"reset"_s) {
        if (!async)
            return store.createResetTrafficOrder(7, 3);
        store.createResetTrafficOrderAsync(7, 3);
    } else if (operation == u"balance"_s) {
        if (!async)
            return store.createBalanceOrder(5, 1);
        store.createBalanceOrderAsync(5, 1);
    } else {
        if (!async)
            return store.checkoutOrder(u"ORD1"_s, u"pc"_s);
        store.checkoutOrderAsync(u"ORD1"_s, u"pc"_s);
    }
    // The Async forms return a number for the request, which is of no use here: the callers follow
    // the signals and runningOrderRequest().
    return false;
}

void TestStoreHandler::asyncOrderEndsAsThePlainOneFromTheMainLoop_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<FakeReply>("lookup"); // the user's own subscriptions, asked before an order
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("reply");

    // Two answers to the lookup: an empty list leads to a purchase, a held subscription for plan 5
    // that does not expire leads to a renewal.
    const FakeReply none = FakeReply::success(QJsonObject{{u"list"_s, QJsonArray()}});
    const FakeReply held = FakeReply::success(
        object(R"({"list": [{"id": 12, "subscribe_id": 5, "token": "b", "expire_time": 0}]})"));
    const FakeReply created = FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD7"_s}});
    const FakeReply page = FakeReply::success(object(R"({"checkout_url": "https://p.example"})"));
    QTest::newRow("purchase") << "order" << none << PurchasePath << created;
    QTest::newRow("renewal") << "order" << held << RenewalPath << created;
    // The lookup refuses the session here, and the renewal is refused too, so the order ends
    // before the purchase is sent. Both forms have to stop at the same point.
    QTest::newRow("lookup refused")
        << "order" << FakeReply::failure(u"Invalid access"_s) << PurchasePath << created;
    QTest::newRow("order refused")
        << "order" << none << PurchasePath << FakeReply::failure(u"Plan sold out"_s);
    // The saved password is refused too: the session ends, and says so itself.
    QTest::newRow("order 401 ends the session")
        << "order" << none << PurchasePath << FakeReply::failure(u"x"_s, 401);
    QTest::newRow("traffic reset") << "reset" << none << ResetPath << created;
    // No balance method is known yet: the payment methods are loaded first.
    QTest::newRow("balance order") << "balance" << none << PurchasePath << created;
    QTest::newRow("checkout") << "checkout" << none << CheckoutPath << page;
    QTest::newRow("checkout from the balance")
        << "checkout" << none << CheckoutPath
        << FakeReply::success(object(R"({"type": "balance"})"));
    // The connection closes without an answer. The Async form has to report this from the main
    // loop as well and free the place for the next order.
    QTest::newRow("checkout unreachable")
        << "checkout" << none << CheckoutPath << FakeReply::closeConnection();
}

// The Async form returns before any event is handled; the answer, handled from the main loop,
// ends the order with the same signals, requests and state as the plain form.
void TestStoreHandler::asyncOrderEndsAsThePlainOneFromTheMainLoop()
{
    QFETCH(QString, operation);
    QFETCH(FakeReply, lookup);
    QFETCH(QString, path);
    QFETCH(FakeReply, reply);

    // What the two forms must share once they have ended: the recorded call, the paths in the
    // order they were asked for, and the state of session and payment methods.
    struct Outcome
    {
        CallTrace call;
        QStringList sent;
        bool loggedIn = false;
        bool hasPaymentMethods = false;
    };
    // Runs the operation once, under equal conditions each time. The two runs share the account
    // handler, so whatever the first one changes there has to be made good before the second.
    const auto runOnce = [&](bool async) {
        // A row whose session ends in the plain run leaves the account signed out, and the second
        // run could not start its order.
        if (!AuthHandler::getInstance()->isLoggedIn())
            [&] {
                // QVERIFY leaves its function with a bare return, which does not compile in a
                // lambda that returns an Outcome. The small inner lambda gives it a function
                // without a result.
                QVERIFY(signIn());
            }();
        // Cleared after the sign-in, so that the compared paths begin with the operation itself
        // and do not depend on whether a sign-in was needed.
        m_backend.reset();
        m_backend.on("GET", UserSubscribePath, lookup);
        m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()));
        m_backend.on("POST", path, reply);
        // Every renewal is refused. The rows that are refused with a 401 or by message thus end
        // the session in both forms, which loggedIn then compares.
        m_backend.on("POST", LoginPath, FakeReply::failure(u"Wrong password"_s, 401));
        // A new handler has empty caches. With the old one the second balance order would already
        // know the payment methods and send one request less.
        m_store = std::make_unique<StoreHandler>();
        m_store->setClock([this] { return m_now; });
        SignalRecorder recorder(m_store.get());
        Outcome outcome;
        outcome.call = traceCall(
            recorder, [&] { askForOrder(operation, async); },
            [&] { return m_store->runningOrderRequest() == 0; });
        outcome.sent = pathsOf(m_backend.requests());
        outcome.loggedIn = AuthHandler::getInstance()->isLoggedIn();
        outcome.hasPaymentMethods = m_store->hasPaymentMethods();
        return outcome;
    };

    const Outcome plain = runOnce(false);
    const Outcome async = runOnce(true);
    compareAsyncWithPlain(plain.call, async.call);
    // A failed check inside the helper returns from the helper and not from here, so the test has
    // to ask whether it may go on.
    if (QTest::currentTestFailed())
        return;
    // At return only the start is announced; the answer's signals follow later.
    QCOMPARE(async.call.atReturn, plain.call.atEnd.mid(0, async.call.atReturn.size()));
    QVERIFY(async.call.atReturn.size() < async.call.atEnd.size());
    QCOMPARE(async.sent, plain.sent);
    QCOMPARE(async.loggedIn, plain.loggedIn);
    QCOMPARE(async.hasPaymentMethods, plain.hasPaymentMethods);
}

void TestStoreHandler::oneOrderAtATime_data()
{
    // The first operation is the one that waits, the second is asked for meanwhile. The replies
    // cover a success, a refusal, a closed connection and a server error, since the place must
    // become free however the first one ends.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("again"); // asked for while the first waits
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("reply");

    const FakeReply created = FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}});
    const FakeReply page = FakeReply::success(object(R"({"checkout_url": "https://p.example"})"));
    QTest::newRow("order") << "order"
                           << "order" << PurchasePath << created;
    QTest::newRow("checkout while an order waits, refused")
        << "order"
        << "checkout" << PurchasePath << FakeReply::failure(u"Plan sold out"_s);
    QTest::newRow("balance order while a reset waits, unreachable")
        << "reset"
        << "balance" << ResetPath << FakeReply::closeConnection();
    QTest::newRow("order while a checkout waits") << "checkout"
                                                  << "order" << CheckoutPath << page;
    QTest::newRow("reset while a checkout waits, server error")
        << "checkout"
        << "reset" << CheckoutPath << FakeReply::failure(u"boom"_s, 500);
    QTest::newRow("balance order") << "balance"
                                   << "balance" << PurchasePath << created;
}

// Every order and checkout a page can ask for, asked for while one waits for the backend (a
// second click, the other page), is refused; however the one waiting ends, the next goes out.
void TestStoreHandler::oneOrderAtATime()
{
    QFETCH(QString, operation);
    QFETCH(QString, again);
    QFETCH(QString, path);
    QFETCH(FakeReply, reply);
    setUserSubscriptions({});
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()));
    // The delay of 200 ms keeps the first operation waiting long enough for the second to be asked
    // for.
    m_backend.on("POST", path, reply.withDelay(200));
    SignalRecorder recorder(m_store.get());
    // The helper gets four functions: one that starts the operation, one that counts its requests
    // at the backend, one that counts how many have ended, and one that asks for the other
    // operation.
    expectOneAtATime(
        {[&] { askForOrder(operation, true); },
         [&] { return int(m_backend.requestsTo(path).size()); },
         [&] {
             // Counts endings of the operation that waits. The second filter takes out the busy
             // message by a negative lookahead, because that failure belongs to the request that
             // was refused and would be counted as an ending too early.
             return int(
                 recorder.entries()
                     .filter(QRegularExpression(u"^(orderCreated|checkoutReady|operationFailed)"_s))
                     .filter(QRegularExpression(u"^(?!operationFailed:"_s
                                                + StoreHandler::OrderBusyText + u")"_s))
                     .size());
         },
         [&] {
             askForOrder(again, true);
         }});
}

// --- checkout and order status --------------------------------------------------------------

// A purchase asked for while a points redemption waits on a slow backend is refused, and only
// the purchase hears of it; the redemption's order names the redemption, never the purchase.
void TestStoreHandler::refusedOrderIsToldOnlyToItsAsker()
{
    setUserSubscriptions({});
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()));
    m_backend.on("POST", PurchasePath,
                 FakeReply::success(QJsonObject{{u"order_no"_s, u"R1"_s}}).withDelay(300));
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    QSignalSpy created(m_store.get(), &StoreHandler::orderCreated);
    // Keeps the number read at each change and not just how often it changed, so it shows whether
    // the refused purchase held the place for even a moment.
    QList<int> running;
    connect(m_store.get(), &StoreHandler::runningOrderRequestChanged, this,
            [&] { running.append(m_store->runningOrderRequest()); });

    const int redemption = m_store->createBalanceOrderAsync(5, 1);
    // Waits until the redemption's order is at the backend. From here its answer takes 300 ms,
    // which leaves time for the purchase to be refused.
    QTRY_COMPARE(m_backend.requestsTo(PurchasePath).size(), 1);
    const int purchase = m_store->createOrderAsync(5, 1, 3);
    // A refused request gets a number of its own all the same, since the failure has to name the
    // asker. A number of 0 in runningOrderRequest() stands for no order.
    QVERIFY(purchase != redemption);
    QCOMPARE(failed.size(), 0); // told from the main loop, as an answer is
    QTRY_COMPARE(failed.size(), 1);
    // The failure carries the text and the number of the purchase, so the page that waits for the
    // redemption can ignore it. The redemption is still the one under way.
    QCOMPARE(failed.first(), QVariantList({StoreHandler::OrderBusyText, purchase}));
    QCOMPARE(m_store->runningOrderRequest(), redemption);

    QTRY_COMPARE(created.size(), 1);
    QCOMPARE(created.first(), QVariantList({u"R1"_s, redemption}));
    QCOMPARE(failed.size(), 1);
    // Two changes in all, to the redemption's number and back to 0. The purchase does not appear
    // among them.
    QCOMPARE(running, QList<int>({redemption, 0}));
    // Nothing of the purchase went out: the one order is the redemption's, paid from the balance.
    QCOMPARE(m_backend.requestsTo(PurchasePath).size(), 1);
    // 9 is the id of the balance method in methodsData(), while the purchase asked to pay with 3;
    // the body thus tells whose order was sent.
    QVERIFY(m_backend.requestsTo(PurchasePath).constFirst().body.contains(R"("payment":9)"));
    QVERIFY(!m_store->isLoading());
}

// The catalogue's loading state and the order under way are apart: an order that ends while the
// plans still load leaves isLoading set, and an order alone never sets it.
void TestStoreHandler::ordersLeaveTheCatalogueLoadingAlone()
{
    serveCatalogue();
    // The plans take 400 ms while the order's answers come without delay, so the order ends in the
    // middle of the load.
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()).withDelay(400));
    setUserSubscriptions({});
    m_backend.on("POST", PurchasePath, FakeReply::success(QJsonObject{{u"order_no"_s, u"O1"_s}}));
    QSignalSpy created(m_store.get(), &StoreHandler::orderCreated);

    QVERIFY(m_store->ensureStoreData());
    const int order = m_store->createOrderAsync(5, 1, 3);
    QCOMPARE(m_store->runningOrderRequest(), order);
    QTRY_COMPARE(created.size(), 1);
    // The order has ended and the plans have not: its number is back to 0 and the loading flag
    // still up. With a shared flag, the end of the order would have hidden the load.
    QCOMPARE(m_store->runningOrderRequest(), 0);
    QVERIFY(m_store->isLoading());
    QTRY_VERIFY(!m_store->isLoading());
    QVERIFY(m_store->hasStoreSubscriptions());

    // The reverse case: the catalogue is at rest, an order runs, and the flag must stay down.
    const int next = m_store->createOrderAsync(5, 1, 3);
    QCOMPARE(m_store->runningOrderRequest(), next);
    QVERIFY(!m_store->isLoading());
    QTRY_COMPARE(created.size(), 2);
}

// A combined load started while a plain fetch waits: loading ends when the last of them has,
// not at the first answer, nor never.
void TestStoreHandler::overlappingCatalogueLoadsEndTogether()
{
    serveCatalogue();
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()).withDelay(300));
    // Stores the flag as a page would read it at each storeDataChanged. The last value has to be
    // false, or a page that updates on this signal would show a load for good.
    QList<bool> loadingAtEachAnswer;
    connect(m_store.get(), &StoreHandler::storeDataChanged, this,
            [&] { loadingAtEachAnswer.append(m_store->isLoading()); });
    // The fetch on the next line blocks but runs an event loop while it waits. The timer fires in
    // there, so the combined load really starts while the plans are being asked for.
    QTimer::singleShot(0, m_store.get(), [&] { QVERIFY(m_store->ensureStoreData()); });
    QVERIFY(m_store->fetchSubscriptions(true)); // the plans answer before the methods
    // The plans are in, but the methods need 300 ms, so the load as a whole is still under way
    // after the plain fetch has returned.
    QVERIFY(m_store->isLoading());
    QTRY_VERIFY(!m_store->isLoading());
    QVERIFY(m_store->hasStoreData());
    QCOMPARE(loadingAtEachAnswer.constLast(), false);
}

// An order refused with the token another request's renewal has replaced meanwhile renews
// nothing more: the session is renewed once, and the order reports the refusal.
void TestStoreHandler::refusalAfterAnotherRenewalSignsInOnce()
{
    setUserSubscriptions({});
    // The refusal takes 300 ms, long enough for the renewal started below to end first. When it
    // arrives, the order's token tok-1 is no longer the current one.
    m_backend.on("POST", PurchasePath, FakeReply::failure(u"x"_s, 401).withDelay(300));
    m_backend.on("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}}));
    QSignalSpy failed(m_store.get(), &StoreHandler::operationFailed);
    HandledAnswers answers;

    const int order = m_store->createOrderAsync(5, 1, 3);
    QTRY_COMPARE(m_backend.requestsTo(PurchasePath).size(), 1);
    // Another client's refusal renews the session while the order waits.
    AuthHandler::getInstance()->renewRefusedToken(u"tok-1"_s, [](const QString &) {});
    // The renewal must be complete before the order's refusal comes in; this order of events is
    // what the test is about.
    QTRY_COMPARE(AuthHandler::getInstance()->authToken(), u"tok-2"_s);

    QTRY_COMPARE(failed.size(), 1);
    // The failure carries the order's number. The order is not sent again with the new token,
    // because a POST is not repeated.
    QCOMPARE(failed.first(), QVariantList({FailureText::AuthExpired, order}));
    QTRY_COMPARE(answers.inFlight(), 0);
    // The count begins where answers was created, after the sign-in of init(). One login is
    // therefore the other client's renewal, and a second would be one the order made needlessly.
    QCOMPARE(answers.to(LoginPath), 1);
    QVERIFY(AuthHandler::getInstance()->isLoggedIn());
}

void TestStoreHandler::checkoutTargets_data()
{
    QTest::addColumn<QByteArray>("data");
    // The outcome of a ready checkout is written as
    // ready|checkoutUrl|type|payUrl|qrCode|urlScheme| so an empty field shows as two bars in a
    // row. The other outcomes begin with "failed:" or "balance:".
    QTest::addColumn<QString>("outcome");

    QTest::newRow("checkout page")
        << QByteArray(R"({"type": "link", "checkout_url": "https://pay.example.com/c/1"})")
        << "ready|https://pay.example.com/c/1|link||||";
    QTest::newRow("payurl") << QByteArray(
        R"({"type": "link", "payurl": "https://pay.example.com/p"})")
                            << "ready||link|https://pay.example.com/p|||";
    // An empty "payurl" counts as missing, and "pay_url" is read in its place. The same happens
    // further down when the first one holds an address that may not be opened.
    QTest::newRow("empty payurl, pay_url")
        << QByteArray(R"({"type": "link", "payurl": "", "pay_url": "https://pay.example.com/q"})")
        << "ready||link|https://pay.example.com/q|||";
    QTest::newRow("qr code") << QByteArray(
        R"({"type": "qr", "qrcode": "https://qr.example.com/x", "checkout_url": null})")
                             << "ready||qr||https://qr.example.com/x||";
    QTest::newRow("app link") << QByteArray(
        R"({"type": "app", "urlscheme": "alipays://platformapi/startapp?x=1"})")
                              << "ready||app|||alipays://platformapi/startapp?x=1|";
    // An app address is accepted as payment link when "urlscheme" names the same scheme. In the
    // next row the two schemes differ, so the payment link is dropped and the app link alone is
    // handed on.
    QTest::newRow("app link named for payurl") << QByteArray(
        R"({"type": "app", "payurl": "alipays://pay?x=2", "urlscheme": "alipays://"})")
                                               << "ready||app|alipays://pay?x=2||alipays://|";
    QTest::newRow("app link not named")
        << QByteArray(R"({"type": "app", "payurl": "weixin://pay", "urlscheme": "alipays://x"})")
        << "ready||app|||alipays://x|";
    QTest::newRow("unsafe payurl, pay_url")
        << QByteArray(R"({"type": "link", "payurl": "javascript:run",
                          "pay_url": "https://pay.example.com/q"})")
        << "ready||link|https://pay.example.com/q|||";
    // Addresses that may not be opened count as absent, as does a missing address.
    QTest::newRow("checkout page not web")
        << QByteArray(R"({"type": "link", "checkout_url": "file:///etc/passwd"})")
        << "failed:No checkout URL in response";
    QTest::newRow("checkout page as app link")
        << QByteArray(R"({"type": "link", "checkout_url": "alipays://x", "urlscheme": "ftp://x"})")
        << "failed:No checkout URL in response";
    // A QR code is drawn, never opened: any content passes, a WeChat native code without a
    // "urlscheme" too.
    QTest::newRow("qr wechat native code")
        << QByteArray(R"({"type": "qr", "qrcode": " weixin://wxpay/bizpayurl?pr=abc "})")
        << "ready||qr||weixin://wxpay/bizpayurl?pr=abc||";
    QTest::newRow("qr of any text") << QByteArray(R"({"type": "qr", "qrcode": "data:text/html,x"})")
                                    << "ready||qr||data:text/html,x||";
    // An address or QR text past 8 KiB fails the checkout whole, next to a usable one too.
    const QByteArray longest = "https://pay.example.com/" + QByteArray(8192 - 24, 'a');
    QTest::newRow("qr text at the limit")
        << QByteArray(R"({"type": "qr", "qrcode": ")" + longest + R"("})")
        << "ready||qr||" + QString::fromLatin1(longest) + "||";
    QTest::newRow("qr text past the limit")
        << QByteArray(R"({"type": "qr", "qrcode": ")" + longest + R"(a"})")
        << "failed:Failed to checkout";
    QTest::newRow("checkout page past the limit")
        << QByteArray(R"({"type": "link", "checkout_url": ")" + longest + R"(a"})")
        << "failed:Failed to checkout";
    QTest::newRow("pay link past the limit beside a usable page")
        << QByteArray(R"({"type": "link", "checkout_url": "https://pay.example.com/c",
                          "pay_url": ")"
                      + longest + R"(a"})")
        << "failed:Failed to checkout";
    QTest::newRow("nothing") << QByteArray(R"({"type": "link"})")
                             << "failed:No checkout URL in response";
    // The type is compared letter for letter: "balance" completes the order without a page,
    // "Balance" does not and then lacks an address. The platform of a payment method, in contrast,
    // is recognised in any letter case.
    QTest::newRow("balance") << QByteArray(R"({"type": "balance"})") << "balance:ORD1";
    QTest::newRow("Balance") << QByteArray(R"({"type": "Balance"})")
                             << "failed:No checkout URL in response";
}

void TestStoreHandler::checkoutTargets()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, outcome);
    m_backend.on("POST", CheckoutPath, FakeReply::success(QJsonDocument::fromJson(data).object()));
    // Three signals write into one list, so the comparison with a single entry also proves that a
    // checkout ends in exactly one of the three ways.
    QStringList outcomes;
    connect(m_store.get(), &StoreHandler::checkoutReady, this,
            [&](const QString &checkoutUrl, const QString &type, const QString &payUrl,
                const QString &qrCode, const QString &urlScheme) {
                outcomes.append(
                    QStringList{u"ready"_s, checkoutUrl, type, payUrl, qrCode, urlScheme, QString()}
                        .join(u'|'));
            });
    connect(m_store.get(), &StoreHandler::balanceCheckoutCompleted, this,
            [&](const QString &orderNo) { outcomes.append("balance:" + orderNo); });
    connect(m_store.get(), &StoreHandler::operationFailed, this,
            [&](const QString &error) { outcomes.append("failed:" + error); });

    // The result says whether the request went well, not whether there is something to open. It is
    // true in the rows that fail for want of an address too, and the signal tells the difference.
    QVERIFY(m_store->checkoutOrder(u"ORD1"_s, u"desktop"_s)); // the backend answered success
    QCOMPARE(outcomes, QStringList{outcome});
    QVERIFY(!m_store->isLoading());
}

void TestStoreHandler::checkoutRequestBody()
{
    m_backend.on("POST", CheckoutPath,
                 FakeReply::success(object(R"({"checkout_url": "https://p.example.com"})")));
    // The device name is trimmed and left out of the body when there is none. An empty order
    // number is sent on as it is, unlike in a status poll, which refuses it.
    QVERIFY(m_store->checkoutOrder(u"ORD1"_s, u"  pc  "_s));
    QVERIFY(m_store->checkoutOrder(QString()));
    const QList<RecordedRequest> sent = m_backend.requestsTo(CheckoutPath);
    QCOMPARE(authorizationOf(sent.at(0)), QByteArray("tok-1"));
    // The return address is the public base: the update URL without its closing slash, query and
    // fragment.
    QCOMPARE(
        sent.at(0).json().object(),
        QJsonObject(
            {{u"orderNo"_s, u"ORD1"_s}, {u"returnUrl"_s, PublicBase}, {u"device"_s, u"pc"_s}}));
    QCOMPARE(sent.at(1).json().object(),
             QJsonObject({{u"orderNo"_s, QString()}, {u"returnUrl"_s, PublicBase}}));
}

void TestStoreHandler::checkoutNeedsAWebBase_data()
{
    // The checkout needs an address to return to, and it comes from the update URL. Without a host
    // or with a scheme other than web there is none.
    QTest::addColumn<QString>("updateUrl");
    QTest::newRow("none yet") << QString();
    QTest::newRow("no host") << u"https:///download"_s;
    QTest::newRow("not web") << u"ftp://www.brelvix.com/"_s;
}

void TestStoreHandler::checkoutNeedsAWebBase()
{
    QFETCH(QString, updateUrl);
    VersionChecker::getInstance()->setUpdateUrl(updateUrl);
    SignalRecorder signals_(m_store.get());
    QVERIFY(!m_store->checkoutOrder(u"ORD1"_s));
    // The order's place is taken and freed although nothing is sent, and the failure comes after
    // that, in the same sequence as for a refusal by the backend.
    QCOMPARE(signals_.entries(),
             QStringList({u"runningOrderRequestChanged"_s, u"runningOrderRequestChanged"_s,
                          u"operationFailed:App update URL is unavailable"_s}));
    QCOMPARE(m_backend.requestsTo(CheckoutPath).size(), 0);
}

void TestStoreHandler::orderStatusAnswers_data()
{
    QTest::addColumn<QString>("answeredNumber");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reportedNumber");

    // Paid (2, 5), failed (3, 4) and pending are all handed on unchanged.
    QTest::newRow("paid 2") << "ORD1" << 2 << "ORD1";
    QTest::newRow("paid 5") << "ORD1" << 5 << "ORD1";
    QTest::newRow("failed 3") << "ORD1" << 3 << "ORD1";
    QTest::newRow("failed 4") << "ORD1" << 4 << "ORD1";
    QTest::newRow("pending 1") << "ORD1" << 1 << "ORD1";
    // When the answer names no order, the number that was asked for is reported, so the page can
    // still match the result.
    QTest::newRow("no number") << "" << 2 << "ORD1";
}

void TestStoreHandler::orderStatusAnswers()
{
    QFETCH(QString, answeredNumber);
    QFETCH(int, status);
    QFETCH(QString, reportedNumber);
    m_backend.on(
        "GET", DetailPath,
        FakeReply::success(QJsonObject{{u"order_no"_s, answeredNumber}, {u"status"_s, status}}));
    QSignalSpy updated(m_store.get(), &StoreHandler::orderStatusUpdated);
    // Polls run again and again in the background. They must not touch the loading flag, or the
    // page would flicker with each of them.
    QSignalSpy loading(m_store.get(), &StoreHandler::isLoadingChanged);
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    QTRY_COMPARE(updated.size(), 1);
    QCOMPARE(updated.first(), QList<QVariant>({reportedNumber, status}));
    QCOMPARE(loading.size(), 0);
    const RecordedRequest request = m_backend.requestsTo(DetailPath).first();
    QCOMPARE(request.query.queryItemValue(u"order_no"_s), u"ORD1"_s);
    QCOMPARE(authorizationOf(request), QByteArray("tok-1"));

    // The next poll goes out once the answer is in.
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    QTRY_COMPARE(updated.size(), 2);
}

// An order, its checkout and a status poll that fail report one failure each, with the
// backend's message or the request's own text. How the failure
// travels differs: a synchronous request reports it around the loading flag (the user's
// subscriptions, looked up before an order, before the flag drops; the request itself after),
// a status poll through its own signal.
void TestStoreHandler::requestFailures_data()
{
    // The column "sent" counts requests to the operation's own path, without the lookup. It is 0
    // where the lookup fails or the number is missing, 1 for orders and 2 for the poll that is
    // repeated after a renewal.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<FakeReply>("lookupReply");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("reported");

    const FakeReply none = FakeReply::success(QJsonObject{{u"list"_s, QJsonArray()}});
    const FakeReply created = FakeReply::success(QJsonObject{{u"order_no"_s, u"X"_s}});
    const FakeReply noMsg = FakeReply::failure(QString());
    const QString within = u"by the order"_s;
    const QString after = within;
    const QString status = u"as a status"_s;
    QTest::newRow("order: lookup without msg")
        << "order" << noMsg << created << 0 << u"Failed to fetch current subscriptions"_s << within;
    QTest::newRow("order: lookup msg") << "order" << FakeReply::failure(u"Invalid access"_s)
                                       << created << 0 << u"Invalid access"_s << within;
    // The lookup is a GET and is repeated after the renewal, but this reply refuses the new token
    // as well, so the order ends without being sent.
    QTest::newRow("order: lookup 401") << "order" << FakeReply::failure(u"x"_s, 401) << created << 0
                                       << FailureText::AuthExpired << within;
    QTest::newRow("order without msg")
        << "order" << none << noMsg << 1 << u"Failed to create order"_s << after;
    QTest::newRow("order msg") << "order" << none << FakeReply::failure(u"Plan sold out"_s) << 1
                               << u"Plan sold out"_s << after;
    QTest::newRow("order 502") << "order" << none << FakeReply::failure(u"x"_s, 502) << 1
                               << FailureText::ServerError << after;
    QTest::newRow("checkout without msg")
        << "checkout" << none << noMsg << 1 << u"Failed to checkout"_s << after;
    QTest::newRow("checkout msg") << "checkout" << none << FakeReply::failure(u"Order closed"_s)
                                  << 1 << u"Order closed"_s << after;
    QTest::newRow("checkout 403") << "checkout" << none << FakeReply::failure(u"x"_s, 403) << 1
                                  << FailureText::AuthExpired << after;
    QTest::newRow("status without msg")
        << "status" << none << noMsg << 1 << u"Failed to fetch order status"_s << status;
    QTest::newRow("status msg") << "status" << none << FakeReply::failure(u"Order not found"_s) << 1
                                << u"Order not found"_s << status;
    QTest::newRow("status 401") << "status" << none << FakeReply::failure(u"x"_s, 401) << 2
                                << FailureText::AuthExpired << status;
    QTest::newRow("status of no order")
        << "status of no order" << none << noMsg << 0 << u"Missing order number"_s << status;
}

void TestStoreHandler::requestFailures()
{
    QFETCH(QString, operation);
    QFETCH(FakeReply, lookupReply);
    QFETCH(FakeReply, reply);
    QFETCH(int, sent);
    QFETCH(QString, error);
    QFETCH(QString, reported);
    const QString path = operation == u"order"_s ? PurchasePath
        : operation == u"checkout"_s             ? CheckoutPath
                                                 : DetailPath;
    // Loaded first so that the check at the end has something to look at: a failed order must not
    // mark the catalogue stale, as a successful one does.
    QVERIFY(loadCatalogue());
    m_backend.on("GET", UserSubscribePath, lookupReply);
    m_backend.on(path == DetailPath ? "GET" : "POST", path, reply);
    // The sign-in has used its own queued reply already, so this one serves the renewal.
    m_backend.on("POST", LoginPath, FakeReply::success(QJsonObject{{u"token"_s, u"tok-2"_s}}));

    SignalRecorder signals_(m_store.get());
    QStringList failures;
    QVERIFY(!request(operation, &failures));
    QCOMPARE(failures, QStringList{error});
    QCOMPARE(m_backend.requestsTo(path).size(), sent);
    // A session refused by status or by msg is renewed; a status poll, which only reads, is
    // asked once more with the renewed token and reports the second refusal, an order is not
    // repeated.
    const bool refused = error == FailureText::AuthExpired || error == u"Invalid access"_s;
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), refused ? 2 : 1);
    // The order under way ends before its failure is told, and the catalogue never loads.
    const QString running = u"runningOrderRequestChanged"_s;
    const QString failed = "operationFailed:" + error;
    // A poll emits its own signal and nothing else. An order or checkout changes its number twice,
    // up and back to 0, before it tells the failure, so a page may ask again from within its
    // handler.
    QCOMPARE(signals_.entries(),
             reported == u"as a status"_s ? QStringList{u"orderStatusFailed"_s}
                                          : QStringList({running, running, failed}));
    QVERIFY(!m_store->isLoading());
    QVERIFY(m_store->hasStoreData()); // a failed request leaves the catalogue fresh

    AuthHandler::getInstance()->logout();
    failures.clear();
    // Signed out, each operation gives the same text, the poll without a number included: the
    // sign-in is checked before the number. The list had to be emptied first, because request()
    // would otherwise see the old failure.
    QVERIFY(!request(operation, &failures));
    QCOMPARE(failures, QStringList{u"Not logged in"_s});
}

void TestStoreHandler::oneOrderStatusRequestAtATime()
{
    m_backend.on("GET", DetailPath,
                 FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}, {u"status"_s, 1}})
                     .withDelay(100));
    QSignalSpy updated(m_store.get(), &StoreHandler::orderStatusUpdated);
    HandledAnswers answers;
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    // The limit holds across orders: a poll for ORD2 while ORD1 is out returns true and sends
    // nothing. One request under way out of three calls is the proof.
    QVERIFY(m_store->fetchOrderStatus(u"ORD2"_s));
    QCOMPARE(answers.inFlight(), 1);
    QTRY_COMPARE(updated.size(), 1);
    QCOMPARE(answers.inFlight(), 0);
    // Counted after the answer, so a request held back and sent later would show here as a second
    // one.
    QCOMPARE(m_backend.requestsTo(DetailPath).size(), 1);
    QCOMPARE(updated.size(), 1);
}

void TestStoreHandler::cancelledOrderStatusAnswerIsIgnored()
{
    // The two answers differ in their status, 1 after 100 ms and 2 after 300 ms, which tells them
    // apart later on.
    m_backend.enqueue("GET", DetailPath,
                      FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}, {u"status"_s, 1}})
                          .withDelay(100));
    m_backend.enqueue("GET", DetailPath,
                      FakeReply::success(QJsonObject{{u"order_no"_s, u"ORD1"_s}, {u"status"_s, 2}})
                          .withDelay(300));
    QSignalSpy updated(m_store.get(), &StoreHandler::orderStatusUpdated);
    QSignalSpy failed(m_store.get(), &StoreHandler::orderStatusFailed);
    HandledAnswers answers;

    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    // Cancelling frees the place at once, without waiting for the answer, so the call on the next
    // line sends a request of its own.
    m_store->cancelOrderStatusPolling();
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s)); // the same order asked again
    // The sign-in and two polls make 3 requests; both polls have to be at the backend before their
    // answers are counted.
    QVERIFY(m_backend.waitForRequests(3));
    // Whichever answer comes first is reported, the other ignored.
    QVERIFY(answers.waitFor(2, DetailPath));
    QCOMPARE(updated.size(), 1);
    // Status 1 belongs to the first request, the cancelled one. It is taken because the same order
    // is being asked for again, and the later answer then finds nobody waiting.
    QCOMPARE(updated.first().at(1).toInt(), 1);

    // After a cancellation alone the late answer is silent.
    m_backend.on("GET", DetailPath,
                 FakeReply::success(QJsonObject{{u"status"_s, 2}}).withDelay(100));
    QVERIFY(m_store->fetchOrderStatus(u"ORD2"_s));
    m_store->cancelOrderStatusPolling();
    // The count runs from the start of the test, so the third answer is the one to the poll for
    // ORD2. Without the wait the silence below would prove nothing.
    QVERIFY(answers.waitFor(3, DetailPath));
    QCOMPARE(updated.size(), 1);
    QCOMPARE(failed.size(), 0);
}

void TestStoreHandler::destroyedStoreIgnoresLateAnswers()
{
    HandledAnswers answers;
    // Each kind of request that can outlive its handler is made to answer late: the three parts of
    // a load, a preview and a status poll.
    m_backend.on("GET", SitePath, FakeReply::success(siteData()).withDelay(100));
    m_backend.on("GET", PlansPath, FakeReply::success(plansData()).withDelay(100));
    m_backend.on("GET", MethodsPath, FakeReply::success(methodsData()).withDelay(100));
    m_backend.on("POST", PrePath, FakeReply::success(QJsonObject()).withDelay(100));
    m_backend.on("GET", DetailPath, FakeReply::success(QJsonObject()).withDelay(100));
    QVERIFY(m_store->ensureStoreData());
    QVERIFY(m_store->fetchOrderPreview(5, 1, 3));
    QVERIFY(m_store->fetchOrderStatus(u"ORD1"_s));
    // Six requests are the sign-in and the five below it. All must have reached the backend, or
    // the handler would be destroyed before there is anything to answer.
    QVERIFY(m_backend.waitForRequests(6));
    // Watches the account handler, which lives on. An answer still handled for the destroyed store
    // could reach it and start a renewal or end the session.
    SignalRecorder session(AuthHandler::getInstance());
    m_store.reset();
    // The five answers arrive with nobody to receive them: no warning (init() made any fail the
    // test) and no word to the session.
    QVERIFY(answers.waitFor(5));
    // Runs what the last answer may have put into the event queue, so that a late effect falls
    // before the final check and not into the next test.
    QCoreApplication::processEvents();
    QCOMPARE(session.entries(), QStringList());
}

BRELVIX_TEST_MAIN(TestStoreHandler)
#include "tst_storeHandler.moc"

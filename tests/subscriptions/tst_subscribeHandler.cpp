/*
 * Drives SubscribeHandler against a fake backend: fetching the subscription list and its node
 * documents, publishing them, choosing nodes, remembering choices and claiming the free plan. A
 * typical slot signs in, installs replies, runs fetch() or a claim, and compares the recorded
 * signals, the requests the backend saw, the settings file and the database. The sign-in, the
 * document store, the settings and the database are process-wide, so init() empties them before
 * each slot and cleanup() reports requests nobody expected. signIn() resets the backend, so
 * replies have to be installed after it. Helpers such as fetch() wait until no answer is left on
 * its way, which keeps a late one out of the next slot.
 */
#include "accountTestSupport.h"
#include "authHandler.h"
#include "databaseHandler.h"
#include "dnsFlush.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "messageCapture.h"
#include "networkHandler.h"
#include "oneAtATime.h"
#include "programStart.h"
#include "refusedSession.h"
#include "settingsFaults.h"
#include "settingsFile.h"
#include "settingsWrites.h"
#include "signalRecorder.h"
#include "signedInSession.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "testMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

using namespace AccountTest;

namespace {

const QString SubscribePath = QStringLiteral("/api/subscribe");
const QString ListPath = QStringLiteral("/v1/public/user/subscribe");
const QString LoginPath = QStringLiteral("/v1/auth/login");
const QString ClaimPath = QStringLiteral("/v1/public/subscribe/claim_free");
const QString ConfigFailed = QStringLiteral("Failed to fetch subscription config");
// Mixes paid nodes with one free node, so tests can see the free one filtered out: four of the
// five tags are eligible for a VIP plan, and two of them carry VIP.
const QStringList VipTags{"HK-1", "HK-VIP-1", "US-2", "JP-VIP-1", "US-FREE-1"};
// One free node among paid ones: a free plan may use SG-FREE-1 alone, and the other two show up as
// locked clusters.
const QStringList FreeTags{"SG-FREE-1", "SG-VIP-1", "SG-1"};

// Unix time in seconds, as the backend's expire_time carries it. A negative number of days gives a
// time that has passed.
qint64 inDays(int days)
{
    return QDateTime::currentSecsSinceEpoch() + qint64(days) * 86400;
}

// A usable, never-expiring item of plan, changed by changes.
QJsonObject item(int id, const QString &token, const QString &plan, const QJsonObject &changes = {})
{
    // An expire_time of 0 stands for no expiry. The subscribe_id is derived from the id, so item 3
    // is expected back with 103.
    QJsonObject object{
        {"id", id},         {"token", token},           {"status", 1},
        {"expire_time", 0}, {"subscribe_id", 100 + id}, {"subscribe", QJsonObject{{"name", plan}}}};
    // A change replaces a whole top-level value. Changing "subscribe" therefore drops the plan's
    // name unless the new object repeats it, as the tests with prices do.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

FakeReply list(const QJsonArray &items)
{
    return FakeReply::success(QJsonObject{{"list", items}});
}

// A base64 node document with one Shadowsocks node per tag.
FakeReply nodes(const QStringList &tags)
{
    QStringList links;
    // Each node gets its own host number from its index, so equal settings with different tags
    // still make different nodes.
    for (qsizetype i = 0; i < tags.size(); ++i)
        links.append(QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.%1:8388#%2")
                         .arg(i + 1)
                         .arg(tags[i]));
    return FakeReply::raw(links.join('\n').toUtf8().toBase64());
}

// A base64 node document of count Shadowsocks nodes tagged "HK-<n>".
FakeReply manyNodes(int count)
{
    QStringList links;
    // The index goes into the host name as well as the tag, so a document of thousands of nodes
    // has no two alike.
    for (int i = 0; i < count; ++i)
        links.append(
            QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@n%1.example.net:8388#HK-%1").arg(i));
    return FakeReply::raw(links.join('\n').toUtf8().toBase64());
}

// The tokens asked for, each once (Qt itself may resend a GET whose connection was closed).
QStringList tokensOf(const QList<RecordedRequest> &requests)
{
    QStringList tokens;
    for (const RecordedRequest &request : requests)
        tokens.append(request.query.queryItemValue("token"));
    tokens.removeDuplicates();
    // Downloads run side by side and may reach the backend in a varying order; sorting makes the
    // list comparable.
    tokens.sort();
    return tokens;
}

QSettings settings()
{
    // QSettings can be neither copied nor moved, so the result of create() is returned directly.
    // Keeping it in a named local first would not compile.
    return AppSettings::create();
}

// Every settings key but the account session's.
QStringList settingsKeysOutsideAuth()
{
    QStringList keys = settings().allKeys();
    // The session's own keys change with each sign-in and would blur comparisons that are about
    // the subscription settings.
    keys.removeIf([](const QString &key) { return key.startsWith("Auth/"); });
    keys.sort();
    return keys;
}

// How many subscriptions the database holds, read again from disk.
qsizetype storedSubscriptionCount()
{
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    // Reloading replaces what the shared store holds in memory. A test that wants to check the
    // memory has to do so before it calls this.
    store->loadFromDatabase();
    return store->subscriptionNames().size();
}

// Moves the sign-in's clock to its token's expiry, so the next start has to sign in with the saved
// password; the clock is back once the returned guard ends.
[[nodiscard]] auto clockAtTokenExpiry(AuthHandler *auth)
{
    // The token's expiry is in seconds and the clock in milliseconds, hence the factor 1000.
    const qint64 expiredAtMs = jwtExpiresAt(auth->authToken()) * 1000;
    auth->setClock([expiredAtMs] { return expiredAtMs; });
    // The guard has to be kept in a variable: dropped at once, it would put the clock back before
    // the test uses it. An empty function restores the normal clock.
    return qScopeGuard([auth] { auth->setClock({}); });
}

QString base64Key(const QString &url, bool padded)
{
    // The URL-safe alphabet matters because "/" separates groups in a QSettings key; plain base64
    // could split one key into several.
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(url.toUtf8().toBase64(options));
}

} // namespace

// The slots share one backend object and several process-wide singletons. Whatever a slot changes
// there must be undone by init(), by a scope guard or by cleanupTestCase().
class TestSubscribeHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void settingsKeysNameTheUrlInBase64Url();

    void publishesUsableSubscriptionsInOrder();
    void publishesResetCandidatesWhenNoneIsUsable();
    void emptyListPrunesRememberedSettings();
    void nodeDocumentsLeaveWithTheirSubscription();
    void signOutInReadOnlyFolderOwesTheSubscriptionSettings();
    void signOutThatTheDatabaseRefusesOwesTheDocuments();
    void documentsRemovalNoFolderRecordedIsTriedAtQuit();
    void nextAccountsFetchSettlesTheOwedDocuments();
    void startThatCannotReachTheBackendKeepsTheAccount();
    void signInAfterAStartThatKeptTheAccount_data();
    void signInAfterAStartThatKeptTheAccount();
    void failedDownloadPublishesNothing_data();
    void failedDownloadPublishesNothing();
    void plansUnknownUntilAListIsPublished_data();
    void plansUnknownUntilAListIsPublished();
    void documentsTheDatabaseRefusesServeTheRun();
    void listIsReadToItsFirstEntries();
    void unreadableLimitsKeepASubscriptionOut_data();
    void unreadableLimitsKeepASubscriptionOut();
    void downloadsAFewDocumentsAtOnce();
    void nodesOfAllDocumentsAreBounded();
    void listFailures_data();
    void listFailures();
    void expiredSessionIsRecoveredOnce_data();
    void expiredSessionIsRecoveredOnce();
    void signOutDuringRecoveryEndsFetchSilently();
    void refusedSessionRenewsFromTheMainLoop_data();
    void refusedSessionRenewsFromTheMainLoop();
    void secondFetchWhileLoadingSendsNothing();
    void signOutAbandonsRunningFetch_data();
    void signOutAbandonsRunningFetch();
    void refreshKeepsTheEventLoopTurning();
    void signOutWhileADocumentIsBuiltStoresNothing();
    void refusesWithoutSession();
    void tokensStayOutOfLogsAndSettingsKeys();

    void clustersOfPublishedSubscriptions();
    void defaultChoice_data();
    void defaultChoice();
    void rememberingWritesSettings();
    void legacyChoiceMovesToCurrentKeyOnFetch();

    void claimAnswers_data();
    void claimAnswers();
    void claimIsNeverRepeated();
    void asyncClaimEndsAsThePlainOneFromTheMainLoop_data();
    void asyncClaimEndsAsThePlainOneFromTheMainLoop();
    void oneClaimAtATime_data();
    void oneClaimAtATime();
    void claimAnswerOfAnEarlierSignInIsDropped_data();
    void claimAnswerOfAnEarlierSignInIsDropped();

private:
    // The URL the handler is expected to build for a token. It also names the stored document and,
    // encoded, the settings keys, so many checks go through it.
    QString urlFor(const QString &token) const
    {
        return m_backend.baseUrl() + SubscribePath + "?token=" + token;
    }
    [[nodiscard]] bool signIn();
    // Sets which document each token gets; a later call replaces the whole set.
    void serve(const QHash<QString, FakeReply> &documents);
    // Starts a fetch and waits for its end: "published", "failed:<text>" or "refused".
    QString fetch(SubscribeHandler &handler);
    // A published vip subscription "tok-vip" and a free one "tok-free", in that order.
    [[nodiscard]] bool publishVipAndFree(SubscribeHandler &handler);

    // Listens for the whole run. init() and signIn() reset its replies and recorded requests, not
    // its address.
    FakeBackend m_backend{QHostAddress(QStringLiteral("127.0.0.2"))};
};

void TestSubscribeHandler::initTestCase()
{
    // The base URL is exported before the other calls, so that whatever asks for it afterwards
    // gets the fake backend's.
    m_backend.exportAsApiBaseUrl();
    // In strict mode a request without a prepared reply is noted as unexpected, which cleanup()
    // turns into a failure.
    m_backend.setStrict(true);
    // A flush that does nothing keeps the tests from touching the DNS cache of the machine.
    DnsFlush::setFlushFunction([] {});
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
}

void TestSubscribeHandler::cleanup()
{
    // Runs after each test function and data row, a failed one too. Joining the requests into one
    // text makes the failure message name them.
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

void TestSubscribeHandler::cleanupTestCase()
{
    // Closes the recovery window and puts back the delays that claimIsNeverRepeated() changes, as
    // well as the DNS function set in initTestCase(). All three are process-wide.
    NetworkHandler::beginRouteRecovery(0);
    NetworkHandler::setRouteRecoveryRetryDelays(NetworkHandler::DefaultRetryDelaysMs);
    DnsFlush::setFlushFunction({});
}

void TestSubscribeHandler::init()
{
    // Signing out comes first, because it writes settings and may touch the database; the steps
    // below then wipe whatever it left.
    AuthHandler::getInstance()->logout();
    m_backend.reset();
    clearSettings();
    QVERIFY(DatabaseHandler::getInstance()->executeSql("DELETE FROM subscriptions", false));
    // Reloading after the DELETE brings the store's memory in line with the empty table. Without
    // it documents of the previous test would still be listed.
    SubscriptionHandler::getInstance()->loadFromDatabase();
}

bool TestSubscribeHandler::signIn()
{
    // The reply is queued for a single login. A renewal later in a test needs a reply of its own.
    m_backend.enqueue("POST", LoginPath, FakeReply::success(tokenData(jwtExpiringIn(3600))));
    const bool signedIn = AuthHandler::getInstance()->login("user@example.com", "pw");
    // Drops the login request along with all replies, so tests count only their own requests.
    // Replies installed before signIn() are lost.
    m_backend.reset();
    return signedIn;
}

void TestSubscribeHandler::serve(const QHash<QString, FakeReply> &documents)
{
    // The lambda keeps a copy of the table, since it is called long after serve() has returned. A
    // token not in the table gets a 404.
    m_backend.on("GET", SubscribePath, [documents](const RecordedRequest &request) {
        return documents.value(request.query.queryItemValue("token"),
                               FakeReply::raw("no such subscription", 404));
    });
}

// Besides the results named at the declaration it can return "session ended", and "no end",
// "session ended, then more", "requests left out" or "ended twice" when the fetch breaks its
// contract of one ending. Tests compare the text, so these show up as readable failures.
QString TestSubscribeHandler::fetch(SubscribeHandler &handler)
{
    // The spies are set up before fetchNodes(), because a refusal emits fetchFailed inside that
    // call.
    QSignalSpy published(&handler, &SubscribeHandler::nodesFetched);
    QSignalSpy failed(&handler, &SubscribeHandler::fetchFailed);
    QSignalSpy sessionEnded(AuthHandler::getInstance(), &AuthHandler::sessionExpired);
    HandledAnswers answers;
    if (!handler.fetchNodes())
        return "refused";
    // The end of the session counts as an end too: in that case the handler itself reports neither
    // success nor failure.
    if (!QTest::qWaitFor(
            [&] { return published.count() + failed.count() + sessionEnded.count() > 0; }, 60000))
        return "no end";
    if (published.count() + failed.count() == 0) {
        // One more pass of the event loop lets signals already queued arrive, so a fetch that
        // reports something after the session's end is noticed.
        QTest::qWait(0);
        return answers.inFlight() == 0 && published.count() + failed.count() == 0
            ? "session ended"
            : "session ended, then more";
    }
    // Nothing more may follow once every answer still out was handled.
    if (!QTest::qWaitFor([&] { return answers.inFlight() == 0; }, 10000))
        return "requests left out";
    // Counted again after the last answer: a second ending, of either kind, makes the sum differ
    // from 1.
    if (published.count() + failed.count() != 1)
        return "ended twice";
    return published.isEmpty() ? "failed:" + failed.first().first().toString() : "published";
}

bool TestSubscribeHandler::publishVipAndFree(SubscribeHandler &handler)
{
    if (!signIn())
        return false;
    // Listed as free, vip, bare on purpose, to show that the published order is not the list's.
    // Paid plans come before free ones, and among the paid the one without expiry comes before the
    // one with five days left.
    m_backend.on("GET", ListPath,
                 list({item(1, "tok-free", "Free Claim"), item(2, "tok-vip", "Gold"),
                       item(3, "tok-bare", "Gold", {{"expire_time", inDays(5)}})}));
    serve({{"tok-vip", nodes(VipTags)},
           {"tok-free", nodes(FreeTags)},
           {"tok-bare", nodes({"DE-1", "DE-2"})}});
    // Checking the three positions here lets callers use the fixed indexes: 0 for vip, 1 for the
    // paid plan without VIP nodes, 2 for free. An index of 3 or more is out of range.
    return fetch(handler) == QLatin1StringView("published")
        && handler.getSubscriptionUrl(0) == urlFor("tok-vip")
        && handler.getSubscriptionUrl(1) == urlFor("tok-bare")
        && handler.getSubscriptionUrl(2) == urlFor("tok-free");
}

// --- fetching ---------------------------------------------------------------------------------

// What the connection service of a later run reads: the URL in unpadded base64url names the keys
// (padded in the key of an older version, still read).
void TestSubscribeHandler::settingsKeysNameTheUrlInBase64Url()
{
    const QString url = "https://backend.test/api/v1/client/subscribe?token=ab";
    // The "_" in the text stands where plain base64 has "/": the bytes "be?" encode to "YmU_". The
    // URL has 53 bytes, two more than a multiple of three, so the padded form ends in one "=".
    const QString encoded =
        "aHR0cHM6Ly9iYWNrZW5kLnRlc3QvYXBpL3YxL2NsaWVudC9zdWJzY3JpYmU_dG9rZW49YWI";
    SubscribeHandler handler;
    {
        QSettings s = settings();
        s.setValue("Service/SubscriptionTier/" + encoded, "vip");
        // At first just the padded key exists, so the first recall below has to come from it.
        s.setValue("Service/LastSelection/" + encoded + "=", "[[cluster]]HK::vip");
        s.sync();
    }
    QCOMPARE(handler.subscriptionTierForUrl(url), QString("vip"));
    QCOMPARE(handler.recallSelectionForSubscription(url), QString("[[cluster]]HK::vip"));
    {
        QSettings s = settings();
        // Now both keys exist with different values, and the unpadded one has to win.
        s.setValue("Service/LastSelection/" + encoded, "HK-VIP-1");
        s.sync();
    }
    QCOMPARE(handler.recallSelectionForSubscription(url), QString("HK-VIP-1"));
}

void TestSubscribeHandler::publishesUsableSubscriptionsInOrder()
{
    QVERIFY(signIn());
    const QString session = AuthHandler::getInstance()->authToken();
    // Each field checks one conversion. 99999999999 is taken as seconds and comes back times 1000,
    // whereas 100000000000 is taken as milliseconds and stays as it is: the two values sit on
    // either side of the limit. The price 1999 comes back as 19.99.
    const QJsonObject rich{{"traffic", 1000},
                           {"download", 100},
                           {"upload", 50},
                           {"expire_time", qint64(99999999999)},
                           {"reset_time", 1700000000},
                           {"created_at", qint64(100000000000)},
                           {"subscribe",
                            QJsonObject{{"name", "Gold 365"},
                                        {"replacement", 1999},
                                        {"device_limit", 3},
                                        {"reset_cycle", 1},
                                        {"renewal_reset", true}}}};
    // Expected order: tok-C, whose expiry is far away, then tok-A with ten days, then the free
    // tok-B. tok-D has status 3 and is not usable, so it is neither published nor downloaded.
    m_backend.on("GET", ListPath,
                 list({item(1, "tok-A", "Gold", {{"expire_time", inDays(10)}}),
                       item(2, "tok-B", "Free Claim"), item(3, "tok-C", "Gold 365", rich),
                       item(4, "tok-D", "Gold", {{"status", 3}})}));
    serve({{"tok-A", nodes({"US-VIP-1"})},
           {"tok-B", nodes({"SG-FREE-1"})},
           {"tok-C", nodes({"HK-1", "HK-VIP-1", "JP-VIP-1", "HK-2"})},
           {"tok-D", nodes({"DE-1"})}});

    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    QCOMPARE(fetch(handler), QString("published"));
    // Loading has ended before nodesFetched is emitted, so a listener on that signal already reads
    // isLoading() as false and the new list in place.
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoadingChanged", "subscriptionsChanged", "isLoadingChanged",
                          "nodesFetched"}));

    const auto listRequests = m_backend.requestsTo(ListPath);
    QCOMPARE(listRequests.size(), 1);
    // The header carries the bare token, without a scheme word before it.
    QCOMPARE(listRequests[0].header("Authorization"), session.toUtf8());
    const auto downloads = m_backend.requestsTo(SubscribePath);
    QCOMPARE(tokensOf(downloads), (QStringList{"tok-A", "tok-B", "tok-C"}));
    for (const RecordedRequest &download : downloads) {
        QCOMPARE(download.header("User-Agent"), QByteArray("Brelvix VPN/1.3.3 (windows)"));
        // The download is authorised by the token in its URL; the session token must not go out
        // with it.
        QVERIFY(!download.hasHeader("Authorization"));
    }

    QCOMPARE(handler.subscriptionCount(), 3);
    QVERIFY(handler.hasFetchedNodes());
    QVERIFY(!handler.isLoading());
    QCOMPARE(handler.currentTier(), QString("vip"));
    QVERIFY(!handler.currentTierIsFree());
    // Index 3 lies past the end and gives an empty tier, not an error, and an empty tier does not
    // count as free below.
    QCOMPARE((QStringList{handler.subscriptionTier(0), handler.subscriptionTier(1),
                          handler.subscriptionTier(2), handler.subscriptionTier(3)}),
             (QStringList{"vip", "vip", "free", ""}));
    QVERIFY(handler.subscriptionTierIsFree(2));
    QVERIFY(!handler.subscriptionTierIsFree(3));

    // node_count counts clusters, not nodes: HK-1 and HK-2 share HK::standard, and with HK::vip
    // and JP::vip that makes 3. The remaining traffic is 1000 less the 150 of download and upload
    // together.
    const QVariantMap expected{{"id", 3},
                               {"name", "Gold 365"},
                               {"token", "tok-C"},
                               {"traffic", 1000.0},
                               {"download", 100.0},
                               {"upload", 50.0},
                               {"has_remaining_traffic", true},
                               {"expire_time", 99999999999000.0},
                               {"reset_time", 1700000000000.0},
                               {"replacement", 19.99},
                               {"device_limit", 3},
                               {"reset_cycle", 1},
                               {"renewal_reset", true},
                               {"can_reset_traffic", true},
                               {"node_count", 3},
                               {"created_at", 100000000000.0},
                               {"subscribe_id", 103},
                               {"tier", "vip"},
                               {"url", urlFor("tok-C")}};
    QCOMPARE(handler.getSubscription(0), expected);
    QCOMPARE(handler.getSubscription(1).value("url").toString(), urlFor("tok-A"));
    QCOMPARE(handler.getSubscription(2).value("can_reset_traffic"), QVariant(false));
    QVERIFY(handler.getSubscription(-1).isEmpty());
    QVERIFY(handler.getSubscription(3).isEmpty());
    QCOMPARE(handler.getSubscriptionUrl(3), QString());

    // Tiers are remembered for the connection service of a later run, and a handler that has
    // fetched nothing yet answers from them.
    QCOMPARE(settings().value("Service/SubscriptionTier/" + base64Key(urlFor("tok-B"), false)),
             QVariant("free"));
    SubscribeHandler later;
    QCOMPARE(later.subscriptionTierForUrl(urlFor("tok-A")), QString("vip"));
    QCOMPARE(later.subscriptionTierForUrl(urlFor("tok-B")), QString("free"));
    // tok-D was not published, so no tier was stored for it and the answer is empty.
    QCOMPARE(later.subscriptionTierForUrl(urlFor("tok-D")), QString());
    QCOMPARE(later.subscriptionTierForUrl(QString()), QString());
}

void TestSubscribeHandler::publishesResetCandidatesWhenNoneIsUsable()
{
    QVERIFY(signIn());
    // Download 6 and upload 4 add up to the limit of 10, so nothing remains.
    const QJsonObject usedUp{{"traffic", 10}, {"download", 6}, {"upload", 4}};
    QJsonObject vip = item(1, "tok-vip", "Gold", usedUp);
    // The whole plan object is replaced, name included, to give the plan a price for a reset. Both
    // plans get one, so the price is not what tells them apart.
    vip.insert("subscribe", QJsonObject{{"name", "Gold"}, {"replacement", 500}});
    QJsonObject free = item(2, "tok-free", "Free", usedUp);
    free.insert("subscribe", QJsonObject{{"name", "Free"}, {"replacement", 500}});
    m_backend.on("GET", ListPath, list({free, vip}));
    serve({{"tok-vip", nodes({"HK-VIP-1"})}, {"tok-free", nodes({"HK-FREE-1"})}});

    SubscribeHandler handler;
    QCOMPARE(fetch(handler), QString("published"));
    // The used-up paid plan is published so that its traffic can be reset; the free one is left
    // out even though it has a price, and its document is not asked for.
    QCOMPARE(tokensOf(m_backend.requestsTo(SubscribePath)), QStringList{"tok-vip"});
    QCOMPARE(handler.subscriptionCount(), 1);
    const QVariantMap map = handler.getSubscription(0);
    QCOMPARE(map.value("has_remaining_traffic"), QVariant(false));
    QCOMPARE(map.value("can_reset_traffic"), QVariant(true));
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok-vip")),
             QString("no_remaining_traffic"));
    QVERIFY(!handler.isSubscriptionUsableForConnection(urlFor("tok-vip")));
    // The document does hold a VIP node, yet there is no route and no tag: the missing traffic
    // decides before the nodes are looked at.
    QVERIFY(!handler.hasAvailableRouteForSubscription(0));
    QCOMPARE(handler.randomTagForSubscription(0), QString());
}

void TestSubscribeHandler::emptyListPrunesRememberedSettings()
{
    QVERIFY(signIn());
    {
        QSettings s = settings();
        // Remembered choices and tiers whose key matches no listed subscription are removed, in
        // the padded form too. The secret and the window width do not belong to a subscription and
        // have to survive.
        s.setValue("Service/LastSelection/abc", "[[auto]]");
        s.setValue("Service/LastSelection/abc=", "HK-1");
        s.setValue("Service/SubscriptionTier/abc", "vip");
        s.setValue("Service/clashSecret", "keep-me");
        s.setValue("Window/width", 800);
        s.sync();
    }
    m_backend.on("GET", ListPath, list({}));

    SubscribeHandler handler;
    QSignalSpy revision(&handler, &SubscribeHandler::rememberedSelectionChanged);
    QCOMPARE(fetch(handler), QString("published"));
    QCOMPARE(handler.subscriptionCount(), 0);
    QVERIFY(handler.hasFetchedNodes());
    QCOMPARE(handler.currentTier(), QString());
    QVERIFY(!handler.currentTierIsFree());
    QCOMPARE(settingsKeysOutsideAuth(), (QStringList{"Service/clashSecret", "Window/width"}));
    // Removing choices of vanished subscriptions is not announced as a change of selection.
    QCOMPARE(revision.count(), 0);
    // A received empty list: no subscription can be verified any more.
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok")),
             QString("subscription_verify_failed"));
}

void TestSubscribeHandler::nodeDocumentsLeaveWithTheirSubscription()
{
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    const auto storedNames = [store] {
        // Reads the database again, so the result shows what a later start would find rather than
        // what is in memory.
        store->loadFromDatabase();
        QStringList names = store->subscriptionNames();
        names.sort();
        return names;
    };
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    QCOMPARE(storedNames().size(), 3);

    // The plan behind tok-bare was lost.
    m_backend.on("GET", ListPath,
                 list({item(1, "tok-free", "Free Claim"), item(2, "tok-vip", "Gold")}));
    QCOMPARE(fetch(handler), QString("published"));
    QStringList expected{urlFor("tok-free"), urlFor("tok-vip")};
    expected.sort();
    // The memory is checked first: storedNames() reloads the store and would hide a document that
    // had been dropped from the database alone.
    QCOMPARE(store->subscriptionNames().size(), 2);
    QCOMPARE(storedNames(), expected);

    // The remembered tiers and choices are keyed by the URL, token and all.
    handler.rememberTagSelection(urlFor("tok-vip"), "HK-VIP-1");
    {
        QSettings s = settings();
        s.setValue("Window/width", 800);
        s.sync();
    }
    QVERIFY(settingsKeysOutsideAuth().size() > 1);
    AuthHandler::getInstance()->logout();
    // Here too the memory is looked at before the reload, so both places are shown to be empty.
    QVERIFY(store->subscriptionNames().isEmpty());
    QVERIFY(!store->hasSubscription(urlFor("tok-vip")));
    QCOMPARE(storedNames(), QStringList());
    // The keyring confirms the account's secrets gone from the main loop.
    QTRY_COMPARE(settingsKeysOutsideAuth(), QStringList{"Window/width"});
}

// A sign-out in a settings folder that takes no write owes the settings that carry the account's
// subscription URLs, the pending connection among them, as it owes the session: nothing under
// them is used, and the next write that lands removes them.
void TestSubscribeHandler::signOutInReadOnlyFolderOwesTheSubscriptionSettings()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const QString url = urlFor("tok-vip");
    handler.rememberTagSelection(url, "HK-VIP-1");
    {
        QSettings s = settings();
        s.setValue("Service/pendingConnectSubscription", url);
        s.setValue("Window/width", 800);
        // sync() tells whether the write landed. The keys have to be on disk before the folder
        // becomes read-only, or there would be nothing to owe.
        QVERIFY(SettingsWrites::sync(s));
    }
    // One key of each kind that reveals the subscription: the tier, the choice and the pending
    // connection. The first two have the URL in the key, the last one in its value.
    const QStringList urlKeys{"Service/SubscriptionTier/" + base64Key(url, false),
                              "Service/LastSelection/" + base64Key(url, false),
                              "Service/pendingConnectSubscription"};
    expectWarning(QStringLiteral("Failed to write the settings file"), 4);
    {
        // The folder is writable again when this object goes out of scope, so the write further
        // down can land.
        const ReadOnlyFolder readOnly(QFileInfo(AppSettings::filePath()).absolutePath());
        AuthHandler::getInstance()->logout();
        for (const QString &key : urlKeys) {
            // Both have to hold: the value is still in the file, and its removal is noted as owed.
            // A key that is on disk without being owed would come back at the next start.
            QVERIFY2(SettingsFile::valueOnDisk(key).isValid(), qPrintable(key));
            QVERIFY2(SettingsWrites::removalOwed(key), qPrintable(key));
        }
    }

    QSettings later = settings();
    later.setValue("Window/height", 600);
    // An unrelated write is enough: whatever lands next takes the owed removals with it.
    QVERIFY(SettingsWrites::sync(later));
    for (const QString &key : urlKeys)
        QVERIFY2(!SettingsFile::valueOnDisk(key).isValid(), qPrintable(key));
    // The keyring confirms the account's secrets gone from the main loop.
    QTRY_COMPARE(settingsKeysOutsideAuth(), (QStringList{"Window/height", "Window/width"}));
}

// A sign-out whose database refuses to let the account's node documents go (its folder
// read-only) is told as their removal not written, with its cause, and recorded on disk for the
// next start; once the removal lands, nothing is owed any more.
void TestSubscribeHandler::signOutThatTheDatabaseRefusesOwesTheDocuments()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    QCOMPARE(storedSubscriptionCount(), 3);
    // The spy exists before the sign-out, because the signal is expected by the time logout() has
    // returned.
    QSignalSpy told(SettingsWrites::getInstance(), &SettingsWrites::removalNotWritten);
    {
        const ReadOnlyFolder readOnly(
            QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        AuthHandler::getInstance()->logout();
    }
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first(), (QVariantList{"StoredDocuments", "readOnly"}));
    QCOMPARE(SettingsWrites::getInstance()->documentsRemovalCause(), QString("readOnly"));
    // The rows are still in the database. This call also reloads them into the store, so from here
    // on the memory shows the old account's documents again.
    QCOMPARE(storedSubscriptionCount(), 3);
    // A fresh object stands for the next start: it knows nothing of this run and can learn of the
    // debt only from what is on disk.
    SettingsWrites nextStart;
    nextStart.recallOwedRemovals();
    QVERIFY(nextStart.documentsRemovalOwed());

    SubscribeHandler::removeStoredDocuments();
    QCOMPARE(storedSubscriptionCount(), 0);
    QVERIFY(!SettingsWrites::getInstance()->documentsRemovalOwed());
    SettingsWrites startAfter;
    startAfter.recallOwedRemovals();
    QVERIFY(!startAfter.documentsRemovalOwed());
    // The removal that succeeded is not announced; the count still shows the one refusal.
    QCOMPARE(told.size(), 1);
}

// A sign-out whose database refused the node documents and whose record no folder took (a file
// of that name is a folder in each): the quit deletes them once more, and a database writable by
// then lets them go.
void TestSubscribeHandler::documentsRemovalNoFolderRecordedIsTriedAtQuit()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const QString marker =
        QFileInfo(AppSettings::filePath()).fileName() + QStringLiteral(".documents-removal-owed");
    // A folder with the marker's name stops a file of that name from being created, so no place is
    // left to record the debt.
    for (const QString &folder : SettingsWrites::markerFolders())
        QVERIFY(QDir(folder).mkpath(marker));
    // Runs even when a check returns early. Left behind, these folders would keep later tests from
    // recording a removal.
    const auto freeMarkers = qScopeGuard([&marker] {
        for (const QString &folder : SettingsWrites::markerFolders())
            QDir(folder).rmdir(marker);
    });
    QSignalSpy told(SettingsWrites::getInstance(), &SettingsWrites::removalNotWritten);
    expectWarning(QStringLiteral("No folder takes the record that the stored node documents"));
    {
        const ReadOnlyFolder readOnly(
            QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        AuthHandler::getInstance()->logout();
    }
    QCOMPARE(told.size(), 1);
    // The second value differs from the plain "readOnly" of the test before: the cause also says
    // that the record could not be written.
    QCOMPARE(told.first(), (QVariantList{"StoredDocuments", "readOnlyNotRecorded"}));
    QCOMPARE(storedSubscriptionCount(), 3);

    // The signal is private to QCoreApplication and cannot be emitted from here, so it is invoked
    // by name. The slots tied to quitting run while the application goes on.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit"));
    QCOMPARE(storedSubscriptionCount(), 0);
    QVERIFY(!SettingsWrites::getInstance()->documentsRemovalOwed());
}

// The removal a sign-out owes the database is settled by the next account's fetch only because
// that write replaced every stored row: the start after it keeps the new account's documents.
void TestSubscribeHandler::nextAccountsFetchSettlesTheOwedDocuments()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    {
        const ReadOnlyFolder readOnly(
            QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        AuthHandler::getInstance()->logout();
    }
    // The debt has to exist before the next sign-in, otherwise the rest would show nothing.
    QVERIFY(SettingsWrites::getInstance()->documentsRemovalOwed());

    QVERIFY(signIn());
    m_backend.on("GET", ListPath, list({item(7, "tok-next", "Gold")}));
    serve({{"tok-next", nodes({"JP-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));
    QVERIFY(!SettingsWrites::getInstance()->documentsRemovalOwed());

    // This is the step a start uses to carry out what is still owed. If the debt had outlived the
    // fetch, it would now delete the new account's document.
    ProgramStart::writeOwedSignOut();
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    store->loadFromDatabase();
    QCOMPARE(store->subscriptionNames(), QStringList{urlFor("tok-next")});
}

// A start whose backend cannot be reached signs this run out but keeps the stored sign-in for the
// next start, and the account's data with it: at a start that reaches the backend, the node chosen
// before is still chosen and the documents are still stored.
void TestSubscribeHandler::startThatCannotReachTheBackendKeepsTheAccount()
{
    AuthHandler *auth = AuthHandler::getInstance();
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const QString url = urlFor("tok-vip");
    handler.rememberTagSelection(url, "HK-VIP-1");
    const QString chosen = handler.recallSelectionForSubscription(url);
    QVERIFY(!chosen.isEmpty());
    {
        QSettings s = settings();
        s.setValue("Service/pendingConnectSubscription", url);
        QVERIFY(SettingsWrites::sync(s));
    }
    // The keys are captured once everything is written, so the comparison after the failed start
    // covers the tier, the choice and the pending connection together.
    const QStringList keptKeys = settingsKeysOutsideAuth();
    QCOMPARE(storedSubscriptionCount(), 3);
    // The next starts find the session token run out: each must sign in with the saved password.
    const auto clockBack = clockAtTokenExpiry(auth);

    // A closed connection, unlike a refused password, says nothing about the account; that is why
    // the data is kept.
    m_backend.on("POST", LoginPath, FakeReply::closeConnection());
    auth->initializeSession();
    // initializeSession() finishes from the event loop, so the test waits for its flag before it
    // reads the result.
    QTRY_VERIFY(!auth->isInitializing());
    QVERIFY(!auth->isLoggedIn());
    QCOMPARE(settingsKeysOutsideAuth(), keptKeys);
    QCOMPARE(storedSubscriptionCount(), 3);

    // Replaces the reply, so the second start reaches the backend with the same saved password.
    m_backend.on("POST", LoginPath, FakeReply::success(tokenData(jwtExpiringIn(3600))));
    auth->initializeSession();
    QTRY_VERIFY(!auth->isInitializing());
    QVERIFY(auth->isLoggedIn());
    QCOMPARE(handler.recallSelectionForSubscription(url), chosen);
    QCOMPARE(storedSubscriptionCount(), 3);
}

void TestSubscribeHandler::signInAfterAStartThatKeptTheAccount_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("dataKept");
    QTest::newRow("the kept account") << "user@example.com" << true;
    // The same address in other letter case counts as the same account.
    QTest::newRow("the kept account in capitals") << "User@Example.com" << true;
    QTest::newRow("another account") << "other@example.com" << false;
}

// After a start that kept the account for the next start (the backend unreachable), a sign-in by
// hand of that account keeps its data; another account's sign-in takes it at once, as the kept
// account's sign-out would, before the new account's first fetch.
void TestSubscribeHandler::signInAfterAStartThatKeptTheAccount()
{
    QFETCH(QString, account);
    QFETCH(bool, dataKept);
    AuthHandler *auth = AuthHandler::getInstance();
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const QString url = urlFor("tok-vip");
    handler.rememberTagSelection(url, "HK-VIP-1");
    // Held until the end of the test: without the shifted clock the start would use the stored
    // token and not contact the login at all.
    const auto clockBack = clockAtTokenExpiry(auth);
    m_backend.on("POST", LoginPath, FakeReply::closeConnection());
    auth->initializeSession();
    QTRY_VERIFY(!auth->isInitializing());
    QVERIFY(!auth->isLoggedIn());
    QCOMPARE(storedSubscriptionCount(), 3);

    m_backend.on("POST", LoginPath, FakeReply::success(tokenData(jwtExpiringIn(3600))));
    QVERIFY(auth->login(account, "pw"));
    // No fetch has run since the sign-in, so a count of 0 is the work of the sign-in alone.
    QCOMPARE(storedSubscriptionCount(), dataKept ? 3 : 0);
    QCOMPARE(handler.recallSelectionForSubscription(url).isEmpty(), !dataKept);
    QCOMPARE(settings().contains("Service/SubscriptionTier/" + base64Key(url, false)), dataKept);
}

void TestSubscribeHandler::failedDownloadPublishesNothing_data()
{
    QTest::addColumn<FakeReply>("second");

    // The rows fail at different points: the server refuses, the document arrives without a link
    // that can be used, or no answer comes at all.
    QTest::newRow("not found") << FakeReply::raw("gone", 404);
    QTest::newRow("no usable link")
        << FakeReply::raw(QByteArray("vmess://eyJ2IjoiMiJ9").toBase64());
    QTest::newRow("connection closed") << FakeReply::closeConnection();
}

void TestSubscribeHandler::plansUnknownUntilAListIsPublished_data()
{
    QTest::addColumn<FakeReply>("listReply");
    QTest::addColumn<FakeReply>("document");

    // The third row gets a valid list and fails at the document. The plans must still count as
    // unknown, because a received list that was not published does not end that state.
    const FakeReply listed = list({item(1, "tok-1", "Gold")});
    QTest::newRow("backend unreachable") << FakeReply::closeConnection() << nodes({"JP-VIP-1"});
    QTest::newRow("list refused") << FakeReply::failure("Plan service paused")
                                  << nodes({"JP-VIP-1"});
    QTest::newRow("document not downloaded") << listed << FakeReply::raw("gone", 404);
}

// A failed fetch before any list of this sign-in leaves the plans unknown, which is not "none";
// said before the failure, so whoever hears it reads the state. A published list ends it, and
// stays the user's plans through a later failure; a sign-in change forgets it.
void TestSubscribeHandler::plansUnknownUntilAListIsPublished()
{
    QFETCH(FakeReply, listReply);
    QFETCH(FakeReply, document);
    SubscribeHandler handler;
    bool unavailableWhenTold = false;
    // Reads the property at the moment of the signal, which proves the order: the state changes
    // first and the failure is reported afterwards.
    connect(&handler, &SubscribeHandler::fetchFailed, this,
            [&] { unavailableWhenTold = handler.plansUnavailable(); });
    const auto failingFetch = [&] {
        // Each run starts from a clean backend, so the working replies installed further down
        // cannot leak into a later failing fetch.
        m_backend.reset();
        m_backend.on("GET", ListPath, listReply);
        serve({{"tok-1", document}});
        return fetch(handler).startsWith(u"failed:");
    };

    QVERIFY(signIn());
    QSignalSpy changes(&handler, &SubscribeHandler::plansUnavailableChanged);
    QVERIFY(failingFetch());
    QVERIFY(handler.plansUnavailable());
    QVERIFY(unavailableWhenTold);
    AuthHandler::getInstance()->logout();
    QVERIFY(!handler.plansUnavailable());

    QVERIFY(signIn());
    QVERIFY(failingFetch());
    QVERIFY(failingFetch());
    QVERIFY(handler.plansUnavailable());
    // Three changes so far: on with the first failure, off with the sign-out, on again after the
    // second sign-in. The repeated failure changes nothing and so adds no signal.
    QCOMPARE(changes.count(), 3);
    m_backend.reset();
    m_backend.on("GET", ListPath, list({item(1, "tok-1", "Gold")}));
    serve({{"tok-1", nodes({"JP-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));
    QVERIFY(!handler.plansUnavailable());

    QVERIFY(failingFetch());
    QVERIFY(!handler.plansUnavailable());
    // The last failure overwrote the value recorded earlier: by then a list had been published and
    // the plans counted as known.
    QVERIFY(!unavailableWhenTold);
    QCOMPARE(handler.subscriptionCount(), 1);
    // The fourth change came with the published list; the failure after it added none.
    QCOMPARE(changes.count(), 4);
}

// A failed refresh leaves the store, the database and the published list as they were.
void TestSubscribeHandler::failedDownloadPublishesNothing()
{
    QFETCH(FakeReply, second);
    QVERIFY(signIn());
    SubscribeHandler handler;
    m_backend.on("GET", ListPath, list({item(1, "tok-old", "Gold")}));
    serve({{"tok-old", nodes({"HK-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));

    m_backend.reset();
    m_backend.on(
        "GET", ListPath,
        list({item(2, "tok-1", "Gold"), item(3, "tok-2", "Gold"), item(4, "tok-3", "Gold")}));
    // The failing document stands between two good ones, so a fetch that kept what had arrived
    // before or after it would be caught.
    serve({{"tok-1", nodes({"JP-VIP-1"})}, {"tok-2", second}, {"tok-3", nodes({"US-VIP-1"})}});
    QSignalSpy changed(&handler, &SubscribeHandler::subscriptionsChanged);
    QCOMPARE(fetch(handler), "failed:" + ConfigFailed);

    // All three were tried; none of them is kept, the published list stays as it was.
    QCOMPARE(tokensOf(m_backend.requestsTo(SubscribePath)),
             (QStringList{"tok-1", "tok-2", "tok-3"}));
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    // The memory is compared first and the database after the reload. The other way round, the
    // reload would cover up a document left in memory.
    QCOMPARE(store->subscriptionNames(), QStringList{urlFor("tok-old")});
    store->loadFromDatabase();
    QCOMPARE(store->subscriptionNames(), QStringList{urlFor("tok-old")});
    QCOMPARE(changed.count(), 0);
    QVERIFY(!handler.isLoading());
    QCOMPARE(handler.subscriptionCount(), 1);
    QVERIFY(handler.hasFetchedNodes());
    QCOMPARE(handler.getSubscriptionUrl(0), urlFor("tok-old"));
    QVERIFY(!settings().contains("Service/SubscriptionTier/" + base64Key(urlFor("tok-1"), false)));
    // The list itself was received: the health check follows it.
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok-old")),
             QString("subscription_verify_failed"));
}

// Documents the database refuses (its folder read-only) serve the run: the account's plan is
// published and its nodes are in the store, the database keeps what it held, and the refusal is
// said once however often a refresh meets it, on its own signal: a settings write that failed
// earlier in the run neither hides it nor is said again.
void TestSubscribeHandler::documentsTheDatabaseRefusesServeTheRun()
{
    QVERIFY(signIn());
    SubscribeHandler handler;
    m_backend.on("GET", ListPath, list({item(1, "tok-old", "Gold")}));
    serve({{"tok-old", nodes({"HK-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));
    {
        // Causes a failed settings write on purpose, so that the run already carries one failure
        // before the database refuses anything.
        const ReadOnlyFolder readOnly(QFileInfo(AppSettings::filePath()).absolutePath());
        QSettings unwritten = settings();
        unwritten.setValue("Window/height", 611);
        expectWarning(QStringLiteral("Failed to write the settings file"));
        QVERIFY(!SettingsWrites::sync(unwritten));
    }
    auto *writes = SettingsWrites::getInstance();
    // Kept for the comparison after the fetches: the database's refusal must not overwrite the
    // cause of the settings failure.
    const QString settingsCause = writes->failureCause();
    QVERIFY(!settingsCause.isEmpty());

    m_backend.reset();
    m_backend.on("GET", ListPath, list({item(2, "tok-1", "Gold"), item(3, "tok-2", "Gold")}));
    serve({{"tok-1", nodes({"JP-VIP-1"})}, {"tok-2", nodes({"US-VIP-1"})}});
    QSignalSpy documentsTold(writes, &SettingsWrites::documentsNotStored);
    QSignalSpy settingsTold(writes, &SettingsWrites::writeFailed);
    expectWarning(QStringLiteral("The node documents could not be stored"));
    QString first;
    QString refreshed;
    {
        const ReadOnlyFolder readOnly(
            QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        // Both fetches run while the database cannot be written, so the second one meets the same
        // refusal again.
        first = fetch(handler);
        refreshed = fetch(handler);
    }
    QCOMPARE(first, QString("published"));
    QCOMPARE(refreshed, QString("published"));
    // One signal for two refused fetches; repeating it would trouble the user at each refresh.
    QCOMPARE(documentsTold.size(), 1);
    QCOMPARE(documentsTold.first(), QVariantList{"readOnly"});
    QCOMPARE(writes->documentsNotStoredCause(), QString("readOnly"));
    QCOMPARE(settingsTold.size(), 0);
    QCOMPARE(writes->failureCause(), settingsCause);

    QCOMPARE(handler.subscriptionCount(), 2);
    QCOMPARE(handler.getSubscriptionUrl(0), urlFor("tok-1"));
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    // The store serves the new documents from memory. Reloading replaces them with what the
    // database still holds, so the order of these checks matters.
    QCOMPARE(store->subscriptionNames(), (QStringList{urlFor("tok-1"), urlFor("tok-2")}));
    QCOMPARE(store->getSubscription(urlFor("tok-2")).tags, QList<QString>{"US-VIP-1"});
    store->loadFromDatabase();
    QCOMPARE(store->subscriptionNames(), QStringList{urlFor("tok-old")});
}

// A list of thousands of entries is neither read whole nor downloaded: its first entries only.
void TestSubscribeHandler::listIsReadToItsFirstEntries()
{
    QVERIFY(signIn());
    SubscribeHandler handler;
    QJsonArray entries;
    // The entries up to the limit have expired and are not downloaded. The usable ones start right
    // behind it, so a single one of them read would lead to a download and a published plan.
    for (int i = 0; i < SubscribeHandler::MaxListedSubscriptions; ++i)
        entries.append(
            item(i, QStringLiteral("tok-%1").arg(i), "Gold", {{"expire_time", inDays(-1)}}));
    for (int i = 0; i < 2000; ++i)
        entries.append(item(1000 + i, "tok-late", "Gold"));
    m_backend.on("GET", ListPath, list(entries));

    QCOMPARE(fetch(handler), QString("published"));
    QCOMPARE(handler.subscriptionCount(), 0);
    QVERIFY(m_backend.requestsTo(SubscribePath).isEmpty());
}

void TestSubscribeHandler::unreadableLimitsKeepASubscriptionOut_data()
{
    QTest::addColumn<QJsonObject>("limits");
    QTest::addColumn<bool>("published");

    // Read as 0, each would be no expiry, unlimited traffic or none used.
    QTest::newRow("expiry out of range") << QJsonObject{{"expire_time", 1e300}} << false;
    QTest::newRow("expiry a word") << QJsonObject{{"expire_time", "never"}} << false;
    QTest::newRow("traffic out of range") << QJsonObject{{"traffic", -1e300}} << false;
    QTest::newRow("traffic an object") << QJsonObject{{"traffic", QJsonObject()}} << false;
    // The traffic limit is given as well: without one the plan would be unlimited and the amount
    // used would not matter.
    QTest::newRow("download out of range")
        << QJsonObject{{"traffic", 1000}, {"download", 1e25}} << false;
    QTest::newRow("upload a list")
        << QJsonObject{{"traffic", 1000}, {"upload", QJsonArray{1}}} << false;
    // Numbers sent as text are accepted, and 10 of 1000 used leaves the plan usable.
    QTest::newRow("numbers as text")
        << QJsonObject{{"traffic", "1000"}, {"download", "10"}} << true;
    // A null is treated like a missing value, in contrast to an object or a word, which keep the
    // subscription out.
    QTest::newRow("null limits") << QJsonObject{{"traffic", QJsonValue()}} << true;
    // Decimal texts read through their value: a past expiry or used-up traffic, not 0.
    QTest::newRow("past expiry as decimal text")
        << QJsonObject{{"expire_time", "1700000000.0"}} << false;
    QTest::newRow("past expiry as exponent text") << QJsonObject{{"expire_time", "1.7e9"}} << false;
    // Read as milliseconds this is a date in 1973. Read as seconds it would lie thousands of years
    // ahead, and the plan would seem valid.
    QTest::newRow("past expiry in milliseconds as exponent text")
        << QJsonObject{{"expire_time", "1e11"}} << false;
    // Both texts mean 1000, so the download has reached the limit. Reading only the digits before
    // the point or the "e" would give 1 for each.
    QTest::newRow("traffic used up as exponent texts")
        << QJsonObject{{"traffic", "1e3"}, {"download", "1.0e3"}} << false;
    QTest::newRow("later expiry as decimal text")
        << QJsonObject{{"expire_time", QString::number(inDays(5)) + ".0"}} << true;
}

void TestSubscribeHandler::unreadableLimitsKeepASubscriptionOut()
{
    QFETCH(QJsonObject, limits);
    QFETCH(bool, published);
    QVERIFY(signIn());
    SubscribeHandler handler;
    // The second subscription is sound in each row, so the fetch itself succeeds and the result
    // shows what became of the odd one.
    m_backend.on("GET", ListPath,
                 list({item(1, "tok-odd", "Gold", limits), item(2, "tok-good", "Gold")}));
    serve({{"tok-odd", nodes({"HK-VIP-1"})}, {"tok-good", nodes({"JP-VIP-1"})}});

    QCOMPARE(fetch(handler), QString("published"));
    QStringList urls;
    for (int i = 0; i < handler.subscriptionCount(); ++i)
        urls.append(handler.getSubscriptionUrl(i));
    urls.sort();
    const QStringList expected = published ? QStringList{urlFor("tok-good"), urlFor("tok-odd")}
                                           : QStringList{urlFor("tok-good")};
    QCOMPARE(urls, expected);
}

// Each document waits in memory until it is stored: only a few are fetched at once.
void TestSubscribeHandler::downloadsAFewDocumentsAtOnce()
{
    QVERIFY(signIn());
    SubscribeHandler handler;
    QJsonArray entries;
    QHash<QString, FakeReply> documents;
    // Long enough that downloads started together are clearly apart from those that had to wait
    // for an answer.
    constexpr int AnswerDelayMs = 300;
    for (int i = 0; i < 10; ++i) {
        const QString token = QStringLiteral("tok-%1").arg(i);
        entries.append(item(i, token, "Gold"));
        // The same delay for each document, so a full group of downloads is answered at about the
        // same time.
        documents.insert(token,
                         nodes({QStringLiteral("HK-VIP-%1").arg(i)}).withDelay(AnswerDelayMs));
    }
    m_backend.on("GET", ListPath, list(entries));
    serve(documents);

    QCOMPARE(fetch(handler), QString("published"));
    QCOMPARE(handler.subscriptionCount(), 10);
    const QList<RecordedRequest> downloads = m_backend.requestsTo(SubscribePath);
    QCOMPARE(downloads.size(), 10);
    // A download starts once an earlier one has been answered (a coarse timer may answer a
    // little early).
    const int atOnce = SubscribeHandler::MaxDownloadsAtOnce;
    for (int i = atOnce; i < downloads.size(); ++i)
        QVERIFY2(downloads[i].receivedAtMs - downloads[i - atOnce].receivedAtMs
                     >= AnswerDelayMs * 9 / 10,
                 qPrintable(QString::number(i)));
}

// The nodes of all documents of one fetch together are bounded: more fail the fetch, and a
// failed fetch keeps none of its documents, so the store never holds more than the bound however
// many fetches fail with fresh tokens.
void TestSubscribeHandler::nodesOfAllDocumentsAreBounded()
{
    QVERIFY(signIn());
    // The limit is lowered to 25 nodes to keep the documents small. One document of 10 fits, three
    // with 30 together do not, although each would fit alone.
    SubscribeHandler handler(25);
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    const auto storedNodes = [store] {
        qsizetype nodes = 0;
        for (const Subscription &subscription : store->getSubscriptions())
            nodes += subscription.outbounds.size();
        return nodes;
    };
    m_backend.on("GET", ListPath, list({item(1, "tok-0", "Gold")}));
    serve({{"tok-0", manyNodes(10)}});
    QCOMPARE(fetch(handler), QString("published"));

    // Two rounds with fresh tokens: documents kept from a failed fetch would add up over the
    // rounds and show in the count.
    for (const int refresh : {1, 2}) {
        QJsonArray entries;
        QHash<QString, FakeReply> documents;
        for (int i = 0; i < 3; ++i) {
            const QString token = QStringLiteral("tok-%1-%2").arg(refresh).arg(i);
            entries.append(item(i, token, "Gold"));
            documents.insert(token, manyNodes(10));
        }
        m_backend.reset();
        m_backend.on("GET", ListPath, list(entries));
        serve(documents);
        QCOMPARE(fetch(handler), "failed:" + ConfigFailed);
        QCOMPARE(handler.getSubscriptionUrl(0), urlFor("tok-0"));
        QCOMPARE(store->subscriptionNames(), QStringList{urlFor("tok-0")});
        // Counted in memory and again after the reload; 10 is the first document alone.
        QCOMPARE(storedNodes(), 10);
        store->loadFromDatabase();
        QCOMPARE(storedNodes(), 10);
    }
}

void TestSubscribeHandler::listFailures_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");

    QTest::newRow("backend message")
        << FakeReply::failure("Plan service paused") << "Plan service paused";
    // An empty message from the backend is replaced by the handler's own text, as is an answer
    // that is not JSON; a real message is passed on unchanged.
    QTest::newRow("empty message") << FakeReply::json(QJsonDocument(QJsonObject{{"msg", ""}}))
                                   << "Failed to fetch subscriptions";
    QTest::newRow("not json") << FakeReply::raw("<html>busy</html>")
                              << "Failed to fetch subscriptions";
    QTest::newRow("http 500") << FakeReply::raw("", 500) << FailureText::ServerError;
}

void TestSubscribeHandler::listFailures()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);
    QVERIFY(signIn());
    m_backend.on("GET", ListPath, reply);

    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    QCOMPARE(fetch(handler), "failed:" + error);
    // plansUnavailableChanged comes after loading has ended and before the failure. No
    // subscriptionsChanged appears, since no list was published.
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoadingChanged", "isLoadingChanged", "plansUnavailableChanged",
                          "fetchFailed:" + error}));
    QCOMPARE(m_backend.requestsTo(ListPath).size(), 1);
    // None of these answers means a refused session, so no new sign-in may be tried for them.
    QVERIFY(m_backend.requestsTo(LoginPath).isEmpty());
    QVERIFY(m_backend.requestsTo(SubscribePath).isEmpty());
    QVERIFY(!handler.hasFetchedNodes());
    // No list answer yet: the health check has nothing to say.
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok")), QString());
}

void TestSubscribeHandler::expiredSessionIsRecoveredOnce_data()
{
    QTest::addColumn<FakeReply>("expired");
    QTest::addColumn<FakeReply>("relogin");
    QTest::addColumn<FakeReply>("repeat");
    QTest::addColumn<QString>("outcome"); // the ended session is all the user hears of
    QTest::addColumn<int>("listRequests");

    // The longer lifetime makes this token differ from the one of signIn(), so the test can tell
    // which of them a request carried.
    const FakeReply renewed = FakeReply::success(tokenData(jwtExpiringIn(7200)));
    const FakeReply published = list({item(1, "tok-1", "Gold")});
    QTest::newRow("recovered") << FakeReply::failure("Invalid Access Token") << renewed << published
                               << "published" << 2;
    QTest::newRow("chinese message")
        << FakeReply::failure("请先登录") << renewed << published << "published" << 2;
    QTest::newRow("http 401") << FakeReply::failure("denied", 401) << renewed << published
                              << "published" << 2;
    // The repeat is refused with the new token as well. That ends the fetch with a failure; a
    // second renewal could go on without end.
    QTest::newRow("repeat says the same")
        << FakeReply::failure("Unauthorized") << renewed << FakeReply::failure("Unauthorized")
        << "failed:" + FailureText::AuthExpired << 2;
    // The list that would succeed is prepared but must not be asked for: the renewal failed, so
    // the single list request is the first one.
    QTest::newRow("re-login refused")
        << FakeReply::failure("please login") << FakeReply::failure("bad password", 401)
        << published << "session ended" << 1;
    QTest::newRow("http 401, re-login refused")
        << FakeReply::failure("denied", 401) << FakeReply::failure("bad password") << published
        << "session ended" << 1;
}

void TestSubscribeHandler::expiredSessionIsRecoveredOnce()
{
    QFETCH(FakeReply, expired);
    QFETCH(FakeReply, relogin);
    QFETCH(FakeReply, repeat);
    QFETCH(QString, outcome);
    QFETCH(int, listRequests);

    QVERIFY(signIn());
    const QByteArray firstToken = AuthHandler::getInstance()->authToken().toUtf8();
    // The queued reply answers the first request and the standing one those after it, which gives
    // the sequence refused, then repeated.
    m_backend.enqueue("GET", ListPath, expired);
    m_backend.on("GET", ListPath, repeat);
    m_backend.on("POST", LoginPath, relogin);
    serve({{"tok-1", nodes({"HK-VIP-1"})}});

    SubscribeHandler handler;
    QCOMPARE(fetch(handler), outcome);
    const auto requests = m_backend.requestsTo(ListPath);
    QCOMPARE(requests.size(), listRequests);
    // One renewal in each row, whether it succeeds or not.
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 1);
    QCOMPARE(requests[0].header("Authorization"), firstToken);
    // A refused renewal ends the session: the client found it, the session says so.
    QCOMPARE(AuthHandler::getInstance()->isLoggedIn(), outcome != "session ended");
    if (listRequests == 2) {
        // The repeat has to use the renewed token, so the header is built anew instead of being
        // copied from the first request.
        QCOMPARE(requests[1].header("Authorization"),
                 AuthHandler::getInstance()->authToken().toUtf8());
        QVERIFY(requests[1].header("Authorization") != firstToken);
    }
}

// A sign-out while the re-login waits abandons the fetch: no repeat for the ended session and no
// failure reported for it.
void TestSubscribeHandler::signOutDuringRecoveryEndsFetchSilently()
{
    QVERIFY(signIn());
    m_backend.enqueue("GET", ListPath, FakeReply::failure("Invalid Access Token"));
    m_backend.on("GET", ListPath, list({item(1, "tok-1", "Gold")}));
    // The user signs out while the re-login answer is still out.
    m_backend.on("POST", LoginPath, [](const RecordedRequest &) {
        // The sign-out runs from the event loop after this reply has been handed over, while the
        // answer is held back for 200 ms. So it falls into the wait for the renewal.
        QTimer::singleShot(0, AuthHandler::getInstance(),
                           [] { AuthHandler::getInstance()->logout(); });
        return FakeReply::success(tokenData(jwtExpiringIn(7200))).withDelay(200);
    });
    serve({{"tok-1", nodes({"HK-VIP-1"})}});

    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    HandledAnswers answers;
    QVERIFY(handler.fetchNodes());
    QVERIFY(answers.waitFor(1, LoginPath)); // the renewal's answer arrived and was handled

    // Loading starts and ends, and nothing else is said. subscriptionsChanged is missing because
    // no list had been published that could be cleared.
    QCOMPARE(recorder.entries(), (QStringList{"isLoadingChanged", "isLoadingChanged"}));
    QVERIFY(!handler.isLoading());
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), 1);
    // The standing list reply would have served a repeat, so the count of 1 shows that none was
    // sent.
    QCOMPARE(m_backend.requestsTo(ListPath).size(), 1);
    QVERIFY(m_backend.requestsTo(SubscribePath).isEmpty());
}

void TestSubscribeHandler::refusedSessionRenewsFromTheMainLoop_data()
{
    QTest::addColumn<bool>("claim"); // else a fetch
    QTest::addColumn<RefusedSession::Case>("row");

    const FakeReply http401 = FakeReply::failure("expired", 401);
    const FakeReply expiredMsg = FakeReply::failure("Invalid Access Token");
    const FakeReply listed = list({item(1, "tok-1", "Gold")});
    // A claim that would succeed if it were sent a second time; with the expected count of 1 it
    // stays unused.
    const FakeReply claimed = FakeReply::success(QJsonObject{{"success", true}});
    // The list is asked for again with the renewed token; a claim reports the refusal once the
    // session is renewed, and is never repeated.
    QTest::newRow("fetch, msg") << false
                                << RefusedSession::Case{"GET", ListPath, expiredMsg,      listed,
                                                        false, 2,        {"nodesFetched"}};
    QTest::newRow("fetch, 401") << false
                                << RefusedSession::Case{"GET", ListPath, http401,         listed,
                                                        false, 2,        {"nodesFetched"}};
    // For an HTTP 401 the reported text is the general one about the expired session, whereas a
    // refusal in the message passes the backend's own words on.
    QTest::newRow("claim, 401") << true
                                << RefusedSession::Case{
                                       "POST",
                                       ClaimPath,
                                       http401,
                                       claimed,
                                       false,
                                       1,
                                       {"freeSubscriptionClaimFailed:" + FailureText::AuthExpired}};
    QTest::newRow("claim, msg") << true
                                << RefusedSession::Case{
                                       "POST",
                                       ClaimPath,
                                       expiredMsg,
                                       claimed,
                                       false,
                                       1,
                                       {"freeSubscriptionClaimFailed:Invalid Access Token"}};
    // A sign-out while the renewal waits: the claim answers for nobody.
    QTest::newRow("claim, signed out meanwhile")
        << true << RefusedSession::Case{"POST", ClaimPath, http401, claimed, true, 1, {}};
}

void TestSubscribeHandler::refusedSessionRenewsFromTheMainLoop()
{
    QFETCH(bool, claim);
    QFETCH(RefusedSession::Case, row);
    QVERIFY(signIn());
    // A standing reply for the list, needed by a claim row too if a fetch should follow; the
    // case's own replies are set by the shared check.
    m_backend.on("GET", ListPath, list({item(1, "tok-1", "Gold")}));
    serve({{"tok-1", nodes({"HK-VIP-1"})}});
    SubscribeHandler handler;
    SignalRecorder recorder(&handler);

    RefusedSession::expectRenewalFromTheMainLoop(
        m_backend, row,
        {[&] {
             if (claim)
                 handler.claimFreeSubscriptionAsync();
             else
                 QVERIFY(handler.fetchNodes());
         },
         [&] {
             // Keeps the signals that end a fetch or a claim. Loading changes are left out, as the
             // rows list outcomes only.
             return recorder.entries().filter(QRegularExpression("nodesFetched|fetchFailed|Claim"));
         },
         [&] {
             return !handler.isLoading();
         }},
        tokenData(jwtExpiringIn(7200)).value("token").toString());
}

void TestSubscribeHandler::secondFetchWhileLoadingSendsNothing()
{
    QVERIFY(signIn());
    // The delay keeps the first fetch running while the calls below are made.
    m_backend.on("GET", ListPath, list({item(1, "tok-1", "Gold")}).withDelay(150));
    serve({{"tok-1", nodes({"HK-VIP-1"})}});

    SubscribeHandler handler;
    QSignalSpy published(&handler, &SubscribeHandler::nodesFetched);
    HandledAnswers answers;
    QVERIFY(handler.fetchNodes());
    QVERIFY(handler.isLoading());
    // The second call and ensureNodesLoaded() return true although they send nothing: true means
    // that a fetch is under way, not that this call started one.
    QVERIFY(handler.fetchNodes());
    QVERIFY(handler.ensureNodesLoaded());
    // One answer is awaited after three calls, so they all share the first fetch.
    QCOMPARE(answers.inFlight(), 1);
    QTRY_COMPARE(published.count(), 1);
    QCOMPARE(answers.inFlight(), 0);
    QCOMPARE(published.count(), 1);
    QCOMPARE(m_backend.requestsTo(ListPath).size(), 1);

    // Once fetched, ensureNodesLoaded sends nothing.
    QVERIFY(handler.ensureNodesLoaded());
    QVERIFY(!handler.isLoading());
    QCOMPARE(m_backend.requestsTo(ListPath).size(), 1);
}

void TestSubscribeHandler::signOutAbandonsRunningFetch_data()
{
    QTest::addColumn<bool>("listStillOut");

    QTest::newRow("list still out") << true;
    QTest::newRow("download still out") << false;
}

void TestSubscribeHandler::signOutAbandonsRunningFetch()
{
    QFETCH(bool, listStillOut);
    QVERIFY(signIn());
    SubscribeHandler handler;
    m_backend.on("GET", ListPath, list({item(1, "tok-1", "Gold")}));
    serve({{"tok-1", nodes({"HK-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));

    // The user signs out while the list answer or the download of the next fetch is still out.
    const FakeReply late = list({item(2, "tok-2", "Gold"), item(1, "tok-1", "Gold")});
    // Replaces the reply of the first fetch. Delaying either the list or one document decides at
    // which stage the sign-out falls.
    m_backend.on("GET", ListPath, listStillOut ? late.withDelay(300) : late);
    serve({{"tok-1", nodes({"JP-VIP-1"}).withDelay(300)}, {"tok-2", nodes({"US-VIP-1"})}});
    const qsizetype downloadsBefore = m_backend.requestsTo(SubscribePath).size();
    SignalRecorder recorder(&handler);
    HandledAnswers answers;
    QVERIFY(handler.fetchNodes());
    // The first fetch made two requests. The list of the next one is the third, and its two
    // downloads are the fourth and fifth, so the sign-out comes at exactly the stage the row
    // names.
    QVERIFY(m_backend.waitForRequests(listStillOut ? 3 : 5));
    AuthHandler::getInstance()->logout();
    // subscriptionsChanged comes last, since the list published before is cleared. All three
    // signals are there when logout() returns.
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoadingChanged", "isLoadingChanged", "subscriptionsChanged"}));
    QCOMPARE(handler.subscriptionCount(), 0);
    QVERIFY(!handler.hasFetchedNodes());
    QVERIFY(!handler.isLoading());
    // Empty, not "subscription_verify_failed": the sign-out also forgot that a list had been
    // received, so there is nothing to check against.
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok-1")), QString());

    QTRY_COMPARE(answers.inFlight(), 0); // the late answers arrived and were handled
    QCOMPARE(recorder.entries().size(), 3);
    // The late answers of the old account are neither received nor stored, and what it had
    // stored went with the sign-out.
    QCOMPARE(handler.connectionUsabilityIssueForSubscription(urlFor("tok-9")), QString());
    QVERIFY(SubscriptionHandler::getInstance()->subscriptionNames().isEmpty());
    // With the list answer dropped no download may follow it. In the other row both downloads were
    // already out, so the count says nothing there.
    if (listStillOut)
        QCOMPARE(m_backend.requestsTo(SubscribePath).size(), downloadsBefore);

    // A reset with nothing to forget says only what changed.
    recorder.clear();
    handler.invalidateCache();
    QVERIFY(recorder.entries().isEmpty());
}

void TestSubscribeHandler::refreshKeepsTheEventLoopTurning()
{
    QVERIFY(signIn());
    m_backend.on("GET", ListPath, list({item(1, "tok-big", "Gold"), item(2, "tok-small", "Gold")}));
    // The large document takes long enough to build that a blocked event loop would show; the
    // small one checks that the order of the documents holds next to it.
    serve({{"tok-big", manyNodes(5000)}, {"tok-small", nodes({"JP-VIP-1"})}});
    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    SubscriptionHandler *store = SubscriptionHandler::getInstance();

    // The large document is built while the loop runs on: a heartbeat ticks between the end of
    // its download and its store.
    int ticks = 0;
    // -1 stands for "not seen yet" and keeps a missed event apart from one at tick 0.
    int ticksAtDownload = -1;
    int ticksAtStore = -1;
    // Serves as the context of the connections below. It is declared after the counters and so
    // destroyed before them, which ends the connections while the captured variables still exist.
    QTimer heartbeat;
    heartbeat.setInterval(1);
    connect(&heartbeat, &QTimer::timeout, &heartbeat, [&ticks] { ++ticks; });
    connect(NetworkHandler::getDirectInstance()->networkManager(), &QNetworkAccessManager::finished,
            &heartbeat, [&](QNetworkReply *reply) {
                if (reply->url().toString() == urlFor("tok-big"))
                    ticksAtDownload = ticks;
            });
    connect(store, &SubscriptionHandler::subscriptionNamesChanged, &heartbeat, [&] {
        // Only the first time counts: later changes of the names would otherwise overwrite the
        // tick at which the document was stored.
        if (ticksAtStore < 0 && store->hasSubscription(urlFor("tok-big")))
            ticksAtStore = ticks;
    });
    heartbeat.start();
    QCOMPARE(fetch(handler), QString("published"));
    QVERIFY(ticksAtDownload >= 0);
    // If the document were built in one go in the main loop, no timer event could fall between the
    // two points and the numbers would be equal.
    QVERIFY2(
        ticksAtStore > ticksAtDownload,
        qPrintable(
            QString("ticks %1 at download, %2 at store").arg(ticksAtDownload).arg(ticksAtStore)));

    // Stored and announced as before.
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoadingChanged", "subscriptionsChanged", "isLoadingChanged",
                          "nodesFetched"}));
    // The large document comes first, as in the list, although the small one is ready sooner.
    QCOMPARE(store->subscriptionNames(), (QStringList{urlFor("tok-big"), urlFor("tok-small")}));
    const QList<QString> tags = store->getSubscription(urlFor("tok-big")).tags;
    QCOMPARE(tags.size(), 5000);
    QCOMPARE(tags.first(), QString("HK-0"));
    QCOMPARE(tags.last(), QString("HK-4999"));
    QCOMPARE(handler.getSubscription(0).value("url").toString(), urlFor("tok-big"));
}

void TestSubscribeHandler::signOutWhileADocumentIsBuiltStoresNothing()
{
    QVERIFY(signIn());
    m_backend.on("GET", ListPath, list({item(1, "tok-big", "Gold")}));
    serve({{"tok-big", manyNodes(5000)}});
    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    // The connection lives as long as this object and ends with the test, so the lambda cannot run
    // later with dangling references.
    QObject guard;
    connect(NetworkHandler::getDirectInstance()->networkManager(), &QNetworkAccessManager::finished,
            &guard, [&](QNetworkReply *reply) {
                // Signs out as the large download finishes, when its document is still being built
                // or about to be.
                if (reply->url().toString() == urlFor("tok-big"))
                    AuthHandler::getInstance()->logout();
            });

    QVERIFY(handler.fetchNodes());
    QTRY_VERIFY(!AuthHandler::getInstance()->isLoggedIn());
    // Documents come back in order: once this one is back, so is the large one.
    bool after = false;
    // An empty document is queued behind the large one as a marker. Its return shows that the
    // large one has been handed back as well, so an empty store afterwards is not just a matter of
    // being early.
    store->buildNodeDocumentAsync({}, &guard, [&after](const NodeDocument &) { after = true; });
    QTRY_VERIFY_WITH_TIMEOUT(after, 60000);
    QVERIFY(store->subscriptionNames().isEmpty());
    QCOMPARE(recorder.entries(),
             (QStringList{"isLoadingChanged", "isLoadingChanged", "subscriptionsChanged"}));
}

void TestSubscribeHandler::refusesWithoutSession()
{
    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    QVERIFY(!handler.fetchNodes());
    QVERIFY(!handler.ensureNodesLoaded());
    QVERIFY(!handler.claimFreeSubscription());
    // Each refusal is reported within the call, before any event is handled, and the claim has a
    // signal of its own.
    QCOMPARE(recorder.entries(),
             (QStringList{"fetchFailed:Not logged in", "fetchFailed:Not logged in",
                          "freeSubscriptionClaimFailed:Not logged in"}));
    QVERIFY(m_backend.requests().isEmpty());
}

void TestSubscribeHandler::tokensStayOutOfLogsAndSettingsKeys()
{
    const QString secret = QStringLiteral("s3cretTok9");
    const QString logPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("log.txt");
    // The old log goes first, so what is read below comes from this test.
    QFile::remove(logPath);
    QVERIFY(signIn());
    m_backend.on("GET", ListPath,
                 list({item(1, secret + "A", "Gold"), item(2, secret + "B", "Gold")}));
    // The second token has no document and gets a 404. The failing path is the one most likely to
    // mention a URL, so it runs before the successful one.
    serve({{secret + "A", nodes({"HK-VIP-1"})}});

    SubscribeHandler handler;
    MessageCapture messages;
    QCOMPARE(fetch(handler), "failed:" + ConfigFailed);
    serve({{secret + "A", nodes({"HK-VIP-1"})}, {secret + "B", nodes({"JP-VIP-1"})}});
    QCOMPARE(fetch(handler), QString("published"));
    handler.rememberTagSelection(handler.getSubscriptionUrl(0), "HK-VIP-1");

    // Makes sure that messages were captured at all; otherwise the search for the token would
    // succeed on an empty list.
    QVERIFY(!messages.all().isEmpty());
    QVERIFY2(messages.containing(secret).isEmpty(),
             qPrintable(messages.containing(secret).join('\n')));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    // The log names the request's path, which shows that requests are logged and that just the
    // token is left out.
    QVERIFY(logText.contains("/api/subscribe"));
    QVERIFY(!logText.contains(secret.toUtf8()));
    for (const QString &key : settings().allKeys())
        QVERIFY2(!key.contains(secret), qPrintable(key));
    // The file is searched as raw bytes, which covers the values as well as the keys. The URL may
    // stand in a key, but in encoded form.
    QFile ini(AppSettings::filePath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(secret.toUtf8()));
}

// --- node tags and clusters -------------------------------------------------------------------

void TestSubscribeHandler::clustersOfPublishedSubscriptions()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const auto names = [](const QVariantList &clusters) {
        QStringList result;
        for (const QVariant &cluster : clusters) {
            const QVariantMap map = cluster.toMap();
            // A cluster that is shown but cannot be used gets the word "locked", so one list of
            // texts covers both name and state.
            result.append(map.value("name").toString()
                          + (map.value("enabled").toBool() ? "" : " locked"));
        }
        return result;
    };

    // Paid clusters with VIP nodes first, each group in region order; free nodes never shown.
    QCOMPARE(names(handler.getNodes(0)),
             (QStringList{"HK::vip", "JP::vip", "US::standard", "HK::standard"}));
    // On a free plan the paid nodes are shown as locked clusters, and the free node that is really
    // in use does not appear.
    QCOMPARE(names(handler.getNodes(2)), (QStringList{"SG::vip locked", "SG::standard locked"}));
    QVERIFY(handler.getNodes(3).isEmpty());
    QVERIFY(handler.getNodes(-1).isEmpty());
    // Every stored tag counts, the free one included (it joins US::standard).
    QCOMPARE(handler.getSubscription(0).value("node_count"), QVariant(4));

    QCOMPARE(handler.clusterForTag(0, "HK-VIP-1"), QString("HK::vip"));
    QCOMPARE(handler.clusterForTag(0, "US-2"), QString("US::standard"));
    // The tag is in the document, but a paid plan may not use a free node, so it has no cluster
    // here.
    QCOMPARE(handler.clusterForTag(0, "US-FREE-1"), QString());
    // Tags are compared with their case, unlike the VIP marker inside them.
    QCOMPARE(handler.clusterForTag(0, "hk-vip-1"), QString());
    QCOMPARE(handler.clusterForTag(0, "SG-VIP-1"), QString());
    // The free node has a cluster although getNodes() does not list it.
    QCOMPARE(handler.clusterForTag(2, "SG-FREE-1"), QString("SG::standard"));
    QCOMPARE(handler.clusterForTag(7, "HK-VIP-1"), QString());

    QCOMPARE(handler.randomTagForCluster(0, "HK::vip"), QString("HK-VIP-1"));
    // US-FREE-1 has the same cluster key but is not eligible, so US-2 is the one possible pick and
    // the result is not random.
    QCOMPARE(handler.randomTagForCluster(0, "US::standard"), QString("US-2"));
    QCOMPARE(handler.randomTagForCluster(0, "SG::vip"), QString());
    // The cluster is shown for the free plan but locked, so nothing is picked from it.
    QCOMPARE(handler.randomTagForCluster(2, "SG::vip"), QString());
    QCOMPARE(handler.randomTagForCluster(5, "HK::vip"), QString());
    for (int i = 0; i < 20; ++i)
        QVERIFY(
            QStringList({"HK-VIP-1", "JP-VIP-1"}).contains(handler.randomTagForSubscription(0)));
    QCOMPARE(handler.randomTagForSubscription(2), QString("SG-FREE-1"));
    QCOMPARE(handler.randomTagForSubscription(3), QString());

    // A paid plan without VIP nodes lists its clusters but has nothing to choose automatically.
    QCOMPARE(names(handler.getNodes(1)), QStringList{"DE::standard"});
    // All nodes of this plan are standard ones. The automatic choice wants VIP nodes, so it stays
    // empty and the plan has no route, though its cluster can still be chosen by hand.
    QCOMPARE(handler.randomTagForSubscription(1), QString());
    QVERIFY(!handler.hasAvailableRouteForSubscription(1));
    QVERIFY(handler.hasAvailableRouteForSubscription(0));
    QVERIFY(handler.hasAvailableRouteForSubscription(2));
    QVERIFY(!handler.hasAvailableRouteForSubscription(3));

    // What the connection service asks when it selects a subscription.
    QCOMPARE(handler.eligibleTagsForSubscription(urlFor("tok-vip"), VipTags),
             (QStringList{"HK-1", "HK-VIP-1", "US-2", "JP-VIP-1"}));
    QCOMPARE(handler.eligibleTagsForSubscription(urlFor("tok-free"), FreeTags),
             QStringList{"SG-FREE-1"});
    // No tier is known for this URL, and without a tier no tag is eligible.
    QCOMPARE(handler.eligibleTagsForSubscription(urlFor("tok-unknown"), VipTags), QStringList{});
    QCOMPARE(handler.eligibleTagsForSubscription(urlFor("tok-vip"), {}), QStringList{});
    QCOMPARE(handler.eligibleTagsForSubscription(QString(), VipTags), QStringList{});

    QCOMPARE(handler.clusterDisplayName("HK::vip", "zh"), QString("香港"));
    // Flags come from the resources: every country of the table and "uk" has one.
    QCOMPARE(handler.clusterFlagIconPath("HK::vip"), QString("qrc:/flags/hk.png"));
    // The Chinese name leads to the table's code "gb", while the label "uk" keeps its own image.
    // Both files have to be in the resources.
    QCOMPARE(handler.clusterFlagIconPath("英国"), QString("qrc:/flags/gb.png"));
    QCOMPARE(handler.clusterFlagIconPath("uk::standard"), QString("qrc:/flags/uk.png"));
    QCOMPARE(handler.clusterFlagIconPath("Mars::vip"), QString());
    QCOMPARE(handler.clusterFlagIconPath("ZZ::vip"), QString());
}

// --- remembered and default choice ------------------------------------------------------------

void TestSubscribeHandler::defaultChoice_data()
{
    QTest::addColumn<QString>("tier");
    QTest::addColumn<QString>("remembered"); // the raw settings value
    QTest::addColumn<QStringList>("tags");
    QTest::addColumn<QStringList>("picks"); // the possible results; none: empty
    QTest::addColumn<bool>("usedAuto");
    QTest::addColumn<bool>("rememberedAuto");
    QTest::addColumn<QString>("rememberedCluster");

    // What the automatic choice may return for VipTags on a paid plan: the tags with VIP in them.
    const QStringList vipPool{"HK-VIP-1", "JP-VIP-1"};
    QTest::newRow("nothing") << "vip"
                             << "" << VipTags << vipPool << true << true << "";
    QTest::newRow("auto") << "vip"
                          << "[[auto]]" << VipTags << vipPool << true << true << "";
    QTest::newRow("cluster") << "vip"
                             << "[[cluster]]HK::vip" << VipTags << QStringList{"HK-VIP-1"} << false
                             << false << "HK::vip";
    QTest::newRow("standard cluster") << "vip_trial"
                                      << "[[cluster]]US::standard" << VipTags << QStringList{"US-2"}
                                      << false << false << "US::standard";
    // The cluster has no tags in the document any more, so the choice falls back to the VIP pool.
    // usedAuto is true while rememberedAuto stays false: the user had not asked for Auto.
    QTest::newRow("cluster gone") << "vip"
                                  << "[[cluster]]DE::vip" << VipTags << vipPool << true << false
                                  << "";
    // A value without brackets is a plain tag of the earlier format. It is read as the cluster of
    // that tag, US::standard, in which US-2 is the one eligible node.
    QTest::newRow("old tag") << "vip"
                             << "US-2" << VipTags << QStringList{"US-2"} << false << false
                             << "US::standard";
    QTest::newRow("old tag not eligible")
        << "vip"
        << "US-FREE-1" << VipTags << vipPool << true << false << "";
    // A route the free plan's own nodes fill, remembered while the plan was paid: still Auto.
    QTest::newRow("free always automatic")
        << "free"
        << "[[cluster]]US::standard" << QStringList{"HK-VIP-1", "US-FREE-1", "JP-FREE-1"}
        << QStringList{"US-FREE-1", "JP-FREE-1"} << true << true << "";
    // Auto is remembered and also reported as used, but there is no VIP node, so the pick is
    // empty. A caller has to check the tag even if the flag is true.
    QTest::newRow("no vip node to pick")
        << "vip"
        << "[[auto]]" << QStringList{"DE-1", "DE-2"} << QStringList{} << true << true << "";
    // Without a tier nothing is eligible, and the remembered cluster is not used either. No tier
    // is written to the settings for this row.
    QTest::newRow("unknown tier") << ""
                                  << "[[cluster]]HK::vip" << VipTags << QStringList{} << false
                                  << false << "";
}

void TestSubscribeHandler::defaultChoice()
{
    QFETCH(QString, tier);
    QFETCH(QString, remembered);
    QFETCH(QStringList, tags);
    QFETCH(QStringList, picks);
    QFETCH(bool, usedAuto);
    QFETCH(bool, rememberedAuto);
    QFETCH(QString, rememberedCluster);

    // A run that has not fetched yet: the tier comes from the settings, as on a resumed connection.
    const QString url = urlFor("tok-choice");
    // The document goes into the store directly, without a sign-in or a fetch, so the handler
    // finds the nodes but no published list.
    QVERIFY(SubscriptionHandler::getInstance()->addSubContent(QUrl(url), nodes(tags).body));
    QSettings s = settings();
    if (!tier.isEmpty())
        s.setValue("Service/SubscriptionTier/" + base64Key(url, false), tier);
    // An empty value is not written, so the "nothing" row tests a missing key and not an empty
    // one.
    if (!remembered.isEmpty())
        s.setValue("Service/LastSelection/" + base64Key(url, false), remembered);
    s.sync();

    SubscribeHandler handler;
    QCOMPARE(handler.recallSelectionForSubscription(url), remembered);
    QSet<QString> results;
    for (int i = 0; i < 40; ++i) {
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched is
        // noticed.
        bool automatic = !usedAuto;
        results.insert(handler.chooseDefaultTagForSubscription(url, tags, &automatic));
        QCOMPARE(automatic, usedAuto);
    }
    // An empty list of picks means that each call has to return an empty string, so the set holds
    // exactly that one value.
    const QStringList expected = picks.isEmpty() ? QStringList{QString()} : picks;
    // The sets have to be equal: no pick outside the list, and after 40 draws none of the expected
    // ones missing.
    QCOMPARE(QSet<QString>(expected.cbegin(), expected.cend()), results);
    QCOMPARE(handler.rememberedAutoForSubscription(url), rememberedAuto);
    QCOMPARE(handler.rememberedClusterForSubscription(url), rememberedCluster);
    // The flag is optional, and an empty tag list gives an empty choice whatever was remembered.
    QCOMPARE(handler.chooseDefaultTagForSubscription(url, {}, nullptr), QString());
}

void TestSubscribeHandler::rememberingWritesSettings()
{
    SubscribeHandler handler;
    QVERIFY(publishVipAndFree(handler));
    const QString vip = urlFor("tok-vip");
    const QString free = urlFor("tok-free");
    const QString vipKey = "Service/LastSelection/" + base64Key(vip, false);
    QSignalSpy changed(&handler, &SubscribeHandler::rememberedSelectionChanged);

    // Three calls that must not write: a free node on a paid plan, a paid node on a free plan, and
    // an empty URL. None of them raises the revision or emits the signal.
    handler.rememberTagSelection(vip, "US-FREE-1");
    handler.rememberTagSelection(free, "SG-VIP-1");
    handler.rememberTagSelection(QString(), "HK-VIP-1");
    QCOMPARE(changed.count(), 0);
    QCOMPARE(handler.rememberedSelectionRevision(), 0);
    QVERIFY(!settings().contains(vipKey));

    handler.rememberTagSelection(vip, "HK-VIP-1");
    // The tag itself is not stored but its cluster, so the choice survives when the backend
    // renames or replaces the node.
    QCOMPARE(settings().value(vipKey), QVariant("[[cluster]]HK::vip"));
    QCOMPARE(handler.rememberedSelectionRevision(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(handler.rememberedClusterForSubscription(vip), QString("HK::vip"));
    QVERIFY(!handler.rememberedAutoForSubscription(vip));

    handler.rememberAutoSelection(free);
    QCOMPARE(settings().value("Service/LastSelection/" + base64Key(free, false)),
             QVariant("[[auto]]"));
    handler.rememberAutoSelection(vip);
    QCOMPARE(settings().value(vipKey), QVariant("[[auto]]"));
    // One step for the tag and one for each of the two Auto choices. The revision goes up per
    // write, whichever subscription it concerns.
    QCOMPARE(handler.rememberedSelectionRevision(), 3);
    QVERIFY(handler.rememberedAutoForSubscription(vip));
    QCOMPARE(handler.rememberedClusterForSubscription(vip), QString());

    // A sign-out forgets the choices with the subscriptions: their keys carry the token.
    AuthHandler::getInstance()->logout();
    QVERIFY(!settings().contains(vipKey));
}

void TestSubscribeHandler::legacyChoiceMovesToCurrentKeyOnFetch()
{
    // A token whose URL needs base64 padding, so the old key differs from the current one.
    QString token = "tok-pad";
    // Base64 needs no padding when the length is a multiple of three. One more character is then
    // enough, as the next length is not such a multiple. The port in the base URL can vary in
    // length, so this cannot be fixed in advance.
    while (urlFor(token).toUtf8().size() % 3 == 0)
        token += 'x';
    const QString url = urlFor(token);
    const QString current = "Service/LastSelection/" + base64Key(url, false);
    const QString legacy = "Service/LastSelection/" + base64Key(url, true);
    QVERIFY(current != legacy);
    {
        QSettings s = settings();
        s.setValue(legacy, "[[cluster]]HK::vip");
        // A choice for a subscription that is not in the list; the fetch has to remove it while it
        // moves the other one.
        s.setValue("Service/LastSelection/" + base64Key(urlFor("tok-gone"), false), "[[auto]]");
        s.sync();
    }

    SubscribeHandler handler;
    // Before the fetch the choice is read from the old key, so nothing is lost while the backend
    // has not been reached.
    QCOMPARE(handler.recallSelectionForSubscription(url), QString("[[cluster]]HK::vip"));

    QVERIFY(signIn());
    m_backend.on("GET", ListPath, list({item(1, token, "Gold")}));
    serve({{token, nodes(VipTags)}});
    QCOMPARE(fetch(handler), QString("published"));
    // Exactly two keys are left: the choice under its current key and the new tier. The old key
    // and that of tok-gone are gone.
    QCOMPARE(settingsKeysOutsideAuth(),
             (QStringList{current, "Service/SubscriptionTier/" + base64Key(url, false)}));
    QCOMPARE(settings().value(current), QVariant("[[cluster]]HK::vip"));
    QCOMPARE(handler.rememberedClusterForSubscription(url), QString("HK::vip"));
    // Starts as true so that the check below shows that the call has cleared it.
    bool automatic = true;
    QCOMPARE(handler.chooseDefaultTagForSubscription(url, VipTags, &automatic),
             QString("HK-VIP-1"));
    QVERIFY(!automatic);
}

// --- free-plan claim --------------------------------------------------------------------------

void TestSubscribeHandler::claimAnswers_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("outcome");

    // Builds an answer with both a message and data, for rows in which it matters which of the two
    // is read.
    const auto answer = [](const QString &msg, const QJsonObject &data) {
        return FakeReply::json(QJsonDocument(QJsonObject{{"msg", msg}, {"data", data}}));
    };
    QTest::newRow("granted") << FakeReply::success(QJsonObject{{"success", true}}) << "claimed";
    QTest::newRow("not granted") << FakeReply::success(
        QJsonObject{{"success", false}, {"remaining_time", 3600}})
                                 << "unavailable:3600";
    // Success without data does not count as granted. It is reported as unavailable with a
    // remaining time of 0.
    QTest::newRow("success without data") << FakeReply::success() << "unavailable:0";
    QTest::newRow("remaining time as text")
        << answer("cooling down", {{"remaining_time", "7200"}}) << "unavailable:7200";
    // Without a remaining_time the number is taken from the message; the word after it may have
    // capitals.
    QTest::newRow("seconds in message")
        << FakeReply::failure("Please wait 120 Seconds") << "unavailable:120";
    QTest::newRow("one second") << FakeReply::failure("retry in 1 second.") << "unavailable:1";
    QTest::newRow("cooldown text ending in seconds")
        << FakeReply::failure("Free plan already claimed, next claim in 3600 seconds")
        << "unavailable:3600";
    // A wait of 0 seconds is no waiting time, so the message is reported as a plain failure.
    QTest::newRow("zero seconds") << FakeReply::failure("wait 0 seconds")
                                  << "failed:wait 0 seconds";
    // The number has to stand by itself. In "abc120 seconds" it is part of a word, and in the row
    // below the blank before "seconds" is missing; both remain failures.
    QTest::newRow("digits glued to a word")
        << FakeReply::failure("code abc120 seconds") << "failed:code abc120 seconds";
    QTest::newRow("no blank before the word")
        << FakeReply::failure("wait 120seconds") << "failed:wait 120seconds";
    QTest::newRow("other message")
        << FakeReply::failure("Already claimed") << "failed:Already claimed";
    QTest::newRow("empty message") << answer("", {}) << "failed:Failed to claim free plan";
    QTest::newRow("not json") << FakeReply::raw("oops") << "failed:Failed to claim free plan";
    // The saved password is refused too: the session ends, and that is all the user hears.
    QTest::newRow("http 401") << FakeReply::failure("expired", 401) << "session ended";
    QTest::newRow("refused session")
        << FakeReply::failure("Invalid Access Token") << "session ended";
    QTest::newRow("http 500") << FakeReply::raw("", 502) << "failed:" + FailureText::ServerError;
}

void TestSubscribeHandler::claimAnswers()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, outcome);
    QVERIFY(signIn());
    m_backend.on("POST", ClaimPath, reply);
    m_backend.on("GET", ListPath, list({}));
    // The renewal is refused in each row, so a row with a refused session ends signed out instead
    // of reporting a failure.
    m_backend.on("POST", LoginPath, FakeReply::failure("bad password"));
    // Taken before the claim, since the session may be gone afterwards and the header could no
    // longer be compared.
    const QByteArray token = AuthHandler::getInstance()->authToken().toUtf8();
    const bool sessionEnds = outcome == "session ended";

    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    QSignalSpy unavailable(&handler, &SubscribeHandler::freeSubscriptionClaimUnavailable);
    const bool granted = handler.claimFreeSubscription();

    QStringList outcomes;
    // Translates the recorded signals into the words of the table. The remaining time comes from
    // the separate spy. Loading signals are skipped, because a granted claim starts a fetch.
    for (const QString &entry : recorder.entries()) {
        if (entry == "freeSubscriptionClaimed")
            outcomes.append("claimed");
        else if (entry.startsWith("freeSubscriptionClaimFailed:"))
            outcomes.append("failed:" + entry.mid(entry.indexOf(':') + 1));
        else if (entry == "freeSubscriptionClaimUnavailable")
            outcomes.append("unavailable:"
                            + QString::number(unavailable.first().first().toLongLong()));
    }
    // Comparing whole lists also catches a second signal for the same claim.
    QCOMPARE(outcomes, sessionEnds ? QStringList() : QStringList{outcome});
    QCOMPARE(granted, outcome == "claimed");
    QCOMPARE(AuthHandler::getInstance()->isLoggedIn(), !sessionEnds);

    const auto claims = m_backend.requestsTo(ClaimPath);
    QCOMPARE(claims.size(), 1);
    QCOMPARE(claims[0].header("Authorization"), token);
    // The claim is a POST without a body; the token in the header alone says who is asking.
    QVERIFY(claims[0].body.isEmpty());
    QCOMPARE(m_backend.requestsTo(LoginPath).size(), sessionEnds ? 1 : 0);

    // A granted claim publishes the new plan through a fetch that starts after the signal.
    if (granted) {
        // The signal comes first and the fetch starts afterwards, so a listener hears of the claim
        // before the loading state changes.
        QCOMPARE(recorder.entries().mid(0, 2),
                 (QStringList{"freeSubscriptionClaimed", "isLoadingChanged"}));
        // Waits for the follow-up fetch, so that its requests do not run on into the next row.
        QTRY_VERIFY(handler.hasFetchedNodes());
    } else {
        HandledAnswers answers;
        QCOMPARE(answers.inFlight(), 0);
        QVERIFY(m_backend.requestsTo(ListPath).isEmpty());
    }
}

// The claim is not idempotent: even inside the route-recovery window a connection lost after
// sending is reported, never retried by the client.
void TestSubscribeHandler::claimIsNeverRepeated()
{
    QVERIFY(signIn());
    // Short delays let a wrong retry happen within the test's waiting time instead of seconds
    // later.
    NetworkHandler::setRouteRecoveryRetryDelays({0, 10, 10, 10, 10});
    NetworkHandler::beginRouteRecovery(NetworkHandler::RouteRecoveryWindowMs);
    m_backend.on("POST", ClaimPath, FakeReply::closeConnection());

    SubscribeHandler handler;
    QSignalSpy failed(&handler, &SubscribeHandler::freeSubscriptionClaimFailed);
    QVERIFY(!handler.claimFreeSubscription());
    // Closes the window at once: it applies to the whole process and would make requests of later
    // tests repeat.
    NetworkHandler::beginRouteRecovery(0);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), FailureText::Unreachable);
    QVERIFY(waitPastDelay(10)); // a retry would be due by now
    QTRY_COMPARE_WITH_TIMEOUT(requestsOnTheirWay(), 0, AnswerWaitMs); // and would have arrived
    // Counted after the retry delay has passed and nothing is on its way any more; an earlier
    // count could miss a late repeat.
    QCOMPARE(m_backend.requestsTo(ClaimPath).size(), 1);
}

void TestSubscribeHandler::asyncClaimEndsAsThePlainOneFromTheMainLoop_data()
{
    QTest::addColumn<FakeReply>("reply");

    QTest::newRow("granted") << FakeReply::success(QJsonObject{{"success", true}});
    QTest::newRow("unavailable") << FakeReply::failure("Please wait 120 seconds");
    QTest::newRow("refused") << FakeReply::failure("Already claimed");
    QTest::newRow("session ended") << FakeReply::failure("expired", 401);
    QTest::newRow("unreachable") << FakeReply::closeConnection();
}

// The Async form returns before any event is handled; the answer, handled from the main loop,
// ends the claim with the same signals, requests and session as the plain form.
void TestSubscribeHandler::asyncClaimEndsAsThePlainOneFromTheMainLoop()
{
    QFETCH(FakeReply, reply);

    struct Outcome
    {
        CallTrace call;
        qsizetype requests = 0;
        bool loggedIn = false;
    };
    // Runs one form of the claim from a fresh sign-in. Signing out first undoes what the run
    // before left, so both start alike.
    const auto runOnce = [&](bool async) {
        Outcome outcome;
        AuthHandler::getInstance()->logout();
        // QVERIFY returns without a value and cannot be used in a lambda that returns one. The
        // default outcome, with no requests and not signed in, is handed back instead.
        if (!signIn())
            return outcome;
        m_backend.on("POST", ClaimPath, reply);
        m_backend.on("GET", ListPath, list({}));
        m_backend.on("POST", LoginPath, FakeReply::failure("bad password"));
        SubscribeHandler handler;
        SignalRecorder recorder(&handler);
        HandledAnswers answers;
        outcome.call = traceCall(
            recorder,
            [&] {
                // Both branches of the conditional need the type void, hence the cast on the plain
                // form, whose bool result is not of interest here.
                async ? handler.claimFreeSubscriptionAsync()
                      : void(handler.claimFreeSubscription());
            },
            [&] { return answers.inFlight() == 0 && !handler.isLoading(); });
        outcome.requests = m_backend.requests().size();
        outcome.loggedIn = AuthHandler::getInstance()->isLoggedIn();
        return outcome;
    };

    const Outcome plain = runOnce(false);
    const Outcome async = runOnce(true);
    compareAsyncWithPlain(plain.call, async.call);
    // A failed check inside a helper leaves just the helper, so the test has to ask before it goes
    // on.
    if (QTest::currentTestFailed())
        return;
    // Nothing may be recorded by the time the Async form returns, not even for an answer that
    // fails at once.
    QCOMPARE(async.call.atReturn, QStringList());
    QCOMPARE(async.requests, plain.requests);
    QCOMPARE(async.loggedIn, plain.loggedIn);
}

void TestSubscribeHandler::oneClaimAtATime_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::newRow("granted") << FakeReply::success(QJsonObject{{"success", true}});
    QTest::newRow("refused") << FakeReply::failure("Already claimed");
    QTest::newRow("unreachable") << FakeReply::closeConnection();
}

// A claim asked for while one waits for the server is refused; whatever ends the claim frees
// the way for the next one.
void TestSubscribeHandler::oneClaimAtATime()
{
    QFETCH(FakeReply, reply);
    QVERIFY(signIn());
    // The delay leaves time to ask for a second claim while the first still waits.
    m_backend.on("POST", ClaimPath, reply.withDelay(200));
    m_backend.on("GET", ListPath, list({}));
    SubscribeHandler handler;
    SignalRecorder recorder(&handler);
    // Hands the shared check three things: how to start a claim, how many claims reached the
    // backend and how many outcomes were signalled.
    expectOneAtATime({[&] { handler.claimFreeSubscriptionAsync(); },
                      [&] { return int(m_backend.requestsTo(ClaimPath).size()); },
                      [&] { return int(recorder.entries().filter("freeSubscription").size()); },
                      {}});
}

void TestSubscribeHandler::claimAnswerOfAnEarlierSignInIsDropped_data()
{
    QTest::addColumn<bool>("async");
    QTest::newRow("plain") << false;
    QTest::newRow("async") << true;
}

// Signed out while a claim waits, its answer reports nothing, for nobody, and starts no fetch.
// The next account's claim goes out at once, without waiting for that answer, and alone reports.
void TestSubscribeHandler::claimAnswerOfAnEarlierSignInIsDropped()
{
    QFETCH(bool, async);
    QVERIFY(signIn());
    SubscribeHandler handler;
    // The first claim's answer goes out once the next account's claim has been sent.
    const auto nextClaimSent = std::make_shared<FakeGate>();
    // The two queued replies differ in kind: the first account's would be a success, the second's
    // a wait of 60 seconds. The one signal at the end thus shows whose answer was reported.
    m_backend.enqueue("POST", ClaimPath,
                      FakeReply::success(QJsonObject{{"success", true}}).heldBy(nextClaimSent));
    m_backend.enqueue("POST", ClaimPath,
                      FakeReply::success(QJsonObject{{"success", false}, {"remaining_time", 60}}));
    // The token is a fixed text, so the header of the last claim can be compared with it directly.
    m_backend.on("POST", LoginPath, FakeReply::success(tokenData("tok-next")));
    SignalRecorder recorder(&handler);
    HandledAnswers answers;
    int answeredAtTheNextClaim = -1;
    connect(&m_backend, &FakeBackend::requestReceived, &handler,
            [&](const RecordedRequest &request) {
                // Reacts to the first claim only: the second one arrives here as well, and by then
                // the counter is no longer -1.
                if (request.path != ClaimPath || answeredAtTheNextClaim >= 0)
                    return;
                // Runs from the event loop once the backend has finished with the request. For the
                // plain form that is the loop in which the claim itself waits, so the accounts
                // change underneath the waiting call.
                QTimer::singleShot(0, &handler, [&] {
                    AuthHandler::getInstance()->logout();
                    QVERIFY(AuthHandler::getInstance()->login("next@example.com", "pw"));
                    // Noted before the gate opens, so a value of 0 proves that the old claim was
                    // still unanswered when the next one went out.
                    answeredAtTheNextClaim = answers.to(ClaimPath);
                    handler.claimFreeSubscriptionAsync();
                    nextClaimSent->open();
                });
            });

    if (async)
        handler.claimFreeSubscriptionAsync();
    else
        QVERIFY(!handler.claimFreeSubscription());
    // Both answers have to be in before the signals are compared; otherwise a late report of the
    // first could be missed.
    QVERIFY(answers.waitFor(2, ClaimPath));
    QCOMPARE(answeredAtTheNextClaim, 0);
    QCOMPARE(m_backend.requestsTo(ClaimPath).constLast().header("Authorization"),
             QByteArray("tok-next"));
    QVERIFY2(recorder.entries().filter("freeSubscription")
                 == QStringList{"freeSubscriptionClaimUnavailable"},
             qPrintable(recorder.entries().join(',')));
    // No follow-up request went out (one would still be on its way to the backend).
    QCOMPARE(answers.inFlight(), 0);
    QVERIFY(m_backend.requestsTo(ListPath).isEmpty());
}

BRELVIX_TEST_MAIN(TestSubscribeHandler)
#include "tst_subscribeHandler.moc"

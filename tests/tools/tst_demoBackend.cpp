// The demo backend driven by the program's own clients and record readers, so that the demo can
// never drift from what they send and parse.
#include "accountRecords.h"
#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "databaseHandler.h"
#include "demoBackend.h"
#include "fakeBackend.h"
#include "network/networkHandler.h"
#include "secretStore.h"
#include "storeRecords.h"
#include "subscription.h"
#include "subscriptionRecords.h"
#include "testMain.h"
#include "ticketRecords.h"
#include "utils.h"
#include "versionChecker.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

using ApiEndpoints::Endpoint;

const QString UserAgent = QStringLiteral("Brelvix VPN/1.3.3 (windows)");
const QStringList VipTags{"HK-VIP-01", "HK-01", "JP-VIP-01", "JP-01",
                          "US-VIP-01", "US-01", "SG-VIP-01", "SG-01"};
const QStringList FreeTags{"HK-FREE-01", "JP-FREE-01", "HK-VIP-01", "US-VIP-01", "SG-01"};

QUrl urlOf(const Endpoint &endpoint, const QList<QPair<QString, QString>> &query = {})
{
    QUrl url = endpoint.url();
    QUrlQuery items;
    items.setQueryItems(query);
    url.setQuery(items);
    return url;
}

NetworkRequest request(const QUrl &url, const QString &token)
{
    return NetworkHandler::getDirectInstance()->request().url(url).header("Authorization",
                                                                          token.toUtf8());
}

QJsonObject get(const Endpoint &endpoint, const QString &token,
                const QList<QPair<QString, QString>> &query = {})
{
    return request(urlOf(endpoint, query), token).get().object();
}

QJsonObject post(const Endpoint &endpoint, const QString &token, const QJsonObject &body)
{
    return request(endpoint.url(), token)
        .body(QJsonDocument(body).toJson(QJsonDocument::Compact))
        .post()
        .object();
}

QString tokenFor(const QString &email, const QString &password = DemoData::Password)
{
    AuthHandler auth;
    if (!auth.login(email, password))
        return {};
    return auth.authToken();
}

std::vector<API::UserSubscribeItem> subscriptionsOf(const QString &token)
{
    const QJsonObject answer = get(ApiEndpoints::User::Subscribe, token);
    return API::Read::list<API::UserSubscribeItem>(API::dataOf(answer), QLatin1StringView("list"));
}

const API::UserSubscribeItem *findPlan(const std::vector<API::UserSubscribeItem> &items,
                                       const QString &planName)
{
    for (const API::UserSubscribeItem &item : items) {
        if (item.subscribe.name == planName)
            return &item;
    }
    return nullptr;
}

QUrl nodeDocumentUrl(const QString &subscriptionToken)
{
    return urlOf(ApiEndpoints::Subscribe::Config, {{"token", subscriptionToken}});
}

int orderStatus(const QString &token, const QString &orderNo)
{
    const auto answer = API::fromJson<API::OrderDetailResponse>(
        get(ApiEndpoints::Order::Detail, token, {{"order_no", orderNo}}));
    return answer.msg == QLatin1StringView("success") ? answer.data.status : -1;
}

// Any verb with an empty JSON object as body, bypassing the request layer so that a missing
// Authorization header and the answer of a PUT can be seen.
QJsonObject send(const QByteArray &method, const QString &path,
                 const std::optional<QByteArray> &authorization)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(ApiEndpoints::baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (authorization)
        request.setRawHeader("Authorization", *authorization);
    std::unique_ptr<QNetworkReply> reply(
        manager.sendCustomRequest(request, method, method == "GET" ? QByteArray() : "{}"));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(5000);
    return QJsonDocument::fromJson(reply->readAll()).object();
}

// Places an order and checks it out; the checkout answer.
API::CheckoutResponse orderAndCheckout(const Endpoint &endpoint, const QString &token,
                                       const QJsonObject &body, QString *orderNo)
{
    const auto order = API::fromJson<API::PurchaseResponse>(post(endpoint, token, body));
    *orderNo = order.order_no;
    return API::fromJson<API::CheckoutResponse>(
        post(ApiEndpoints::Portal::OrderCheckout, token,
             {{"orderNo", order.order_no}, {"returnUrl", "http://127.0.0.1/"}}));
}

} // namespace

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

    void nodeDocumentsBecomeStoredNodes_data();
    void nodeDocumentsBecomeStoredNodes();
    void versionDocumentAllowsUse();

    void catalogueReadsAsRecords();
    void pricePreviews_data();
    void pricePreviews();
    void paidOrdersChangeTheSubscriptions();
    void balanceCheckoutPaysAtOnce();
    void freePlanClaimHasACooldown();

    void ticketsKeepTheirReplies();
    void announcementsServePopupsSeparately();

private:
    FakeBackend m_backend;
    DemoBackend m_demo{m_backend};
};

void TestDemoBackend::initTestCase()
{
    m_backend.exportAsApiBaseUrl();
    qputenv("BRELVIX_VERSION_URL", m_demo.versionUrl().toUtf8());
    QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
}

void TestDemoBackend::init()
{
    m_demo.restoreSeed();
    m_demo.setPaymentDelay(0);
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    QSettings settings = AppSettings::create();
    settings.clear();
    settings.sync();
}

void TestDemoBackend::signIn_data()
{
    QTest::addColumn<bool>("byTelephone");
    QTest::addColumn<QString>("accountName");
    QTest::addColumn<QString>("referCode");

    QTest::newRow("e-mail") << false << DemoData::Email << "DEMO2025";
    QTest::newRow("telephone") << true << "+86 " + DemoData::Telephone << "PHONE2025";
}

void TestDemoBackend::signIn()
{
    QFETCH(bool, byTelephone);
    QFETCH(QString, accountName);
    QFETCH(QString, referCode);

    AuthHandler auth;
    QSignalSpy failed(&auth, &AuthHandler::loginFailed);
    const bool signedIn = byTelephone
        ? auth.loginWithPhonePassword(DemoData::Telephone, DemoData::Password)
        : auth.login(DemoData::Email, DemoData::Password);
    QVERIFY2(signedIn, qPrintable(failed.value(0).value(0).toString()));
    QCOMPARE(auth.userEmail(), accountName);

    // The session reads its expiry from the token: about a week ahead.
    const qint64 expiresIn = jwtExpiresAt(auth.authToken()) - QDateTime::currentSecsSinceEpoch();
    QVERIFY2(expiresIn > 6 * 24 * 3600 && expiresIn <= 7 * 24 * 3600,
             qPrintable(QString::number(expiresIn)));

    auth.refreshUserInfo();
    QTRY_COMPARE(auth.userReferCode(), referCode);

    QVERIFY(!auth.login(DemoData::Email, QStringLiteral("wrong")));
    QCOMPARE(failed.last().value(0).toString(), QStringLiteral("User password error"));
}

void TestDemoBackend::restoredSessionRecoversFromAForgottenToken()
{
    QString firstToken;
    {
        AuthHandler first;
        QVERIFY(first.login(DemoData::Email, DemoData::Password));
        firstToken = first.authToken();
    }

    AuthHandler restored;
    QSignalSpy sessionRestored(&restored, &AuthHandler::sessionRestored);
    restored.initializeSession();
    QCOMPARE(sessionRestored.count(), 1);
    QCOMPARE(restored.authToken(), firstToken);
    restored.refreshUserInfo();
    QTRY_COMPARE(restored.userBalance(), 50.0);

    // A restarted demo backend no longer knows the token: its answer reads as an expired session,
    // and the session signs in again with the saved password.
    m_demo.restoreSeed();
    QSignalSpy expired(&restored, &AuthHandler::sessionExpired);
    restored.refreshUserInfo();
    QTRY_VERIFY(restored.authToken() != firstToken);
    QVERIFY(restored.isLoggedIn());
    QCOMPARE(subscriptionsOf(restored.authToken()).size(), size_t(2));
    QCOMPARE(expired.count(), 0);
}

void TestDemoBackend::registrationAndPasswordResetTakeTheDemoCode()
{
    const QString email = QStringLiteral("newcomer@brelvix.test");
    AuthHandler auth;
    auth.ensureRegistrationMethodsLoaded();
    QTRY_VERIFY(auth.registrationMethodsLoaded());
    QVERIFY(auth.phoneRegistrationEnabled());

    QSignalSpy codeFailed(&auth, &AuthHandler::verificationCodeFailed);
    auth.sendVerificationCode(DemoData::Email);
    QCOMPARE(codeFailed.value(0).value(0).toString(), QStringLiteral("User already exists"));

    QSignalSpy checkFailed(&auth, &AuthHandler::codeVerificationFailed);
    QSignalSpy registered(&auth, &AuthHandler::registrationSucceeded);
    auth.sendVerificationCode(email);
    auth.verifyCode(email, QStringLiteral("000000"));
    QCOMPARE(checkFailed.value(0).value(0).toString(), QStringLiteral("Invalid code"));
    auth.verifyCode(email, DemoData::VerificationCode);
    auth.registerAccount(email, QStringLiteral("first-pw"));
    QCOMPARE(registered.count(), 1);
    QVERIFY(auth.isLoggedIn());
    QVERIFY(subscriptionsOf(auth.authToken()).empty());

    QSignalSpy reset(&auth, &AuthHandler::passwordResetSucceeded);
    auth.sendPhonePasswordResetCode(DemoData::Telephone);
    auth.verifyPhonePasswordResetCode(DemoData::Telephone, DemoData::VerificationCode);
    auth.resetPhonePassword(DemoData::Telephone, QStringLiteral("second-pw"));
    QCOMPARE(reset.count(), 1);

    AuthHandler other;
    QVERIFY(other.login(email, QStringLiteral("first-pw")));
    QVERIFY(!other.loginWithPhonePassword(DemoData::Telephone, DemoData::Password));
    QVERIFY(other.loginWithPhonePassword(DemoData::Telephone, QStringLiteral("second-pw")));
}

void TestDemoBackend::protectedEndpointsRefuseWrongTokens_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");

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

    const QByteArray token = tokenFor(DemoData::Email).toUtf8();
    QVERIFY(!token.isEmpty());
    // The token alone is the header's value: a scheme word in front makes it a stranger.
    const QList<std::optional<QByteArray>> wrongHeaders{std::nullopt, "Bearer " + token,
                                                        token + 'x'};
    for (const std::optional<QByteArray> &authorization : wrongHeaders) {
        const QJsonObject answer = send(method, path, authorization);
        QVERIFY2(BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer)),
                 QJsonDocument(answer).toJson());
    }
    QVERIFY(!BackendReply::looksLikeAuthFailureMessage(API::messageOf(send(method, path, token))));
}

void TestDemoBackend::nodeDocumentsBecomeStoredNodes_data()
{
    QTest::addColumn<bool>("byTelephone");
    QTest::addColumn<QString>("planName");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("premium") << false << "Premium" << VipTags;
    QTest::newRow("free plan") << false << "Free Plan" << FreeTags;
    QTest::newRow("telephone trial") << true << "Standard" << VipTags;
}

void TestDemoBackend::nodeDocumentsBecomeStoredNodes()
{
    QFETCH(bool, byTelephone);
    QFETCH(QString, planName);
    QFETCH(QStringList, tags);

    AuthHandler auth;
    QVERIFY(byTelephone ? auth.loginWithPhonePassword(DemoData::Telephone, DemoData::Password)
                        : auth.login(DemoData::Email, DemoData::Password));
    const std::vector<API::UserSubscribeItem> items = subscriptionsOf(auth.authToken());
    const API::UserSubscribeItem *item = findPlan(items, planName);
    QVERIFY(item);
    QVERIFY(!item->token.isEmpty());

    const QUrl url = nodeDocumentUrl(item->token);
    const QByteArray document = NetworkHandler::getDirectInstance()
                                    ->request()
                                    .url(url)
                                    .header("User-Agent", UserAgent.toUtf8())
                                    .getRaw();
    SubscriptionHandler &store = *SubscriptionHandler::getInstance();
    QVERIFY(store.addSubContent(url, document));
    const Subscription stored = store.getSubscription(url.toString());
    QCOMPARE(stored.tags, tags);
    QSet<QString> types;
    for (const QJsonValue &outbound : stored.outbounds)
        types.insert(outbound[QLatin1StringView("type")].toString());
    QCOMPARE(types, QSet<QString>({"shadowsocks", "hysteria2", "vless"}));
}

void TestDemoBackend::versionDocumentAllowsUse()
{
    VersionChecker checker;
    checker.checkMinimumSupportedVersion();
    QTRY_VERIFY(checker.checked());
    QVERIFY2(checker.canUseApp(), qPrintable(checker.errorMessage()));
    QCOMPARE(checker.minimumVersion(), DemoData::MinimumVersion);
    QCOMPARE(checker.updateUrl(), m_backend.baseUrl() + '/');
}

void TestDemoBackend::catalogueReadsAsRecords()
{
    const QString token = tokenFor(DemoData::Email);
    const auto site = API::fromJson<API::SiteConfigResponse>(
        request(ApiEndpoints::Common::SiteConfig.url(), QString()).get().object());
    QCOMPARE(site.data.currency_symbol, QStringLiteral("¥"));

    const auto plans = API::fromJson<API::PortalSubscribeListResponse>(
        get(ApiEndpoints::Subscribe::List, token, {{"language", "zh-CN"}}));
    QCOMPARE(plans.msg, QStringLiteral("success"));
    QStringList names;
    for (const API::Subscribe &plan : plans.list)
        names.append(plan.name);
    QCOMPARE(names, QStringList({"Standard", "Premium", "Unlimited"}));
    QCOMPARE(plans.list.at(0).unit_price, 1990.0);
    QCOMPARE(plans.list.at(0).discount.size(), size_t(2));

    const auto methods = API::fromJson<API::PaymentMethodListResponse>(
        get(ApiEndpoints::Portal::PaymentMethod, token));
    QStringList platforms;
    for (const API::PaymentMethod &method : methods.list)
        platforms.append(method.platform);
    QCOMPARE(platforms, QStringList({"balance", "stripe", "alipay"}));
    // Names are objects of names by language, as the store client expects them.
    QCOMPARE(QJsonDocument::fromJson(methods.list.at(1).name.toUtf8())["en-US"].toString(),
             QStringLiteral("Card (demo)"));
}

void TestDemoBackend::pricePreviews_data()
{
    QTest::addColumn<int>("planId");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<int>("payment");
    QTest::addColumn<QString>("coupon");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("discounted");
    QTest::addColumn<bool>("couponDiscounted");
    QTest::addColumn<bool>("fee");

    QTest::newRow("one month") << 2 << 1 << 2 << ""
                               << "success" << 1990.0 << false << false << false;
    QTest::newRow("three months") << 2 << 3 << 2 << ""
                                  << "success" << 5970.0 << true << false << false;
    QTest::newRow("coupon") << 3 << 1 << 2 << DemoData::Coupon << "success" << 2990.0 << false
                            << true << false;
    QTest::newRow("method with fee") << 3 << 1 << 3 << ""
                                     << "success" << 2990.0 << false << false << true;
    QTest::newRow("unknown coupon") << 3 << 1 << 2 << "NOPE"
                                    << "Coupon does not exist" << 0.0 << false << false << false;
    QTest::newRow("unknown plan") << 99 << 1 << 2 << ""
                                  << "Subscribe does not exist" << 0.0 << false << false << false;
}

void TestDemoBackend::pricePreviews()
{
    QFETCH(int, planId);
    QFETCH(int, quantity);
    QFETCH(int, payment);
    QFETCH(QString, coupon);
    QFETCH(QString, msg);
    QFETCH(double, price);
    QFETCH(bool, discounted);
    QFETCH(bool, couponDiscounted);
    QFETCH(bool, fee);

    QJsonObject body{{"subscribe_id", planId}, {"quantity", quantity}, {"payment", payment}};
    if (!coupon.isEmpty())
        body.insert("coupon", coupon);
    const auto preview = API::fromJson<API::PreOrderResponse>(
        post(ApiEndpoints::Order::Pre, tokenFor(DemoData::Email), body));
    QCOMPARE(preview.msg, msg);
    const API::PreOrderData &data = preview.data;
    QCOMPARE(data.price, price);
    QCOMPARE(data.discount > 0, discounted);
    QCOMPARE(data.coupon_discount > 0, couponDiscounted);
    QCOMPARE(data.fee_amount > 0, fee);
    QCOMPARE(data.amount, data.price - data.discount - data.coupon_discount + data.fee_amount);
}

void TestDemoBackend::paidOrdersChangeTheSubscriptions()
{
    m_demo.setPaymentDelay(300);
    const QString token = tokenFor(DemoData::Email);
    const API::UserSubscribeItem premium = *findPlan(subscriptionsOf(token), "Premium");
    QVERIFY(premium.download > 0);

    // A purchase is paid on the demo's own page, which the checkout names.
    QString purchaseNo;
    const auto checkout =
        orderAndCheckout(ApiEndpoints::Order::Purchase, token,
                         {{"subscribe_id", 2}, {"quantity", 1}, {"payment", 2}}, &purchaseNo);
    QCOMPARE(checkout.msg, QStringLiteral("success"));
    QVERIFY(checkout.data.checkout_url.has_value());
    const QUrl payPage(*checkout.data.checkout_url);
    QCOMPARE(payPage.adjusted(QUrl::RemoveQuery).toString(), m_backend.baseUrl() + "/pay");
    QVERIFY(NetworkHandler::getDirectInstance()->request().url(payPage).getRaw().contains(
        purchaseNo.toUtf8()));
    QCOMPARE(orderStatus(token, purchaseNo), 1);

    QString renewalNo;
    orderAndCheckout(ApiEndpoints::Order::Renewal, token,
                     {{"user_subscribe_id", premium.id}, {"quantity", 3}, {"payment", 3}},
                     &renewalNo);
    QString resetNo;
    orderAndCheckout(ApiEndpoints::Order::Reset, token,
                     {{"user_subscribe_id", premium.id}, {"payment", 2}}, &resetNo);

    QTRY_COMPARE(orderStatus(token, purchaseNo), 2);
    QCOMPARE(orderStatus(token, renewalNo), 2);
    QCOMPARE(orderStatus(token, resetNo), 2);

    const std::vector<API::UserSubscribeItem> after = subscriptionsOf(token);
    QCOMPARE(after.size(), size_t(3));
    QVERIFY(findPlan(after, "Standard"));
    const API::UserSubscribeItem *renewed = findPlan(after, "Premium");
    QCOMPARE(renewed->expire_time, premium.expire_time + 90 * 24 * 3600 * 1000LL);
    QCOMPARE(renewed->download + renewed->upload, qint64(0));
}

void TestDemoBackend::balanceCheckoutPaysAtOnce()
{
    AuthHandler auth;
    QVERIFY(auth.login(DemoData::Email, DemoData::Password));
    const QString token = auth.authToken();

    QString first;
    const auto paid =
        orderAndCheckout(ApiEndpoints::Order::Purchase, token,
                         {{"subscribe_id", 3}, {"quantity", 1}, {"payment", 1}}, &first);
    QCOMPARE(paid.data.type, QStringLiteral("balance"));
    QVERIFY(!paid.data.checkout_url.has_value());
    QCOMPARE(orderStatus(token, first), 2);
    auth.refreshUserInfo();
    QTRY_COMPARE(auth.userBalance(), 20.1);

    QString second;
    const auto refused =
        orderAndCheckout(ApiEndpoints::Order::Purchase, token,
                         {{"subscribe_id", 3}, {"quantity", 1}, {"payment", 1}}, &second);
    QCOMPARE(refused.msg, QStringLiteral("Insufficient balance"));
    QCOMPARE(orderStatus(token, second), 1);
}

void TestDemoBackend::freePlanClaimHasACooldown()
{
    const QString token = tokenFor(DemoData::Email);
    const qint64 before = findPlan(subscriptionsOf(token), "Free Plan")->expire_time;

    const QJsonObject granted = API::dataOf(post(ApiEndpoints::Subscribe::ClaimFree, token, {}));
    QCOMPARE(granted["success"].toBool(), true);
    QCOMPARE(findPlan(subscriptionsOf(token), "Free Plan")->expire_time, before + 86400000);

    const QJsonObject again = API::dataOf(post(ApiEndpoints::Subscribe::ClaimFree, token, {}));
    QCOMPARE(again["success"].toBool(), false);
    const qint64 wait = again["remaining_time"].toVariant().toLongLong();
    QVERIFY2(wait > 86000 && wait <= 86400, qPrintable(QString::number(wait)));
}

void TestDemoBackend::ticketsKeepTheirReplies()
{
    const QString token = tokenFor(DemoData::Email);
    const auto list = [&token](int status) {
        QList<QPair<QString, QString>> query{{"page", "1"}, {"size", "50"}};
        if (status >= 0)
            query.append(qMakePair(QStringLiteral("status"), QString::number(status)));
        QList<int> ids;
        for (const API::Ticket &ticket : API::Read::list<API::Ticket>(
                 API::dataOf(get(ApiEndpoints::Ticket::List, token, query)),
                 QLatin1StringView("list")))
            ids.append(ticket.id);
        return ids;
    };
    QCOMPARE(list(-1), QList<int>{1});
    QCOMPARE(list(4), QList<int>{2});

    const auto created = API::fromJson<API::Ticket>(API::dataOf(
        post(ApiEndpoints::Ticket::Create, token, {{"title", "Hello"}, {"description", "First"}})));
    QVERIFY(created.id > 0);
    QCOMPARE(list(-1), QList<int>({created.id, 1}));

    const auto reply = API::fromJson<API::CreateFollowResponse>(
        post(ApiEndpoints::Ticket::Follow, token,
             {{"ticket_id", created.id}, {"from", "User"}, {"type", 1}, {"content", "More"}}));
    QCOMPARE(reply.msg, QStringLiteral("success"));
    QCOMPARE(reply.data.content, QStringLiteral("More"));

    const auto detail = API::fromJson<API::Ticket>(API::dataOf(
        get(ApiEndpoints::Ticket::Detail, token, {{"id", QString::number(created.id)}})));
    QStringList authors;
    for (const API::TicketFollow &follow : detail.follow)
        authors.append(follow.from + ':' + follow.content.left(4));
    QCOMPARE(authors.size(), 3);
    QCOMPARE(authors.at(1), QStringLiteral("User:More"));

    request(ApiEndpoints::Ticket::Update.url(), token)
        .body(QJsonDocument(QJsonObject{{"id", created.id}, {"status", 4}}).toJson())
        .put();
    QCOMPARE(list(-1), QList<int>{1});
    QCOMPARE(list(4), QList<int>({created.id, 2}));
}

void TestDemoBackend::announcementsServePopupsSeparately()
{
    const QString token = tokenFor(DemoData::Email);
    const auto read = [&token](bool popup) {
        QList<QPair<QString, QString>> query{{"page", "1"}, {"size", "10"}};
        if (popup)
            query.append(qMakePair(QStringLiteral("popup"), QStringLiteral("true")));
        return API::fromJson<API::AnnouncementListResponse>(
            get(ApiEndpoints::Announcement::List, token, query));
    };
    const API::AnnouncementListResponse popups = read(true);
    QCOMPARE(popups.announcements.size(), size_t(1));
    QVERIFY(popups.announcements.at(0).popup && popups.announcements.at(0).show);

    const API::AnnouncementListResponse page = read(false);
    QCOMPARE(page.total, 4);
    const auto hidden =
        std::count_if(page.announcements.cbegin(), page.announcements.cend(),
                      [](const API::Announcement &announcement) { return !announcement.show; });
    QCOMPARE(hidden, 1);
}

BRELVIX_TEST_MAIN(TestDemoBackend)
#include "tst_demoBackend.moc"

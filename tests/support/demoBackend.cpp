/*
 * Plays the operator's backend from memory. DemoBackend registers routes with a FakeBackend, and
 * each request ends in a method of the current DemoState, which holds the accounts, plans, orders,
 * tickets and sessions. For a signed-in route, accountFor() first turns the Authorization header
 * into an account and settlePayments() completes the orders that are due; only then does the
 * handler run. Orders go from placeOrder() through checkout() to markPaid(), where subscriptions
 * change. Times are in milliseconds, except for tokens and sessions, which count seconds; money is
 * in hundredths. restoreSeed() replaces the whole state at once.
 */
#include "demoBackend.h"

#include "apiEndpoints.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// Written in 64 bits because plan sizes are multiples of it: 300 * GiB is far beyond an int.
constexpr qint64 GiB = 1024LL * 1024 * 1024;
constexpr qint64 HourMs = 3600LL * 1000;
constexpr qint64 DayMs = 24 * HourMs;
constexpr qint64 FreeClaimCooldownMs = DayMs;
// In seconds, unlike the constants around it, because the iat and exp claims of a JWT count
// seconds: 604800 in all.
constexpr qint64 TokenLifetimeSeconds = 7 * 24 * 3600;
// Counted from an order's first checkout, not from when it was placed.
constexpr qint64 DefaultPaymentDelayMs = 5000;

// What the operator's backend answers when the session token is missing, unknown or expired.
const QString ExpiredSessionMsg = QStringLiteral("Invalid Access");

// Order kinds and states as the backend numbers them.
enum OrderType { PurchaseOrder = 1, RenewalOrder = 2, ResetOrder = 3 };
// These numbers go to the client as they are, in orderJson(), so they are part of the answer
// format. An order here only ever moves from pending to paid.
enum OrderStatus { OrderPending = 1, OrderPaid = 2 };
// Ticket states: waiting for support, answered by support, closed.
enum TicketStatus { TicketWaiting = 1, TicketAnswered = 2, TicketClosed = 4 };

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The URL alphabet without '=' padding is what the parts of a JWT need, and it can stand in a
// share link unescaped.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// bounded(256) excludes 256 itself, so each draw is a value from 0 to 255 and fills exactly one
// byte.
QByteArray randomBytes(int count)
{
    QByteArray bytes;
    bytes.reserve(count);
    for (int i = 0; i < count; ++i)
        bytes.append(char(QRandomGenerator::system()->bounded(256)));
    return bytes;
}

// count is in bytes, not characters: randomHex(16) gives 32 characters.
QString randomHex(int count)
{
    return QString::fromLatin1(randomBytes(count).toHex());
}

// A document that holds no JSON object gives an empty one, so a missing field later reads as an
// empty string or 0 and is left to the handler's own checks.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return request.json().object();
}

FakeReply refused(const QString &msg)
{
    return FakeReply::failure(msg);
}

FakeReply htmlPage(const QString &title, const QString &paragraph)
{
    // Both texts are escaped because payPage() passes on an order number taken straight from the
    // query. They go in with a single arg() call, so a "%2" inside the title is not mistaken for a
    // placeholder.
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                       "<body style=\"font-family:sans-serif;max-width:40em;margin:3em auto\">"
                       "<h1>%1</h1><p>%2</p><p><small>Brelvix local demo backend. It carries no "
                       "traffic and takes no payment.</small></p></body></html>")
            .arg(title.toHtmlEscaped(), paragraph.toHtmlEscaped());
    return FakeReply::raw(html.toUtf8(), 200, "text/html; charset=utf-8");
}

// The list of plans is filled by seed() and not changed afterwards, so pointers from plan() hold
// for as long as the state does.
struct Plan
{
    int id = 0;
    QString name;
    QString description;
    qint64 unitPrice = 0; // hundredths
    QString unitTime;
    // The days one unit adds on a purchase or a renewal. A month counts as 30, so three units of
    // Standard run for 90 days.
    int unitDays = 30;
    // Matched by exact quantity in priceOf(), not as steps that larger quantities also reach.
    QList<QPair<int, int>> discounts{}; // quantity, percent off
    qint64 replacement = 0; // price of a traffic reset, hundredths; 0: none
    qint64 traffic = 0; // bytes; 0: unlimited
    int deviceLimit = 0;
    int resetCycle = 0;
    // When set, a paid renewal also clears the used traffic; see markPaid().
    bool renewalReset = false;
    // False keeps the plan out of the store list and refuses its purchase and renewal, while
    // accounts can still hold a subscription to it.
    bool sell = true;
    bool freeNodes = false; // its node document is the free one
    int sort = 0;
};

// platform steers checkout(): "balance" pays at once, "wxpay" answers with a QR code, and anything
// else with a page to open. seed() fills the fields by position, so their order matters.
struct PaymentMethod
{
    int id = 0;
    QString name; // plain text or a JSON object of names by language tag
    QString platform;
    // Charged on what is left after the discounts; 0 means no fee.
    double feePercent = 0;
};

// One plan held by one account. The allowance is copied from the plan when the subscription is
// added, so it can differ from the plan's own, as it does for the seeded trial.
struct UserSubscription
{
    int id = 0;
    int planId = 0;
    // 0 when no order stands behind it, as for one that came from a free claim.
    int orderId = 0;
    // nodeDocument() finds the subscription by this value alone. It is unrelated to the token of a
    // session.
    QString token;
    qint64 startTime = 0;
    qint64 expireTime = 0;
    qint64 resetTime = 0;
    qint64 traffic = 0;
    qint64 download = 0;
    qint64 upload = 0;
    int status = 1;
    bool tryOut = false;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

// An account is known by an e-mail address or a telephone number. The one it lacks stays empty,
// and the lookups never match an empty value.
struct Account
{
    int id = 0;
    QString email;
    QString telephone;
    QString password;
    qint64 balance = 0; // hundredths
    qint64 giftAmount = 0;
    QString referCode;
    qint64 createdAt = 0;
    std::vector<UserSubscription> subscriptions;
    // 0 means it never claimed, which claimFree() lets through without a wait.
    qint64 lastFreeClaimAt = 0;
};

// price is the full price before any reduction. Filled by position for a traffic reset in
// placeOrder(), so the order of the fields matters.
struct Price
{
    qint64 price = 0;
    qint64 discount = 0;
    qint64 couponDiscount = 0;
    qint64 feeAmount = 0;
    QString coupon;

    // What the user pays: both reductions come off the full price and the fee goes on top.
    [[nodiscard]] qint64 amount() const { return price - discount - couponDiscount + feeAmount; }
};

// Orders are added by placeOrder() and stay in the list for as long as the state lives. type
// decides in markPaid() what the payment brings about.
struct Order
{
    int id = 0;
    int userId = 0;
    QString orderNo;
    int type = PurchaseOrder;
    int quantity = 1;
    int planId = 0;
    // The subscription a renewal or a reset acts on; 0 for a purchase, which makes a new one.
    int userSubscriptionId = 0;
    int paymentId = 0;
    Price price;
    int status = OrderPending;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // 0 until the first checkout that is not paid from the balance. settlePayments() passes over
    // orders that still have 0 here.
    qint64 checkedOutAt = 0;
};

struct TicketReply
{
    int id = 0;
    QString from;
    int type = 1;
    QString content;
    qint64 createdAt = 0;
};

// description is the opening message and follow holds the later replies, oldest first. seed() and
// createTicket() fill the fields by position, so moving one would put values in the wrong place.
struct Ticket
{
    int id = 0;
    int userId = 0;
    QString title;
    QString description;
    int status = TicketWaiting;
    QList<TicketReply> follow;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
};

struct Announcement
{
    int id = 0;
    QString title;
    QString content;
    bool show = true;
    bool pinned = false;
    bool popup = false;
    qint64 createdAt = 0;
};

// Holds the account's id rather than a pointer, since accounts may move in memory when the list
// grows.
struct Session
{
    int accountId = 0;
    qint64 expiresAt = 0; // seconds since the epoch
};

} // namespace

// Everything the demo backend knows, and its answers.
class DemoState
{
public:
    DemoState(QString baseUrl, qint64 paymentDelay);
    // The delay is read when payments are settled, so a change also applies to orders already
    // checked out.
    void setPaymentDelay(qint64 milliseconds) { m_paymentDelay = milliseconds; }
    void setPopupsOffered(bool offered) { m_popupsOffered = offered; }
    void revokeAccess(const QString &email);
    void expireSessions(const QString &email);

    Account *accountFor(const RecordedRequest &request);
    // Orders paid outside the program turn paid once their delay has passed.
    void settlePayments();
    // The record of any account's order as the backend answers it; empty when there is none.
    QJsonObject orderRecord(const QString &orderNo) const;

    // Open endpoints
    FakeReply login(const RecordedRequest &request);
    FakeReply loginTelephone(const RecordedRequest &request);
    FakeReply registerEmail(const RecordedRequest &request);
    FakeReply registerTelephone(const RecordedRequest &request);
    FakeReply resetEmail(const RecordedRequest &request);
    FakeReply resetTelephone(const RecordedRequest &request);
    FakeReply sendCode(const RecordedRequest &request);
    FakeReply sendSmsCode(const RecordedRequest &request);
    FakeReply checkCode(const RecordedRequest &request);
    FakeReply siteConfig(const RecordedRequest &request);
    FakeReply nodeDocument(const RecordedRequest &request);
    FakeReply versionDocument(const RecordedRequest &request);
    FakeReply homePage(const RecordedRequest &request);
    FakeReply legalPage(const RecordedRequest &request);
    FakeReply payPage(const RecordedRequest &request);

    // Endpoints of a signed-in user
    FakeReply userInfo(const RecordedRequest &request, Account &account);
    FakeReply userSubscriptions(const RecordedRequest &request, Account &account);
    FakeReply plans(const RecordedRequest &request, Account &account);
    FakeReply paymentMethods(const RecordedRequest &request, Account &account);
    FakeReply preOrder(const RecordedRequest &request, Account &account);
    FakeReply purchase(const RecordedRequest &request, Account &account);
    FakeReply renewal(const RecordedRequest &request, Account &account);
    FakeReply resetTraffic(const RecordedRequest &request, Account &account);
    FakeReply checkout(const RecordedRequest &request, Account &account);
    FakeReply orderDetail(const RecordedRequest &request, Account &account);
    FakeReply claimFree(const RecordedRequest &request, Account &account);
    FakeReply tickets(const RecordedRequest &request, Account &account);
    FakeReply ticketDetail(const RecordedRequest &request, Account &account);
    FakeReply createTicket(const RecordedRequest &request, Account &account);
    FakeReply replyToTicket(const RecordedRequest &request, Account &account);
    FakeReply updateTicket(const RecordedRequest &request, Account &account);
    FakeReply announcements(const RecordedRequest &request, Account &account);

private:
    void seed();
    void seedNodes();
    Account &addAccount(const QString &email, const QString &telephone);
    // The reference returned holds only until the same account gets its next subscription, which
    // may move the list.
    UserSubscription &addSubscription(Account &account, int planId, qint64 days);

    FakeReply issueToken(const Account &account);
    QString makeJwt(const QJsonObject &claims) const;

    Account *accountByEmail(const QString &email);
    Account *accountByTelephone(const QString &telephone);
    const Plan *plan(int id) const;
    const PaymentMethod *payment(int id) const;
    UserSubscription *userSubscription(Account &account, int id);
    Order *order(const Account &account, const QString &orderNo);
    Ticket *ticket(const Account &account, int id);

    // The price of quantity units of a plan paid with a method, or the refusal text.
    std::optional<Price> priceOf(const Plan &plan, int quantity, const PaymentMethod &method,
                                 const QString &coupon, QString *refusal) const;
    FakeReply placeOrder(Account &account, int type, const Plan &plan, int quantity,
                         int userSubscriptionId, const QJsonObject &body);
    void markPaid(Order &order);
    void supportAnswers(Ticket &ticket, const QString &text);

    QJsonObject userJson(const Account &account) const;
    QJsonObject planJson(const Plan &plan) const;
    QJsonObject planSummaryJson(const Plan &plan) const;
    QJsonObject paymentJson(const PaymentMethod &method) const;
    QJsonObject userSubscriptionJson(const Account &account, const UserSubscription &item) const;
    QJsonObject orderJson(const Order &order) const;
    QJsonObject ticketJson(const Ticket &ticket, bool withReplies) const;
    QJsonObject announcementJson(const Announcement &announcement) const;

    QString m_baseUrl;
    qint64 m_paymentDelay;
    bool m_popupsOffered = true;
    // Made anew with each state. Tokens are signed with it, but accountFor() recognises them by
    // looking them up, not by checking the signature.
    QByteArray m_signingKey;

    std::vector<Plan> m_plans;
    std::vector<PaymentMethod> m_payments;
    std::vector<Account> m_accounts;
    std::vector<Order> m_orders;
    std::vector<Ticket> m_tickets;
    std::vector<Announcement> m_announcements;
    // Keyed by the whole token. A token that is not in here is refused whatever its own claims
    // say.
    QHash<QString, Session> m_sessions;
    QStringList m_vipNodes;
    QStringList m_freeNodes;
    // One counter for subscriptions, orders, new tickets and new replies. It is raised before use,
    // so the first id is 1001 and none collides with the small ids that seed() gives its tickets
    // and replies.
    int m_nextId = 1000;
};

DemoState::DemoState(QString baseUrl, qint64 paymentDelay)
    : m_baseUrl(std::move(baseUrl))
    , m_paymentDelay(paymentDelay)
    , m_signingKey(randomBytes(32))
{
    seed();
}

// Builds the share links that nodeDocument() serves. They are made once per state, so all
// subscriptions are handed the same credentials until the state is replaced.
void DemoState::seedNodes()
{
    // Credentials are made up per run; the addresses are documentation ranges nobody answers on.
    const QString password = randomHex(12);
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A REALITY public key is 32 bytes long, so random bytes of that length have the right form
    // without belonging to any server.
    const QString realityKey = QString::fromLatin1(base64Url(randomBytes(32)));
    // A Shadowsocks link carries method and password as one value, joined by a colon and base64
    // encoded.
    const QString ssUser =
        QString::fromLatin1(base64Url(QStringLiteral("aes-256-gcm:%1").arg(password).toUtf8()));

    const auto shadowsocks = [&](const QString &host, const QString &tag) {
        return QStringLiteral("ss://%1@%2:8388#%3").arg(ssUser, host, tag);
    };
    const auto hysteria2 = [&](const QString &host, const QString &tag) {
        return QStringLiteral("hysteria2://%1@%2:443?sni=node.example.com#%3")
            .arg(password, host, tag);
    };
    const auto vlessWebSocket = [&](const QString &host, const QString &tag) {
        // Concatenated, not arg(): the escaped path holds a "%2".
        return QStringLiteral("vless://") + uuid + QLatin1Char('@') + host
            + QStringLiteral(":443?encryption=none&security=tls&sni=node.example.com&type=ws"
                             "&host=node.example.com&path=%2Fdemo#")
            + tag;
    };
    const auto vlessReality = [&](const QString &host, const QString &tag) {
        return QStringLiteral("vless://%1@%2:443?encryption=none&security=reality"
                              "&sni=www.example.com&fp=chrome&pbk=%3&sid=6ba85179e30d4fc2"
                              "&flow=xtls-rprx-vision&type=tcp#%4")
            .arg(uuid, host, realityKey, tag);
    };

    // The order matters: the free list below takes entries by position, where 0, 4 and 7 are
    // HK-VIP-01, US-VIP-01 and SG-01.
    m_vipNodes = {
        shadowsocks("192.0.2.11", "HK-VIP-01"),    shadowsocks("192.0.2.12", "HK-01"),
        hysteria2("192.0.2.21", "JP-VIP-01"),      hysteria2("192.0.2.22", "JP-01"),
        vlessWebSocket("192.0.2.31", "US-VIP-01"), shadowsocks("192.0.2.32", "US-01"),
        vlessReality("192.0.2.41", "SG-VIP-01"),   hysteria2("192.0.2.42", "SG-01"),
    };
    // A free plan uses its FREE nodes; the paid ones are listed so the picker can show them locked.
    m_freeNodes = {
        shadowsocks("198.51.100.11", "HK-FREE-01"),
        shadowsocks("198.51.100.21", "JP-FREE-01"),
        m_vipNodes.at(0),
        m_vipNodes.at(4),
        m_vipNodes.at(7),
    };
}

// Fills a fresh state. The plans have to come before the accounts, because addSubscription()
// copies the allowance from the plan; if it found no plan it would store 0, which stands for
// unlimited traffic.
void DemoState::seed()
{
    seedNodes();
    // One reading of the clock serves the dates set below, so the seeded times keep fixed
    // distances from each other.
    const qint64 now = nowMs();

    m_plans = {
        {.id = 1,
         .name = "Free Plan",
         .description = "Free daily time for new users",
         .unitTime = "Day",
         .unitDays = 1,
         .traffic = 5 * GiB,
         .deviceLimit = 1,
         .sell = false,
         .freeNodes = true},
        {.id = 2,
         .name = "Standard",
         .description = "100 GB a month, 3 devices",
         .unitPrice = 1990,
         .unitTime = "Month",
         .discounts = {{3, 5}, {12, 15}},
         .replacement = 500,
         .traffic = 100 * GiB,
         .deviceLimit = 3,
         .resetCycle = 1,
         .renewalReset = true,
         .sort = 1},
        {.id = 3,
         .name = "Premium",
         .description = "300 GB a month, 5 devices",
         .unitPrice = 2990,
         .unitTime = "Month",
         .discounts = {{3, 5}, {6, 10}, {12, 20}},
         .replacement = 990,
         .traffic = 300 * GiB,
         .deviceLimit = 5,
         .resetCycle = 1,
         .sort = 2},
        {.id = 4,
         .name = "Unlimited",
         .description = "Unlimited traffic, 8 devices",
         .unitPrice = 4990,
         .unitTime = "Month",
         .discounts = {{12, 20}},
         .deviceLimit = 8,
         .sort = 3},
    };
    // Orders refer to a method by its id, while checkout() and the client's record go by its
    // platform. The names in JSON are passed on as plain strings, for the client to pick a
    // language from.
    m_payments = {
        {1, "Balance", "balance", 0},
        {2, R"json({"en-US":"Card (demo)","zh-CN":"银行卡（演示）","zh-TW":"銀行卡（演示）"})json",
         "stripe", 0},
        {3,
         R"json({"en-US":"Alipay (demo)","zh-CN":"支付宝（演示）","zh-TW":"支付寶（演示）"})json",
         "alipay", 1.0},
        // Checked out as a WeChat native payment code: a QR code for a phone, no page to open.
        {4,
         R"json({"en-US":"WeChat Pay (demo)","zh-CN":"微信支付（演示）","zh-TW":"微信支付（演示）"})json",
         "wxpay", 0},
    };

    // References into the account list last only until the next account is added.
    Account &demo = addAccount(DemoData::Email, QString());
    // Copied out because the tickets below need it after the second addAccount(), when demo may no
    // longer point at the account.
    const int demoId = demo.id;
    // 50.00, which covers one month of Unlimited at 49.90 from the balance but not two, so both a
    // paid and a refused balance checkout can be tried.
    demo.balance = 5000;
    demo.giftAmount = 1000;
    demo.referCode = QStringLiteral("DEMO2025");
    // Used up before the next addSubscription() on the same account, which may move the
    // subscriptions and leave this reference behind.
    UserSubscription &premium = addSubscription(demo, 3, 30);
    // Only the start is moved back: the subscription looks 20 days old and still has its 30 days
    // ahead.
    premium.startTime = now - 20 * DayMs;
    // Together with the upload below, about 47.3 GiB of the 300 are used.
    premium.download = 41 * GiB + 300 * 1024 * 1024;
    premium.upload = 6 * GiB;
    premium.resetTime = now + 10 * DayMs;
    premium.orderId = 1;
    UserSubscription &free = addSubscription(demo, 1, 1);
    free.download = GiB;

    Account &phone = addAccount(QString(), DemoData::Telephone);
    phone.referCode = QStringLiteral("PHONE2025");
    UserSubscription &trial = addSubscription(phone, 2, 3);
    // A trial of Standard with 10 GiB instead of the plan's 100. A paid renewal clears the flag
    // and gives it the full allowance.
    trial.tryOut = true;
    trial.traffic = 10 * GiB;
    trial.download = 2 * GiB;

    Ticket open{1,
                demoId,
                "Which route is best from Tokyo?",
                "The JP routes feel slow in the evening. Which one should I pick?",
                TicketAnswered,
                {{1, "Support", 1,
                  "Evening congestion is common on JP-01; JP-VIP-01 is less loaded. Automatic "
                  "choice picks a VIP route for you.",
                  now - 2 * DayMs + HourMs}},
                now - 2 * DayMs,
                now - 2 * DayMs + HourMs};
    Ticket closed{
        2,
        demoId,
        "Receipt for my last order",
        "Could I get a receipt for my Premium renewal?",
        TicketClosed,
        {{2, "Support", 1, "Sent to your e-mail address. Closing this request.", now - 9 * DayMs}},
        now - 10 * DayMs,
        now - 9 * DayMs};
    // One answered and one closed: tickets() lists the first by default and the second only when
    // its status is asked for.
    m_tickets = {open, closed};

    // The order here is the order the client receives, since announcements() does not sort.
    m_announcements = {
        {.id = 1,
         .title = "Welcome to the Brelvix demo",
         .content = "<p>This program is talking to the <b>local demo backend</b>. Accounts, plans, "
                    "orders and tickets are demo data kept in memory, and connecting starts a "
                    "stand-in core that <b>carries no traffic</b>.</p><p>Build with a real "
                    "backend and sing-box to use it as a VPN.</p>",
         .pinned = true,
         .popup = true,
         .createdAt = now - HourMs},
        {.id = 2,
         .title = "New routes in Singapore",
         .content = "<p>SG-01 and SG-VIP-01 are now available to Standard and Premium plans.</p>",
         .createdAt = now - 3 * DayMs},
        {.id = 3,
         .title = "Maintenance on Sunday",
         .content = "<p>Some Hong Kong routes restart between 02:00 and 02:30 (UTC+8).</p>",
         .createdAt = now - 6 * DayMs},
        {.id = 4,
         .title = "Draft: spring sale",
         .content = "<p>Not published yet.</p>",
         .show = false,
         .createdAt = now},
    };
}

// Appends an account with the demo password and a creation date 90 days back, which suits the
// seeded ones; registration overwrites both. The id is the position in the list plus one, unique
// because accounts are never removed.
Account &DemoState::addAccount(const QString &email, const QString &telephone)
{
    Account account;
    account.id = int(m_accounts.size()) + 1;
    account.email = email;
    account.telephone = telephone;
    account.password = DemoData::Password;
    account.createdAt = nowMs() - 90 * DayMs;
    // Every account gets an invite code of its own when it is made, a registered one too.
    account.referCode = QStringLiteral("INVITE%1").arg(account.id);
    m_accounts.push_back(account);
    return m_accounts.back();
}

// Starts a subscription now, for the given number of days and with nothing used. It asks for no
// payment and does not look for an earlier subscription to the same plan, so an account may hold
// several.
UserSubscription &DemoState::addSubscription(Account &account, int planId, qint64 days)
{
    const qint64 now = nowMs();
    const Plan *bought = plan(planId);
    UserSubscription item;
    item.id = ++m_nextId;
    item.planId = planId;
    item.token = randomHex(16);
    item.startTime = now;
    item.expireTime = now + days * DayMs;
    // Copied, not looked up later, so a single subscription can be given another allowance without
    // touching the plan.
    item.traffic = bought ? bought->traffic : 0;
    item.createdAt = now;
    item.updatedAt = now;
    account.subscriptions.push_back(item);
    return account.subscriptions.back();
}

// The header holds the bare token, with no "Bearer" before it, and is looked up whole. A token
// never issued, one dropped by expireSessions() and one past its time all give null, which the
// routes answer with the same refusal. The pointer holds until an account is added.
Account *DemoState::accountFor(const RecordedRequest &request)
{
    const auto session = m_sessions.constFind(QString::fromUtf8(request.header("Authorization")));
    // A token is already refused in the very second its expiry names.
    if (session == m_sessions.cend() || session->expiresAt <= QDateTime::currentSecsSinceEpoch())
        return nullptr;
    for (Account &account : m_accounts) {
        if (account.id == session->accountId)
            return &account;
    }
    return nullptr;
}

// Letter case does not matter. The check for an empty address is needed because telephone accounts
// have an empty one, and a request without an address would otherwise find such an account.
Account *DemoState::accountByEmail(const QString &email)
{
    for (Account &account : m_accounts) {
        if (!email.isEmpty() && account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    }
    return nullptr;
}

// Numbers are compared character by character, so the same number written with a space is a
// different one. Empty is ruled out as in accountByEmail().
Account *DemoState::accountByTelephone(const QString &telephone)
{
    for (Account &account : m_accounts) {
        if (!telephone.isEmpty() && account.telephone == telephone)
            return &account;
    }
    return nullptr;
}

// Null for an unknown id. Ids start at 1 and a missing JSON field reads as 0, so a request that
// names no plan ends here as well.
const Plan *DemoState::plan(int id) const
{
    const auto found =
        std::find_if(m_plans.cbegin(), m_plans.cend(), [id](const Plan &p) { return p.id == id; });
    return found == m_plans.cend() ? nullptr : &*found;
}

const PaymentMethod *DemoState::payment(int id) const
{
    const auto found = std::find_if(m_payments.cbegin(), m_payments.cend(),
                                    [id](const PaymentMethod &m) { return m.id == id; });
    return found == m_payments.cend() ? nullptr : &*found;
}

// Looks only within the given account, so nobody can renew or reset someone else's subscription by
// its id. The pointer holds until that account gets another subscription.
UserSubscription *DemoState::userSubscription(Account &account, int id)
{
    for (UserSubscription &item : account.subscriptions) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

// Both owner and number must match, so another account's order is answered as if it did not exist.
Order *DemoState::order(const Account &account, const QString &orderNo)
{
    for (Order &candidate : m_orders) {
        if (candidate.userId == account.id && candidate.orderNo == orderNo)
            return &candidate;
    }
    return nullptr;
}

// Asks for no owner and settles nothing: an order whose delay has passed still reads as pending
// until the next signed-in request has run settlePayments().
QJsonObject DemoState::orderRecord(const QString &orderNo) const
{
    for (const Order &candidate : m_orders) {
        if (candidate.orderNo == orderNo)
            return orderJson(candidate);
    }
    return {};
}

// As with orders, a ticket of another account is not found.
Ticket *DemoState::ticket(const Account &account, int id)
{
    for (Ticket &candidate : m_tickets) {
        if (candidate.userId == account.id && candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

QString DemoState::makeJwt(const QJsonObject &claims) const
{
    // HS256 signs the encoded header and payload with the dot between them, so this exact text has
    // to be both the signed input and the start of the token.
    const QByteArray signingInput = base64Url(R"({"alg":"HS256","typ":"JWT"})") + '.'
        + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signature =
        QMessageAuthenticationCode::hash(signingInput, m_signingKey, QCryptographicHash::Sha256);
    return QString::fromLatin1(signingInput + '.' + base64Url(signature));
}

// Sets a random password that is told to nobody and drops the sessions, so neither an old token
// nor a new sign-in with the old password works. A password reset with the verification code opens
// the account again. An unknown address changes nothing.
void DemoState::revokeAccess(const QString &email)
{
    Account *account = accountByEmail(email);
    if (!account)
        return;
    account->password = randomHex(8);
    expireSessions(email);
}

// Removes the sessions instead of changing their times, so the next signed-in request with such a
// token is refused even though its own exp claim lies ahead. The password is untouched, so signing
// in again works.
void DemoState::expireSessions(const QString &email)
{
    const Account *account = accountByEmail(email);
    if (!account)
        return;
    m_sessions.removeIf(
        [id = account->id](const auto &session) { return session.value().accountId == id; });
}

// Every way to sign in or register ends here. Earlier sessions of the account go on, so several
// devices can be signed in at once.
FakeReply DemoState::issueToken(const Account &account)
{
    const qint64 issuedAt = QDateTime::currentSecsSinceEpoch();
    const qint64 expiresAt = issuedAt + TokenLifetimeSeconds;
    // The random SessionId keeps two tokens apart that are issued to one account in the same
    // second; they would otherwise be equal and share one entry in m_sessions.
    const QString token =
        makeJwt({{"UserId", account.id},
                 {"SessionId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                 {"iat", issuedAt},
                 {"exp", expiresAt}});
    // Stores the same expiry as the exp claim, so client and backend agree on when the token ends.
    m_sessions.insert(token, {account.id, expiresAt});
    return FakeReply::success(QJsonObject{{"token", token}});
}

// Sign-in, registration, password reset and verification codes

FakeReply DemoState::login(const RecordedRequest &request)
{
    // The address is trimmed but the password is not, so spaces typed into a password count.
    const QJsonObject body = bodyOf(request);
    Account *account = accountByEmail(body["email"].toString().trimmed());
    if (!account)
        return refused("User does not exist");
    if (body["password"].toString() != account->password)
        return refused("User password error");
    return issueToken(*account);
}

// Takes a password, a code or both. Whatever is sent has to be right, and at least one must be
// there: a telephone number with the right code is enough, the number alone is refused.
FakeReply DemoState::loginTelephone(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    Account *account = accountByTelephone(body["telephone"].toString().trimmed());
    if (!account)
        return refused("User telephone not exist");
    const QString code = body["telephone_code"].toString();
    if (!code.isEmpty() && code != DemoData::VerificationCode)
        return refused("Invalid verification code");
    // Asks whether the field is there, not whether it holds anything. An empty password sent
    // beside a right code is still compared, and refused.
    if (body.contains("password")) {
        if (body["password"].toString() != account->password)
            return refused("User password error");
    } else if (code.isEmpty()) {
        return refused("Password is a required field");
    }
    return issueToken(*account);
}

FakeReply DemoState::registerEmail(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    const QString email = body["email"].toString().trimmed();
    if (email.isEmpty())
        return refused("Email is a required field");
    if (body["password"].toString().isEmpty())
        return refused("Password is a required field");
    if (body["code"].toString() != DemoData::VerificationCode)
        return refused("Invalid verification code");
    // The last check, after the code, so an address already taken is reported only to someone who
    // sent the right code. Nothing has been stored up to here.
    if (accountByEmail(email))
        return refused("User already exists");
    // addAccount() sets the demo password and a date in the past. Without the two lines below, the
    // new user could sign in only with the demo password. The account starts with no subscription.
    Account &account = addAccount(email, QString());
    account.password = body["password"].toString();
    account.createdAt = nowMs();
    return issueToken(account);
}

// Follows the steps of registerEmail() for a telephone number. The account gets no e-mail address,
// so it can sign in only by telephone.
FakeReply DemoState::registerTelephone(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    const QString telephone = body["telephone"].toString().trimmed();
    if (telephone.isEmpty())
        return refused("Invalid phone number");
    if (body["password"].toString().isEmpty())
        return refused("Password is a required field");
    if (body["code"].toString() != DemoData::VerificationCode)
        return refused("Invalid verification code");
    if (accountByTelephone(telephone))
        return refused("Telephone already exists");
    Account &account = addAccount(QString(), telephone);
    account.password = body["password"].toString();
    account.createdAt = nowMs();
    return issueToken(account);
}

FakeReply DemoState::resetEmail(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    // Checked before the account is looked up, so a wrong code gets the same answer whether or not
    // the address is known.
    if (body["code"].toString() != DemoData::VerificationCode)
        return refused("Invalid verification code");
    Account *account = accountByEmail(body["email"].toString().trimmed());
    if (!account)
        return refused("User does not exist");
    if (body["password"].toString().isEmpty())
        return refused("Password is a required field");
    // Sessions already issued stay valid, and the answer carries no token: the client has to sign
    // in with the new password.
    account->password = body["password"].toString();
    return FakeReply::success();
}

// Checks in the order resetEmail() does and, like it, neither ends sessions nor signs the user in.
FakeReply DemoState::resetTelephone(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    if (body["code"].toString() != DemoData::VerificationCode)
        return refused("Invalid verification code");
    Account *account = accountByTelephone(body["telephone"].toString().trimmed());
    if (!account)
        return refused("User telephone not exist");
    if (body["password"].toString().isEmpty())
        return refused("Password is a required field");
    account->password = body["password"].toString();
    return FakeReply::success();
}

// No message leaves the machine: every code is DemoData::VerificationCode.
FakeReply DemoState::sendCode(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    const QString email = body["email"].toString().trimmed();
    if (email.isEmpty())
        return refused("Email is a required field");
    // Type 1 is for an address that must be new, as in registration, and type 2 for one that must
    // exist, as in a password reset. Other types pass in either case.
    const bool known = accountByEmail(email) != nullptr;
    if (body["type"].toInt() == 1 && known)
        return refused("User already exists");
    if (body["type"].toInt() == 2 && !known)
        return refused("User does not exist");
    return FakeReply::success(QJsonObject{{"status", true}});
}

FakeReply DemoState::sendSmsCode(const RecordedRequest &request)
{
    const QJsonObject body = bodyOf(request);
    const QString telephone = body["telephone"].toString().trimmed();
    if (telephone.isEmpty())
        return refused("Invalid phone number");
    // The types follow the same rule as in sendCode(): 1 wants an unknown number, 2 a known one.
    const bool known = accountByTelephone(telephone) != nullptr;
    if (body["type"].toInt() == 1 && known)
        return refused("Telephone already exists");
    if (body["type"].toInt() == 2 && !known)
        return refused("User telephone not exist");
    return FakeReply::success(QJsonObject{{"status", true}});
}

// A wrong code is not a refusal: the reply succeeds and says false in its status. Checking does
// not use the code up, so it still works for the registration or reset that follows.
FakeReply DemoState::checkCode(const RecordedRequest &request)
{
    const bool accepted = bodyOf(request)["code"].toString() == DemoData::VerificationCode;
    return FakeReply::success(QJsonObject{{"status", accepted}});
}

// Offers sign-in by e-mail and by telephone, with the whitelist and domain suffix limits switched
// off. The host is taken from the base URL, so it matches wherever the fake backend happens to
// listen.
FakeReply DemoState::siteConfig(const RecordedRequest &)
{
    const QJsonObject auth{
        {"mobile",
         QJsonObject{{"enable", true}, {"enable_whitelist", false}, {"whitelist", QJsonArray()}}},
        {"email",
         QJsonObject{{"enable", true},
                     {"enable_verify", true},
                     {"enable_domain_suffix", false},
                     {"domain_suffix_list", ""}}},
    };
    return FakeReply::success(QJsonObject{
        {"host", QUrl(m_baseUrl).host()},
        {"site_name", "Brelvix Demo"},
        {"site_desc", "Local demo backend"},
        {"site_logo", ""},
        {"keywords", ""},
        {"custom_html", ""},
        {"custom_data", ""},
        {"currency", QJsonObject{{"currency_unit", "CNY"}, {"currency_symbol", "¥"}}},
        {"auth", auth},
    });
}

// Documents and pages

FakeReply DemoState::nodeDocument(const RecordedRequest &request)
{
    // This route asks for no session: the token in the URL is the subscription's own and is enough
    // to find it among all accounts.
    const QString token = request.query.queryItemValue("token", QUrl::FullyDecoded);
    for (const Account &account : m_accounts) {
        for (const UserSubscription &item : account.subscriptions) {
            if (token.isEmpty() || item.token != token)
                continue;
            const Plan *bought = plan(item.planId);
            // The plan's flag decides, not its id. Without a plan, or with one not marked free,
            // the paid list is served.
            const QStringList &links = bought && bought->freeNodes ? m_freeNodes : m_vipNodes;
            // The links are joined one per line and the whole text is base64 encoded, the common
            // form of a subscription document.
            return FakeReply::raw(links.join('\n').toUtf8().toBase64(), 200,
                                  "text/plain; charset=utf-8");
        }
    }
    return FakeReply::raw("subscription not found", 404);
}

// update_url is the base URL with a slash, the route that homePage() answers, so following it
// stays on this machine.
FakeReply DemoState::versionDocument(const RecordedRequest &)
{
    return FakeReply::json(QJsonDocument(QJsonObject{
        {"min_version", DemoData::MinimumVersion},
        {"update_url", m_baseUrl + '/'},
    }));
}

FakeReply DemoState::homePage(const RecordedRequest &)
{
    return htmlPage("Brelvix demo",
                    "This is the local demo backend of Brelvix VPN. Build the "
                    "program for a real backend to download and use the service.");
}

FakeReply DemoState::legalPage(const RecordedRequest &request)
{
    // One method answers both document routes; the end of the path tells which title to show.
    const bool terms = request.path.endsWith("terms-of-service");
    return htmlPage(terms ? "Terms of service (demo)" : "Privacy policy (demo)",
                    "The real terms and policy are published by the operator of the backend.");
}

// Opening the page changes nothing. The order turns paid because of the delay counted from its
// checkout, whether the page is visited or not.
FakeReply DemoState::payPage(const RecordedRequest &request)
{
    const QString orderNo = request.query.queryItemValue("order_no", QUrl::FullyDecoded);
    return htmlPage("Demo checkout",
                    QStringLiteral("No payment is taken here. Order %1 turns paid by itself a few "
                                   "seconds after checkout; go back to the program.")
                        .arg(orderNo));
}

// Account and subscriptions

QJsonObject DemoState::userJson(const Account &account) const
{
    // Lists only what the account has: the seeded telephone account shows "mobile" alone.
    QJsonArray methods;
    if (!account.email.isEmpty())
        methods.append(QJsonObject{
            {"auth_type", "email"}, {"auth_identifier", account.email}, {"verified", true}});
    if (!account.telephone.isEmpty())
        methods.append(QJsonObject{
            {"auth_type", "mobile"}, {"auth_identifier", account.telephone}, {"verified", true}});
    // Fields for things the demo does not keep, such as commission or devices, carry fixed values
    // so that the record has its full shape. No change to an account is recorded, so updated_at
    // repeats the creation time.
    return {
        {"id", account.id},
        {"avatar", ""},
        {"balance", account.balance},
        {"commission", 0},
        {"referral_percentage", 0},
        {"only_first_purchase", false},
        {"gift_amount", account.giftAmount},
        {"telegram", 0},
        {"refer_code", account.referCode},
        {"referer_id", 0},
        {"enable", true},
        {"is_admin", false},
        {"enable_balance_notify", false},
        {"enable_login_notify", false},
        {"enable_subscribe_notify", true},
        {"enable_trade_notify", true},
        {"auth_methods", methods},
        {"user_devices", QJsonArray()},
        {"rules", QJsonArray()},
        {"created_at", account.createdAt},
        {"updated_at", account.createdAt},
    };
}

FakeReply DemoState::userInfo(const RecordedRequest &, Account &account)
{
    return FakeReply::success(userJson(account));
}

// The short form nested in a subscription, without price, discounts or sale state. The store and
// the orders use planJson() instead.
QJsonObject DemoState::planSummaryJson(const Plan &plan) const
{
    return {
        {"id", plan.id},
        {"name", plan.name},
        {"description", plan.description},
        {"replacement", plan.replacement},
        {"traffic", plan.traffic},
        {"device_limit", plan.deviceLimit},
        {"reset_cycle", plan.resetCycle},
        {"renewal_reset", plan.renewalReset},
    };
}

QJsonObject DemoState::userSubscriptionJson(const Account &account,
                                            const UserSubscription &item) const
{
    // An unknown plan becomes an empty object further down, so the field is there in any case. The
    // traffic sent at the top level is the subscription's own: the trial says 10 GiB there while
    // its nested plan says 100.
    const Plan *bought = plan(item.planId);
    return {
        {"id", item.id},
        {"user_id", account.id},
        {"order_id", item.orderId},
        {"subscribe_id", item.planId},
        {"subscribe", bought ? planSummaryJson(*bought) : QJsonObject()},
        {"start_time", item.startTime},
        {"expire_time", item.expireTime},
        {"finished_at", 0},
        {"reset_time", item.resetTime},
        {"traffic", item.traffic},
        {"download", item.download},
        {"upload", item.upload},
        {"token", item.token},
        {"status", item.status},
        {"created_at", item.createdAt},
        {"updated_at", item.updatedAt},
        {"is_try_out", item.tryOut},
        {"nodes", QJsonArray()},
    };
}

// Nothing is filtered by date, so expired subscriptions are listed too and the client has to read
// expire_time.
FakeReply DemoState::userSubscriptions(const RecordedRequest &, Account &account)
{
    QJsonArray list;
    for (const UserSubscription &item : account.subscriptions)
        list.append(userSubscriptionJson(account, item));
    return FakeReply::success(QJsonObject{{"list", list}, {"total", list.size()}});
}

// Gives one day of the free plan, at most once in 24 hours. The first claim makes a subscription,
// later ones extend it.
FakeReply DemoState::claimFree(const RecordedRequest &, Account &account)
{
    const qint64 now = nowMs();
    // Time left until the next claim. Claimed 23 hours ago, it is 3,600,000 ms and is sent as 3600
    // seconds.
    const qint64 wait = account.lastFreeClaimAt + FreeClaimCooldownMs - now;
    // Claiming too early is a successful reply with success false, not a refusal. Adding 999
    // rounds up to whole seconds: with 1 ms left the client is told 1, never 0, which would look
    // like ready.
    if (account.lastFreeClaimAt > 0 && wait > 0)
        return FakeReply::success(
            QJsonObject{{"success", false}, {"remaining_time", (wait + 999) / 1000}});
    account.lastFreeClaimAt = now;
    // Found by the plan's free flag, and an expired one counts as well, so claims do not pile up
    // subscriptions.
    const auto free = std::find_if(account.subscriptions.begin(), account.subscriptions.end(),
                                   [this](const UserSubscription &item) {
                                       const Plan *bought = plan(item.planId);
                                       return bought && bought->freeNodes;
                                   });
    if (free == account.subscriptions.end()) {
        addSubscription(account, 1, 1);
    } else {
        // Adds the day to whichever is later. With 5 hours left it ends in 29 hours; one that ran
        // out last week ends 24 hours from now, where adding to the old date would leave it
        // expired.
        free->expireTime = std::max(free->expireTime, now) + DayMs;
        free->updatedAt = now;
    }
    return FakeReply::success(QJsonObject{{"success", true}, {"remaining_time", 0}});
}

// Store

QJsonObject DemoState::planJson(const Plan &plan) const
{
    QJsonArray discounts;
    for (const auto &[quantity, percent] : plan.discounts)
        discounts.append(QJsonObject{{"quantity", quantity}, {"discount", percent}});
    // The two dates are worked out from the clock at each call, so they differ slightly from one
    // answer to the next. show and sell carry the same flag.
    return {
        {"id", plan.id},
        {"name", plan.name},
        {"language", "zh-CN"},
        {"description", plan.description},
        {"unit_price", plan.unitPrice},
        {"unit_time", plan.unitTime},
        {"discount", discounts},
        {"replacement", plan.replacement},
        {"inventory", -1},
        {"traffic", plan.traffic},
        {"speed_limit", 0},
        {"device_limit", plan.deviceLimit},
        {"quota", 0},
        {"nodes", QJsonArray()},
        {"node_tags", QJsonArray()},
        {"show", plan.sell},
        {"sell", plan.sell},
        {"sort", plan.sort},
        {"deduction_ratio", 0},
        {"allow_deduction", false},
        {"reset_cycle", plan.resetCycle},
        {"renewal_reset", plan.renewalReset},
        {"show_original_price", false},
        {"created_at", nowMs() - 180 * DayMs},
        {"updated_at", nowMs() - 30 * DayMs},
    };
}

// fee_mode is 1 when a percentage is charged and 0 when nothing is; no method here has a fixed
// fee, so fee_amount is 0.
QJsonObject DemoState::paymentJson(const PaymentMethod &method) const
{
    return {
        {"id", method.id},
        {"name", method.name},
        {"platform", method.platform},
        {"description", ""},
        {"icon", ""},
        {"fee_mode", method.feePercent > 0 ? 1 : 0},
        {"fee_percent", method.feePercent},
        {"fee_amount", 0},
    };
}

// The free plan is not for sale and so is missing from this list; claimFree() is the way to get
// it.
FakeReply DemoState::plans(const RecordedRequest &, Account &)
{
    QJsonArray list;
    for (const Plan &candidate : m_plans) {
        if (candidate.sell)
            list.append(planJson(candidate));
    }
    return FakeReply::success(QJsonObject{{"list", list}, {"total", list.size()}});
}

FakeReply DemoState::paymentMethods(const RecordedRequest &, Account &)
{
    QJsonArray list;
    for (const PaymentMethod &method : m_payments)
        list.append(paymentJson(method));
    return FakeReply::success(QJsonObject{{"list", list}, {"total", list.size()}});
}

// Works in a fixed order: quantity discount off the full price, coupon off the rest, fee on what
// remains. Three months of Standard with the coupon, paid by Alipay: 3 * 1990 = 5970, less 298,
// less 567, plus 51, makes 5156.
std::optional<Price> DemoState::priceOf(const Plan &plan, int quantity, const PaymentMethod &method,
                                        const QString &coupon, QString *refusal) const
{
    // refusal is written exactly when no price is returned, and it must not be null. A missing
    // quantity reads as 0 and is refused here.
    if (quantity < 1) {
        *refusal = QStringLiteral("Invalid quantity");
        return std::nullopt;
    }
    Price price;
    price.price = plan.unitPrice * quantity;
    // Only an equal quantity counts: three months of Standard get 5 percent off, four months get
    // nothing.
    for (const auto &[discountQuantity, percent] : plan.discounts) {
        // Integer division drops the fraction: 5 percent of 5970 is 298.5 and becomes 298.
        if (discountQuantity == quantity)
            price.discount = price.price * percent / 100;
    }
    if (!coupon.isEmpty()) {
        // Letter case does not matter, and the price keeps the code as the user typed it.
        if (coupon.compare(DemoData::Coupon, Qt::CaseInsensitive) != 0) {
            *refusal = QStringLiteral("Coupon does not exist");
            return std::nullopt;
        }
        price.coupon = coupon;
        // A tenth of what is left after the quantity discount, not of the full price: 5672 / 10
        // gives 567.
        price.couponDiscount = (price.price - price.discount) / 10;
    }
    // Rounded to the nearest hundredth, unlike the reductions, which are cut off: 1 percent of
    // 5105 is 51.05 and is charged as 51.
    price.feeAmount = qRound64(double(price.price - price.discount - price.couponDiscount)
                               * method.feePercent / 100.0);
    return price;
}

// Quotes a price and stores nothing. placeOrder() works the price out again with the same
// priceOf(), so a quote holds for an order with the same plan, quantity, method and coupon.
FakeReply DemoState::preOrder(const RecordedRequest &request, Account &)
{
    const QJsonObject body = bodyOf(request);
    const Plan *chosen = plan(body["subscribe_id"].toInt());
    const PaymentMethod *method = payment(body["payment"].toInt());
    if (!chosen || !chosen->sell)
        return refused("Subscribe does not exist");
    if (!method)
        return refused("Payment method does not exist");
    QString refusal;
    const std::optional<Price> price =
        priceOf(*chosen, body["quantity"].toInt(), *method, body["coupon"].toString(), &refusal);
    if (!price)
        return refused(refusal);
    return FakeReply::success(QJsonObject{
        {"price", price->price},
        {"amount", price->amount()},
        {"discount", price->discount},
        {"coupon", price->coupon},
        {"coupon_discount", price->couponDiscount},
        {"fee_amount", price->feeAmount},
    });
}

// The shared end of purchase(), renewal() and resetTraffic(), which have already checked the plan
// and the subscription. It stores a pending order and returns its number; the balance and the
// subscription stay as they are until checkout() and markPaid().
FakeReply DemoState::placeOrder(Account &account, int type, const Plan &plan, int quantity,
                                int userSubscriptionId, const QJsonObject &body)
{
    const PaymentMethod *method = payment(body["payment"].toInt());
    if (!method)
        return refused("Payment method does not exist");
    std::optional<Price> price;
    if (type == ResetOrder) {
        // A reset costs the plan's flat replacement price. Quantity discount, coupon and method
        // fee do not apply, so priceOf() is left out and a coupon in the body has no effect.
        price = Price{plan.replacement, 0, 0, 0, QString()};
    } else {
        QString refusal;
        price = priceOf(plan, quantity, *method, body["coupon"].toString(), &refusal);
        if (!price)
            return refused(refusal);
    }
    const qint64 now = nowMs();
    Order placed;
    placed.id = ++m_nextId;
    placed.userId = account.id;
    // The id at the end keeps numbers unique for orders placed within the same second.
    placed.orderNo =
        QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss") + QString::number(placed.id);
    placed.type = type;
    placed.quantity = quantity;
    placed.planId = plan.id;
    placed.userSubscriptionId = userSubscriptionId;
    placed.paymentId = method->id;
    // The price is frozen here; checkout() and the order's record use this copy.
    placed.price = *price;
    placed.createdAt = now;
    placed.updatedAt = now;
    m_orders.push_back(placed);
    return FakeReply::success(QJsonObject{{"order_no", placed.orderNo}});
}

FakeReply DemoState::purchase(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    const Plan *chosen = plan(body["subscribe_id"].toInt());
    if (!chosen || !chosen->sell)
        return refused("Subscribe does not exist");
    // The 0 says there is no subscription to act on: payment adds a new one, even if the account
    // already holds the same plan.
    return placeOrder(account, PurchaseOrder, *chosen, body["quantity"].toInt(), 0, body);
}

// The plan comes from the subscription being renewed, not from the request. Null for either ends
// in the same refusal, and so does a plan that is not sold, such as the free one.
FakeReply DemoState::renewal(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    const UserSubscription *held = userSubscription(account, body["user_subscribe_id"].toInt());
    const Plan *renewed = held ? plan(held->planId) : nullptr;
    if (!renewed || !renewed->sell)
        return refused("Subscription does not exist");
    return placeOrder(account, RenewalOrder, *renewed, body["quantity"].toInt(), held->id, body);
}

// Unlike renewal(), this does not ask whether the plan is sold, only whether it has a price for a
// reset. Unlimited and the free plan have none and are refused.
FakeReply DemoState::resetTraffic(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    const UserSubscription *held = userSubscription(account, body["user_subscribe_id"].toInt());
    const Plan *reset = held ? plan(held->planId) : nullptr;
    if (!reset)
        return refused("Subscription does not exist");
    if (reset->replacement <= 0)
        return refused("Traffic reset is not available for this plan");
    return placeOrder(account, ResetOrder, *reset, 1, held->id, body);
}

FakeReply DemoState::checkout(const RecordedRequest &request, Account &account)
{
    // The body spells the field orderNo, while the detail route and the records use order_no.
    Order *placed = order(account, bodyOf(request)["orderNo"].toString());
    if (!placed)
        return refused("Order does not exist");
    // An order can be paid only once: without this check a second checkout from the balance would
    // take the money again and extend the subscription twice.
    if (placed->status != OrderPending)
        return refused("Order status error");
    const PaymentMethod *method = payment(placed->paymentId);
    // Paid within this request, with no delay. The balance is compared first, so it never drops
    // below zero, and the gift amount is not counted towards it.
    if (method && method->platform == QLatin1StringView("balance")) {
        if (account.balance < placed->price.amount())
            return refused("Insufficient balance");
        account.balance -= placed->price.amount();
        markPaid(*placed);
        return FakeReply::success(QJsonObject{{"type", "balance"}});
    }
    // Only the first checkout starts the clock, so asking for the page or the code again does not
    // put the payment off.
    if (placed->checkedOutAt == 0)
        placed->checkedOutAt = nowMs();
    // checkedOutAt is already set, so this order also turns paid by itself, although nobody can
    // scan the code.
    if (method && method->platform == QLatin1StringView("wxpay"))
        return FakeReply::success(QJsonObject{
            {"type", "qr"}, {"qrcode", "weixin://wxpay/bizpayurl?pr=DEMO" + placed->orderNo}});
    QUrl page(m_baseUrl + QStringLiteral("/pay"));
    page.setQuery(QStringLiteral("order_no=") + placed->orderNo);
    return FakeReply::success(QJsonObject{{"type", "url"}, {"checkout_url", page.toString()}});
}

// No timer drives this: it runs before each signed-in handler. With a delay of 5000 ms, a request
// 4 seconds after checkout still sees the order pending, and one at 5 seconds or later finds it
// paid, with updatedAt set to the time of that request.
void DemoState::settlePayments()
{
    const qint64 now = nowMs();
    for (Order &placed : m_orders) {
        if (placed.status == OrderPending && placed.checkedOutAt > 0
            && now >= placed.checkedOutAt + m_paymentDelay)
            markPaid(placed);
    }
}

// Marks the order paid and hands over what it bought. Callers pass pending orders only, since a
// second call would add the days again.
void DemoState::markPaid(Order &paid)
{
    const qint64 now = nowMs();
    paid.status = OrderPaid;
    paid.updatedAt = now;
    const auto owner = std::find_if(m_accounts.begin(), m_accounts.end(),
                                    [&paid](const Account &a) { return a.id == paid.userId; });
    const Plan *bought = plan(paid.planId);
    // Without an owner or a plan the order stays paid and nothing is handed over.
    if (owner == m_accounts.end() || !bought)
        return;
    if (paid.type == PurchaseOrder) {
        // Three units of a 30-day plan give one subscription of 90 days, not three. The reference
        // returned is used at once to note the order.
        addSubscription(*owner, bought->id, qint64(bought->unitDays) * paid.quantity).orderId =
            paid.id;
        return;
    }
    UserSubscription *held = userSubscription(*owner, paid.userSubscriptionId);
    if (!held)
        return;
    if (paid.type == RenewalOrder) {
        // Counts from the later of now and the present end, so renewing early loses no days: one
        // month bought with 3 days left ends in 33 days, and on an expired subscription in 30.
        held->expireTime =
            std::max(held->expireTime, now) + qint64(bought->unitDays) * paid.quantity * DayMs;
        // A renewed trial becomes an ordinary subscription; the next line lifts its 10 GiB to the
        // plan's 100.
        held->tryOut = false;
        held->traffic = bought->traffic;
    }
    // Renewing Standard clears the used traffic, renewing Premium keeps it, and a reset clears it
    // for either. A reset leaves the end date alone, having skipped the branch above.
    if (paid.type == ResetOrder || bought->renewalReset) {
        held->download = 0;
        held->upload = 0;
    }
    held->updatedAt = now;
}

// Carries the whole plan and payment method, looked up at each call, beside the price frozen when
// the order was placed. trade_no stays empty until the order is paid.
QJsonObject DemoState::orderJson(const Order &placed) const
{
    const PaymentMethod *method = payment(placed.paymentId);
    const Plan *bought = plan(placed.planId);
    return {
        {"id", placed.id},
        {"user_id", placed.userId},
        {"order_no", placed.orderNo},
        {"type", placed.type},
        {"quantity", placed.quantity},
        {"price", placed.price.price},
        {"amount", placed.price.amount()},
        {"gift_amount", 0},
        {"discount", placed.price.discount},
        {"coupon", placed.price.coupon},
        {"coupon_discount", placed.price.couponDiscount},
        {"commission", 0},
        {"payment", method ? paymentJson(*method) : QJsonObject()},
        {"method", method ? method->platform : QString()},
        {"fee_amount", placed.price.feeAmount},
        {"trade_no", placed.status == OrderPaid ? "DEMO-" + placed.orderNo : QString()},
        {"status", placed.status},
        {"subscribe_id", placed.planId},
        {"subscribe", bought ? planJson(*bought) : QJsonObject()},
        {"created_at", placed.createdAt},
        {"updated_at", placed.updatedAt},
    };
}

FakeReply DemoState::orderDetail(const RecordedRequest &request, Account &account)
{
    // settlePayments() has run before this handler, so a client that keeps asking sees the order
    // turn paid as soon as its delay is over.
    const Order *placed =
        order(account, request.query.queryItemValue("order_no", QUrl::FullyDecoded));
    if (!placed)
        return refused("Order does not exist");
    return FakeReply::success(orderJson(*placed));
}

// Support tickets

QJsonObject DemoState::ticketJson(const Ticket &shown, bool withReplies) const
{
    QJsonObject json{
        {"id", shown.id},
        {"user_id", shown.userId},
        {"title", shown.title},
        {"description", shown.description},
        {"status", shown.status},
        {"created_at", shown.createdAt},
        {"updated_at", shown.updatedAt},
    };
    // The list leaves the field out altogether; a ticket asked for by itself carries it even when
    // there are no replies.
    if (withReplies) {
        QJsonArray follow;
        for (const TicketReply &reply : shown.follow)
            follow.append(QJsonObject{
                {"id", reply.id},
                {"ticket_id", shown.id},
                {"from", reply.from},
                {"type", reply.type},
                {"content", reply.content},
                {"created_at", reply.createdAt},
            });
        json.insert("follow", follow);
    }
    return json;
}

FakeReply DemoState::tickets(const RecordedRequest &request, Account &account)
{
    // A missing or unreadable number reads as 0 and is raised to 1, so a request without a size
    // gets a single ticket per page.
    const int page = std::max(1, request.query.queryItemValue("page").toInt());
    const int size = std::max(1, request.query.queryItemValue("size").toInt());
    const bool filtered = request.query.hasQueryItem("status");
    const int status = request.query.queryItemValue("status").toInt();
    // Pointers into m_tickets are fine here because nothing is added to the list during the call.
    std::vector<const Ticket *> matching;
    for (const Ticket &candidate : m_tickets) {
        if (candidate.userId != account.id)
            continue;
        // With a status in the query only that one matches; without it closed tickets are hidden.
        // Whether the field is present decides, not its value.
        if (filtered ? candidate.status == status : candidate.status != TicketClosed)
            matching.push_back(&candidate);
    }
    // Latest change first, so a ticket with a fresh reply moves to the top.
    std::sort(matching.begin(), matching.end(),
              [](const Ticket *a, const Ticket *b) { return a->updatedAt > b->updatedAt; });
    QJsonArray list;
    // Page 2 with a size of 10 starts at index 10. The product is taken in qsizetype, so large
    // numbers from the query do not overflow an int. A page past the end gives an empty list,
    // while total still counts all matches.
    for (qsizetype i = qsizetype(page - 1) * size;
         i < qsizetype(matching.size()) && list.size() < size; ++i)
        list.append(ticketJson(*matching[size_t(i)], false));
    return FakeReply::success(QJsonObject{
        {"list", list}, {"total", qint64(matching.size())}, {"page", page}, {"size", size}});
}

FakeReply DemoState::ticketDetail(const RecordedRequest &request, Account &account)
{
    const Ticket *shown = ticket(account, request.query.queryItemValue("id").toInt());
    if (!shown)
        return refused("Ticket does not exist");
    return FakeReply::success(ticketJson(*shown, true));
}

// Adds the reply after whatever is already there, so a user's message has to be appended before
// this is called.
void DemoState::supportAnswers(Ticket &answered, const QString &text)
{
    const qint64 now = nowMs();
    answered.follow.append({++m_nextId, "Support", 1, text, now});
    answered.status = TicketAnswered;
    answered.updatedAt = now;
}

FakeReply DemoState::createTicket(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    const QString title = body["title"].toString().trimmed();
    if (title.isEmpty())
        return refused("Title is a required field");
    const qint64 now = nowMs();
    Ticket created{++m_nextId,    account.id, title, body["description"].toString(),
                   TicketWaiting, {},         now,   now};
    // Answered while still a local object, so the copy stored below already holds the reply and
    // the client never sees a new ticket waiting.
    supportAnswers(created,
                   "Thanks for writing. This is the demo backend: nobody reads support "
                   "requests here, but replies and closing work like the real thing.");
    m_tickets.push_back(created);
    return FakeReply::success(ticketJson(created, true));
}

FakeReply DemoState::replyToTicket(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    Ticket *answered = ticket(account, body["ticket_id"].toInt());
    if (!answered)
        return refused("Ticket does not exist");
    // Checked before the content, so a closed ticket takes no reply and stays closed.
    if (answered->status == TicketClosed)
        return refused("Ticket is closed");
    const int type = body["type"].toInt();
    const QString content = body["content"].toString();
    // A reply is of type 1 or 2, the latter answered as an image. A missing type reads as 0 and
    // gets the same refusal as empty content.
    if (content.isEmpty() || (type != 1 && type != 2))
        return refused("Content is a required field");
    const TicketReply reply{++m_nextId, "User", type, content, nowMs()};
    answered->follow.append(reply);
    answered->status = TicketWaiting;
    answered->updatedAt = reply.createdAt;
    // Sets the status back to answered in the same call, so the waiting state set above does not
    // reach the client.
    supportAnswers(*answered, type == 2 ? "Image received (demo)." : "Noted (demo reply).");
    // Returns the user's own reply. The one from support shows when the ticket is next fetched.
    return FakeReply::success(QJsonObject{
        {"id", reply.id},
        {"ticket_id", answered->id},
        {"from", reply.from},
        {"type", reply.type},
        {"content", reply.content},
        {"created_at", reply.createdAt},
    });
}

FakeReply DemoState::updateTicket(const RecordedRequest &request, Account &account)
{
    const QJsonObject body = bodyOf(request);
    Ticket *changed = ticket(account, body["id"].toInt());
    if (!changed)
        return refused("Ticket does not exist");
    // A missing status, or one that is not a number, keeps the present one; the time of change is
    // still moved on, which puts the ticket first in the list.
    changed->status = body["status"].toInt(changed->status);
    changed->updatedAt = nowMs();
    return FakeReply::success();
}

// Announcements

QJsonObject DemoState::announcementJson(const Announcement &shown) const
{
    return {
        {"id", shown.id},
        {"title", shown.title},
        {"content", shown.content},
        {"show", shown.show},
        {"pinned", shown.pinned},
        {"popup", shown.popup},
        {"created_at", shown.createdAt},
        {"updated_at", shown.createdAt},
    };
}

FakeReply DemoState::announcements(const RecordedRequest &request, Account &)
{
    const int page = std::max(1, request.query.queryItemValue("page").toInt());
    const int size = std::max(1, request.query.queryItemValue("size").toInt());
    // Only the exact text "true" asks for popups; any other value gets the full list.
    const bool popupOnly = request.query.queryItemValue("popup") == QLatin1StringView("true");
    std::vector<const Announcement *> matching;
    for (const Announcement &candidate : m_announcements) {
        // With popups switched off, a request for popups gets an empty list, while the full list
        // still includes the announcement marked as one.
        if (!popupOnly || (candidate.popup && m_popupsOffered))
            matching.push_back(&candidate);
    }
    QJsonArray list;
    // Pages work as in tickets(), but the entries keep the order in which they were seeded.
    for (qsizetype i = qsizetype(page - 1) * size;
         i < qsizetype(matching.size()) && list.size() < size; ++i)
        list.append(announcementJson(*matching[size_t(i)]));
    return FakeReply::success(
        QJsonObject{{"total", qint64(matching.size())}, {"announcements", list}});
}

// DemoBackend

DemoBackend::DemoBackend(FakeBackend &backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend)
    , m_paymentDelay(DefaultPaymentDelayMs)
{
    // The state is made first because the handlers registered next reach straight through m_state.
    restoreSeed();
    installRoutes();
}

// Defined here because DemoState is a complete type only in this file, and destroying m_state
// needs one.
DemoBackend::~DemoBackend() = default;

QString DemoBackend::versionUrl() const
{
    return m_backend.baseUrl() + DemoData::VersionPath;
}

// Drops everything that happened since the last seed: tokens issued before are no longer known,
// and nodes and subscriptions get new credentials. The payment delay and the popup setting are
// kept outside the state and passed in again, so they carry over. The routes stay as they are.
void DemoBackend::restoreSeed()
{
    m_state = std::make_unique<DemoState>(m_backend.baseUrl(), m_paymentDelay);
    m_state->setPopupsOffered(m_popupsOffered);
}

QJsonObject DemoBackend::order(const QString &orderNo) const
{
    return m_state->orderRecord(orderNo);
}

void DemoBackend::setPaymentDelay(qint64 milliseconds)
{
    // Kept here for the next restoreSeed() and passed on for the present state; with only one of
    // the two, the setting would be lost on a reseed or come too late.
    m_paymentDelay = milliseconds;
    m_state->setPaymentDelay(milliseconds);
}

void DemoBackend::revokeAccess(const QString &email)
{
    m_state->revokeAccess(email);
}

void DemoBackend::expireSessions(const QString &email)
{
    m_state->expireSessions(email);
}

void DemoBackend::setPopupAnnouncements(bool offered)
{
    m_popupsOffered = offered;
    m_state->setPopupsOffered(offered);
}

// Registers each route once, for the life of the object. Open routes go straight to their method;
// signed-in routes pass through answerSignedIn(), which hands the method its account.
void DemoBackend::installRoutes()
{
    using Open = FakeReply (DemoState::*)(const RecordedRequest &);
    using SignedIn = FakeReply (DemoState::*)(const RecordedRequest &, Account &);
    const auto open = [this](const QByteArray &method, const QString &path, Open handle) {
        // Captures this rather than the state itself, so after restoreSeed() the same route
        // reaches the new state and not the deleted one.
        m_backend.on(method, path, [this, handle](const RecordedRequest &r) {
            return (m_state.get()->*handle)(r);
        });
    };
    const auto answerSignedIn = [this](SignedIn handle) -> FakeBackend::Handler {
        return [this, handle](const RecordedRequest &r) {
            Account *account = m_state->accountFor(r);
            // Unknown, dropped and expired tokens get one and the same message, so the client
            // cannot tell them apart.
            if (!account)
                return refused(ExpiredSessionMsg);
            // Runs before the handler, so it sees orders and subscriptions as they stand now.
            // Settling may add subscriptions but no accounts, so the account pointer stays valid.
            m_state->settlePayments();
            return (m_state.get()->*handle)(r, *account);
        };
    };
    const auto signedIn = [this, answerSignedIn](const QByteArray &method,
                                                 const ApiEndpoints::Endpoint &endpoint,
                                                 SignedIn handle) {
        m_backend.on(method, QString::fromLatin1(endpoint.path()), answerSignedIn(handle));
    };
    const auto endpoint = [](const ApiEndpoints::Endpoint &e) {
        return QString::fromLatin1(e.path());
    };

    namespace E = ApiEndpoints;
    open("POST", endpoint(E::Auth::Login), &DemoState::login);
    open("POST", endpoint(E::Auth::LoginTelephone), &DemoState::loginTelephone);
    open("POST", endpoint(E::Auth::Register), &DemoState::registerEmail);
    open("POST", endpoint(E::Auth::RegisterTelephone), &DemoState::registerTelephone);
    open("POST", endpoint(E::Auth::ResetPassword), &DemoState::resetEmail);
    open("POST", endpoint(E::Auth::ResetTelephone), &DemoState::resetTelephone);
    open("POST", endpoint(E::Common::SendCode), &DemoState::sendCode);
    open("POST", endpoint(E::Common::SendSmsCode), &DemoState::sendSmsCode);
    open("POST", endpoint(E::Common::CheckCode), &DemoState::checkCode);
    open("GET", endpoint(E::Common::SiteConfig), &DemoState::siteConfig);
    open("GET", endpoint(E::Subscribe::Config), &DemoState::nodeDocument);
    open("GET", DemoData::VersionPath, &DemoState::versionDocument);
    open("GET", "/", &DemoState::homePage);
    open("GET", "/en/docs/terms-of-service", &DemoState::legalPage);
    open("GET", "/en/docs/privacy-policy", &DemoState::legalPage);
    open("GET", "/pay", &DemoState::payPage);

    signedIn("GET", E::User::Info, &DemoState::userInfo);
    signedIn("GET", E::User::Subscribe, &DemoState::userSubscriptions);
    signedIn("POST", E::Subscribe::ClaimFree, &DemoState::claimFree);
    signedIn("GET", E::Subscribe::List, &DemoState::plans);
    signedIn("GET", E::Portal::PaymentMethod, &DemoState::paymentMethods);
    // Registered directly because the reply may be held back by m_priceGate. The gate is read at
    // each request, so it can be set or removed at any time, and the price is worked out before
    // the reply is held: it shows the state at the time of the request, not of its release.
    m_backend.on("POST", endpoint(E::Order::Pre),
                 [this, price = answerSignedIn(&DemoState::preOrder)](const RecordedRequest &r) {
                     return m_priceGate ? price(r).heldBy(m_priceGate) : price(r);
                 });
    signedIn("POST", E::Order::Purchase, &DemoState::purchase);
    signedIn("POST", E::Order::Renewal, &DemoState::renewal);
    signedIn("POST", E::Order::Reset, &DemoState::resetTraffic);
    signedIn("POST", E::Portal::OrderCheckout, &DemoState::checkout);
    signedIn("GET", E::Order::Detail, &DemoState::orderDetail);
    signedIn("GET", E::Ticket::List, &DemoState::tickets);
    signedIn("GET", E::Ticket::Detail, &DemoState::ticketDetail);
    signedIn("POST", E::Ticket::Create, &DemoState::createTicket);
    signedIn("POST", E::Ticket::Follow, &DemoState::replyToTicket);
    signedIn("PUT", E::Ticket::Update, &DemoState::updateTicket);
    signedIn("GET", E::Announcement::List, &DemoState::announcements);
}

/*
 * Checks the rules that give a subscription its tier, decide whether it is usable, choose and sort
 * the published list, name a connection issue and derive settings keys from a URL. Records come
 * from JSON: item() lays changes over one usable item, items() does so for each element of an
 * array, and ids() reduces a result to the ids that the rows compare. Functions that judge expiry
 * get Now as an argument, so results don't depend on the machine's clock. A slot ending in _data
 * fills the table for the slot named without that suffix.
 */
#include "subscriptionTiers.h"
#include "testMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using namespace SubscriptionTiers;

namespace {

// A fixed clock: 2023-11-14 in milliseconds; the times below are seconds around it.
constexpr qint64 Now = 1'700'000'000'000;
// Now is 1'700'000'000 in seconds, so this lies 100'000'000 seconds ahead and keeps the default
// item from expiring. Some JSON rows spell the same number out.
constexpr qint64 Future = 1'800'000'000;
constexpr qint64 Past = 1'600'000'000;

// One usable vip item, changed by the members of json.
API::UserSubscribeItem item(const QByteArray &json)
{
    // No traffic member is set, so it reads as 0, which means unlimited: the default item can't be
    // used up until a row gives it a limit.
    QJsonObject object{{"token", "tok"},
                       {"status", 1},
                       {"expire_time", Future},
                       {"subscribe", QJsonObject{{"name", "Gold 30d"}}}};
    const QJsonObject changes = QJsonDocument::fromJson(json).object();
    // Members are replaced whole, not merged. A row that passes its own "subscribe" object loses
    // the default name "Gold 30d" and has to give one if the tier matters.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    return API::fromJson<API::UserSubscribeItem>(object);
}

std::vector<API::UserSubscribeItem> items(const QByteArray &jsonArray)
{
    std::vector<API::UserSubscribeItem> result;
    // Each element goes back to text because item() parses text. An element that isn't an object
    // becomes {} and so yields the unchanged default item.
    for (const QJsonValue &value : QJsonDocument::fromJson(jsonArray).array())
        result.push_back(item(QJsonDocument(value.toObject()).toJson()));
    return result;
}

// Keeps the order of the list, which is what the sorting rows check. An item without an id shows
// up as 0.
QList<int> ids(const std::vector<API::UserSubscribeItem> &list)
{
    QList<int> result;
    for (const auto &i : list)
        result.append(i.id);
    return result;
}

} // namespace

class TestSubscriptionTiers : public QObject
{
    Q_OBJECT

private slots:
    void tierOfItem_data();
    void tierOfItem();
    void tierNamesRoundTrip();
    void timeNormalisation_data();
    void timeNormalisation();
    void usability_data();
    void usability();
    void publishedChoice_data();
    void publishedChoice();
    void order_data();
    void order();
    void orderIsStrictWeakOrdering();
    void usabilityIssue_data();
    void usabilityIssue();
    void settingsKeys_data();
    void settingsKeys();
};

void TestSubscriptionTiers::tierOfItem_data()
{
    QTest::addColumn<QString>("plan");
    QTest::addColumn<bool>("tryOut");
    QTest::addColumn<QString>("tier");

    // Outer spaces, letter case and further words next to "free" make no difference.
    QTest::newRow("free claim padded") << "  Free Claim  " << false << "free";
    QTest::newRow("upper-case free") << "FREE-7D" << false << "free";
    QTest::newRow("chinese free") << "免費方案" << false << "free";
    // The word for a trial decides even though the name also contains "VIP".
    QTest::newRow("trial") << "VIP Trial Pack" << false << "vip_trial";
    QTest::newRow("gift") << "Register Gift" << false << "vip_trial";
    QTest::newRow("chinese trial") << "新用户注册礼包" << false << "vip_trial";
    QTest::newRow("paid") << "Gold 30d" << false << "vip";
    // A name that matches neither the free nor the trial words, even an empty one, counts as paid.
    QTest::newRow("no name") << "" << false << "vip";
    // The flag is looked at before the name: the name alone would give "free".
    QTest::newRow("try-out flag wins") << "Free" << true << "vip_trial";
}

void TestSubscriptionTiers::tierOfItem()
{
    QFETCH(QString, plan);
    QFETCH(bool, tryOut);
    QFETCH(QString, tier);

    API::UserSubscribeItem i = item("{}");
    i.subscribe.name = plan;
    i.is_try_out = tryOut;
    // Comparing through tierName() means that these rows also rely on the names checked in
    // tierNamesRoundTrip().
    QCOMPARE(tierName(subscriptionTierForItem(i)), tier);
}

void TestSubscriptionTiers::tierNamesRoundTrip()
{
    for (const auto tier :
         {SubscriptionTier::Free, SubscriptionTier::VipTrial, SubscriptionTier::Vip})
        QCOMPARE(tierFromKey(tierName(tier)), tier);
    // Matching is exact: upper case or a trailing space is enough to give None.
    for (const char *other : {"", "VIP", "vip ", "none"})
        QCOMPARE(tierFromKey(QString::fromUtf8(other)), SubscriptionTier::None);
    // None has no name of its own, and since the empty string maps back to None above, it survives
    // the round trip too.
    QCOMPARE(tierName(SubscriptionTier::None), QString());
}

void TestSubscriptionTiers::timeNormalisation_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<qint64>("ms");

    QTest::newRow("first second") << qint64(1) << qint64(1000);
    // The unit is guessed from the size: below 100000000000 a time is taken as seconds and
    // multiplied by 1000, from there on it is taken as milliseconds. Read as seconds the limit
    // lies thousands of years ahead, read as milliseconds it falls in 1973, so present-day times
    // are not mistaken.
    QTest::newRow("largest seconds") << qint64(99999999999) << qint64(99999999999000);
    QTest::newRow("milliseconds") << qint64(100000000000) << qint64(100000000000);
    // Zero must stay zero, because an expiry of 0 means that the subscription never expires.
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("negative") << qint64(-5) << qint64(-5);
}

void TestSubscriptionTiers::timeNormalisation()
{
    QFETCH(qint64, time);
    QFETCH(qint64, ms);
    QCOMPARE(normalizedTimeMs(time), ms);
}

void TestSubscriptionTiers::usability_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("usable");

    QTest::newRow("usable") << QByteArray("{}") << true;
    QTest::newRow("no token") << QByteArray(R"({"token":""})") << false;
    // Statuses 0, 1 and 2 are all usable; 3 and -1 are not.
    QTest::newRow("status 0") << QByteArray(R"({"status":0})") << true;
    QTest::newRow("status 2") << QByteArray(R"({"status":2})") << true;
    QTest::newRow("status 3") << QByteArray(R"({"status":3})") << false;
    QTest::newRow("status -1") << QByteArray(R"({"status":-1})") << false;
    // 60 + 39 = 99 leaves 1 of 100. The next row reaches exactly 100, which already counts as used
    // up.
    QTest::newRow("traffic left") << QByteArray(R"({"traffic":100,"download":60,"upload":39})")
                                  << true;
    QTest::newRow("traffic used up")
        << QByteArray(R"({"traffic":100,"download":60,"upload":40})") << false;
    QTest::newRow("negative use counts 0")
        << QByteArray(R"({"traffic":100,"download":-500,"upload":99})") << true;
    // Adding 1 to the largest signed 64-bit value overflows. A sum that wrapped round to a
    // negative number would look like unused traffic, so the result must still be "used up".
    QTest::newRow("use past 64 bits is used up")
        << QByteArray(R"({"traffic":100,"download":9223372036854775807,"upload":1})") << false;
    QTest::newRow("unlimited") << QByteArray(R"({"traffic":0,"download":999})") << true;
    QTest::newRow("never expires") << QByteArray(R"({"expire_time":0})") << true;
    // Only 0 means no expiry. A value of 1 is an ordinary time, 1000 ms after the epoch, and long
    // past.
    QTest::newRow("first second of 1970") << QByteArray(R"({"expire_time":1})") << false;
    QTest::newRow("expired") << QByteArray(R"({"expire_time":1600000000})") << false;
    QTest::newRow("future in ms") << QByteArray(R"({"expire_time":1800000000000})") << true;
    // Equal to Now, so the expiry moment itself is already too late.
    QTest::newRow("expires now") << QByteArray(R"({"expire_time":1700000000000})") << false;
}

void TestSubscriptionTiers::usability()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, usable);
    QCOMPARE(isUsableSubscription(item(json), Now), usable);
}

void TestSubscriptionTiers::publishedChoice_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<int>>("published");

    // Fails only on traffic, 10 of 10 used: it has a token, status 1 and the default future
    // expiry. With a paid plan and a replacement above 0 it qualifies for a reset.
    const QByteArray exhaustedVip =
        R"({"id":2,"traffic":10,"download":10,"subscribe":{"name":"Gold","replacement":500}})";
    // Item 1 is usable, so the reset candidate 2 is left out, although the next row publishes it
    // when it has no usable rival.
    QTest::newRow("usable items only")
        << (R"([{"id":1,"expire_time":0},)" + exhaustedVip + R"(,{"id":3,"status":3}])")
        << QList<int>{1};
    QTest::newRow("reset candidate when none usable")
        << ("[" + exhaustedVip + R"(,{"id":3,"status":3}])") << QList<int>{2};
    QTest::newRow("free plan has no reset")
        << QByteArray(R"([{"id":4,"traffic":10,"download":10,)"
                      R"("subscribe":{"name":"Free","replacement":500}}])")
        << QList<int>{};
    // The missing replacement reads as 0, which rules out a reset.
    QTest::newRow("no reset price")
        << QByteArray(R"([{"id":5,"traffic":10,"download":10,"subscribe":{"name":"Gold"}}])")
        << QList<int>{};
    // A reset candidate must still be running; this one has a price but its expiry is past.
    QTest::newRow("expired and exhausted")
        << QByteArray(R"([{"id":6,"traffic":10,"upload":10,"expire_time":1600000000,)"
                      R"("subscribe":{"name":"Gold","replacement":500}}])")
        << QList<int>{};
    // Candidates are sorted like usable items: 8 never expires, so it comes before 7, which runs
    // out at 1750000000.
    QTest::newRow("candidates in order")
        << QByteArray(R"([{"id":7,"traffic":10,"upload":10,"expire_time":1750000000,)"
                      R"("subscribe":{"name":"Gold","replacement":1}},)"
                      R"({"id":8,"traffic":10,"upload":10,"expire_time":0,)"
                      R"("subscribe":{"name":"Gold","replacement":1}}])")
        << QList<int>{8, 7};
    QTest::newRow("empty") << QByteArray("[]") << QList<int>{};
}

void TestSubscriptionTiers::publishedChoice()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<int>, published);
    QCOMPARE(ids(choosePublishedSubscriptions(items(list), Now)), published);
}

void TestSubscriptionTiers::order_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<int>>("sorted");

    // An expiry of 0 ranks above any date, although it is the smaller number.
    QTest::newRow("never expiring first")
        << QByteArray(R"([{"id":1,"expire_time":1700864000},{"id":2,"expire_time":0}])")
        << QList<int>{2, 1};
    // The paid item 3 expires 100 seconds after Now and still precedes the trial 1 and the free
    // plan 2, which never expire.
    QTest::newRow("tier before expiry")
        << QByteArray(R"([{"id":1,"expire_time":0,"is_try_out":true},)"
                      R"({"id":2,"subscribe":{"name":"Free"},"expire_time":0},)"
                      R"({"id":3,"expire_time":1700000100}])")
        << QList<int>{3, 1, 2};
    // Compared raw, 1750000000000 would beat 1760000000. In milliseconds item 2 ends at
    // 1760000000000, which is later, so it goes first.
    QTest::newRow("seconds and milliseconds compare")
        << QByteArray(R"([{"id":1,"expire_time":1750000000000},{"id":2,"expire_time":1760000000}])")
        << QList<int>{2, 1};
    // Status 1 is compared before the order id, so the order 9 of item 1 doesn't help it.
    QTest::newRow("status 1 first")
        << QByteArray(R"([{"id":1,"status":0,"order_id":9},{"id":2,"status":1}])")
        << QList<int>{2, 1};
    QTest::newRow("with an order first")
        << QByteArray(R"([{"id":1,"order_id":0},{"id":2,"order_id":5}])") << QList<int>{2, 1};
    // The units are mixed here as well: item 2 was created at 1600000000000 ms, after the
    // 1500000000000 of item 1.
    QTest::newRow("later creation first")
        << QByteArray(R"([{"id":1,"created_at":1500000000000},{"id":2,"created_at":1600000000}])")
        << QList<int>{2, 1};
    // Statuses 0 and 2 rank alike, so the comparison goes on and the order id 7 decides.
    QTest::newRow("statuses 0 and 2 use later keys")
        << QByteArray(R"([{"id":1,"status":0},{"id":2,"status":2,"order_id":7}])")
        << QList<int>{2, 1};
    // Nothing tells these items apart, so they must keep their input order; this needs a stable
    // sort.
    QTest::newRow("equal items keep backend order")
        << QByteArray(R"([{"id":3},{"id":1},{"id":2}])") << QList<int>{3, 1, 2};
}

void TestSubscriptionTiers::order()
{
    QFETCH(QByteArray, list);
    QFETCH(QList<int>, sorted);
    auto subscriptions = items(list);
    // Sorts in place and takes no clock: it only reorders the list and drops nothing.
    sortUsableSubscriptions(subscriptions);
    QCOMPARE(ids(subscriptions), sorted);
}

// Statuses 0 and 2 that ended the comparison would make 1 ~ 2 and 2 ~ 3 while 1 < 3: a sort over
// such a relation is undefined. The axioms of a strict weak ordering are checked over a set built
// around that cycle, and every input order must sort alike.
void TestSubscriptionTiers::orderIsStrictWeakOrdering()
{
    // The six items share tier and expiry, so only status, order id and creation time can separate
    // them.
    const auto set = items(R"([
        {"id":1,"status":0,"order_id":4},
        {"id":2,"status":2,"order_id":0,"created_at":1650000000},
        {"id":3,"status":0,"order_id":0},
        {"id":4,"status":1,"order_id":0},
        {"id":5,"status":2,"order_id":3,"created_at":1690000000},
        {"id":6,"status":0,"order_id":4,"created_at":1680000000}
    ])");
    // Two items are equivalent when neither comes before the other. This relation has to be
    // transitive too, which is where the cycle described above would show.
    const auto equivalent = [](const auto &a, const auto &b) {
        return !comesBefore(a, b) && !comesBefore(b, a);
    };
    for (const auto &a : set) {
        QVERIFY(!comesBefore(a, a));
        for (const auto &b : set) {
            for (const auto &c : set) {
                // Names the three ids in the failure message, since the loops run through 6 * 6 *
                // 6 = 216 combinations.
                const QByteArray names =
                    QString("%1 %2 %3").arg(a.id).arg(b.id).arg(c.id).toLatin1();
                if (comesBefore(a, b) && comesBefore(b, c))
                    QVERIFY2(comesBefore(a, c), names);
                if (equivalent(a, b) && equivalent(b, c))
                    QVERIFY2(equivalent(a, c), names);
            }
        }
    }

    // std::next_permutation visits every order only when it starts from the lowest one. The set is
    // written with ids 1 to 6 rising, so it must stay that way.
    auto permutation = set;
    int permutations = 0;
    do {
        auto sorted = permutation;
        std::sort(sorted.begin(), sorted.end(), comesBefore);
        // Item 4 leads by its status 1. Items 5, 6 and 1 have an order and follow by falling
        // creation time, 1690000000, 1680000000 and none; 2 and 3 have no order and rank the same
        // way. No two items are equivalent, so the unstable std::sort has just one possible
        // result.
        QCOMPARE(ids(sorted), (QList<int>{4, 5, 6, 1, 2, 3}));
        ++permutations;
    } while (std::next_permutation(permutation.begin(), permutation.end(),
                                   [](const auto &a, const auto &b) { return a.id < b.id; }));
    // 6! = 720 shows that the loop went through every input order and didn't stop early.
    QCOMPARE(permutations, 720);
}

void TestSubscriptionTiers::usabilityIssue_data()
{
    QTest::addColumn<bool>("received");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("issue");

    // One item for each outcome. "a" and "later" are both usable, but "a" never expires and
    // therefore sorts first.
    const QByteArray others = R"([{"token":"a","expire_time":0},)"
                              R"({"token":"off","status":3},)"
                              R"({"token":"old","expire_time":1600000000},)"
                              R"({"token":"used","traffic":5,"download":5},)"
                              R"({"token":"later","expire_time":1750000000}])";
    // With an empty token the issue is reported even before an answer has arrived; the next row,
    // with a token, reports nothing yet.
    QTest::newRow("no url") << false << QByteArray("[]") << ""
                            << "subscription_unavailable";
    QTest::newRow("before first answer") << false << QByteArray("[]") << "x"
                                         << "";
    // An answer with an empty list differs from no answer: the token is now known to be absent, so
    // verification fails.
    QTest::newRow("empty answer") << true << QByteArray("[]") << "x"
                                  << "subscription_verify_failed";
    QTest::newRow("unknown") << true << others << "x"
                             << "subscription_verify_failed";
    QTest::newRow("unusable status") << true << others << "off"
                                     << "subscription_unavailable";
    QTest::newRow("expired") << true << others << "old"
                             << "subscription_expired";
    QTest::newRow("used up") << true << others << "used"
                             << "no_remaining_traffic";
    // The token is still usable, but "a" ranks above it, so the connection no longer uses the
    // preferred subscription.
    QTest::newRow("another sorts first") << true << others << "later"
                                         << "subscription_changed";
    QTest::newRow("still first") << true << others << "a"
                                 << "";
}

void TestSubscriptionTiers::usabilityIssue()
{
    QFETCH(bool, received);
    QFETCH(QByteArray, list);
    QFETCH(QString, token);
    QFETCH(QString, issue);

    const auto subscriptions = items(list);
    // A null list stands for "no answer yet", which an empty list could not express.
    QCOMPARE(connectionUsabilityIssue(received ? &subscriptions : nullptr,
                                      subscriptionConfigUrlForToken(token), Now),
             issue);
}

void TestSubscriptionTiers::settingsKeys_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("padded");

    // Three bytes fill four Base64 characters exactly, so the forms with and without padding are
    // the same.
    QTest::newRow("length 3") << "abc"
                              << "YWJj"
                              << "YWJj";
    // Four bytes leave one over, which takes two padding characters; the five bytes of the next
    // row take one.
    QTest::newRow("length 4") << "abcd"
                              << "YWJjZA"
                              << "YWJjZA==";
    QTest::newRow("length 5") << "abcde"
                              << "YWJjZGU"
                              << "YWJjZGU=";
    // The standard alphabet would give "Pz4+Pz8/". The slash already separates the parts of a key,
    // so "-" and "_" stand in for "+" and "/".
    QTest::newRow("url-safe alphabet") << "?>>???"
                                       << "Pz4-Pz8_"
                                       << "Pz4-Pz8_";
    // The URL is encoded as UTF-8, where this one character takes two bytes; a Latin-1 encoding
    // would give one byte and another key.
    QTest::newRow("utf-8") << "é"
                           << "w6k"
                           << "w6k=";
}

void TestSubscriptionTiers::settingsKeys()
{
    QFETCH(QString, url);
    QFETCH(QString, encoded);
    QFETCH(QString, padded);

    QCOMPARE(subscriptionTierSettingsKey(url), "Service/SubscriptionTier/" + encoded);
    QCOMPARE(selectionSettingsKey(url), "Service/LastSelection/" + encoded);
    // Differs from the current key only by the padding. When the byte length divides by 3 both
    // keys are identical, so removing the legacy entry would then remove the current one.
    QCOMPARE(legacySelectionSettingsKey(url), "Service/LastSelection/" + padded);
    // An empty URL gives no key at all, not the bare prefix, so nothing is stored under a key
    // shared by unrelated connections.
    QCOMPARE(subscriptionTierSettingsKey(QString()), QString());
    QCOMPARE(selectionSettingsKey(QString()), QString());
    QCOMPARE(legacySelectionSettingsKey(QString()), QString());
}

// The class has Q_OBJECT and lives in this .cpp file, so the generated .moc must be included after
// its definition.
BRELVIX_TEST_MAIN(TestSubscriptionTiers)
#include "tst_subscriptionTiers.moc"

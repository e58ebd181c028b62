/*
 * Checks how JSON answers about subscriptions become API::UserSubscribeItem records. Each test
 * parses a literal with object(), passes the result to API::fromJson or API::arrayFromJson and
 * compares the members that come out. One test fills the keys of a whole record, a table feeds odd
 * or missing values to a few members, and the last two cover arrays, where an element of the wrong
 * type still takes up its place. The tests share no state, so they can run in any order.
 */
#include "subscriptionRecords.h"
#include "testMain.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Malformed text or a top-level value that isn't an object gives an empty QJsonObject, so a typo
// in a literal shows up as default values and not as a parse error.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestSubscriptionRecords : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryMemberUnderItsKey();
    // Qt Test pairs this slot with userSubscribeItem() by the _data suffix, runs it first and then
    // calls the test once per row. Renaming one without the other breaks the pair.
    void userSubscribeItem_data();
    void userSubscribeItem();
    void nodesAndTagsKeepOneEntryPerElement();
    void listKeepsBackendOrder();
};

// Every key set to a distinct value, so a misspelt key or two swapped members show up.
void TestSubscriptionRecords::readsEveryMemberUnderItsKey()
{
    const auto item = API::fromJson<API::UserSubscribeItem>(object(R"({
        "id": 11, "user_id": 12, "order_id": 13, "subscribe_id": 14,
        "subscribe": {"id": 21, "name": "VIP Monthly", "description": "desc", "replacement": 500,
                      "traffic": 22, "device_limit": 3, "reset_cycle": 2, "renewal_reset": true},
        "start_time": 1001, "expire_time": 1002, "finished_at": 1003, "reset_time": 1004,
        "traffic": 1005, "download": 1006, "upload": 1007, "token": "tok",
        "status": 1, "created_at": 1008, "updated_at": 1009, "is_try_out": true,
        "nodes": [{"id": 31, "name": "HK-01", "uuid": "u", "protocol": "vless", "port": 443,
                   "address": "a.example", "tags": ["HK"], "country": "HK", "city": "Hong Kong",
                   "created_at": 1010}]
    })"));

    QCOMPARE(item.id, 11);
    QCOMPARE(item.user_id, 12);
    QCOMPARE(item.order_id, 13);
    QCOMPARE(item.subscribe_id, 14);
    QCOMPARE(item.subscribe.id, 21);
    QCOMPARE(item.subscribe.name, QStringLiteral("VIP Monthly"));
    QCOMPARE(item.subscribe.description, QStringLiteral("desc"));
    QCOMPARE(item.subscribe.replacement, 500);
    QCOMPARE(item.subscribe.traffic, 22);
    QCOMPARE(item.subscribe.device_limit, 3);
    QCOMPARE(item.subscribe.reset_cycle, 2);
    QCOMPARE(item.subscribe.renewal_reset, true);
    QCOMPARE(item.start_time, 1001);
    QCOMPARE(item.expire_time, 1002);
    QCOMPARE(item.finished_at, 1003);
    QCOMPARE(item.reset_time, 1004);
    QCOMPARE(item.traffic, 1005);
    QCOMPARE(item.download, 1006);
    QCOMPARE(item.upload, 1007);
    QCOMPARE(item.token, QStringLiteral("tok"));
    QCOMPARE(item.status, 1);
    QCOMPARE(item.created_at, 1008);
    QCOMPARE(item.updated_at, 1009);
    // A missing flag reads as false, as the "empty" row below shows, so only true proves that the
    // key was read.
    QCOMPARE(item.is_try_out, true);

    // A failed QCOMPARE leaves the test function, so front() is not reached on an empty list.
    QCOMPARE(item.nodes.size(), size_t(1));
    const API::SubscribeNodeInfo &node = item.nodes.front();
    QCOMPARE(node.id, 31);
    QCOMPARE(node.name, QStringLiteral("HK-01"));
    QCOMPARE(node.uuid, QStringLiteral("u"));
    QCOMPARE(node.protocol, QStringLiteral("vless"));
    QCOMPARE(node.port, 443);
    QCOMPARE(node.address, QStringLiteral("a.example"));
    QCOMPARE(node.tags, QStringList{QStringLiteral("HK")});
    QCOMPARE(node.country, QStringLiteral("HK"));
    QCOMPARE(node.city, QStringLiteral("Hong Kong"));
    QCOMPARE(node.created_at, 1010);
}

void TestSubscriptionRecords::userSubscribeItem_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("expireTime");
    QTest::addColumn<qint64>("traffic");
    QTest::addColumn<bool>("isTryOut");
    QTest::addColumn<QString>("planName");
    QTest::addColumn<qint64>("replacement");

    // Missing keys are not an error: numbers read as 0, flags as false and strings as empty.
    QTest::newRow("empty") << QByteArray("{}") << 0 << qint64(0) << qint64(0) << false << QString()
                           << qint64(0);
    QTest::newRow("expire number")
        << QByteArray(R"({"expire_time": 1767225600})") << 0 << qint64(1767225600) << qint64(0)
        << false << QString() << qint64(0);
    // Digits in quotes count as a number for this member, unlike in the "status text" row, where
    // "1" reads as 0.
    QTest::newRow("expire digits text")
        << QByteArray(R"({"expire_time": "1767225600"})") << 0 << qint64(1767225600) << qint64(0)
        << false << QString() << qint64(0);
    // The record keeps the value in the unit it came in. Telling seconds from milliseconds is left
    // to normalizedTimeMs().
    QTest::newRow("expire ms") << QByteArray(R"({"expire_time": 1767225600123})") << 0
                               << qint64(1767225600123) << qint64(0) << false << QString()
                               << qint64(0);
    // The low 32 bits of 2^32 are all zero, so a value cut to 32 bits would read as 0, just like a
    // missing key.
    QTest::newRow("traffic 2^32") << QByteArray(R"({"traffic": 4294967296})") << 0 << qint64(0)
                                  << qint64(4294967296) << false << QString() << qint64(0);
    QTest::newRow("traffic 1 TiB") << QByteArray(R"({"traffic": 1099511627776})") << 0 << qint64(0)
                                   << qint64(1099511627776) << false << QString() << qint64(0);
    QTest::newRow("status text") << QByteArray(R"({"status": "1"})") << 0 << qint64(0) << qint64(0)
                                 << false << QString() << qint64(0);
    QTest::newRow("status negative") << QByteArray(R"({"status": -1})") << -1 << qint64(0)
                                     << qint64(0) << false << QString() << qint64(0);
    // Only a JSON boolean sets the flag; the number 1 leaves it false.
    QTest::newRow("try out 1") << QByteArray(R"({"is_try_out": 1})") << 0 << qint64(0) << qint64(0)
                               << false << QString() << qint64(0);
    // A plan that is null or, in the next row, plain text leaves the nested record at its
    // defaults, and the item itself is still read.
    QTest::newRow("subscribe null") << QByteArray(R"({"subscribe": null})") << 0 << qint64(0)
                                    << qint64(0) << false << QString() << qint64(0);
    QTest::newRow("subscribe text") << QByteArray(R"({"subscribe": "VIP"})") << 0 << qint64(0)
                                    << qint64(0) << false << QString() << qint64(0);
    // 64-bit in the plan summary, where a store plan reads the same key as 32-bit.
    QTest::newRow("replacement 2^31")
        << QByteArray(R"({"subscribe": {"name": "VIP", "replacement": 2147483648}})") << 0
        << qint64(0) << qint64(0) << false << QStringLiteral("VIP") << qint64(2147483648);
}

void TestSubscriptionRecords::userSubscribeItem()
{
    QFETCH(QByteArray, json);
    const auto item = API::fromJson<API::UserSubscribeItem>(object(json));
    // QTEST takes the expected value from the named column of the current row, so the names and
    // types must match addColumn() in the _data slot.
    QTEST(item.status, "status");
    QTEST(item.expire_time, "expireTime");
    QTEST(item.traffic, "traffic");
    QTEST(item.is_try_out, "isTryOut");
    QTEST(item.subscribe.name, "planName");
    QTEST(item.subscribe.replacement, "replacement");
    // No row sets a token or nodes, so both must stay empty whatever the other members hold.
    QVERIFY(item.token.isEmpty());
    QVERIFY(item.nodes.empty());
}

void TestSubscriptionRecords::nodesAndTagsKeepOneEntryPerElement()
{
    const auto item = API::fromJson<API::UserSubscribeItem>(object(R"({
        "nodes": [1, {"id": 7, "tags": ["HK", 5, null]}, null]
    })"));
    // The elements 1 and null aren't objects, yet each yields a default node with id 0. Dropping
    // them would move id 7 from index 1 to index 0.
    QCOMPARE(item.nodes.size(), size_t(3));
    QCOMPARE(item.nodes[0].id, 0);
    QVERIFY(item.nodes[0].tags.isEmpty());
    QCOMPARE(item.nodes[1].id, 7);
    // The number 5 and null become empty strings, so the list keeps its length of 3. The outer
    // parentheses stop the macro from splitting its arguments at the commas inside the braces.
    QCOMPARE(item.nodes[1].tags, (QStringList{QStringLiteral("HK"), QString(), QString()}));
    QCOMPARE(item.nodes[2].id, 0);

    // A lone object in place of the array gives no nodes, not a list of one.
    QVERIFY(API::fromJson<API::UserSubscribeItem>(object(R"({"nodes": {"id": 7}})")).nodes.empty());
}

void TestSubscriptionRecords::listKeepsBackendOrder()
{
    const QJsonObject answer = object(R"({"msg": "success", "data": {"list": [
        {"id": 3, "token": "c"}, {"id": 1, "token": "a"}, {}
    ]}})");
    const auto items = API::arrayFromJson<API::UserSubscribeItem>(
        API::dataOf(answer).value(QLatin1StringView("list")).toArray());
    // The ids 3, 1, 0 are in neither rising nor falling order, so sorting by id would be noticed.
    // The empty object still counts as an item.
    QCOMPARE(items.size(), size_t(3));
    QCOMPARE(items[0].id, 3);
    QCOMPARE(items[0].token, QStringLiteral("c"));
    QCOMPARE(items[1].id, 1);
    QCOMPARE(items[2].id, 0);
    QVERIFY(items[2].token.isEmpty());
}

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without its meta-object code the test would not link.
BRELVIX_TEST_MAIN(TestSubscriptionRecords)
#include "tst_subscriptionRecords.moc"

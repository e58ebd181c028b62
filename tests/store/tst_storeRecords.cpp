/*
 * Feeds JSON text through the store's record readers and checks the members that come out, then
 * checks the QVariantMaps built from some of those records. Data runs one way: a literal goes
 * through object() to API::fromJson, and the resulting record is either compared member by member
 * or passed on to API::toVariantMap and compared through describeMap. The table-driven tests take
 * their rows from the matching _data function, while the others carry their JSON inline. The tests
 * share no mutable state and need no order among themselves; the only thing two of them have in
 * common is the constant plan text.
 */
#include "storeRecords.h"
#include "testMain.h"
#include "variantDescription.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse, or whose top level is not an object, comes back as an empty object
// with no error. A typo in a test literal therefore shows up as zero values in the record, not as
// a parse failure.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

// One plan with every key set to a distinct value.
const QByteArray kPlan = R"({
    "id": 5, "name": "VIP Monthly", "language": "zh-CN", "description": "fast",
    "unit_price": 1990, "unit_time": "month",
    "discount": [{"quantity": 1, "discount": 100}, {"quantity": 12, "discount": 85.5}],
    "replacement": 1500, "inventory": 7, "traffic": 107374182400, "speed_limit": 100,
    "device_limit": 3, "quota": 2, "nodes": [3, 4], "node_tags": ["HK", "JP"],
    "show": true, "sell": true, "sort": 9, "deduction_ratio": 0.5, "allow_deduction": true,
    "reset_cycle": 1, "renewal_reset": true, "show_original_price": true,
    "created_at": 1700000000, "updated_at": 1700000001000
})";

} // namespace

class TestStoreRecords : public QObject
{
    Q_OBJECT

private slots:
    void planReadsEveryMember();
    void planReadingRules_data();
    void planReadingRules();
    void envelopesReadTheirData_data();
    void envelopesReadTheirData();
    void checkoutAddressesAreOptional_data();
    void checkoutAddressesAreOptional();
    void orderDetail();
    void planMap();
    void paymentMethodAndPreviewMaps();
};

void TestStoreRecords::planReadsEveryMember()
{
    const auto plan = API::fromJson<API::Subscribe>(object(kPlan));
    QCOMPARE(plan.id, 5);
    QCOMPARE(plan.name, QStringLiteral("VIP Monthly"));
    QCOMPARE(plan.language, QStringLiteral("zh-CN"));
    QCOMPARE(plan.description, QStringLiteral("fast"));
    QCOMPARE(plan.unit_price, 1990.0);
    QCOMPARE(plan.unit_time, QStringLiteral("month"));
    // A failed QCOMPARE returns from the function, so checking the size first keeps the [1]
    // accesses below from running on a shorter list.
    QCOMPARE(plan.discount.size(), size_t(2));
    QCOMPARE(plan.discount[1].quantity, 12);
    QCOMPARE(plan.discount[1].discount, 85.5);
    QCOMPARE(plan.replacement, 1500);
    QCOMPARE(plan.inventory, 7);
    // 107374182400 is 100 * 2^30 and does not fit in 32 bits, so this value would be lost if the
    // member or its reader were narrowed to int. The millisecond value in updated_at has the same
    // need.
    QCOMPARE(plan.traffic, Q_INT64_C(107374182400));
    QCOMPARE(plan.speed_limit, 100);
    QCOMPARE(plan.device_limit, 3);
    QCOMPARE(plan.quota, 2);
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // separate macro arguments.
    QCOMPARE(plan.nodes, (QList<int>{3, 4}));
    QCOMPARE(plan.node_tags, (QStringList{QStringLiteral("HK"), QStringLiteral("JP")}));
    QCOMPARE(plan.show, true);
    QCOMPARE(plan.sell, true);
    QCOMPARE(plan.sort, 9);
    QCOMPARE(plan.deduction_ratio, 0.5);
    QCOMPARE(plan.allow_deduction, true);
    QCOMPARE(plan.reset_cycle, 1);
    QCOMPARE(plan.renewal_reset, true);
    QCOMPARE(plan.show_original_price, true);
    QCOMPARE(plan.created_at, Q_INT64_C(1700000000));
    QCOMPARE(plan.updated_at, Q_INT64_C(1700000001000));
}

void TestStoreRecords::planReadingRules_data()
{
    // The column names are looked up as strings by QFETCH and QTEST, so a renamed column must be
    // renamed there too. The values in a row follow the order of these calls.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("unitPrice");
    QTest::addColumn<int>("replacement");
    QTest::addColumn<QList<int>>("nodes");
    QTest::addColumn<int>("discountCount");

    QTest::newRow("empty") << QByteArray("{}") << 0.0 << 0 << QList<int>() << 0;
    // A price sent as text is not converted: "1990" reads as 0, the same as a missing price.
    QTest::newRow("price text") << QByteArray(R"({"unit_price": "1990"})") << 0.0 << 0
                                << QList<int>() << 0;
    // 2147483648 is one more than the largest 32-bit int. It reads as 0; it is neither clamped to
    // 2147483647 nor wrapped to a negative number.
    QTest::newRow("replacement 2^31")
        << QByteArray(R"({"replacement": 2147483648})") << 0.0 << 0 << QList<int>() << 0;
    // A fraction is not cut down to 12; an int member takes whole numbers only and otherwise falls
    // back to 0.
    QTest::newRow("replacement fraction")
        << QByteArray(R"({"replacement": 12.5})") << 0.0 << 0 << QList<int>() << 0;
    // Unusable elements become 0 instead of being dropped, so the list keeps its length and
    // positions: four elements in, {3, 0, 0, 0} out.
    QTest::newRow("nodes mixed") << QByteArray(R"({"nodes": [3, "4", 5.5, null]})") << 0.0 << 0
                                 << QList<int>{3, 0, 0, 0} << 0;
    // The same holds for lists of records: 1 and null still produce an entry each, which gives a
    // count of 3.
    QTest::newRow("discount non-objects")
        << QByteArray(R"({"discount": [{"quantity": 3}, 1, null]})") << 0.0 << 0 << QList<int>()
        << 3;
    // A lone object is not taken as a list of one; anything but an array here leaves the list
    // empty.
    QTest::newRow("discount object")
        << QByteArray(R"({"discount": {"quantity": 3}})") << 0.0 << 0 << QList<int>() << 0;
}

void TestStoreRecords::planReadingRules()
{
    QFETCH(QByteArray, json);
    const auto plan = API::fromJson<API::Subscribe>(object(json));
    QTEST(plan.unit_price, "unitPrice");
    QTEST(plan.replacement, "replacement");
    QTEST(plan.nodes, "nodes");
    QTEST(int(plan.discount.size()), "discountCount");
}

// Each answer record takes "msg" from the top and its payload from "data"; a missing, null or
// non-object "data" gives zero values.
void TestStoreRecords::envelopesReadTheirData_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("currencySymbol");
    QTest::addColumn<int>("planCount");
    QTest::addColumn<int>("methodCount");
    QTest::addColumn<QString>("orderNo");
    QTest::addColumn<double>("amount");

    // The bare 2 in the list still counts as an entry, hence 3 plans and 3 methods from two real
    // objects.
    QTest::newRow("full") << QByteArray(R"({"msg": "success", "data": {
            "currency": {"currency_unit": "CNY", "currency_symbol": "¥"},
            "list": [{"id": 1}, 2, {"id": 3}], "order_no": "N1", "amount": 990}})")
                          << QStringLiteral("success") << QStringLiteral("¥") << 3 << 3
                          << QStringLiteral("N1") << 990.0;
    QTest::newRow("data null") << QByteArray(R"({"msg": "success", "data": null})")
                               << QStringLiteral("success") << QString() << 0 << 0 << QString()
                               << 0.0;
    QTest::newRow("no data") << QByteArray(R"({"msg": "denied"})") << QStringLiteral("denied")
                             << QString() << 0 << 0 << QString() << 0.0;
    QTest::newRow("data array") << QByteArray(R"({"msg": "success", "data": [{"order_no": "N"}]})")
                                << QStringLiteral("success") << QString() << 0 << 0 << QString()
                                << 0.0;
    // The symbol is looked for only inside a "currency" object. Here "currency" is text, and the
    // "$" placed directly under "data" is not picked up instead.
    QTest::newRow("currency text")
        << QByteArray(R"({"msg": "success", "data": {"currency": "¥", "currency_symbol": "$"}})")
        << QStringLiteral("success") << QString() << 0 << 0 << QString() << 0.0;
    QTest::newRow("list object") << QByteArray(R"({"msg": "success", "data": {"list": {"id": 1}}})")
                                 << QStringLiteral("success") << QString() << 0 << 0 << QString()
                                 << 0.0;
    // A msg of the wrong type reads as empty text, yet the payload beside it is still read, so the
    // two do not depend on each other.
    QTest::newRow("msg number") << QByteArray(R"({"msg": 1, "data": {"order_no": "N"}})")
                                << QString() << QString() << 0 << 0 << QStringLiteral("N") << 0.0;
}

void TestStoreRecords::envelopesReadTheirData()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, msg);
    // One answer is read as seven different response types below, so a row's JSON may hold keys
    // for several of them and each type picks out its own.
    const QJsonObject answer = object(json);

    const auto site = API::fromJson<API::SiteConfigResponse>(answer);
    QCOMPARE(site.msg, msg);
    QTEST(site.data.currency_symbol, "currencySymbol");
    // No column exists for the unit; the rows give unit and symbol together or not at all, so both
    // must be empty or both filled.
    QCOMPARE(site.data.currency_unit.isEmpty(), site.data.currency_symbol.isEmpty());

    // The plan list, the method list and the order number sit directly on their response records,
    // although the JSON holds them under "data". The other responses keep a data member.
    const auto plans = API::fromJson<API::PortalSubscribeListResponse>(answer);
    QCOMPARE(plans.msg, msg);
    QTEST(int(plans.list.size()), "planCount");

    const auto methods = API::fromJson<API::PaymentMethodListResponse>(answer);
    QCOMPARE(methods.msg, msg);
    QTEST(int(methods.list.size()), "methodCount");

    const auto purchase = API::fromJson<API::PurchaseResponse>(answer);
    QCOMPARE(purchase.msg, msg);
    QTEST(purchase.order_no, "orderNo");

    const auto preview = API::fromJson<API::PreOrderResponse>(answer);
    QCOMPARE(preview.msg, msg);
    QTEST(preview.data.amount, "amount");

    QCOMPARE(API::fromJson<API::CheckoutResponse>(answer).msg, msg);
    // The purchase order number was checked against the row above, so matching it here checks the
    // order detail against the same column.
    QCOMPARE(API::fromJson<API::OrderDetailResponse>(answer).data.order_no,
             API::fromJson<API::PurchaseResponse>(answer).order_no);
}

void TestStoreRecords::checkoutAddressesAreOptional_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");
    QTest::addColumn<std::optional<QString>>("payurl");
    QTest::addColumn<std::optional<QString>>("payUrl");
    QTest::addColumn<std::optional<QString>>("checkoutUrl");

    // An empty optional means the key was missing or null. It does not compare equal to
    // std::optional(QString()), which means a key that was there but gave empty text.
    const std::optional<QString> absent;
    QTest::newRow("none") << QByteArray(R"({"type": "balance"})") << QStringLiteral("balance")
                          << absent << absent << absent;
    QTest::newRow("null and empty") << QByteArray(R"({"payurl": null, "pay_url": ""})") << QString()
                                    << absent << std::optional(QString()) << absent;
    // The two spellings are kept apart: an empty "payurl" stays present and empty, and is not
    // filled from "pay_url".
    QTest::newRow("both") << QByteArray(R"({"payurl": "", "pay_url": "https://pay.example/1"})")
                          << QString() << std::optional(QString())
                          << std::optional(QStringLiteral("https://pay.example/1")) << absent;
    // A number under an address key still counts as present, so checkout_url holds empty text
    // instead of being absent.
    QTest::newRow("mistyped") << QByteArray(R"({"checkout_url": 5, "type": 1})") << QString()
                              << absent << absent << std::optional(QString());
}

void TestStoreRecords::checkoutAddressesAreOptional()
{
    QFETCH(QByteArray, data);
    // The row supplies only the payload, which is pasted into an envelope, so it must be a
    // complete JSON value by itself.
    const auto checkout =
        API::fromJson<API::CheckoutResponse>(object(R"({"msg": "success", "data": )" + data + "}"));
    QTEST(checkout.data.type, "type");
    QTEST(checkout.data.payurl, "payurl");
    QTEST(checkout.data.pay_url, "payUrl");
    QTEST(checkout.data.checkout_url, "checkoutUrl");
    // None of the rows sets these two keys, so they must be absent each time; the record read
    // below covers them being present.
    QVERIFY(!checkout.data.qrcode);
    QVERIFY(!checkout.data.urlscheme);

    const auto full = API::fromJson<API::CheckoutData>(
        object(R"({"qrcode": "weixin://q", "urlscheme": "alipays://p"})"));
    QCOMPARE(full.qrcode, std::optional(QStringLiteral("weixin://q")));
    QCOMPARE(full.urlscheme, std::optional(QStringLiteral("alipays://p")));
}

void TestStoreRecords::orderDetail()
{
    const auto order = API::fromJson<API::OrderDetailResponse>(object(R"({"msg": "success",
        "data": {"id": 1, "user_id": 2, "order_no": "N42", "type": 3, "quantity": 12,
                 "price": 2000, "amount": 1800, "gift_amount": 50, "discount": 150, "coupon": "C",
                 "coupon_discount": 50, "commission": 0,
                 "payment": {"id": 9, "platform": "alipay", "fee_percent": 1.5},
                 "method": "alipay", "fee_amount": 20, "trade_no": "T", "status": 5,
                 "subscribe_id": 7, "subscribe": {"id": 7, "name": "VIP"},
                 "created_at": 1700000000000, "updated_at": "1700000000001"}})"));
    const API::OrderDetail &d = order.data;
    QCOMPARE(d.id, 1);
    QCOMPARE(d.user_id, 2);
    QCOMPARE(d.order_no, QStringLiteral("N42"));
    QCOMPARE(d.type, 3);
    QCOMPARE(d.quantity, 12);
    QCOMPARE(d.price, 2000.0);
    QCOMPARE(d.amount, 1800.0);
    QCOMPARE(d.gift_amount, 50.0);
    QCOMPARE(d.discount, 150.0);
    QCOMPARE(d.coupon, QStringLiteral("C"));
    QCOMPARE(d.coupon_discount, 50.0);
    // A commission of 0 is a present value, distinct from no commission at all.
    QCOMPARE(d.commission, std::optional(0.0));
    QCOMPARE(d.payment.id, 9);
    QCOMPARE(d.payment.platform, QStringLiteral("alipay"));
    QCOMPARE(d.payment.fee_percent, 1.5);
    QCOMPARE(d.method, QStringLiteral("alipay"));
    QCOMPARE(d.fee_amount, 20.0);
    QCOMPARE(d.trade_no, QStringLiteral("T"));
    QCOMPARE(d.status, 5);
    QCOMPARE(d.subscribe_id, 7);
    QCOMPARE(d.subscribe.name, QStringLiteral("VIP"));
    QCOMPARE(d.created_at, Q_INT64_C(1700000000000));
    // This timestamp arrives as text and is still read as a number, unlike the price text in the
    // plan rules, which gives 0.
    QCOMPARE(d.updated_at, Q_INT64_C(1700000000001));

    // Reads a bare order without its envelope. Null and a missing key leave the commission absent,
    // whereas the text "1.5" makes it present with the value 0.
    const auto commission = [](const QByteArray &json) {
        return API::fromJson<API::OrderDetail>(object(json)).commission;
    };
    QCOMPARE(commission(R"({"commission": null})"), std::optional<double>());
    QCOMPARE(commission("{}"), std::optional<double>());
    QCOMPARE(commission(R"({"commission": "1.5"})"), std::optional(0.0));
    QCOMPARE(commission(R"({"commission": 12.5})"), std::optional(12.5));

    // Only "status" given: the order number stays empty and the client names the order itself.
    const auto statusOnly =
        API::fromJson<API::OrderDetailResponse>(object(R"({"data": {"status": 5}})"));
    QCOMPARE(statusOnly.data.status, 5);
    QVERIFY(statusOnly.data.order_no.isEmpty());
    // A missing nested object still yields a payment record, with its id at 0.
    QCOMPARE(statusOnly.data.payment.id, 0);
}

void TestStoreRecords::planMap()
{
    // Both price members are divided by 100: unit_price 1990 becomes 19.9 and replacement 1500
    // becomes 15.0, a double in the map. The 85.5 in the discount list is left alone. Members such
    // as language, inventory and nodes are read into the record but are not among the expected
    // keys.
    const QVariantMap map = API::toVariantMap(API::fromJson<API::Subscribe>(object(kPlan)));
    // Prices in currency units; discounts handed on as received.
    const QVariantMap expected{
        {"id", 5},
        {"name", QStringLiteral("VIP Monthly")},
        {"description", QStringLiteral("fast")},
        {"unit_price", 19.9},
        {"unit_time", QStringLiteral("month")},
        {"discount",
         QVariantList{QVariantMap{{"quantity", 1}, {"discount", 100.0}},
                      QVariantMap{{"quantity", 12}, {"discount", 85.5}}}},
        {"replacement", 15.0},
        {"traffic", Q_INT64_C(107374182400)},
        {"speed_limit", 100},
        {"device_limit", 3},
        {"reset_cycle", 1},
        {"renewal_reset", true},
    };
    QCOMPARE(describeMap(map), describeMap(expected));
}

void TestStoreRecords::paymentMethodAndPreviewMaps()
{
    // The name is itself JSON text held in a string. Parsing the outer object only removes the
    // escapes, and the map is expected to carry that inner text on undecoded.
    const auto method = API::fromJson<API::PaymentMethod>(object(R"({
        "id": 4, "name": "{\"zh-CN\":\"支付宝\",\"en-US\":\"Alipay\"}", "platform": "alipay",
        "description": "d", "icon": "/assets/alipay.svg", "fee_mode": 1,
        "fee_percent": 0.6, "fee_amount": 100})"));
    // Description and fee mode are checked on the record because the expected map below has no
    // keys for them.
    QCOMPARE(method.description, QStringLiteral("d"));
    QCOMPARE(method.fee_mode, 1);
    // The caller passes the full icon address in; it appears as icon_url beside the unchanged
    // relative icon path. The fee amount stays 100.0 here and is not divided by 100.
    const QVariantMap methodMap =
        API::toVariantMap(method, QStringLiteral("https://admin.example/assets/alipay.svg"));
    QCOMPARE(describeMap(methodMap),
             describeMap({
                 {"id", 4},
                 {"name", QStringLiteral(R"({"zh-CN":"支付宝","en-US":"Alipay"})")},
                 {"platform", QStringLiteral("alipay")},
                 {"icon", QStringLiteral("/assets/alipay.svg")},
                 {"icon_url", QStringLiteral("https://admin.example/assets/alipay.svg")},
                 {"fee_percent", 0.6},
                 {"fee_amount", 100.0},
             }));

    // In a preview all five amounts are divided by 100, the fee included: 1791 becomes 17.91 and 5
    // becomes 0.05. The coupon is checked on the record, as it is not among the expected map keys.
    const auto preview = API::fromJson<API::PreOrderData>(object(R"({"price": 1990,
        "amount": 1791, "discount": 199, "coupon": "SPRING", "coupon_discount": 0,
        "fee_amount": 5})"));
    QCOMPARE(preview.coupon, QStringLiteral("SPRING"));
    QCOMPARE(describeMap(API::toVariantMap(preview)),
             describeMap({
                 {"price", 19.9},
                 {"amount", 17.91},
                 {"discount", 1.99},
                 {"coupon_discount", 0.0},
                 {"fee_amount", 0.05},
             }));
}

BRELVIX_TEST_MAIN(TestStoreRecords)
#include "tst_storeRecords.moc"

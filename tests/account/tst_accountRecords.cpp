/*
 * Checks how JSON answers of the backend become account records, and above all what happens to
 * members that are absent, null or of the wrong type. Each test parses a JSON text, passes it to
 * fromJson() for one record type and compares the members. Where a test has a _data function, Qt
 * Test runs it first and then calls the test once per row, with the row's columns fetched by name.
 * The tests share no state, so they may run in any order.
 */
#include "accountRecords.h"
#include "testMain.h"

using namespace API;

namespace {

// Text that does not parse gives an empty object and no error, so a typing mistake in a literal
// shows up as members with zero values.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestAccountRecords : public QObject
{
    Q_OBJECT

private slots:
    void userReadsEveryMember();
    void userZeroValues();
    void optionalMembers_data();
    void optionalMembers();
    void listsKeepOneEntryPerElement();
    void loginResponse_data();
    void loginResponse();
    void codeResponses();
    void siteConfiguration_data();
    void siteConfiguration();
};

void TestAccountRecords::userReadsEveryMember()
{
    // Numbers are non-zero and flags are true, so a member the reader skips cannot match by
    // staying at its zero value. The time updated_at is given as text on purpose, next to two
    // times given as numbers.
    const User user = fromJson<User>(parse(R"({
        "id": 7, "avatar": "a.png", "balance": 1234, "commission": 56.5,
        "referral_percentage": 10, "only_first_purchase": true, "gift_amount": 300,
        "telegram": 99, "refer_code": "INV7", "referer_id": 3, "enable": true,
        "is_admin": true, "enable_balance_notify": true, "enable_login_notify": true,
        "enable_subscribe_notify": true, "enable_trade_notify": true,
        "auth_methods": [{"auth_type": "email", "auth_identifier": "a@b.c", "verified": true}],
        "user_devices": [{"id": 5, "ip": "10.0.0.1", "identifier": "dev", "user_agent": "UA",
                          "online": true, "enabled": true, "created_at": 1700000000001,
                          "updated_at": 1700000000002}],
        "rules": ["r1"], "created_at": 1700000000123, "updated_at": "1700000000456",
        "deleted_at": 1700000000789})"));

    QCOMPARE(user.id, 7);
    QCOMPARE(user.avatar, QString("a.png"));
    QCOMPARE(user.balance, 1234.0);
    QCOMPARE(user.commission, 56.5);
    QCOMPARE(user.referral_percentage, 10.0);
    QVERIFY(user.only_first_purchase);
    QCOMPARE(user.gift_amount, 300.0);
    QCOMPARE(user.telegram, 99);
    QCOMPARE(user.refer_code, QString("INV7"));
    QCOMPARE(user.referer_id, 3);
    QVERIFY(user.enable);
    QCOMPARE(user.is_admin, std::optional<bool>(true));
    QVERIFY(user.enable_balance_notify && user.enable_login_notify);
    QVERIFY(user.enable_subscribe_notify && user.enable_trade_notify);
    QCOMPARE(user.auth_methods.size(), size_t(1));
    QCOMPARE(user.auth_methods[0].auth_type, QString("email"));
    QCOMPARE(user.auth_methods[0].auth_identifier, QString("a@b.c"));
    QVERIFY(user.auth_methods[0].verified);
    QCOMPARE(user.user_devices.size(), size_t(1));
    const UserDevice &device = user.user_devices[0];
    QCOMPARE(device.id, 5);
    QCOMPARE(device.ip, QString("10.0.0.1"));
    QCOMPARE(device.identifier, QString("dev"));
    QCOMPARE(device.user_agent, QString("UA"));
    QVERIFY(device.online && device.enabled);
    // These times are far above 2147483647, the largest 32-bit value, so a reader that went
    // through int would lose them.
    QCOMPARE(device.created_at, Q_INT64_C(1700000000001));
    QCOMPARE(device.updated_at, Q_INT64_C(1700000000002));
    QCOMPARE(user.rules, QStringList{"r1"});
    // Millisecond times keep every digit; a decimal text is parsed.
    QCOMPARE(user.created_at, Q_INT64_C(1700000000123));
    QCOMPARE(user.updated_at, Q_INT64_C(1700000000456));
    QCOMPARE(user.deleted_at, std::optional<qint64>(1700000000789));
}

void TestAccountRecords::userZeroValues()
{
    // Each value here is close to valid but of the wrong kind: 12.5 is not whole, "12" and "100"
    // are text, 2147483648 is one more than a 32-bit int holds, and 1 is not a JSON boolean. Each
    // gives the zero value, without rounding, converting or wrapping.
    const User user = fromJson<User>(parse(R"({"id": 12.5, "telegram": "12",
        "referer_id": 2147483648, "enable": 1, "balance": "100"})"));
    QCOMPARE(user.id, 0);
    QCOMPARE(user.telegram, 0);
    QCOMPARE(user.referer_id, 0);
    QVERIFY(!user.enable);
    QCOMPARE(user.balance, 0.0);
    // From here on the members are absent from the JSON altogether; the plain ones are zero or
    // empty and the optional ones hold no value.
    QCOMPARE(user.gift_amount, 0.0);
    QCOMPARE(user.refer_code, QString());
    QVERIFY(user.auth_methods.empty());
    QVERIFY(!user.is_admin.has_value());
    QVERIFY(!user.deleted_at.has_value());
}

void TestAccountRecords::optionalMembers_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<bool>>("isAdmin");
    QTest::addColumn<std::optional<qint64>>("deletedAt");

    // The empty optionals are written with their full type because a row's values must have
    // exactly the type of their column.
    QTest::newRow("missing") << QByteArray("{}") << std::optional<bool>()
                             << std::optional<qint64>();
    QTest::newRow("null") << QByteArray(R"({"is_admin": null, "deleted_at": null})")
                          << std::optional<bool>() << std::optional<qint64>();
    QTest::newRow("false and zero") << QByteArray(R"({"is_admin": false, "deleted_at": 0})")
                                    << std::optional<bool>(false) << std::optional<qint64>(0);
    // A member that is present with the wrong type counts as given: it holds false or 0. Absent
    // and null members, as in the first two rows, hold no value at all.
    QTest::newRow("wrong types") << QByteArray(R"({"is_admin": "yes", "deleted_at": "soon"})")
                                 << std::optional<bool>(false) << std::optional<qint64>(0);
}

void TestAccountRecords::optionalMembers()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<bool>, isAdmin);
    QFETCH(std::optional<qint64>, deletedAt);

    const User user = fromJson<User>(QJsonDocument::fromJson(json).object());
    QCOMPARE(user.is_admin, isAdmin);
    QCOMPARE(user.deleted_at, deletedAt);
}

void TestAccountRecords::listsKeepOneEntryPerElement()
{
    // An element that is not an object still gives a record with empty members, so positions match
    // the JSON: three elements in, three records out. A value that is not a list gives an empty
    // list, and a rule that is not text gives an empty string.
    const User user = fromJson<User>(parse(R"({
        "auth_methods": [{"auth_type": "mobile"}, 5, null],
        "user_devices": "not a list",
        "rules": ["a", 1, null]})"));
    QCOMPARE(user.auth_methods.size(), size_t(3));
    QCOMPARE(user.auth_methods[0].auth_type, QString("mobile"));
    QCOMPARE(user.auth_methods[2].auth_type, QString());
    QVERIFY(user.user_devices.empty());
    QCOMPARE(user.rules, (QStringList{"a", "", ""}));
}

void TestAccountRecords::loginResponse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QString>("token");

    QTest::newRow("token") << QByteArray(R"({"msg":"success","data":{"token":"t.o.k"}})")
                           << "success"
                           << "t.o.k";
    QTest::newRow("empty data") << QByteArray(R"({"msg":"success","data":{}})") << "success"
                                << "";
    QTest::newRow("data not object") << QByteArray(R"({"msg":"success","data":"t"})") << "success"
                                     << "";
    // The two members are read independently: a message of the wrong type becomes empty while the
    // token beside it is still taken.
    QTest::newRow("msg not text") << QByteArray(R"({"msg":true,"data":{"token":"t"}})") << ""
                                  << "t";
    // The parser returns a null document here, and the record made from it has empty members.
    QTest::newRow("not json") << QByteArray("<html>") << ""
                              << "";
    // A token that would end the Authorization header and start another is no token.
    QTest::newRow("token with CR LF")
        << QByteArray(R"({"msg":"success","data":{"token":"t\r\nX-Injected: 1"}})") << "success"
        << "";
    QTest::newRow("token with LF")
        << QByteArray(R"({"msg":"success","data":{"token":"t\nx"}})") << "success"
        << "";
    QTest::newRow("token with NUL")
        << QByteArray(R"({"msg":"success","data":{"token":"t\u0000x"}})") << "success"
        << "";
}

void TestAccountRecords::loginResponse()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, msg);
    QFETCH(QString, token);

    // envelope() takes the document rather than its object, so the row that is not JSON goes
    // through the same call as the others.
    const auto response = fromJson<LoginResponse>(envelope(QJsonDocument::fromJson(json)));
    QCOMPARE(response.msg, msg);
    QCOMPARE(response.token, token);
}

void TestAccountRecords::codeResponses()
{
    // A null code means that none was sent back, which differs from an empty text.
    const auto withoutCode = fromJson<SendCodeResponse>(
        parse(R"({"msg":"success","data":{"status":true,"code":null}})"));
    QCOMPARE(withoutCode.msg, QString("success"));
    QVERIFY(withoutCode.status);
    QVERIFY(!withoutCode.code.has_value());

    // The number 1 does not count as true, yet the code next to it is still read.
    const auto withCode =
        fromJson<SendCodeResponse>(parse(R"({"msg":"success","data":{"status":1,"code":"9876"}})"));
    QVERIFY(!withCode.status); // only JSON true is true
    QCOMPARE(withCode.code, std::optional<QString>("9876"));

    const auto check = fromJson<CheckCodeResponse>(parse(R"({"msg":"x","data":{"status":true}})"));
    QCOMPARE(check.msg, QString("x"));
    QVERIFY(check.status);
    // The message alone does not confirm a code: without data the status stays false even though
    // msg is "success".
    QVERIFY(!fromJson<CheckCodeResponse>(parse(R"({"msg":"success"})")).status);
}

void TestAccountRecords::siteConfiguration_data()
{
    QTest::addColumn<QByteArray>("json");
    // This one column is the expected value of six switches, three for mobile and three for
    // e-mail. The first row turns all six on and the others leave all six off.
    QTest::addColumn<bool>("mobileEnabled");
    QTest::addColumn<QStringList>("whitelist");
    QTest::addColumn<QString>("domainSuffixes");

    // The number 7 in the whitelist becomes an empty entry, so the list keeps its two places.
    QTest::newRow("full") << QByteArray(R"({"msg":"success","data":{"auth":{
        "mobile":{"enable":true,"enable_whitelist":true,"whitelist":["86",7]},
        "email":{"enable":true,"enable_verify":true,"enable_domain_suffix":true,
                 "domain_suffix_list":"a.com,b.com"}}}})")
                          << true << QStringList{"86", ""} << "a.com,b.com";
    // The suffixes are expected as one comma-separated text; a JSON list in their place reads as
    // empty.
    QTest::newRow("suffixes as list") << QByteArray(R"({"msg":"success","data":{"auth":{
        "email":{"domain_suffix_list":["a.com"]}}}})")
                                      << false << QStringList() << "";
    QTest::newRow("no auth") << QByteArray(R"({"msg":"success","data":{"site":{}}})") << false
                             << QStringList() << "";
    QTest::newRow("no data") << QByteArray(R"({"msg":"success"})") << false << QStringList() << "";
}

void TestAccountRecords::siteConfiguration()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, mobileEnabled);
    QFETCH(QStringList, whitelist);
    QFETCH(QString, domainSuffixes);

    const auto config = fromJson<GlobalConfigResponse>(QJsonDocument::fromJson(json).object());
    // The message is "success" in each row, so a missing section must not disturb it.
    QCOMPARE(config.msg, QString("success"));
    QCOMPARE(config.data.mobile.enable, mobileEnabled);
    QCOMPARE(config.data.mobile.enable_whitelist, mobileEnabled);
    QCOMPARE(config.data.mobile.whitelist, whitelist);
    QCOMPARE(config.data.email.enable, mobileEnabled);
    QCOMPARE(config.data.email.enable_verify, mobileEnabled);
    QCOMPARE(config.data.email.enable_domain_suffix, mobileEnabled);
    QCOMPARE(config.data.email.domain_suffix_list, domainSuffixes);
}

BRELVIX_TEST_MAIN(TestAccountRecords)
#include "tst_accountRecords.moc"

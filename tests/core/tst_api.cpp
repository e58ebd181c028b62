/*
 * Checks how JSON replies turn into typed records and how endpoint addresses are put together. A
 * body is parsed by Qt, judged by its envelope, and its data is read through a fromJson
 * specialization for a sample record, so the tests see what the API::Read helpers do with missing,
 * mistyped and oversized values. The recurring rule is that an unreadable value becomes a default
 * or an empty optional instead of an error. The endpoint checks depend on main, which sets the
 * base address in the environment before the tests run.
 */
#include "api.h"
#include "apiEndpoints.h"
#include "testMain.h"

namespace {

// A record of every member kind, read the way the backend records are.
struct Sample
{
    QString text;
    int count = 0;
    qint64 time = 0;
    double price = 0;
    bool enabled = false;
    QStringList names;
    QList<int> ids;
    // An optional keeps "not given" apart from false or 0, which the plain members above cannot
    // do.
    std::optional<bool> visible;
    std::optional<qint64> expiresAt;
};

} // namespace

// This specialization has to stand before the first use of fromJson<Sample>; C++ does not allow
// one declared after a use that would already have instantiated the template.
template<>
Sample API::fromJson<Sample>(const QJsonObject &o)
{
    Sample s;
    s.text = Read::text(o, QLatin1StringView("text"));
    s.count = Read::int32(o, QLatin1StringView("count"));
    s.time = Read::int64(o, QLatin1StringView("time"));
    s.price = Read::number(o, QLatin1StringView("price"));
    s.enabled = Read::flag(o, QLatin1StringView("enabled"));
    s.names = Read::texts(o, QLatin1StringView("names"));
    s.ids = Read::int32s(o, QLatin1StringView("ids"));
    // The reader is passed in and applied to a member that is there and not null. A mistyped flag
    // therefore still yields a value, false, while an int64 out of range leaves expiresAt empty.
    s.visible = Read::optional(o, QLatin1StringView("visible"), Read::flag);
    s.expiresAt = Read::optional(o, QLatin1StringView("expires_at"), Read::int64);
    return s;
}

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row, so
// the two must be renamed together.
class TestApi : public QObject
{
    Q_OBJECT

private slots:
    void successTest_data();
    void successTest();
    void readingRules();
    void listsKeepOneEntryPerElement();
    void optionalMembers();
    void outOfRangeNumbersReadAsAbsent_data();
    void outOfRangeNumbersReadAsAbsent();
    void endpointTable();
};

void TestApi::successTest_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::newRow("success") << QByteArray(R"({"msg":"success"})") << true;
    QTest::newRow("with data") << QByteArray(R"({"msg":"success","data":[1]})") << true;
    // The match is exact: case, blanks and the JSON type all count.
    QTest::newRow("capital") << QByteArray(R"({"msg":"Success"})") << false;
    QTest::newRow("trailing blank") << QByteArray(R"({"msg":"success "})") << false;
    QTest::newRow("boolean") << QByteArray(R"({"msg":true})") << false;
    QTest::newRow("null") << QByteArray(R"({"msg":null})") << false;
    QTest::newRow("no msg") << QByteArray("{}") << false;
    // An empty or non-JSON body parses to a null document, so envelope must cope with one that
    // holds no object.
    QTest::newRow("empty body") << QByteArray() << false;
    QTest::newRow("html") << QByteArray("<html></html>") << false;
    QTest::newRow("bare array") << QByteArray(R"(["success"])") << false;
}

void TestApi::successTest()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QCOMPARE(API::isSuccess(API::envelope(QJsonDocument::fromJson(body))), success);
}

void TestApi::readingRules()
{
    const auto read = [](const char *json) {
        return API::fromJson<Sample>(QJsonDocument::fromJson(json).object());
    };
    // Text is accepted for the 64-bit time, so "42" reads as 42, but not for count or price. A
    // fraction does not fit count either: 12.5 gives 0, not 12.
    const Sample zero = read(R"({"count":12.5,"time":"42","price":"3","enabled":1})");
    QCOMPARE(zero.count, 0);
    QCOMPARE(zero.time, 42);
    QCOMPARE(zero.price, 0.0);
    QVERIFY(!zero.enabled);

    QCOMPARE(read(R"({"count":"12"})").count, 0);
    // 2147483648 is 2^31, one above the largest int; it must give 0 and not wrap to a negative
    // count.
    QCOMPARE(read(R"({"count":2147483648})").count, 0);
    QCOMPARE(read(R"({"count":-7})").count, -7);
    QCOMPARE(read(R"({"time":1735689600123})").time, Q_INT64_C(1735689600123));
    QCOMPARE(read(R"({"text":5})").text, QString());
    QCOMPARE(read(R"({"enabled":true,"price":12.5})").price, 12.5);

    // A successful reply may carry no data; the record read from it then holds its defaults.
    const QJsonObject envelope = QJsonDocument::fromJson(R"({"msg":"success"})").object();
    const Sample fromMissingData = API::fromJson<Sample>(API::dataOf(envelope));
    QVERIFY(fromMissingData.text.isEmpty() && fromMissingData.count == 0
            && !fromMissingData.visible);
}

void TestApi::listsKeepOneEntryPerElement()
{
    // Elements that are not objects become default records and are not skipped, so index i of the
    // result still belongs to index i of the reply.
    const QJsonArray records = QJsonDocument::fromJson(R"([{"count":1}, 5, null])").array();
    const std::vector<Sample> samples = API::arrayFromJson<Sample>(records);
    QCOMPARE(samples.size(), size_t(3));
    QCOMPARE(samples[0].count, 1);
    QCOMPARE(samples[1].count, 0);
    QCOMPARE(samples[2].count, 0);

    const QJsonArray texts = QJsonDocument::fromJson(R"(["a", 1, null])").array();
    QCOMPARE(API::strArrayFromJson(texts), QStringList({"a", "", ""}));

    const Sample s = API::fromJson<Sample>(
        QJsonDocument::fromJson(R"({"names":["x",2],"ids":[1,"2",3.5,4]})").object());
    QCOMPARE(s.names, QStringList({"x", ""}));
    QCOMPARE(s.ids, QList<int>({1, 0, 0, 4}));
}

void TestApi::optionalMembers()
{
    const auto read = [](const char *json) {
        return API::fromJson<Sample>(QJsonDocument::fromJson(json).object());
    };
    QVERIFY(!read("{}").visible.has_value());
    QVERIFY(!read(R"({"visible":null})").visible.has_value());
    // 0 is present but not a boolean, so the optional holds false; null above counts as not given.
    QCOMPARE(read(R"({"visible":0})").visible, std::optional<bool>(false));
    QCOMPARE(read(R"({"visible":"yes"})").visible, std::optional<bool>(false));
    QCOMPARE(read(R"({"visible":true})").visible, std::optional<bool>(true));
    QCOMPARE(read(R"({"expires_at":99})").expiresAt, std::optional<qint64>(99));
}

// Where absent is true, expected is 0: the optional member comes out empty and the plain one 0.
void TestApi::outOfRangeNumbersReadAsAbsent_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("absent");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("1e300") << QByteArray("1e300") << true << qint64(0);
    QTest::newRow("-1e300") << QByteArray("-1e300") << true << qint64(0);
    QTest::newRow("twenty digits") << QByteArray("99999999999999999999") << true << qint64(0);
    QTest::newRow("twenty digits as text")
        << QByteArray("\"99999999999999999999\"") << true << qint64(0);
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << true << qint64(0);
    // This number has no exact double; the nearest is 2^63, which the row above refuses. Both rows
    // hold only while whole numbers are read without passing through a double.
    QTest::newRow("largest 64-bit")
        << QByteArray("9223372036854775807") << false << Q_INT64_C(9223372036854775807);
    // 2^53, up to which a double holds every whole number exactly.
    QTest::newRow("largest exact")
        << QByteArray("9007199254740992") << false << Q_INT64_C(9007199254740992);
    QTest::newRow("negative") << QByteArray("-5") << false << qint64(-5);
    QTest::newRow("text") << QByteArray("\"1700000000\"") << false << qint64(1700000000);
    // Decimals read through their value, never as 0.
    QTest::newRow("decimal text") << QByteArray("\"1700000000.0\"") << false << qint64(1700000000);
    QTest::newRow("exponent text") << QByteArray("\"1.7e9\"") << false << qint64(1700000000);
    QTest::newRow("exponent text, milliseconds")
        << QByteArray("\"1e11\"") << false << qint64(100000000000);
    QTest::newRow("exponent") << QByteArray("1.7e9") << false << qint64(1700000000);
    // Fractions are cut toward zero, so 1700000000.9 loses its .9 and -2.5 below gives -2, not -3.
    QTest::newRow("fraction") << QByteArray("1700000000.9") << false << qint64(1700000000);
    QTest::newRow("negative fraction text") << QByteArray("\"-2.5\"") << false << qint64(-2);
    QTest::newRow("exponent text out of range") << QByteArray("\"1e19\"") << true << qint64(0);
}

void TestApi::outOfRangeNumbersReadAsAbsent()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, absent);
    QFETCH(qint64, expected);
    // The value is spliced in as raw JSON, so rows with their own quotes arrive as strings and the
    // others as numbers.
    const Sample sample = API::fromJson<Sample>(
        QJsonDocument::fromJson(R"({"time":)" + value + R"(,"expires_at":)" + value + "}")
            .object());
    QCOMPARE(sample.expiresAt, absent ? std::nullopt : std::optional<qint64>(expected));
    QCOMPARE(sample.time, expected);
    // The check of a readable limit takes what the value reads as.
    const QJsonValue member = QJsonDocument::fromJson("[" + value + "]").array().first();
    QCOMPARE(API::Read::isInt64(member), !absent);
}

void TestApi::endpointTable()
{
    QCOMPARE(ApiEndpoints::baseUrl(), QStringLiteral("https://api.example.test"));
    QCOMPARE(QString(ApiEndpoints::Auth::Login),
             QStringLiteral("https://api.example.test/v1/auth/login"));
    QCOMPARE(ApiEndpoints::Subscribe::Config.url(), QUrl("https://api.example.test/api/subscribe"));
    QVERIFY(ApiEndpoints::Ticket::Create == ApiEndpoints::Ticket::Update);
    // Only the base address loses its trailing slash; a path that ends in one keeps it.
    QVERIFY(ApiEndpoints::Ticket::Create.toString().endsWith(QLatin1Char('/')));
    QCOMPARE(ApiEndpoints::BaseURL.toString(), QStringLiteral("https://api.example.test"));
}

// The variable is set ahead of everything else because a base address already read would not pick
// up a later change.
int main(int argc, char *argv[])
{
    // Read once on first use; a trailing slash is dropped.
    qputenv("BRELVIX_API_BASE_URL", "https://api.example.test/");
    return runWithWarningGate(argc, argv, [](int gatedArgc, char **gatedArgv) {
        // Locals end in reverse order: the test object goes first, then the application, and the
        // profile last.
        TestProfile profile;
        QCoreApplication app(gatedArgc, gatedArgv);
        initTestApplication(app);
        TestApi test;
        return QTest::qExec(&test, gatedArgc, gatedArgv);
    });
}

#include "tst_api.moc"

/*
 * Checks how tickets, replies and announcements are read from JSON and turned into variant maps.
 * Literal JSON goes through object() into API::fromJson, and the resulting structs are compared
 * field by field; API::toVariantMap and API::toDetailVariantMap then turn structs into maps, which
 * are mostly compared through describeMap. Reading is lenient: in the cases here a missing or
 * wrongly typed value becomes zero, false or empty while the rest of the record is still read.
 */
#include "testMain.h"
#include "ticketRecords.h"
#include "variantDescription.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error. The "not json" row relies on this to reach the reader with no fields at all.
QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class TestTicketRecords : public QObject
{
    Q_OBJECT

private slots:
    void ticketWithReplies();
    void ticketReadingRules_data();
    void ticketReadingRules();
    void replyCreationAnswer();
    void announcementList_data();
    void announcementList();
    void ticketMaps();
    void replyMarksEverySenderButUserAsAdmin_data();
    void replyMarksEverySenderButUserAsAdmin();
    void announcementMap();
};

void TestTicketRecords::ticketWithReplies()
{
    // The second reply has its time as a string and the third entry is a bare number, so one
    // answer covers both regular and odd input.
    const auto ticket = API::fromJson<API::Ticket>(object(R"({
        "id": 8, "user_id": 3, "title": "Cannot connect", "description": "Since today",
        "status": 2, "created_at": 1700000000, "updated_at": 1700000000500,
        "follow": [
            {"id": 1, "ticket_id": 8, "from": "User", "type": 1, "content": "hi",
             "created_at": 1700000100},
            {"id": 2, "ticket_id": 8, "from": "Admin", "type": 2,
             "content": "data:image/png;base64,AAAA", "created_at": "1700000200"},
            7
        ]})"));
    QCOMPARE(ticket.id, 8);
    QCOMPARE(ticket.user_id, 3);
    QCOMPARE(ticket.title, QStringLiteral("Cannot connect"));
    QCOMPARE(ticket.description, QStringLiteral("Since today"));
    QCOMPARE(ticket.status, 2);
    QCOMPARE(ticket.created_at, Q_INT64_C(1700000000));
    // Times are kept as sent: this one has millisecond digits and the one above has second digits,
    // and neither is rescaled. The value needs 64 bits.
    QCOMPARE(ticket.updated_at, Q_INT64_C(1700000000500));

    // The bare 7 still yields an entry, filled with defaults, so the list keeps the length and
    // positions of the JSON array.
    QCOMPARE(ticket.follow.size(), size_t(3));
    const API::TicketFollow &image = ticket.follow[1];
    QCOMPARE(image.id, 2);
    QCOMPARE(image.ticket_id, 8);
    QCOMPARE(image.from, QStringLiteral("Admin"));
    QCOMPARE(image.type, 2);
    QCOMPARE(image.content, QStringLiteral("data:image/png;base64,AAAA"));
    QCOMPARE(image.created_at, Q_INT64_C(1700000200));
    QCOMPARE(ticket.follow[0].from, QStringLiteral("User"));
    QCOMPARE(ticket.follow[2].id, 0);
    QVERIFY(ticket.follow[2].from.isEmpty());
    QVERIFY(ticket.follow[2].content.isEmpty());
}

void TestTicketRecords::ticketReadingRules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("createdAt");
    QTest::addColumn<int>("replies");

    QTest::newRow("empty") << QByteArray("{}") << 0 << qint64(0) << 0;
    // Text is not converted for a status, so "4" reads as 0, whereas the next row shows that a
    // time does accept a string of digits.
    QTest::newRow("status text") << QByteArray(R"({"status": "4"})") << 0 << qint64(0) << 0;
    QTest::newRow("time digits") << QByteArray(R"({"created_at": "1700000000123"})") << 0
                                 << qint64(1700000000123) << 0;
    QTest::newRow("time not digits")
        << QByteArray(R"({"created_at": "yesterday"})") << 0 << qint64(0) << 0;
    QTest::newRow("follow null") << QByteArray(R"({"follow": null})") << 0 << qint64(0) << 0;
    // A single object is not taken as a list of one; whatever is not an array gives no replies.
    QTest::newRow("follow object") << QByteArray(R"({"follow": {"id": 1}})") << 0 << qint64(0) << 0;
    QTest::newRow("follow mixed") << QByteArray(R"({"follow": [{}, {}, 5], "status": 4})") << 4
                                  << qint64(0) << 3;
}

void TestTicketRecords::ticketReadingRules()
{
    QFETCH(QByteArray, json);
    const auto ticket = API::fromJson<API::Ticket>(object(json));
    // QTEST compares with the named column of the current row and needs the same type on both
    // sides, which is why the reply count is cast to int further down.
    QTEST(ticket.status, "status");
    QTEST(ticket.created_at, "createdAt");
    QTEST(int(ticket.follow.size()), "replies");
}

void TestTicketRecords::replyCreationAnswer()
{
    const auto created = API::fromJson<API::CreateFollowResponse>(object(
        R"({"msg": "success", "data": {"id": 12, "ticket_id": 8, "from": "User", "type": 1,
                                        "content": "thanks", "created_at": 1700000300}})"));
    QCOMPARE(created.msg, QStringLiteral("success"));
    QCOMPARE(created.data.id, 12);
    QCOMPARE(created.data.content, QStringLiteral("thanks"));

    // A refused reply comes with null data. The message must survive, and the reply inside is a
    // default one with id 0, so callers can read it without a null check.
    const auto empty =
        API::fromJson<API::CreateFollowResponse>(object(R"({"msg": "closed", "data": null})"));
    QCOMPARE(empty.msg, QStringLiteral("closed"));
    QCOMPARE(empty.data.id, 0);
    QVERIFY(empty.data.from.isEmpty());
    QVERIFY(empty.data.content.isEmpty());
}

void TestTicketRecords::announcementList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("total");
    QTest::addColumn<QList<bool>>("shown");

    // The total is taken from the answer and not counted from the list: 9 with two entries. The
    // second entry's numeric 1 does not count as true.
    QTest::newRow("two") << QByteArray(R"({"msg": "success", "data": {"total": 9, "announcements": [
            {"show": true}, {"show": 1}]}})")
                         << QStringLiteral("success") << 9 << QList<bool>{true, false};
    QTest::newRow("no announcements") << QByteArray(R"({"msg": "success", "data": {"total": 4}})")
                                      << QStringLiteral("success") << 4 << QList<bool>();
    // Entries that are not objects keep their place as default announcements, which are not shown,
    // and the missing total reads as 0.
    QTest::newRow("non-objects") << QByteArray(
        R"({"msg": "success", "data": {"announcements": [null, "x"]}})")
                                 << QStringLiteral("success") << 0 << QList<bool>{false, false};
    QTest::newRow("data null") << QByteArray(R"({"msg": "success", "data": null})")
                               << QStringLiteral("success") << 0 << QList<bool>();
    QTest::newRow("not json") << QByteArray("<html>") << QString() << 0 << QList<bool>();
}

void TestTicketRecords::announcementList()
{
    QFETCH(QByteArray, json);
    const auto answer = API::fromJson<API::AnnouncementListResponse>(object(json));
    QTEST(answer.msg, "msg");
    QTEST(answer.total, "total");
    // Collecting the flags in order lets one comparison check the number of entries, their order
    // and their values.
    QList<bool> shown;
    for (const API::Announcement &a : answer.announcements)
        shown.append(a.show);
    QTEST(shown, "shown");
}

void TestTicketRecords::ticketMaps()
{
    API::Ticket ticket = API::fromJson<API::Ticket>(object(R"({
        "id": 8, "user_id": 3, "title": "Cannot connect", "description": "Since today",
        "status": 1, "created_at": 1700000000, "updated_at": 1767225600123,
        "follow": [{"id": 1}, {"id": 2}]})"));
    // The map renames title to subject and description to content, and leaves out user_id and the
    // replies. Times are doubles, which hold these values exactly because they are far below 2 to
    // the power of 53.
    const QVariantMap expected{
        {"id", 8},
        {"subject", QStringLiteral("Cannot connect")},
        {"content", QStringLiteral("Since today")},
        {"status", 1},
        {"created_at", 1700000000.0},
        {"updated_at", 1767225600123.0},
    };
    QCOMPARE(describeMap(API::toVariantMap(ticket)), describeMap(expected));

    // The detail map is the plain map plus the number of replies, not the replies themselves.
    QVariantMap expectedDetail = expected;
    expectedDetail.insert("follow_count", 2);
    QCOMPARE(describeMap(API::toDetailVariantMap(ticket)), describeMap(expectedDetail));
    ticket.follow.clear();
    // The key must be there even without replies: a missing key would give an invalid QVariant,
    // which is not equal to 0.
    QCOMPARE(API::toDetailVariantMap(ticket).value("follow_count"), QVariant(0));
}

void TestTicketRecords::replyMarksEverySenderButUserAsAdmin_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("isAdmin");

    QTest::newRow("User") << QStringLiteral("User") << false;
    // The comparison is case-sensitive, so "user" already counts as an admin, as does an empty
    // sender in the last row.
    QTest::newRow("user") << QStringLiteral("user") << true;
    QTest::newRow("Support") << QStringLiteral("Support") << true;
    QTest::newRow("empty") << QString() << true;
}

void TestTicketRecords::replyMarksEverySenderButUserAsAdmin()
{
    QFETCH(QString, from);
    QFETCH(bool, isAdmin);
    // The struct is filled by hand, so a fault in reading JSON cannot affect this test.
    API::TicketFollow reply;
    reply.id = 5;
    reply.ticket_id = 8;
    reply.from = from;
    reply.type = 2;
    reply.content = QStringLiteral("data:image/webp;base64,UklG");
    reply.created_at = 1700000000123;
    QCOMPARE(describeMap(API::toVariantMap(reply)),
             describeMap({
                 {"id", 5},
                 {"ticket_id", 8},
                 {"from", from},
                 {"type", 2},
                 {"content", reply.content},
                 {"created_at", 1700000000123.0},
                 {"is_admin", isAdmin},
             }));
}

void TestTicketRecords::announcementMap()
{
    // In the raw literal the backslashes belong to the JSON, which turns them into plain quotes.
    // The markup must then reach the map unescaped, as the expected content shows.
    const auto announcement = API::fromJson<API::Announcement>(object(R"({
        "id": 3, "title": "Maintenance", "content": "<a href=\"https://example.com\">x</a>",
        "show": true, "pinned": true, "popup": false,
        "created_at": 1700000000, "updated_at": "1700000000999"})"));
    QCOMPARE(describeMap(API::toVariantMap(announcement)),
             describeMap({
                 {"id", 3},
                 {"title", QStringLiteral("Maintenance")},
                 {"content", QStringLiteral(R"(<a href="https://example.com">x</a>)")},
                 {"show", true},
                 {"pinned", true},
                 {"popup", false},
                 {"created_at", 1700000000.0},
                 {"updated_at", 1700000000999.0},
             }));
    // Flags are JSON booleans only.
    const auto numeric = API::fromJson<API::Announcement>(
        object(R"({"id": "3", "show": 1, "pinned": "true", "popup": null})"));
    // The id was sent as the string "3" and reads as 0, the same rule as for a ticket's status.
    QCOMPARE(numeric.id, 0);
    QVERIFY(!numeric.show && !numeric.pinned && !numeric.popup);
}

BRELVIX_TEST_MAIN(TestTicketRecords)
#include "tst_ticketRecords.moc"

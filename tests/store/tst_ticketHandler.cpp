/*
 * Drives a TicketHandler against a fake HTTP backend and checks the requests it sends, the signals
 * it emits and the state it holds afterwards. Tables name an operation by a string, which
 * operation() or asyncOperation() turns into a call with fixed arguments, so that one test body
 * can cover several requests. The sign-in lives in the AuthHandler singleton and the answers in
 * one backend shared by the tests, so init() signs in afresh and clears the backend before each
 * row, and cleanup() fails a row that caused an unexpected request. A test scripts its answers
 * first, then creates the handler and a recorder, runs the operation, and compares the recorded
 * signal names in order.
 */
#include "authHandler.h"
#include "backendReply.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "oneAtATime.h"
#include "refusedSession.h"
#include "signalRecorder.h"
#include "signedInSession.h"
#include "testMain.h"
#include "ticketHandler.h"

#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The account init() signs in with. Tests that switch accounts use another address and token, so a
// request or a cached list of the wrong account shows up.
const QString Email = u"user@example.com"_s;
const QString Token = u"tok-1"_s;
const QString ListPath = u"/v1/public/ticket/list"_s;
const QString DetailPath = u"/v1/public/ticket/detail"_s;
// Creating a ticket is a POST to this path and closing one is a PUT to it, so answers for the two
// are told apart by method alone.
const QString TicketPath = u"/v1/public/ticket/"_s;
const QString FollowPath = u"/v1/public/ticket/follow"_s;
// Expected in place of the backend's own text when a request is refused with HTTP 401 or 403, and
// when a list is still refused after the token was renewed.
const QString AuthExpired = BackendReply::AuthExpiredText;
// Not a failure text: the session ended, and the client reports nothing of its own.
const QString SessionEnded = u"(session ended)"_s;

// Signal names as SignalRecorder writes them. A flag that goes on and off again is recorded twice,
// which is why expected lists hold Loading or Uploading in pairs.
const QString Loading = u"isLoadingChanged"_s;
const QString Uploading = u"isUploadingImageChanged"_s;
const QString Tickets = u"ticketsChanged"_s;
const QString ListFailure = u"ticketListFailureChanged"_s;

// Builds a ticket with the backend's field names. The handler hands out "title" as "subject" and
// "description" as "content", so expectations on its maps use other keys than these.
QJsonObject ticket(int id, const QString &title, int status = 1)
{
    // The second time value does not fit 32 bits. The cast to qint64 picks one QJsonValue
    // constructor, where a literal of type long would be ambiguous.
    return {{"id", id},         {"title", title},           {"description", u"About "_s + title},
            {"status", status}, {"created_at", 1700000000}, {"updated_at", qint64(1700000000500)}};
}

// Wraps tickets in one page of a list answer. The total is the number of tickets passed in, so
// totalTickets() and ticketCount() agree for these answers.
FakeReply listAnswer(const QJsonArray &tickets, int page = 1, int size = 50)
{
    return FakeReply::success(
        QJsonObject{{"page", page}, {"size", size}, {"total", tickets.size()}, {"list", tickets}});
}

// The usual list answer: ids 8 and 9 with statuses 1 and 2. Tests recognise it by a ticket count
// of 2.
FakeReply twoTickets()
{
    return listAnswer({ticket(8, u"Cannot connect"_s), ticket(9, u"Refund"_s, 2)});
}

// The recorder's entry for operationFailed: the signal name, a colon and the text, so a comparison
// checks the reported text together with its place in the order.
QString failed(const QString &text)
{
    return u"operationFailed:"_s + text;
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name without that ending. Qt
// Test runs the latter once per row, with init() and cleanup() around each row.
class TestTicketHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listRequestShape_data();
    void listRequestShape();
    void listFillsStateAndIsServedFromCache();
    void expiredSessionRecoversOnce_data();
    void expiredSessionRecoversOnce();
    void refusedSessionRenewsFromTheMainLoop_data();
    void refusedSessionRenewsFromTheMainLoop();
    void busyGuards_data();
    void busyGuards();
    void ticketDetailWithReplies();
    void writesSendTheirBodies_data();
    void writesSendTheirBodies();
    void imageReplySendsADataUrl();
    void imageReplyRefusedBeforeSending_data();
    void imageReplyRefusedBeforeSending();
    void imageReplyStartedConvertsWithoutWaiting();
    void imageReplyOfASessionChangedDuringConversionIsNotSent();
    void failuresAreReported_data();
    void failuresAreReported();
    void listThatCouldNotBeFetchedIsUnknown_data();
    void listThatCouldNotBeFetchedIsUnknown();
    void everyOperationNeedsASession_data();
    void everyOperationNeedsASession();
    void signInChangesDropTicketData();
    void loadStartedOnTheChangeBelongsToTheNewSignIn();
    void answerAfterSignOutIsDropped_data();
    void answerAfterSignOutIsDropped();
    void asyncRequestEndsAsThePlainOneFromTheMainLoop_data();
    void asyncRequestEndsAsThePlainOneFromTheMainLoop();
    void oneSendAtATime_data();
    void oneSendAtATime();
    void detailAskedAgainShowsOnlyTheLastAsked();

private:
    using Operation = std::function<bool(TicketHandler &)>;
    // Looks up the plain form, which returns once the request has ended. An unknown name gives an
    // empty function, and calling that throws std::bad_function_call.
    Operation operation(const QString &name) const;
    // The form that returns at once (true once started); the plain one for names without it.
    Operation asyncOperation(const QString &name) const;
    // Counts by path alone, whatever the method, so a create and a close add up. The result is an
    // int to match the int columns it is compared with.
    int requestsTo(const QString &path) const { return int(m_backend.requestsTo(path).size()); }
    // A failed detail names its ticket (8, as every detail here asks for) before the failure
    // every request reports; no other operation names one.
    static void checkDetailFailureNamed(const QString &operationName, const QSignalSpy &spy,
                                        const SignalRecorder &recorder, const QString &error);

    // Shared by all tests: scripted answers and recorded requests stay until reset() is called,
    // which init() does.
    FakeBackend m_backend;
    // Holds the screenshot for the image replies and is removed with its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Empty until initTestCase() has written the image; operation() and asyncOperation() read it
    // each time they are called.
    QString m_imagePath;
};

void TestTicketHandler::initTestCase()
{
    m_backend.exportAsApiBaseUrl();
    m_backend.setStrict(true);
    QVERIFY(m_dir.isValid());
    m_imagePath = m_dir.filePath(u"screenshot.png"_s);
    // The size matters: imageReplySendsADataUrl() decodes the image that was sent and expects 64
    // by 48 again, so change both together.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    // No format is passed, so QImage takes it from the file suffix, here PNG.
    QVERIFY(image.save(m_imagePath));
}

void TestTicketHandler::init()
{
    // Removes the answers and requests the previous row left, before the sign-in uses the backend.
    m_backend.reset();
    QVERIFY(SignedInSession::signIn(m_backend, Email, Token));
    // Clears what the sign-in itself left behind. Without this, tests that require an empty
    // request list or a count of exactly 1 would also see the sign-in.
    m_backend.reset();
}

void TestTicketHandler::cleanup()
{
    // The list is joined so that a failure prints the offending requests. With none, the joined
    // text is empty, which compares equal to a null QString.
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

// Shared by the tests that let each kind of operation fail. A failed QCOMPARE in here returns from
// this helper only; the calling test is marked as failed but runs on.
void TestTicketHandler::checkDetailFailureNamed(const QString &operationName, const QSignalSpy &spy,
                                                const SignalRecorder &recorder,
                                                const QString &error)
{
    const bool detail = operationName == u"detail"_s;
    // For names other than "detail" the spy must have stayed empty, and there is nothing further
    // to check.
    QCOMPARE(spy.size(), detail ? 1 : 0);
    if (!detail)
        return;
    QCOMPARE(spy.first(), QVariantList({8, error}));
    // The filter matches "Failed" anywhere in an entry, so it catches both signals and fixes their
    // order: ticketDetailFailed first, then operationFailed with the same text.
    // ticketListFailureChanged does not match, as it contains "Failure".
    QCOMPARE(recorder.entries().filter(u"Failed"_s),
             QStringList({u"ticketDetailFailed"_s, failed(error)}));
}

// Every operation the tables name, with fixed arguments.
TestTicketHandler::Operation TestTicketHandler::operation(const QString &name) const
{
    // Captured by value in the image entry below, so the returned function stays usable after this
    // local is gone.
    const QUrl image = QUrl::fromLocalFile(m_imagePath);
    const QHash<QString, Operation> operations{
        {u"list"_s,
         [](TicketHandler &t) {
             // A status of -1 means no filter: the request then carries no status parameter, as
             // the "active" row of listRequestShape_data() shows.
             return t.fetchTickets(1, 50, -1);
         }},
        {u"ensure"_s,
         [](TicketHandler &t) {
             return t.ensureTickets(1, 50, -1);
         }},
        {u"detail"_s,
         [](TicketHandler &t) {
             // Ticket 8 is used by the detail, reply, image and close entries.
             // checkDetailFailureNamed() and the expected bodies in writesSendTheirBodies_data()
             // repeat the number, so they have to change with it.
             return t.fetchTicketDetail(8);
         }},
        {u"create"_s,
         [](TicketHandler &t) {
             return t.createTicket(u"Cannot connect"_s, u"Since today"_s);
         }},
        {u"reply"_s,
         [](TicketHandler &t) {
             return t.createFollow(8, u"Still broken"_s);
         }},
        {u"image"_s,
         [image](TicketHandler &t) {
             return t.createImageFollow(8, image);
         }},
        {u"close"_s,
         [](TicketHandler &t) {
             return t.closeTicket(8);
         }},
    };
    // value() does not fail on a name the table lacks but returns a default-constructed, empty
    // function.
    return operations.value(name);
}

// Gives the variants that return before the answer has come. "close" has no entry here and falls
// back to the plain call, which returns only when the request has ended.
TestTicketHandler::Operation TestTicketHandler::asyncOperation(const QString &name) const
{
    const QUrl image = QUrl::fromLocalFile(m_imagePath);
    const QHash<QString, Operation> operations{
        {u"list"_s,
         [](TicketHandler &t) {
             t.fetchTicketsAsync(1, 50, -1);
             // The Async methods give no result to pass on, so true only says that the call was
             // made. Whether the request succeeded is told by signals.
             return true;
         }},
        {u"ensure"_s,
         [](TicketHandler &t) {
             t.ensureTicketsAsync(1, 50, -1);
             return true;
         }},
        {u"detail"_s,
         [](TicketHandler &t) {
             t.fetchTicketDetailAsync(8);
             return true;
         }},
        {u"create"_s,
         [](TicketHandler &t) {
             t.createTicketAsync(u"Cannot connect"_s, u"Since today"_s);
             return true;
         }},
        {u"reply"_s,
         [](TicketHandler &t) {
             t.createFollowAsync(8, u"Still broken"_s);
             return true;
         }},
        {u"image"_s,
         [image](TicketHandler &t) {
             // Unlike the Async methods, this one reports whether it started: it returns false
             // while another image is being handled.
             return t.startImageFollow(8, image);
         }},
    };
    // The plain operation is the default value, so names without an entry above still work.
    return operations.value(name, operation(name));
}

void TestTicketHandler::listRequestShape_data()
{
    QTest::addColumn<QList<int>>("arguments");
    QTest::addColumn<QString>("query");

    // An empty argument list makes the test call fetchTickets() without arguments, which checks
    // its defaults: page 1 and size 10.
    QTest::newRow("defaults") << QList<int>() << u"page=1&size=10"_s;
    QTest::newRow("active") << QList<int>{1, 50, -1} << u"page=1&size=50"_s;
    // Status 0 is a real filter and must reach the query; only the -1 of the row above leaves the
    // parameter out.
    QTest::newRow("statusZero") << QList<int>{2, 50, 0} << u"page=2&size=50&status=0"_s;
    QTest::newRow("closed") << QList<int>{1, 50, 4} << u"page=1&size=50&status=4"_s;
}

void TestTicketHandler::listRequestShape()
{
    QFETCH(QList<int>, arguments);
    QFETCH(QString, query);
    m_backend.on("GET", ListPath, twoTickets());
    TicketHandler handler;
    // A row must hold either no arguments or all three, as the indexes 0 to 2 are read without a
    // further check.
    QVERIFY(arguments.isEmpty() ? handler.fetchTickets()
                                : handler.fetchTickets(arguments[0], arguments[1], arguments[2]));

    const RecordedRequest sent = m_backend.requests().constLast();
    QCOMPARE(sent.path, ListPath);
    // Compared as text, so the order of the parameters counts as well as their values.
    QCOMPARE(sent.query.toString(), query);
    // The token is the whole header value.
    QCOMPARE(sent.header("Authorization"), Token.toUtf8());
}

void TestTicketHandler::listFillsStateAndIsServedFromCache()
{
    // Queued answers are used in the order of the requests: the two tickets for the first fetch,
    // the old ticket for the page with status 4, and ticket 10 for the repeated fetch near the
    // end.
    m_backend.enqueue("GET", ListPath, twoTickets());
    m_backend.enqueue("GET", ListPath, listAnswer({ticket(5, u"Old"_s, 4)}, 1, 10));
    m_backend.enqueue("GET", ListPath, listAnswer({ticket(10, u"Newer"_s)}));
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    QVERIFY(handler.fetchTickets(1, 50, -1));
    // The loading flag has gone on and off before ticketsChanged comes, so whoever reacts to that
    // signal finds the request finished.
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, Tickets}));
    QCOMPARE(handler.ticketCount(), 2);
    QCOMPARE(handler.totalTickets(), 2);
    QCOMPARE(handler.currentPage(), 1);
    QCOMPARE(handler.pageSize(), 50);
    // Index 1 is the second ticket of twoTickets(). Besides the renamed keys, this pins the times
    // as doubles, while id and status stay ints.
    QCOMPARE(handler.getTicket(1),
             QVariantMap({{"id", 9},
                          {"subject", u"Refund"_s},
                          {"content", u"About Refund"_s},
                          {"status", 2},
                          {"created_at", 1700000000.0},
                          {"updated_at", 1700000000500.0}}));
    // An index outside the list gives an empty map on both sides. With two tickets, 2 is the first
    // index past the end.
    QVERIFY(handler.getTicket(-1).isEmpty());
    QVERIFY(handler.getTicket(2).isEmpty());
    // The arguments are status, page, size, whereas fetchTickets() takes page, size, status.
    // Mixing up the two orders still compiles, since all are ints.
    QVERIFY(handler.hasFetchedTickets(-1, 1, 50));
    QVERIFY(!handler.hasFetchedTickets(4, 1, 50));

    // A second page with another filter and size goes on display; the first one must stay cached
    // for the check that follows.
    QVERIFY(handler.fetchTickets(1, 10, 4));
    QCOMPARE(handler.getTicket(0).value("id"), QVariant(5));

    // A cached page costs no request and leaves the loading flag alone.
    recorder.clear();
    QVERIFY(handler.ensureTickets(1, 50, -1));
    QCOMPARE(recorder.entries(), QStringList({Tickets}));
    // The display has gone back from the one old ticket to the two of the first page, and the page
    // size from 10 to 50 with it.
    QCOMPARE(handler.ticketCount(), 2);
    QCOMPARE(handler.pageSize(), 50);
    QCOMPARE(requestsTo(ListPath), 2);

    // A later fetch of the same page replaces its entry.
    QVERIFY(handler.fetchTickets(1, 50, -1));
    // Puts the other cached page on display first, so that the next call really has to take page 1
    // with size 50 from the cache.
    QVERIFY(handler.ensureTickets(1, 10, 4));
    QVERIFY(handler.ensureTickets(1, 50, -1));
    QCOMPARE(handler.ticketCount(), 1);
    QCOMPARE(handler.getTicket(0).value("id"), QVariant(10));
    // Two fetches at the start and one repeat make three; the three ensureTickets() calls added
    // none.
    QCOMPARE(requestsTo(ListPath), 3);
}

void TestTicketHandler::expiredSessionRecoversOnce_data()
{
    QTest::addColumn<FakeReply>("first");
    QTest::addColumn<FakeReply>("relogin");
    QTest::addColumn<FakeReply>("second");
    // Empty means that the fetch succeeds, SessionEnded that it fails without a report, and other
    // values are the text to be reported.
    QTest::addColumn<QString>("error");
    // How often the list is requested: 2 when the handler renews the token and asks again,
    // otherwise 1.
    QTest::addColumn<int>("listRequests");
    QTest::addColumn<int>("logins");

    const FakeReply renewed = SignedInSession::loginAnswer(u"tok-2"_s);
    const FakeReply ok = twoTickets();
    // The refusal comes as a message in the answer, not as an HTTP status. The handler signs in
    // once, repeats the request with the new token and succeeds: two list requests, one login.
    QTest::newRow("recovered") << FakeReply::failure(u"Invalid access token"_s) << renewed << ok
                               << QString() << 2 << 1;
    // The second refusal does not start another renewal, so there is no endless loop: still one
    // login, and the general text replaces the backend's message.
    QTest::newRow("stillExpired") << FakeReply::failure(u"Unauthorized"_s) << renewed
                                  << FakeReply::failure(u"请先登录"_s) << AuthExpired << 2 << 1;
    QTest::newRow("otherAfterRenewal")
        << FakeReply::failure(u"please login"_s) << renewed
        << FakeReply::failure(u"Service unavailable"_s) << u"Service unavailable"_s << 2 << 1;
    // The saved password is refused too: the session ends, which is all the user hears.
    QTest::newRow("renewalRefused")
        << FakeReply::failure(u"please login"_s) << FakeReply::failure(u"Wrong password"_s) << ok
        << SessionEnded << 1 << 1;
    // A message that does not speak of the session starts no renewal. It is reported as it stands
    // after one request and no login.
    QTest::newRow("otherMsg") << FakeReply::failure(u"Rate limited"_s) << renewed << ok
                              << u"Rate limited"_s << 1 << 0;
    // An answer that is not JSON holds no message to show, so the list's own fixed text is
    // reported.
    QTest::newRow("notJson") << FakeReply::raw("<html>busy</html>") << renewed << ok
                             << u"Failed to fetch tickets"_s << 1 << 0;
    // A refused request renews the session for the next one; it is not repeated itself.
    QTest::newRow("http401") << FakeReply::failure(u"token expired"_s, 401) << renewed << ok
                             << AuthExpired << 1 << 1;
    QTest::newRow("http401, renewal refused")
        << FakeReply::failure(u"token expired"_s, 401) << FakeReply::failure(u"Wrong password"_s)
        << ok << SessionEnded << 1 << 1;
}

void TestTicketHandler::expiredSessionRecoversOnce()
{
    QFETCH(FakeReply, first);
    QFETCH(FakeReply, relogin);
    QFETCH(FakeReply, second);
    QFETCH(QString, error);
    QFETCH(int, listRequests);
    QFETCH(int, logins);
    // Rows that expect a single list request leave the second answer unused; only the first one is
    // then taken from the queue.
    m_backend.enqueue("GET", ListPath, first);
    m_backend.enqueue("GET", ListPath, second);
    // Stands behind the two queued answers. A handler that kept retrying would get this failure,
    // and the request count below would show it.
    m_backend.on("GET", ListPath, FakeReply::failure(u"unexpected third request"_s));
    m_backend.enqueue("POST", SignedInSession::LoginPath, relogin);
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    // The return value must agree with the report: true exactly in the row without an error.
    QCOMPARE(handler.fetchTickets(1, 50, -1), error.isEmpty());
    QCOMPARE(requestsTo(ListPath), listRequests);
    QCOMPARE(requestsTo(SignedInSession::LoginPath), logins);
    QCOMPARE(AuthHandler::getInstance()->isLoggedIn(), error != SessionEnded);
    if (error.isEmpty()) {
        // The repeated request must carry the token from the renewal, not the one from the first
        // sign-in, "tok-1".
        QCOMPARE(m_backend.requestsTo(ListPath).constLast().header("Authorization"),
                 QByteArray("tok-2"));
        QCOMPARE(handler.ticketCount(), 2);
        QVERIFY(handler.hasFetchedTickets(-1, 1, 50));
    } else if (error == SessionEnded) {
        // Only the loading flag moves. The user is told of the ended session elsewhere, so neither
        // the list failure nor operationFailed may appear here.
        QCOMPARE(recorder.entries(), QStringList({Loading, Loading}));
    } else {
        // The order matters to listeners: loading ends first, then the list's failure is set, and
        // only then is the failure announced.
        QCOMPARE(recorder.entries(), QStringList({Loading, Loading, ListFailure, failed(error)}));
        QVERIFY(!handler.hasFetchedTickets(-1, 1, 50));
    }
    QVERIFY(!handler.isLoading());
}

void TestTicketHandler::refusedSessionRenewsFromTheMainLoop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<RefusedSession::Case>("row");

    // The same refusal in two forms. As a message it lets the list repeat its request, so the
    // "list msg" row expects 2 requests; as HTTP 401 it does not, so "list 401" expects 1.
    const FakeReply expiredMsg = FakeReply::failure(u"Unauthorized"_s);
    const FakeReply http401 = FakeReply::failure(u"x"_s, 401);
    // A list is asked for again with the renewed token; the others report the refusal once the
    // session is renewed.
    QTest::newRow("list msg") << u"list"_s
                              << RefusedSession::Case{"GET", ListPath, expiredMsg, twoTickets(),
                                                      false, 2,        {Tickets}};
    QTest::newRow("list 401") << u"list"_s
                              << RefusedSession::Case{"GET",
                                                      ListPath,
                                                      http401,
                                                      twoTickets(),
                                                      false,
                                                      1,
                                                      {ListFailure, failed(AuthExpired)}};
    // A detail refused by message is not repeated, and the backend's own word "Unauthorized" is
    // reported, unlike the general text that follows an HTTP 401 or 403.
    QTest::newRow("detail msg") << u"detail"_s
                                << RefusedSession::Case{
                                       "GET",
                                       DetailPath,
                                       expiredMsg,
                                       twoTickets(),
                                       false,
                                       1,
                                       {u"ticketDetailFailed"_s, failed(u"Unauthorized"_s)}};
    QTest::newRow("reply 403") << u"reply"_s
                               << RefusedSession::Case{"POST",
                                                       FollowPath,
                                                       FakeReply::failure(u"x"_s, 403),
                                                       twoTickets(),
                                                       false,
                                                       1,
                                                       {failed(AuthExpired)}};
    // A sign-out while the renewal waits: the request answers for nobody.
    QTest::newRow("list msg, signed out meanwhile")
        << u"list"_s
        << RefusedSession::Case{"GET", ListPath, expiredMsg, twoTickets(), true, 1, {}};
    // The empty last field means that no failure is reported either: after the sign-out nobody is
    // left to tell.
    QTest::newRow("detail msg, signed out meanwhile")
        << u"detail"_s
        << RefusedSession::Case{"GET", DetailPath, expiredMsg, twoTickets(), true, 1, {}};
}

void TestTicketHandler::refusedSessionRenewsFromTheMainLoop()
{
    QFETCH(QString, name);
    QFETCH(RefusedSession::Case, row);
    TicketHandler handler;
    SignalRecorder recorder(&handler);
    // Three functions are passed: one starts the request, one lists the signals so far and one
    // tells whether the handler is idle. The QVERIFY in the first leaves only that lambda when it
    // fails.
    RefusedSession::expectRenewalFromTheMainLoop(
        m_backend, row,
        {[&] { QVERIFY(asyncOperation(name)(handler)); },
         [&] {
             // Keeps change signals and those that end a request, then drops isLoadingChanged by
             // the negative lookahead. The rows can thus list only what the request led to,
             // without the start and end of loading.
             return recorder.entries()
                 .filter(QRegularExpression(u"Changed$|Failed|Created|Fetched"_s))
                 .filter(QRegularExpression(u"^(?!isLoading)"_s));
         },
         [&] {
             return !handler.isLoading();
         }});
}

void TestTicketHandler::busyGuards_data()
{
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("outerPath");
    QTest::addColumn<QString>("inner");
    // What the second call must return while the first is still waiting for its answer.
    QTest::addColumn<bool>("innerResult");

    // A list request already running serves the caller; an image waits for nothing.
    QTest::newRow("listWhileListing") << u"list"_s << ListPath << u"list"_s << true;
    // An image reply is refused while a text reply is on its way, although the two are different
    // operations on the handler.
    QTest::newRow("imageWhileReplying") << u"reply"_s << FollowPath << u"image"_s << false;
    QTest::newRow("imageWhileUploading") << u"image"_s << FollowPath << u"image"_s << false;
}

void TestTicketHandler::busyGuards()
{
    QFETCH(QString, outer);
    QFETCH(QString, outerPath);
    QFETCH(QString, inner);
    QFETCH(bool, innerResult);
    // The delay keeps the outer request unanswered while the inner operation is tried.
    m_backend.on("GET", ListPath, twoTickets().withDelay(300));
    m_backend.on("POST", FollowPath, FakeReply::success(QJsonObject()).withDelay(300));
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    bool innerCalled = false;
    // Starts as the opposite of the expected value, so the comparison cannot pass by its initial
    // value.
    bool nestedResult = !innerResult;
    QStringList nestedSignals;
    // The plain call handles events while it waits, so this slot runs inside operation(outer). The
    // handler is the context object, which ends the connection when the handler is destroyed.
    connect(&m_backend, &FakeBackend::requestReceived, &handler, [&]() {
        // The inner call might send a request of its own and so lead back here. The flag keeps
        // that from nesting without end.
        if (innerCalled)
            return;
        innerCalled = true;
        // Marks where the outer call's signals end, so that mid() below leaves only those emitted
        // during the inner call.
        const qsizetype before = recorder.entries().size();
        nestedResult = operation(inner)(handler);
        nestedSignals = recorder.entries().mid(before);
    });
    QVERIFY(operation(outer)(handler));
    QVERIFY(innerCalled);
    QCOMPARE(nestedResult, innerResult);
    // The inner call is silent whether it is served or refused: no failure is reported and no flag
    // changes.
    QCOMPARE(nestedSignals, QStringList());
    // Also shows that the inner call sent nothing, since the one recorded request belongs to the
    // outer operation.
    QCOMPARE(m_backend.requests().size(), 1);
    QCOMPARE(m_backend.requests().constFirst().path, outerPath);
}

void TestTicketHandler::ticketDetailWithReplies()
{
    QJsonObject detail = ticket(8, u"Cannot connect"_s);
    // The two replies differ in the case of "from" and in their type, 1 for text and 2 for an
    // image, so that both distinctions can be checked below.
    detail.insert("follow",
                  QJsonArray{QJsonObject{{"id", 1},
                                         {"ticket_id", 8},
                                         {"from", "User"},
                                         {"type", 1},
                                         {"content", "Since today"},
                                         {"created_at", 1700000100}},
                             QJsonObject{{"id", 2},
                                         {"ticket_id", 8},
                                         {"from", "user"},
                                         {"type", 2},
                                         {"content", "data:image/png;base64,AAAA"},
                                         {"created_at", 1700000200}}});
    m_backend.on("GET", DetailPath, FakeReply::success(detail));
    TicketHandler handler;
    SignalRecorder recorder(&handler);
    // Before a detail has been fetched both getters return empty containers.
    QVERIFY(handler.getDetailTicket().isEmpty());
    QVERIFY(handler.getFollows().isEmpty());

    QVERIFY(handler.fetchTicketDetail(8));
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, u"ticketDetailFetched"_s}));
    QCOMPARE(m_backend.requests().constLast().query.toString(), u"id=8"_s);
    const QVariantMap map = handler.getDetailTicket();
    // QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical order. The
    // replies are not part of this map; only their number is.
    QCOMPARE(map.keys(),
             QStringList({"content", "created_at", "follow_count", "id", "status", "subject",
                          "updated_at"}));
    QCOMPARE(map.value("subject"), QVariant(u"Cannot connect"_s));
    QCOMPARE(map.value("follow_count"), QVariant(2));
    const QVariantList follows = handler.getFollows();
    QCOMPARE(follows.size(), 2);
    // The whole map is compared, so a field added to the handler's replies makes this fail until
    // it is listed here.
    QCOMPARE(follows[0].toMap(),
             QVariantMap({{"id", 1},
                          {"ticket_id", 8},
                          {"from", u"User"_s},
                          {"type", 1},
                          {"content", u"Since today"_s},
                          {"created_at", 1700000100.0},
                          {"is_admin", false}}));
    // Only "User" exactly is the user's own reply.
    QCOMPARE(follows[1].toMap().value("is_admin"), QVariant(true));
    QCOMPARE(follows[1].toMap().value("type"), QVariant(2));
    QCOMPARE(follows[1].toMap().value("created_at"), QVariant(1700000200.0));
}

void TestTicketHandler::writesSendTheirBodies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("signal");
    // Whether the write makes the cached list pages outdated. Creating and closing change what a
    // list shows, while a reply leaves the cached page in place.
    QTest::addColumn<bool>("dropsCache");

    QTest::newRow("create") << u"create"_s << QByteArray("POST") << TicketPath
                            << QJsonObject{{"title", "Cannot connect"},
                                           {"description", "Since today"}}
                            << u"ticketCreated"_s << true;
    QTest::newRow("reply") << u"reply"_s << QByteArray("POST") << FollowPath
                           << QJsonObject{{"ticket_id", 8},
                                          {"from", "User"},
                                          {"type", 1},
                                          {"content", "Still broken"}}
                           << u"followCreated"_s << false;
    // Closing sends just the id and status 4, the status that the "closed" row of the list
    // requests filters by.
    QTest::newRow("close") << u"close"_s << QByteArray("PUT") << TicketPath
                           << QJsonObject{{"id", 8}, {"status", 4}} << u"ticketClosed"_s << true;
}

void TestTicketHandler::writesSendTheirBodies()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, signal);
    QFETCH(bool, dropsCache);
    m_backend.on("GET", ListPath, twoTickets());
    // One answer serves every row. Its id 42 differs from ticket 8 in the requests, so the id in
    // ticketCreated can only come from the answer.
    m_backend.on(method, path, FakeReply::success(ticket(42, u"Cannot connect"_s)));
    TicketHandler handler;
    // Fills the cache first, as otherwise there would be nothing for a write to drop or keep. The
    // recorder is created afterwards and so does not see this fetch.
    QVERIFY(handler.fetchTickets(1, 50, -1));
    SignalRecorder recorder(&handler);
    QSignalSpy created(&handler, &TicketHandler::ticketCreated);

    QVERIFY(operation(name)(handler));
    const RecordedRequest sent = m_backend.requests().constLast();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    QCOMPARE(sent.json().object(), body);
    QCOMPARE(sent.header("Authorization"), Token.toUtf8());
    // No ticketsChanged appears even where the cache is dropped, because the list on display is
    // left as it is.
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, signal}));
    if (name == u"create"_s)
        QCOMPARE(created.constFirst().constFirst(), QVariant(42));
    // The list on display stays; only the next fetch shows the change.
    QCOMPARE(handler.hasFetchedTickets(-1, 1, 50), !dropsCache);
    QCOMPARE(handler.ticketCount(), 2);
}

void TestTicketHandler::imageReplySendsADataUrl()
{
    m_backend.on("POST", FollowPath, FakeReply::success(QJsonObject{{"id", 3}}));
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    QVERIFY(handler.createImageFollow(8, QUrl::fromLocalFile(m_imagePath)));
    // Uploading encloses loading: the flag covers reading and converting the image as well as the
    // request. Both are off again before followCreated is emitted.
    QCOMPARE(recorder.entries(),
             QStringList({Uploading, Loading, Loading, Uploading, u"followCreated"_s}));
    QVERIFY(!handler.isUploadingImage());
    const QJsonObject body = m_backend.requests().constLast().json().object();
    QCOMPARE(body.value("ticket_id"), QJsonValue(8));
    QCOMPARE(body.value("from"), QJsonValue("User"));
    QCOMPARE(body.value("type"), QJsonValue(2));
    const QString content = body.value("content").toString();
    const qsizetype comma = content.indexOf(u',');
    QVERIFY(content.startsWith("data:image/"_L1));
    // The text after the comma is the base64 payload. Decoding it checks that a real image was
    // sent, without fixing the format it is encoded in.
    QCOMPARE(QImage::fromData(QByteArray::fromBase64(content.mid(comma + 1).toLatin1())).size(),
             QSize(64, 48));
}

void TestTicketHandler::imageReplyRefusedBeforeSending_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("error");

    QTest::newRow("webAddress") << QUrl(u"https://example.com/shot.png"_s)
                                << u"Ticket image must be a local file"_s;
    // The path lies in the existing temporary folder but nothing writes that file, so the address
    // is local and only the reading can fail.
    QTest::newRow("missing") << QUrl::fromLocalFile(m_dir.filePath(u"gone.png"_s))
                             << u"Failed to read ticket image"_s;
}

void TestTicketHandler::imageReplyRefusedBeforeSending()
{
    QFETCH(QUrl, url);
    QFETCH(QString, error);
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    QVERIFY(!handler.createImageFollow(8, url));
    // Uploading goes on and off, but loading does not appear, since the refusal comes before a
    // request is made. The failure is reported after the flag is cleared.
    QCOMPARE(recorder.entries(), QStringList({Uploading, Uploading, failed(error)}));
    QVERIFY(m_backend.requests().isEmpty());
}

// The interface's form returns before the image is converted: the window goes on meanwhile, a
// second image is refused until the first is done, and the reply follows by signal.
void TestTicketHandler::imageReplyStartedConvertsWithoutWaiting()
{
    m_backend.on("POST", FollowPath, FakeReply::success(QJsonObject{{"id", 3}}));
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    QVERIFY(handler.startImageFollow(8, QUrl::fromLocalFile(m_imagePath)));
    // At this point only the upload has been announced. The loading flag follows once the
    // converted image is sent.
    QCOMPARE(recorder.entries(), QStringList({Uploading}));
    QVERIFY(handler.isUploadingImage());
    QVERIFY(!handler.startImageFollow(8, QUrl::fromLocalFile(m_imagePath)));
    // Runs the event loop until the upload is over; conversion and answer both need it to go on.
    QTRY_VERIFY(!handler.isUploadingImage());
    // The same order as in the plain form. The refused second call has added neither a signal nor,
    // as the next check shows, a request.
    QCOMPARE(recorder.entries(),
             QStringList({Uploading, Loading, Loading, Uploading, u"followCreated"_s}));
    QCOMPARE(requestsTo(FollowPath), 1);
}

// The session can change while the image converts: the reply then goes nowhere, not to the
// account signed in now.
void TestTicketHandler::imageReplyOfASessionChangedDuringConversionIsNotSent()
{
    m_backend.on("POST", FollowPath, FakeReply::success(QJsonObject{{"id", 3}}));
    TicketHandler handler;

    QVERIFY(handler.startImageFollow(8, QUrl::fromLocalFile(m_imagePath)));
    // Signs in another account before the handler gets to send. The handler has to notice that the
    // session it started with is no longer the current one.
    QVERIFY(SignedInSession::signIn(m_backend, u"other@example.test"_s, u"other-token"_s));
    // The flag must be cleared even though nothing is sent, as otherwise the next image would be
    // refused.
    QTRY_VERIFY(!handler.isUploadingImage());
    QCOMPARE(requestsTo(FollowPath), 0);
    QVERIFY(!handler.isLoading());
}

void TestTicketHandler::failuresAreReported_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");

    // Valid JSON without any field, so neither success nor a message can be read from it. Each
    // operation then falls back to a fixed text of its own.
    const FakeReply empty = FakeReply::json(QJsonDocument(QJsonObject()));
    QTest::newRow("detailRefused")
        << u"detail"_s << QByteArray("GET") << DetailPath
        << FakeReply::failure(u"Ticket not found"_s) << u"Ticket not found"_s;
    QTest::newRow("detailEmpty") << u"detail"_s << QByteArray("GET") << DetailPath << empty
                                 << u"Failed to fetch ticket detail"_s;
    QTest::newRow("createRefused")
        << u"create"_s << QByteArray("POST") << TicketPath
        << FakeReply::failure(u"Title too long"_s) << u"Title too long"_s;
    QTest::newRow("createEmpty") << u"create"_s << QByteArray("POST") << TicketPath << empty
                                 << u"Failed to create ticket"_s;
    QTest::newRow("replyEmpty") << u"reply"_s << QByteArray("POST") << FollowPath << empty
                                << u"Failed to create reply"_s;
    QTest::newRow("imageEmpty") << u"image"_s << QByteArray("POST") << FollowPath << empty
                                << u"Failed to upload ticket image"_s;
    // The backend's refusal to close is a failure, not a closed ticket.
    QTest::newRow("closeRefused") << u"close"_s << QByteArray("PUT") << TicketPath
                                  << FakeReply::failure(u"Ticket already closed"_s)
                                  << u"Ticket already closed"_s;
    QTest::newRow("closeEmpty") << u"close"_s << QByteArray("PUT") << TicketPath << empty
                                << u"Failed to close ticket"_s;
    // For HTTP 500 the backend's "boom" is replaced by a general text, whereas the 400 in the
    // "closeHuge" row still shows the backend's message.
    QTest::newRow("serverError") << u"create"_s << QByteArray("POST") << TicketPath
                                 << FakeReply::failure(u"boom"_s, 500) << FailureText::ServerError;
    // Status 403 counts as a refused session: the text "no" is replaced and the session is
    // renewed, which is why the test also scripts a login.
    QTest::newRow("forbidden") << u"close"_s << QByteArray("PUT") << TicketPath
                               << FakeReply::failure(u"no"_s, 403) << AuthExpired;
    QTest::newRow("dropped") << u"detail"_s << QByteArray("GET") << DetailPath
                             << FakeReply::closeConnection() << FailureText::Unreachable;
    // A new ticket or a closing may have reached the backend: it is reported, never resent.
    QTest::newRow("createDropped") << u"create"_s << QByteArray("POST") << TicketPath
                                   << FakeReply::closeConnection() << FailureText::Unreachable;
    QTest::newRow("closeDropped") << u"close"_s << QByteArray("PUT") << TicketPath
                                  << FakeReply::closeConnection() << FailureText::Unreachable;
    // A backend text reaches the screen cut to what it shows, whichever request failed.
    const QString huge(2 * 1024 * 1024, u'x');
    const QString shown = huge.left(300) + u'\u2026';
    QTest::newRow("detailHuge") << u"detail"_s << QByteArray("GET") << DetailPath
                                << FakeReply::failure(huge) << shown;
    QTest::newRow("createHuge") << u"create"_s << QByteArray("POST") << TicketPath
                                << FakeReply::failure(huge) << shown;
    QTest::newRow("replyHuge") << u"reply"_s << QByteArray("POST") << FollowPath
                               << FakeReply::failure(huge) << shown;
    QTest::newRow("closeHuge") << u"close"_s << QByteArray("PUT") << TicketPath
                               << FakeReply::failure(huge, 400) << shown;
}

void TestTicketHandler::failuresAreReported()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);
    m_backend.on("GET", ListPath, twoTickets());
    m_backend.on(method, path, reply);
    // A refused session is renewed for the next request.
    m_backend.on("POST", SignedInSession::LoginPath, SignedInSession::loginAnswer(u"tok-2"_s));
    TicketHandler handler;
    // Loads a list before the failure, so that the checks at the end can tell whether a failed
    // request damaged the cache or the display.
    QVERIFY(handler.fetchTickets(1, 50, -1));
    SignalRecorder recorder(&handler);
    QSignalSpy detailFailures(&handler, &TicketHandler::ticketDetailFailed);

    QVERIFY(!operation(name)(handler));
    // Exactly one report per failure, with the text of the row.
    QCOMPARE(recorder.entries().filter(u"operationFailed"_s), QStringList({failed(error)}));
    checkDetailFailureNamed(name, detailFailures, recorder, error);
    QCOMPARE(recorder.entries().filter(u"Created"_s), QStringList());
    QVERIFY(!recorder.entries().contains(u"ticketClosed"_s));
    QVERIFY(!handler.isLoading());
    QVERIFY(!handler.isUploadingImage());
    // Nothing is sent twice by the client, and a write not even by Qt's HTTP channel (which
    // may resend a read up to twice when the server closes before answering); nothing held is
    // lost.
    const bool resentRead = reply.mode == FakeReply::Mode::CloseConnection && method == "GET";
    if (resentRead)
        QVERIFY2(requestsTo(path) >= 2 && requestsTo(path) <= 3,
                 qPrintable(QString::number(requestsTo(path))));
    else
        QCOMPARE(requestsTo(path), 1);
    // A create or close that failed keeps the cached page, unlike a successful one, which drops
    // it.
    QVERIFY(handler.hasFetchedTickets(-1, 1, 50));
    QCOMPARE(handler.ticketCount(), 2);
    // Only a list that could not be fetched is not known.
    QCOMPARE(handler.ticketListFailure(), QString());
}

// A list that could not be fetched is not an empty one: its failure is kept until a list shows
// (fetched, or one held taken again), or the sign-in changes. A list held stays the user's.
void TestTicketHandler::listThatCouldNotBeFetchedIsUnknown_data()
{
    QTest::addColumn<FakeReply>("reply");
    // Whether the very page that fails had been fetched before. If so, the failure is announced
    // but not kept, and the expected failure text is empty.
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("failure");
    // What clears the kept failure: a successful fetch, a cached page shown again, or a sign-out.
    // Empty where there is no failure to clear.
    QTest::addColumn<QString>("end");

    const FakeReply unreachable = FakeReply::closeConnection();
    QTest::newRow("unreachable, then fetched")
        << unreachable << false << FailureText::Unreachable << u"fetched"_s;
    QTest::newRow("refused, then another held")
        << FakeReply::failure(u"Maintenance"_s) << false << u"Maintenance"_s << u"held"_s;
    QTest::newRow("server error, then a sign-out")
        << FakeReply::failure(u"boom"_s, 500) << false << FailureText::ServerError << u"signOut"_s;
    QTest::newRow("unreachable, a copy held") << unreachable << true << QString() << QString();
}

void TestTicketHandler::listThatCouldNotBeFetchedIsUnknown()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, held);
    QFETCH(QString, failure);
    QFETCH(QString, end);
    m_backend.on("GET", ListPath, twoTickets());
    TicketHandler handler;
    // Caches the page with status 4 in every row. It is not the page that fails later, but the
    // "held" ending goes back to it.
    QVERIFY(handler.fetchTickets(1, 50, 4));
    if (held)
        QVERIFY(handler.fetchTickets(1, 50, -1));
    // Takes the place of the earlier list answer, so that the next fetch fails.
    m_backend.on("GET", ListPath, reply);
    QString failureWhenTold;
    // Reads the kept failure at the moment of the signal. A listener that asks on operationFailed
    // must already find it, so it has to be set before the signal is emitted.
    connect(&handler, &TicketHandler::operationFailed, this,
            [&] { failureWhenTold = handler.ticketListFailure(); });

    QVERIFY(!handler.fetchTickets(1, 50, -1));
    QCOMPARE(failureWhenTold, failure);
    QCOMPARE(handler.ticketListFailure(), failure);
    if (failure.isEmpty())
        return;

    QSignalSpy changed(&handler, &TicketHandler::ticketListFailureChanged);
    // Lets the list succeed again; of the three endings, "fetched" is the one that asks for it.
    m_backend.on("GET", ListPath, twoTickets());
    if (end == u"fetched")
        QVERIFY(handler.fetchTickets(1, 50, -1));
    else if (end == u"held")
        QVERIFY(handler.ensureTickets(1, 50, 4));
    else
        AuthHandler::getInstance()->logout();
    QCOMPARE(handler.ticketListFailure(), QString());
    // The failure is cleared with a single change signal, whichever of the three endings did it.
    QCOMPARE(changed.count(), 1);
}

void TestTicketHandler::everyOperationNeedsASession_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"list", "ensure", "detail", "create", "reply", "image", "close"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestTicketHandler::everyOperationNeedsASession()
{
    QFETCH(QString, name);
    // Undoes the sign-in of init(). The handler is created afterwards and so has not seen a
    // session at all.
    AuthHandler::getInstance()->logout();
    TicketHandler handler;
    SignalRecorder recorder(&handler);
    QSignalSpy detailFailures(&handler, &TicketHandler::ticketDetailFailed);

    QVERIFY(!operation(name)(handler));
    QCOMPARE(recorder.entries().filter(u"operationFailed"_s),
             QStringList({failed(u"Not logged in"_s)}));
    checkDetailFailureNamed(name, detailFailures, recorder, u"Not logged in"_s);
    // The refusal happens in the client, before a request goes out.
    QVERIFY(m_backend.requests().isEmpty());
    QVERIFY(!handler.hasFetchedTickets());
}

void TestTicketHandler::signInChangesDropTicketData()
{
    m_backend.on("GET", ListPath, twoTickets());
    m_backend.on("GET", DetailPath, FakeReply::success(ticket(8, u"Cannot connect"_s)));
    TicketHandler handler;
    QVERIFY(handler.fetchTickets(1, 50, 4));
    QVERIFY(handler.fetchTicketDetail(8));
    SignalRecorder recorder(&handler);

    AuthHandler::getInstance()->logout();
    // A list and a detail were both held, yet the sign-out is announced by one ticketsChanged.
    QCOMPARE(recorder.entries(), QStringList({Tickets}));
    QCOMPARE(handler.ticketCount(), 0);
    QCOMPARE(handler.totalTickets(), 0);
    QCOMPARE(handler.currentPage(), 1);
    QVERIFY(handler.getDetailTicket().isEmpty());

    // The next account starts empty and finds nothing of the last one's.
    QVERIFY(SignedInSession::signIn(m_backend, u"other@example.com"_s, u"tok-9"_s));
    // Still the single entry from the sign-out: a sign-in that finds nothing to drop emits no
    // further change.
    QCOMPARE(recorder.entries(), QStringList({Tickets}));
    QVERIFY(!handler.hasFetchedTickets(4, 1, 50));

    // A ticket opened without a list is the account's data too.
    QVERIFY(handler.fetchTicketDetail(8));
    recorder.clear();
    AuthHandler::getInstance()->logout();
    QVERIFY(handler.getDetailTicket().isEmpty());
    QCOMPARE(recorder.entries(), QStringList({Tickets}));
}

// A screen that reloads its list when a sign-in change empties it (the ticket page on
// ticketsChanged) loads for the new account: that load belongs to the new sign-in, and its answer
// is taken.
void TestTicketHandler::loadStartedOnTheChangeBelongsToTheNewSignIn()
{
    m_backend.on("GET", ListPath, twoTickets());
    TicketHandler handler;
    QVERIFY(handler.fetchTickets(1, 50, 4));
    int reloads = 0;
    connect(&handler, &TicketHandler::ticketsChanged, this, [&] {
        // The count goes up only when the list is found empty, and only the first time starts a
        // reload. Further emptying would raise it past 1 and fail the check below.
        if (handler.ticketCount() == 0 && reloads++ == 0)
            handler.fetchTicketsAsync(1, 50, 4);
    });
    // Created after the first fetch, so the one answer waited for below is that of the reload.
    HandledAnswers answers;

    m_backend.enqueue("POST", SignedInSession::LoginPath, SignedInSession::loginAnswer(u"tok-9"_s));
    // Signs in over the existing session without a sign-out in between, so the old account's data
    // is dropped and the new sign-in takes effect in one step.
    QVERIFY(AuthHandler::getInstance()->login(u"other@example.com"_s, SignedInSession::Password));
    QCOMPARE(reloads, 1);
    QVERIFY(answers.waitFor(1, ListPath));
    // The reload was started from within the change, so this shows that the new token was already
    // in place when the signal came.
    QCOMPARE(m_backend.requestsTo(ListPath).constLast().header("Authorization"),
             QByteArray("tok-9"));
    QCOMPARE(handler.ticketCount(), 2);
    QVERIFY(handler.hasFetchedTickets(4, 1, 50));
}

void TestTicketHandler::answerAfterSignOutIsDropped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("async");
    // Runs the four operations in both forms, eight rows in all. The form is part of the row name,
    // which keeps the names distinct.
    for (const bool async : {false, true}) {
        const char *form = async ? "async" : "plain";
        QTest::addRow("list, %s", form) << u"list"_s << ListPath << async;
        QTest::addRow("detail, %s", form) << u"detail"_s << DetailPath << async;
        QTest::addRow("create, %s", form) << u"create"_s << TicketPath << async;
        QTest::addRow("reply, %s", form) << u"reply"_s << FollowPath << async;
    }
}

void TestTicketHandler::answerAfterSignOutIsDropped()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(bool, async);
    constexpr int Delay = 300;
    m_backend.on("GET", ListPath, twoTickets().withDelay(Delay));
    m_backend.on("GET", DetailPath, FakeReply::success(ticket(8, u"Mine"_s)).withDelay(Delay));
    m_backend.on("POST", TicketPath, FakeReply::success(ticket(8, u"Mine"_s)).withDelay(Delay));
    m_backend.on("POST", FollowPath, FakeReply::success(QJsonObject()).withDelay(Delay));
    TicketHandler handler;
    SignalRecorder recorder(&handler);
    // Signs out as soon as the backend has the request. The 300 ms delay of the answers ensures
    // that none has come by then.
    connect(&m_backend, &FakeBackend::requestReceived, &handler,
            [] { AuthHandler::getInstance()->logout(); });

    if (async) {
        // Has to exist before the request starts, so that it can catch the end of it.
        HandledAnswers answers;
        QVERIFY(asyncOperation(name)(handler));
        QTRY_COMPARE(requestsTo(path), 1);
        // The answer ends (arrives, or is ended by the sign-out) and is dropped.
        QVERIFY2(answers.waitFor(1, path, 10 * Delay), "the request never ended");
    } else {
        // The plain form returns false for a dropped answer, though no failure is signalled.
        QVERIFY(!operation(name)(handler));
    }
    QCOMPARE(requestsTo(path), 1);
    QVERIFY(!handler.isLoading());
    QCOMPARE(handler.ticketCount(), 0);
    QVERIFY(handler.getDetailTicket().isEmpty());
    // Neither success nor failure may be reported; changes of the loading flag and of the list are
    // left out of the comparison.
    QCOMPARE(recorder.entries().filter(QRegularExpression(u"Created|Fetched|Failed"_s)),
             QStringList());
    // Without this the request at the end of the test would sign the user out again and fail.
    disconnect(&m_backend, nullptr, &handler, nullptr);
    QVERIFY(SignedInSession::signIn(m_backend, Email, Token));
    QVERIFY(!handler.hasFetchedTickets(-1, 1, 50));
    // Nothing of the ended session holds the next one's requests back.
    QVERIFY(operation(name)(handler));
}

void TestTicketHandler::asyncRequestEndsAsThePlainOneFromTheMainLoop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<FakeReply>("relogin");

    const FakeReply renewed = SignedInSession::loginAnswer(u"tok-2"_s);
    const FakeReply refusedPassword = FakeReply::failure(u"Wrong password"_s);
    const FakeReply empty = FakeReply::json(QJsonDocument(QJsonObject()));
    const FakeReply created = FakeReply::success(ticket(42, u"Cannot connect"_s));
    QTest::newRow("list") << u"list"_s << QByteArray("GET") << ListPath << twoTickets() << renewed;
    // The refusal is queued and used once. The repeated request then gets the two tickets that
    // runOnce() sets as the standing answer.
    QTest::newRow("list, token renewed and repeated")
        << u"list"_s << QByteArray("GET") << ListPath
        << FakeReply::failure(u"Invalid access token"_s) << renewed;
    // The renewal is refused as well, so both forms have to end signed out and with the same
    // signals.
    QTest::newRow("list, session ended")
        << u"list"_s << QByteArray("GET") << ListPath << FakeReply::failure(u"token expired"_s, 401)
        << refusedPassword;
    QTest::newRow("ensure, not cached")
        << u"ensure"_s << QByteArray("GET") << ListPath << twoTickets() << renewed;
    QTest::newRow("detail") << u"detail"_s << QByteArray("GET") << DetailPath
                            << FakeReply::success(ticket(8, u"Mine"_s)) << renewed;
    QTest::newRow("detail refused") << u"detail"_s << QByteArray("GET") << DetailPath
                                    << FakeReply::failure(u"Ticket not found"_s) << renewed;
    QTest::newRow("detail, session ended")
        << u"detail"_s << QByteArray("GET") << DetailPath << FakeReply::failure(u"Unauthorized"_s)
        << refusedPassword;
    QTest::newRow("create") << u"create"_s << QByteArray("POST") << TicketPath << created
                            << renewed;
    QTest::newRow("create unreachable") << u"create"_s << QByteArray("POST") << TicketPath
                                        << FakeReply::closeConnection() << renewed;
    QTest::newRow("reply") << u"reply"_s << QByteArray("POST") << FollowPath
                           << FakeReply::success(QJsonObject()) << renewed;
    QTest::newRow("reply empty") << u"reply"_s << QByteArray("POST") << FollowPath << empty
                                 << renewed;
    QTest::newRow("reply forbidden") << u"reply"_s << QByteArray("POST") << FollowPath
                                     << FakeReply::failure(u"no"_s, 403) << renewed;
}

// The Async form returns before any event is handled, and the answer, handled from the main
// loop, ends the request with the same signals and state as the plain form.
void TestTicketHandler::asyncRequestEndsAsThePlainOneFromTheMainLoop()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(FakeReply, reply);
    QFETCH(FakeReply, relogin);

    // What one run leaves behind. The signals are compared through the trace, the other fields one
    // by one at the end of the test.
    struct Outcome
    {
        CallTrace call;
        bool loggedIn = false;
        QString lastToken;
        qsizetype requests = 0;
        int ticketCount = 0;
        bool listCached = false;
        QVariantMap detail;
    };
    // Runs the request in one form from a fresh start: the sign-out and new sign-in undo a token
    // renewed, or a session ended, by the run before.
    const auto runOnce = [&](bool async) {
        m_backend.reset();
        AuthHandler::getInstance()->logout();
        // QVERIFY returns without a value, which does not compile in a lambda that returns an
        // Outcome, hence the plain condition.
        if (!SignedInSession::signIn(m_backend, Email, Token))
            return Outcome();
        m_backend.reset();
        // The row's reply answers the first request only, and the next line answers a repeat. With
        // a standing reply alone, a renewed list would be refused a second time.
        m_backend.enqueue(method, path, reply);
        m_backend.on(method, path, twoTickets());
        m_backend.on("POST", SignedInSession::LoginPath, relogin);
        TicketHandler handler;
        SignalRecorder recorder(&handler);
        Outcome outcome;
        // Both forms go through the same trace, which ends when the handler is no longer loading.
        // The operation's return value is ignored, as the forms give it different meanings.
        outcome.call = traceCall(
            recorder, [&] { (async ? asyncOperation(name) : operation(name))(handler); },
            [&] { return !handler.isLoading(); });
        outcome.loggedIn = AuthHandler::getInstance()->isLoggedIn();
        outcome.requests = m_backend.requests().size();
        // Shows whether a repeated request used the renewed token: after "list, token renewed and
        // repeated" it is "tok-2" rather than "tok-1".
        outcome.lastToken =
            QString::fromUtf8(m_backend.requests().constLast().header("Authorization"));
        outcome.ticketCount = handler.ticketCount();
        outcome.listCached = handler.hasFetchedTickets(-1, 1, 50);
        outcome.detail = handler.getDetailTicket();
        return outcome;
    };

    const Outcome plain = runOnce(false);
    const Outcome async = runOnce(true);
    compareAsyncWithPlain(plain.call, async.call);
    // A failed check inside the helper does not end this function, so the test stops here by
    // itself and avoids follow-up failures.
    if (QTest::currentTestFailed())
        return;
    // At return only the start is announced; the answer's signals follow later.
    QCOMPARE(async.call.atReturn, QStringList({Loading}));
    QCOMPARE(async.loggedIn, plain.loggedIn);
    QCOMPARE(async.requests, plain.requests);
    QCOMPARE(async.lastToken, plain.lastToken);
    QCOMPARE(async.ticketCount, plain.ticketCount);
    QCOMPARE(async.listCached, plain.listCached);
    QCOMPARE(async.detail, plain.detail);
}

void TestTicketHandler::oneSendAtATime_data()
{
    QTest::addColumn<QString>("first");
    // The operation asked for while the first is on its way. Several rows name a different one,
    // since creating, replying and closing hold each other back.
    QTest::addColumn<QString>("again");
    QTest::addColumn<FakeReply>("reply");

    const FakeReply created = FakeReply::success(ticket(42, u"New"_s));
    QTest::newRow("ticket, created") << u"create"_s << u"create"_s << created;
    QTest::newRow("ticket while a reply is sent, refused")
        << u"reply"_s << u"create"_s << FakeReply::failure(u"Too many replies"_s);
    QTest::newRow("reply while a ticket is sent, unreachable")
        << u"create"_s << u"reply"_s << FakeReply::closeConnection();
    QTest::newRow("reply while an image is sent") << u"image"_s << u"reply"_s << created;
    QTest::newRow("image, refused")
        << u"image"_s << u"image"_s << FakeReply::failure(u"Image too large"_s);
    QTest::newRow("closing while a reply is sent, session refused")
        << u"reply"_s << u"close"_s << FakeReply::failure(u"no"_s, 403);
}

// A new ticket, reply or closing asked for while one is on its way is refused, and whatever
// ends the one on its way lets the next one go.
void TestTicketHandler::oneSendAtATime()
{
    QFETCH(QString, first);
    QFETCH(QString, again);
    QFETCH(FakeReply, reply);
    // Both paths get the row's reply, so it does not matter which one the first operation uses.
    // The 200 ms leave time to ask for the second.
    m_backend.on("POST", TicketPath, reply.withDelay(200));
    m_backend.on("POST", FollowPath, reply.withDelay(200));
    // The row with status 403 renews the session and needs a login that succeeds.
    m_backend.on("POST", SignedInSession::LoginPath, SignedInSession::loginAnswer(u"tok-2"_s));
    TicketHandler handler;
    SignalRecorder recorder(&handler);
    // The functions passed start the first operation, count its requests, count the endings
    // reported so far, and ask for the second operation. Images and text replies share one path,
    // so only "create" needs the other.
    expectOneAtATime(
        {[&] { asyncOperation(first)(handler); },
         [&] { return requestsTo(first == u"create"_s ? TicketPath : FollowPath); },
         [&] {
             // Counts endings of either kind. None of the rows fetches a detail, whose failure
             // would add two matching entries instead of one.
             return int(
                 recorder.entries().filter(QRegularExpression(u"Created|Failed|Closed"_s)).size());
         },
         [&] {
             asyncOperation(again)(handler);
         }});
}

// The drawer asks again for the ticket it shows (a reply was taken, another ticket was opened):
// only the one asked for last is shown, whichever answer comes first.
void TestTicketHandler::detailAskedAgainShowsOnlyTheLastAsked()
{
    // The answer is worked out from the request: ticket 8 is held back for 300 ms and ticket 9 is
    // answered at once, so the older request has the later answer.
    m_backend.on("GET", DetailPath, [](const RecordedRequest &request) {
        const int id = request.query.queryItemValue(u"id"_s).toInt();
        return FakeReply::success(ticket(id, u"Ticket %1"_s.arg(id))).withDelay(id == 8 ? 300 : 0);
    });
    TicketHandler handler;
    SignalRecorder recorder(&handler);

    handler.fetchTicketDetailAsync(8);
    handler.fetchTicketDetailAsync(9);
    QVERIFY(handler.isLoading());
    QTRY_VERIFY(!handler.isLoading());
    QCOMPARE(requestsTo(DetailPath), 2);
    // Two requests share one pair of loading changes, and only one detail is announced. The
    // earlier request ends without a signal of its own.
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, u"ticketDetailFetched"_s}));
    // A handler that took answers as they came would end up with ticket 8 here, as its answer is
    // the later one.
    QCOMPARE(handler.getDetailTicket().value("id"), QVariant(9));
}

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file; without it the class's meta-object code would not be linked.
BRELVIX_TEST_GUI_MAIN(TestTicketHandler)
#include "tst_ticketHandler.moc"

/*
 * Runs the announcement handler against a local fake backend and checks three things: the requests
 * it sends, the lists it keeps and the exact order of its signals. Before each test a user is
 * signed in and the backend's log is emptied; the test then sets the answers, creates a handler
 * with a recorder on it and starts a fetch. The backend and the sign-in are shared by all tests,
 * which is why each one starts from a new sign-in. Tests of dropped answers wait until the answer
 * has been handled, because an unchanged list proves nothing before that. After each test, any
 * request the backend didn't expect is a failure.
 */
#include "announcementHandler.h"
#include "backendReply.h"
#include "eventLoopProbe.h"
#include "failureTexts.h"
#include "fakeBackend.h"
#include "handledAnswers.h"
#include "refusedSession.h"
#include "signalRecorder.h"
#include "signedInSession.h"
#include "testMain.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QString Email = u"user@example.com"_s;
// The token of the sign-in made before each test. Tests that sign in again or renew the session
// mostly use tok-2, so the header of a request shows which session sent it.
const QString Token = u"tok-1"_s;
// Both lists come from this path; the pop-up fetch differs by popup=true in its query.
const QString ListPath = u"/v1/public/announcement/list"_s;

// Entries as the recorder writes them. A fetch that shows its progress gives this one twice, once
// when loading starts and once when it ends.
const QString Loading = u"isLoadingChanged"_s;
const QString Popups = u"popupAnnouncementsChanged"_s;
const QString Page = u"pageAnnouncementsChanged"_s;
const QString PageFailure = u"pageAnnouncementsFailureChanged"_s;

// The title must not be empty, since the id is the code of its first character: "B" gets 66. The
// later time doesn't fit in 32 bits, hence the 64-bit type.
QJsonObject announcement(const QString &title, bool show, bool pinned, bool popup)
{
    return {{"id", title.front().unicode()},
            {"title", title},
            {"content", u"<p>"_s + title + u"</p>"_s},
            {"show", show},
            {"pinned", pinned},
            {"popup", popup},
            {"created_at", 1700000000},
            {"updated_at", qint64(1700000000500)}};
}

// The total is taken from the array, so the two can't contradict each other.
FakeReply listAnswer(const QJsonArray &announcements)
{
    return FakeReply::success(
        QJsonObject{{"total", announcements.size()}, {"announcements", announcements}});
}

// A (plain pop-up), B (pinned), C (hidden), D (pinned pop-up), E (plain).
FakeReply mixedAnswer()
{
    // One answer serves both fetches, whatever their query asks for, so the handler has to do the
    // filtering itself. The page list becomes B, D, A, E and the pop-up list A, D; C is hidden and
    // appears in neither, although it is a pinned pop-up.
    return listAnswer(
        {announcement(u"A"_s, true, false, true), announcement(u"B"_s, true, true, false),
         announcement(u"C"_s, false, true, true), announcement(u"D"_s, true, true, true),
         announcement(u"E"_s, true, false, false)});
}

// The pop-up list as it was fetched with a token: one announcement titled with the token.
FakeReply answerNamingToken(const RecordedRequest &request)
{
    // The header holds the bare token, which becomes the title; the list then tells which request
    // filled it.
    const QString token = QString::fromUtf8(request.header("Authorization"));
    return listAnswer({announcement(token, true, false, true)});
}

// Reads a list the way a screen does, by count and index, so a count that is too high shows up as
// an empty title at the end.
QStringList titles(const AnnouncementHandler &handler, bool popups)
{
    QStringList result;
    const int count = popups ? handler.popupAnnouncementCount() : handler.pageAnnouncementCount();
    for (int i = 0; i < count; ++i) {
        const QVariantMap map =
            popups ? handler.getPopupAnnouncement(i) : handler.getPageAnnouncement(i);
        result.append(map.value("title").toString());
    }
    return result;
}

// The recorder writes this signal with its text after a colon, so a comparison of entries checks
// the message as well.
QString failed(const QString &text)
{
    return u"operationFailed:"_s + text;
}

} // namespace

class TestAnnouncementHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageListPinnedFirst();
    void popupListKeepsTheAnswerOrder();
    void ensureServesTheFetchedPage();
    void failuresLeaveTheLists_data();
    void failuresLeaveTheLists();
    void pageListThatCouldNotBeFetchedIsUnknown_data();
    void pageListThatCouldNotBeFetchedIsUnknown();
    void busyGuards_data();
    void busyGuards();
    void asyncFetchesAnswerFromTheMainLoop();
    void refusedSessionRenewsFromTheMainLoop_data();
    void refusedSessionRenewsFromTheMainLoop();
    void fetchesNeedASession();
    void popupFetchAfterSignIn_data();
    void popupFetchAfterSignIn();
    void popupAnswerForAnEndedSessionIsDropped();
    void popupAnswerForAnOlderTokenIsDropped();
    void signInChangesDropAnnouncements();

private:
    // Counts list requests only; sign-ins and renewals go to another path. The cast gives QCOMPARE
    // two values of the same type.
    [[nodiscard]] int listRequests() const { return int(m_backend.requestsTo(ListPath).size()); }
    FakeBackend m_backend;
};

void TestAnnouncementHandler::initTestCase()
{
    // Runs once, before the first init(), so the address is in place when the first sign-in is
    // sent.
    m_backend.exportAsApiBaseUrl();
    m_backend.setStrict(true);
}

void TestAnnouncementHandler::init()
{
    // The first reset drops the answers and requests of the test before. The second, after the
    // sign-in, removes that request from the log, so tests can count from zero. If the sign-in
    // fails, Qt Test doesn't run the test function.
    m_backend.reset();
    QVERIFY(SignedInSession::signIn(m_backend, Email, Token));
    m_backend.reset();
}

void TestAnnouncementHandler::cleanup()
{
    // Compared as one joined text, so a failure prints which requests were not expected.
    QCOMPARE(m_backend.unexpectedRequests().join(u", "), QString());
}

void TestAnnouncementHandler::pageListPinnedFirst()
{
    m_backend.on("GET", ListPath, mixedAnswer());
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    QVERIFY(!handler.hasFetchedPageAnnouncements());

    QVERIFY(handler.fetchPageAnnouncements());
    // Loading ends before the list is announced: a slot that reacts to the page signal finds the
    // handler idle.
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, Page}));
    const RecordedRequest sent = m_backend.requests().constLast();
    // Called without arguments, the page fetch asks for 50 entries; the pop-up fetch below asks
    // for 10.
    QCOMPARE(sent.query.toString(), u"page=1&size=50"_s);
    QCOMPARE(sent.header("Authorization"), Token.toUtf8());
    // Pinned first, otherwise the answer's order; hidden ones are left out.
    QCOMPARE(titles(handler, false), QStringList({"B", "D", "A", "E"}));
    QVERIFY(handler.hasFetchedPageAnnouncements());
    // The map holds every field of the answer. The times are doubles, which hold 1700000000500
    // exactly.
    QCOMPARE(handler.getPageAnnouncement(0),
             QVariantMap({{"id", int('B')},
                          {"title", u"B"_s},
                          {"content", u"<p>B</p>"_s},
                          {"show", true},
                          {"pinned", true},
                          {"popup", false},
                          {"created_at", 1700000000.0},
                          {"updated_at", 1700000000500.0}}));
    // The list has four entries, so 4 is one past its end. An index out of range gives an empty
    // map on either side.
    QVERIFY(handler.getPageAnnouncement(4).isEmpty());
    QVERIFY(handler.getPageAnnouncement(-1).isEmpty());
    // A page fetch leaves the pop-up list alone, even though the answer held pop-ups.
    QCOMPARE(handler.popupAnnouncementCount(), 0);
}

void TestAnnouncementHandler::popupListKeepsTheAnswerOrder()
{
    m_backend.on("GET", ListPath, mixedAnswer());
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    QVERIFY(handler.getPopupAnnouncement(0).isEmpty());

    QVERIFY(handler.fetchPopupAnnouncements());
    QCOMPARE(recorder.entries(), QStringList({Loading, Loading, Popups}));
    QCOMPARE(m_backend.requests().constLast().query.toString(), u"page=1&size=10&popup=true"_s);
    // Pinning doesn't count here: D is pinned but stays behind A, while the page list puts it in
    // front. B and E are no pop-ups and are left out.
    QCOMPARE(titles(handler, true), QStringList({"A", "D"}));
    QCOMPARE(handler.pageAnnouncementCount(), 0);
    QVERIFY(!handler.hasFetchedPageAnnouncements());
}

void TestAnnouncementHandler::ensureServesTheFetchedPage()
{
    m_backend.on("GET", ListPath, mixedAnswer());
    AnnouncementHandler handler;
    // Nothing is held yet, so this first call does fetch.
    QVERIFY(handler.ensurePageAnnouncements());
    QCOMPARE(listRequests(), 1);
    // Created after the first fetch, so an empty record means that the next call sent no signal at
    // all.
    SignalRecorder recorder(&handler);

    // Once per account, whatever page is asked for.
    QVERIFY(handler.ensurePageAnnouncements(2, 10));
    QCOMPARE(listRequests(), 1);
    QCOMPARE(recorder.entries(), QStringList());

    // A plain fetch goes to the backend even when a page is held; this is how a list is refreshed.
    QVERIFY(handler.fetchPageAnnouncements());
    QCOMPARE(listRequests(), 2);
}

void TestAnnouncementHandler::failuresLeaveTheLists_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("renewals"); // of the session, one per refused fetch

    QTest::newRow("refused") << FakeReply::failure(u"Maintenance"_s) << u"Maintenance"_s << 0;
    // An answer without a message gets the handler's own text, and so does one that isn't JSON.
    QTest::newRow("emptyMsg") << FakeReply::json(QJsonDocument(QJsonObject()))
                              << u"Failed to fetch announcements"_s << 0;
    QTest::newRow("notJson") << FakeReply::raw("<html/>") << u"Failed to fetch announcements"_s
                             << 0;
    // A refused session is renewed; the repeat with the new token is refused here as well.
    QTest::newRow("expiredMsg") << FakeReply::failure(u"Unauthorized"_s) << u"Unauthorized"_s << 2;
    // The text of the answer, "expired", isn't shown: with status 401 the fixed text for an ended
    // session takes its place.
    QTest::newRow("http401") << FakeReply::failure(u"expired"_s, 401)
                             << QString(BackendReply::AuthExpiredText) << 2;
    QTest::newRow("http502") << FakeReply::raw("bad gateway", 502) << FailureText::ServerError << 0;
}

void TestAnnouncementHandler::failuresLeaveTheLists()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);
    QFETCH(int, renewals);
    // Two single answers, one for the page fetch and one for the pop-up fetch, so both lists hold
    // something before the failures begin.
    m_backend.enqueue("GET", ListPath, mixedAnswer());
    m_backend.enqueue("GET", ListPath, mixedAnswer());
    // Answers the renewals. In rows that expect none it stays unused, and the count at the end
    // shows that.
    m_backend.on("POST", SignedInSession::LoginPath, SignedInSession::loginAnswer(u"tok-2"_s));
    AnnouncementHandler handler;
    QVERIFY(handler.fetchPageAnnouncements());
    QVERIFY(handler.fetchPopupAnnouncements());
    m_backend.on("GET", ListPath, reply);
    SignalRecorder recorder(&handler);

    QVERIFY(!handler.fetchPageAnnouncements());
    QVERIFY(!handler.fetchPopupAnnouncements());
    // Each failed fetch gives a loading pair and its message, nothing else. A list signal here
    // would mean that a list had been touched.
    QCOMPARE(recorder.entries(),
             QStringList({Loading, Loading, failed(error), Loading, Loading, failed(error)}));
    QCOMPARE(titles(handler, false), QStringList({"B", "D", "A", "E"}));
    QCOMPARE(titles(handler, true), QStringList({"A", "D"}));
    QVERIFY(handler.hasFetchedPageAnnouncements());
    // The failure is kept only when there is no list to show. A page is still held here, so it
    // stays empty although the fetch failed.
    QCOMPARE(handler.pageAnnouncementsFailure(), QString());
    // Two fetches were refused, so 2 means one renewal for each. A repeat that is refused as well
    // doesn't start another, or the number would be higher.
    QCOMPARE(m_backend.requestsTo(SignedInSession::LoginPath).size(), renewals);
}

// A page list that could not be fetched is not an empty one: its failure is kept until a list
// comes, or the sign-in changes. The pop-up list's failure is not the page's.
void TestAnnouncementHandler::pageListThatCouldNotBeFetchedIsUnknown_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("error");
    // Names the event that has to clear the failure; the test picks its branch by this text.
    QTest::addColumn<QString>("end");

    const FakeReply unreachable = FakeReply::closeConnection();
    QTest::newRow("unreachable, then a list")
        << unreachable << FailureText::Unreachable << u"list"_s;
    QTest::newRow("refused, then an empty list")
        << FakeReply::failure(u"Maintenance"_s) << u"Maintenance"_s << u"empty"_s;
    QTest::newRow("server error, then a sign-out")
        << FakeReply::raw("bad gateway", 502) << FailureText::ServerError << u"signOut"_s;
}

void TestAnnouncementHandler::pageListThatCouldNotBeFetchedIsUnknown()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, error);
    QFETCH(QString, end);
    m_backend.on("GET", ListPath, reply);
    AnnouncementHandler handler;
    // The pop-up fetch fails first, while no page has been asked for; the page's failure has to
    // stay empty.
    QVERIFY(!handler.fetchPopupAnnouncements());
    QCOMPARE(handler.pageAnnouncementsFailure(), QString());
    QString failureWhenTold;
    // Reads the property from inside the signal. A screen that reacts to operationFailed has to
    // find the failure already set, not set a moment later.
    connect(&handler, &AnnouncementHandler::operationFailed, this,
            [&] { failureWhenTold = handler.pageAnnouncementsFailure(); });

    QVERIFY(!handler.fetchPageAnnouncements());
    QCOMPARE(failureWhenTold, error);
    QCOMPARE(handler.pageAnnouncementsFailure(), error);
    QVERIFY(!handler.hasFetchedPageAnnouncements());

    // Created after the failure was set, so it counts the clearing alone.
    QSignalSpy changed(&handler, &AnnouncementHandler::pageAnnouncementsFailureChanged);
    if (end == u"signOut") {
        AuthHandler::getInstance()->logout();
    } else {
        // An empty list clears the failure too: once it has come, the page is known to be empty
        // rather than unknown.
        m_backend.on("GET", ListPath, end == u"list" ? mixedAnswer() : listAnswer({}));
        QVERIFY(handler.fetchPageAnnouncements());
    }
    QCOMPARE(handler.pageAnnouncementsFailure(), QString());
    QCOMPARE(changed.count(), 1);
}

void TestAnnouncementHandler::busyGuards_data()
{
    QTest::addColumn<bool>("innerPopup");
    QTest::newRow("pageWhilePage") << false;
    QTest::newRow("popupWhilePage") << true;
}

void TestAnnouncementHandler::busyGuards()
{
    QFETCH(bool, innerPopup);
    // The delay keeps the outer request open long enough for the second call to be made while it
    // waits.
    m_backend.on("GET", ListPath, mixedAnswer().withDelay(300));
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);

    bool innerCalled = false;
    // Starts as true, the opposite of what is expected, so the later check can't pass on the
    // initial value.
    bool innerResult = true;
    QStringList innerSignals;
    // The blocking fetch runs an event loop while it waits, and this slot is called from it. That
    // is how a second fetch can start inside the first. The connection ends with the handler,
    // which the backend outlives.
    connect(&m_backend, &FakeBackend::requestReceived, &handler, [&]() {
        // Lets the slot act once. If the inner fetch did send a request, its arrival would call
        // this slot again from within itself.
        if (innerCalled)
            return;
        innerCalled = true;
        const qsizetype before = recorder.entries().size();
        innerResult =
            innerPopup ? handler.fetchPopupAnnouncements() : handler.fetchPageAnnouncements();
        // Takes the entries added since the inner call began. A refused fetch has to be silent, or
        // the outer one would seem to have ended.
        innerSignals = recorder.entries().mid(before);
    });
    QVERIFY(handler.fetchPageAnnouncements());
    QVERIFY(innerCalled);
    QVERIFY(!innerResult);
    QCOMPARE(innerSignals, QStringList());
    QCOMPARE(listRequests(), 1);
    QCOMPARE(handler.popupAnnouncementCount(), 0);
}

// What the list screen calls: the call returns at once, a second start while the first waits is
// refused, and the answer is reported from the main loop; a fetched page is then served.
void TestAnnouncementHandler::asyncFetchesAnswerFromTheMainLoop()
{
    m_backend.on("GET", ListPath, mixedAnswer().withDelay(100));
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);

    // Neither call may run the event loop: a caller in the interface must get control back before
    // any other event is handled.
    QVERIFY(!eventLoopRanInside([&] {
        handler.ensurePageAnnouncementsAsync();
        handler.fetchPageAnnouncementsAsync();
    }));
    // A single entry shows that the second call started nothing and reported nothing; one request
    // in the log below confirms it.
    QCOMPARE(recorder.entries(), QStringList({Loading}));
    QVERIFY(handler.isLoading());
    QTRY_COMPARE(recorder.entries(), QStringList({Loading, Loading, Page}));
    QCOMPARE(listRequests(), 1);
    QCOMPARE(titles(handler, false), QStringList({"B", "D", "A", "E"}));

    // The page is held by now, so this call ends without loading and without a new request.
    handler.ensurePageAnnouncementsAsync();
    QVERIFY(!handler.isLoading());
    QCOMPARE(listRequests(), 1);
}

void TestAnnouncementHandler::refusedSessionRenewsFromTheMainLoop_data()
{
    QTest::addColumn<bool>("background"); // the pop-up fetch after a sign-in, else the page's
    QTest::addColumn<RefusedSession::Case>("row");

    const FakeReply expiredMsg = FakeReply::failure(u"Unauthorized"_s);
    const FakeReply http401 = FakeReply::failure(u"expired"_s, 401);
    // Fills in what the rows have in common: method, path and the answer once the session is
    // renewed. A row gives the refusal, whether the user signs out meanwhile, the number of list
    // requests and the expected signals.
    const auto row = [](const FakeReply &refusal, bool signOutMeanwhile, int sent,
                        const QStringList &reported) {
        return RefusedSession::Case{"GET", ListPath, refusal, mixedAnswer(), signOutMeanwhile,
                                    sent,  reported};
    };
    // A refused msg is asked again with the renewed token; an HTTP refusal is reported once the
    // session is renewed (the pop-up fetch reports nothing).
    QTest::newRow("page, msg") << false << row(expiredMsg, false, 2, {Loading, Loading, Page});
    // One request is sent, as this refusal isn't repeated. No page is held, so the failure is set
    // and announced before the message goes out.
    QTest::newRow("page, 401") << false
                               << row(http401, false, 1,
                                      {Loading, Loading, PageFailure,
                                       failed(BackendReply::AuthExpiredText)});
    // A background fetch shows no loading, so the list signal is all that is seen. With status 401
    // even that is missing.
    QTest::newRow("pop-up, msg") << true << row(expiredMsg, false, 2, {Popups});
    QTest::newRow("pop-up, 401") << true << row(http401, false, 1, {});
    // A sign-out while the renewal waits: the fetch answers for nobody.
    QTest::newRow("page, msg, signed out meanwhile")
        << false << row(expiredMsg, true, 1, {Loading, Loading});
    // Loading still has to end, or the handler would stay busy. The failure isn't reported, since
    // it belongs to a session that is over.
    QTest::newRow("page, 401, signed out meanwhile")
        << false << row(http401, true, 1, {Loading, Loading});
}

void TestAnnouncementHandler::refusedSessionRenewsFromTheMainLoop()
{
    QFETCH(bool, background);
    QFETCH(RefusedSession::Case, row);
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);

    // The three functions start the fetch, give the signals so far and tell whether the handler is
    // idle again.
    RefusedSession::expectRenewalFromTheMainLoop(m_backend, row,
                                                 {[&] {
                                                      if (background)
                                                          handler.fetchPopupAnnouncementsAsync(1,
                                                                                               10);
                                                      else
                                                          handler.fetchPageAnnouncementsAsync();
                                                  },
                                                  [&] { return recorder.entries(); },
                                                  [&] {
                                                      return !handler.isLoading();
                                                  }});
    if (row.signOutMeanwhile) {
        QVERIFY(!handler.hasFetchedPageAnnouncements());
        // Nothing of the ended session holds the next one's fetch back.
        QVERIFY(SignedInSession::signIn(m_backend, Email, u"tok-2"_s));
        // Returns false if the interrupted fetch had left the handler busy, since a fetch during
        // another is refused.
        QVERIFY(handler.fetchPageAnnouncements());
    }
}

void TestAnnouncementHandler::fetchesNeedASession()
{
    // Undoes the sign-in of init() before the handler exists, so the handler doesn't see the
    // change.
    AuthHandler::getInstance()->logout();
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    HandledAnswers answers;

    QVERIFY(!handler.fetchPageAnnouncements());
    QVERIFY(!handler.ensurePageAnnouncements());
    QVERIFY(!handler.fetchPopupAnnouncements());
    handler.fetchPopupAnnouncementsAsync(1, 10);
    // Each is refused from the main loop, as an answer would be.
    const QStringList refused{Loading, Loading, failed(u"Not logged in"_s)};
    // Three blocking calls give three groups of entries. The background call adds none, neither
    // loading nor a message.
    QCOMPARE(recorder.entries(), refused + refused + refused);
    // A request would still be on its way to the backend: none was made.
    QCOMPARE(answers.inFlight(), 0);
    // Together with the check above this covers both places a request could be: on its way, or
    // already at the backend.
    QVERIFY(m_backend.requests().isEmpty());
}

void TestAnnouncementHandler::popupFetchAfterSignIn_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("signIn") << u"signIn"_s;
    QTest::newRow("restored") << u"restored"_s;
    // A sign-in followed at once by a restored-session signal sends one request.
    QTest::newRow("both") << u"both"_s;
}

void TestAnnouncementHandler::popupFetchAfterSignIn()
{
    QFETCH(QString, trigger);
    AuthHandler *auth = AuthHandler::getInstance();
    // The delay leaves time for a second, unwanted fetch to start while the first is pending.
    m_backend.on("GET", ListPath, mixedAnswer().withDelay(100));
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);

    if (trigger == u"restored"_s) {
        // Sent by hand, without a new sign-in, so the token is still the one from init(). This is
        // why the header is compared with the current token further down.
        emit auth->sessionRestored();
    } else {
        QVERIFY(SignedInSession::signIn(m_backend, Email, u"tok-2"_s));
        if (trigger == u"both"_s)
            emit auth->sessionRestored();
    }
    HandledAnswers answers;
    // The fetch waits for every handler of the signal to run.
    QCOMPARE(listRequests(), 0);
    // Nothing in the test asks for the pop-ups; the handler does it in reaction to the sign-in
    // signals.
    QTRY_COMPARE(handler.popupAnnouncementCount(), 2);
    QCOMPARE(recorder.entries(), QStringList({Popups}));
    QCOMPARE(titles(handler, true), QStringList({"A", "D"}));
    const RecordedRequest sent = m_backend.requestsTo(ListPath).constLast();
    QCOMPARE(sent.query.toString(), u"page=1&size=10&popup=true"_s);
    QCOMPARE(sent.header("Authorization"), auth->authToken().toUtf8());
    // A second fetch would have started before the first answer came.
    QCOMPARE(answers.inFlight(), 0);
    // With nothing in flight, one handled answer means one request in all, in the row with both
    // signals too.
    QCOMPARE(answers.to(ListPath), 1);
    QVERIFY(!handler.isLoading());
}

void TestAnnouncementHandler::popupAnswerForAnEndedSessionIsDropped()
{
    m_backend.on("GET", ListPath, mixedAnswer().withDelay(150));
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    HandledAnswers answers;

    handler.fetchPopupAnnouncementsAsync(1, 10);
    // Makes sure that the request has reached the backend, so the sign-out really comes between
    // request and answer.
    QVERIFY(m_backend.waitForRequests(1));
    AuthHandler::getInstance()->logout();
    // Waits until the answer has been handled. Without this, a count of 0 could just mean that it
    // hadn't come yet.
    QVERIFY(answers.waitFor(1, ListPath));
    QCOMPARE(handler.popupAnnouncementCount(), 0);
    QCOMPARE(recorder.entries(), QStringList());

    // A refused answer changes nothing either, and says nothing.
    QVERIFY(SignedInSession::signIn(m_backend, Email, Token));
    m_backend.on("GET", ListPath, FakeReply::failure(u"Maintenance"_s));
    handler.fetchPopupAnnouncementsAsync(1, 10);
    // The count goes on from the first part of the test: 1 was the dropped answer, so 2 is a
    // refused one.
    QVERIFY(answers.waitFor(2, ListPath));
    QCOMPARE(handler.popupAnnouncementCount(), 0);
    QCOMPARE(recorder.entries(), QStringList());
}

void TestAnnouncementHandler::popupAnswerForAnOlderTokenIsDropped()
{
    // The first token's answer comes back first; the renewed token's request is still pending.
    m_backend.on("GET", ListPath, [](const RecordedRequest &request) {
        // Delays set the order: 100 for the old token and 600 for the new one, so the stale answer
        // is handled while the current one is still awaited.
        return answerNamingToken(request).withDelay(
            request.header("Authorization") == "tok-1" ? 100 : 600);
    });
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    HandledAnswers answers;

    handler.fetchPopupAnnouncementsAsync(1, 10);
    QVERIFY(m_backend.waitForRequests(1));
    // The handler is alive during this sign-in and starts a fetch of its own with the new token.
    // Two list requests are then open at once.
    QVERIFY(SignedInSession::signIn(m_backend, Email, u"tok-2"_s));
    QVERIFY(m_backend.waitForRequests(3)); // the sign-in and the renewed pop-up fetch
    QVERIFY(answers.waitFor(1, ListPath)); // the first token's answer
    // A user is signed in, yet the answer is dropped: what counts is the token it was asked with,
    // not just that a session exists.
    QCOMPARE(handler.popupAnnouncementCount(), 0);

    // The stale answer did not end the renewed request's pending state.
    emit AuthHandler::getInstance()->sessionRestored();
    QVERIFY(waitPastDelay(0)); // the fetch it would start is queued before this
    QCOMPARE(answers.inFlight(), 1);
    // The signal would normally start a fetch. It starts none here because one with the current
    // token is still pending, so there are two list requests: the old and the new.
    QCOMPARE(listRequests(), 2);

    QTRY_COMPARE(handler.popupAnnouncementCount(), 1);
    QCOMPARE(titles(handler, true), QStringList({"tok-2"}));
    // One entry for the two answers: the stale one wasn't shown even for a moment.
    QCOMPARE(recorder.entries(), QStringList({Popups}));
}

void TestAnnouncementHandler::signInChangesDropAnnouncements()
{
    m_backend.on("GET", ListPath, mixedAnswer());
    AnnouncementHandler handler;
    SignalRecorder recorder(&handler);
    AuthHandler *auth = AuthHandler::getInstance();

    // Nothing held: nothing to announce.
    auth->logout();
    // The user was signed in, but the handler held no list, so the sign-out is silent.
    QCOMPARE(recorder.entries(), QStringList());

    QVERIFY(SignedInSession::signIn(m_backend, Email, Token));
    // The sign-in starts the pop-up fetch by itself. Waiting for it here keeps its signal out of
    // the record, which is cleared below.
    QTRY_COMPARE(handler.popupAnnouncementCount(), 2);
    QVERIFY(handler.fetchPageAnnouncements());
    recorder.clear();
    auth->logout();
    // One sign-out empties both lists and announces each once, the pop-ups before the page.
    QCOMPARE(recorder.entries(), QStringList({Popups, Page}));
    QCOMPARE(handler.popupAnnouncementCount(), 0);
    QCOMPARE(handler.pageAnnouncementCount(), 0);
    QVERIFY(!handler.hasFetchedPageAnnouncements());

    // A fetched page that held nothing is still dropped.
    m_backend.on("GET", ListPath, listAnswer({}));
    QVERIFY(SignedInSession::signIn(m_backend, u"other@example.com"_s, u"tok-3"_s));
    // Another account signed in, so nothing may be served from before; ensurePageAnnouncements
    // would otherwise skip the fetch.
    QVERIFY(!handler.hasFetchedPageAnnouncements());
    QVERIFY(handler.fetchPageAnnouncements());
    recorder.clear();
    auth->logout();
    // The page counts as held because it was fetched, even with no entries, so dropping it is
    // announced. The pop-up list was empty and stays silent.
    QCOMPARE(recorder.entries(), QStringList({Page}));
}

BRELVIX_TEST_MAIN(TestAnnouncementHandler)
#include "tst_announcementHandler.moc"

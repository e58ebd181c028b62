/*
 * Keeps the signed-in user's ticket list, the ticket opened last and the cached list pages, and
 * changes them from backend answers. An operation first takes a ticket from one of three gates
 * (list, detail, send), then goes through sendSignedIn and send to endWithAnswer, which ends it
 * and only then lets the request's report update the state and emit signals. The blocking forms
 * run the same path inside runToEnd. The busy state of the gates feeds m_isLoading, which in turn
 * holds back list fetches. A session change drops what is running and clears the state, and
 * callbacks check their ticket so that a late answer changes nothing.
 */
#include "ticketHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "log.h"
#include "sessionStamp.h"
#include "ticketImage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

constexpr int TextReply = 1;
constexpr int ImageReply = 2;
constexpr int ClosedStatus = 4;
// Two minutes, set only on image replies, whose body carries the whole picture as base64.
constexpr int ImageReplyTimeoutMs = 120000;

// Status 0 is sent as a filter like any other; only a negative one leaves the parameter out. Page
// 1, size 10 and status -1 give page=1&size=10, and status 4 adds status=4.
QUrl ticketListUrl(int page, int size, int status)
{
    QUrlQuery query;
    query.addQueryItem(u"page"_s, QString::number(page));
    query.addQueryItem(u"size"_s, QString::number(size));
    // Without a status the backend lists every ticket that is not closed.
    if (status >= 0)
        query.addQueryItem(u"status"_s, QString::number(status));
    QUrl url = ApiEndpoints::Ticket::List.url();
    url.setQuery(query);
    return url;
}

QUrl ticketDetailUrl(int ticketId)
{
    QUrl url = ApiEndpoints::Ticket::Detail.url();
    url.setQuery(QUrlQuery{{u"id"_s, QString::number(ticketId)}});
    return url;
}

// The test for an expired session comes first, so such a message is replaced by the fixed text and
// never shown as the backend wrote it.
QString listFailureText(const QString &msg)
{
    if (BackendReply::looksLikeAuthFailureMessage(msg))
        return BackendReply::AuthExpiredText;
    return msg.isEmpty() ? u"Failed to fetch tickets"_s : msg;
}

const QString NotLoggedInText = u"Not logged in"_s;

// Unlike listFailureText, this passes on whatever message the backend sent and only fills in for
// an empty one.
QString refusalText(const QJsonObject &answer, const QString &emptyMsgText)
{
    const QString msg = API::messageOf(answer);
    return msg.isEmpty() ? emptyMsgText : msg;
}

QString networkFailureText(const NetworkError &error)
{
    return error.isAuthError() ? QString(BackendReply::AuthExpiredText) : error.userMessage();
}

} // namespace

using Ending = OperationGate::Ending;

TicketHandler::TicketHandler(QObject *parent) : QObject(parent)
{
    // The kind of change is ignored: whichever one is reported, everything held for the session
    // goes.
    SessionStamp::follow(this, [this](SessionStamp::Change) { forgetSession(); });
    for (const OperationGate *gate : {&m_listGate, &m_detailGate, &m_sendGate})
        connect(gate, &OperationGate::busyChanged, this, &TicketHandler::updateLoading);
    // An image reply lasts from its conversion until its outcome, however it ends.
    connect(&m_sendGate, &OperationGate::ended, this, [this] {
        // This runs for text replies, new tickets and closings too; setUploadingImage emits
        // nothing when the flag is already down.
        m_convertingImage = false;
        setUploadingImage(false);
    });
}

// Built on the first call and owned by the function, so callers must not delete it. As a QObject
// it belongs to the thread that made that first call.
TicketHandler *TicketHandler::getInstance()
{
    static TicketHandler instance;
    return &instance;
}

// --- list -----------------------------------------------------------------------------------

bool TicketHandler::fetchTickets(int page, int size, int status)
{
    // A list already on its way serves the caller.
    if (AuthHandler::getInstance()->isLoggedIn() && m_isLoading)
        return true;
    return runToEnd(m_listGate, [&] { fetchTicketsAsync(page, size, status); });
}

// While any ticket request waits a list is not asked for; the screen asks again once loading
// ends.
void TicketHandler::fetchTicketsAsync(int page, int size, int status)
{
    // With nobody signed in the call goes on even while something loads, so that sendSignedIn can
    // report the missing sign-in instead of the call ending silently.
    if (AuthHandler::getInstance()->isLoggedIn() && m_isLoading)
        return;
    if (const std::optional<Ticket> ticket = m_listGate.tryStart())
        sendSignedIn(listRequest(page, size, status), *ticket);
}

TicketHandler::Request TicketHandler::listRequest(int page, int size, int status)
{
    const QUrl url = ticketListUrl(page, size, status);
    Request request;
    // Computed when the request is made, because the key contains the account's e-mail: the answer
    // is filed under the account that asked.
    request.listKey = ticketCacheKey(page, size, status);
    // The token is a parameter and not captured, since a list may be sent a second time with a
    // renewed one.
    request.build = [url](const QString &token) {
        return BackendRequest::authorized(url, token);
    };
    request.report = [this, page, size, status, key = request.listKey](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            failList(key, listFailureText(API::messageOf(answer)));
            return;
        }
        const QJsonObject data = API::dataOf(answer);
        m_tickets = API::Read::list<API::Ticket>(data, "list"_L1);
        m_currentPage = API::Read::int32(data, "page"_L1);
        m_pageSize = API::Read::int32(data, "size"_L1);
        m_total = API::Read::int64(data, "total"_L1);
        m_listFetchedAtMs = QDateTime::currentMSecsSinceEpoch();
        // Page and size come from the answer, but the entry is filed under what was asked for. If
        // page 3 is requested and the backend answers with page 2, m_currentPage becomes 2 and the
        // next ensureTickets for page 3 still finds the entry.
        m_cache.insert(key, {m_tickets, m_currentPage, m_pageSize, m_total, m_listFetchedAtMs});
        // Cleared before ticketsChanged, so a slot reading both never sees the new list beside an
        // old failure.
        setTicketListFailure({});
        emit ticketsChanged();
    };
    return request;
}

// A cached page has no maximum age: it is served until dropListCache or invalidateCache removes
// it. Use fetchTickets to reach the backend regardless of the cache.
bool TicketHandler::ensureTickets(int page, int size, int status)
{
    if (AuthHandler::getInstance()->isLoggedIn()
        && applyCachedTickets(ticketCacheKey(page, size, status)))
        return true;
    return fetchTickets(page, size, status);
}

// On a cache hit ticketsChanged is emitted before this returns, whereas a fetch reports later from
// the main loop.
void TicketHandler::ensureTicketsAsync(int page, int size, int status)
{
    if (AuthHandler::getInstance()->isLoggedIn()
        && applyCachedTickets(ticketCacheKey(page, size, status)))
        return;
    fetchTicketsAsync(page, size, status);
}

// A page that was fetched and came back empty is a hit as well. On a miss the list on display
// stays untouched.
bool TicketHandler::applyCachedTickets(const QString &key)
{
    const auto entry = m_cache.constFind(key);
    if (entry == m_cache.cend())
        return false;
    m_tickets = entry->tickets;
    m_currentPage = entry->currentPage;
    m_pageSize = entry->pageSize;
    m_total = entry->total;
    m_listFetchedAtMs = entry->fetchedAtMs;
    setTicketListFailure({});
    emit ticketsChanged();
    return true;
}

// Page 2, size 10 and status -1 give the e-mail followed by ":2:10:-1". The e-mail is joined on
// after the numbers are filled in, so a percent sign in it cannot be taken for a placeholder.
QString TicketHandler::ticketCacheKey(int page, int size, int status)
{
    return AuthHandler::getInstance()->userEmail() + u":%1:%2:%3"_s.arg(page).arg(size).arg(status);
}

// Status comes first here, unlike in the fetch and ensure methods, and swapped ints compile
// without complaint. The answer is about the cache, not the display: after dropListCache it is
// false although the list is still shown.
bool TicketHandler::hasFetchedTickets(int status, int page, int size) const
{
    return AuthHandler::getInstance()->isLoggedIn()
        && m_cache.contains(ticketCacheKey(page, size, status));
}

// --- one ticket -----------------------------------------------------------------------------

bool TicketHandler::fetchTicketDetail(int ticketId)
{
    // The wait is for the gate's operation, not for this id: when another detail is asked for
    // meanwhile, the outcome is that of the later one.
    return runToEnd(m_detailGate, [&] { fetchTicketDetailAsync(ticketId); });
}

void TicketHandler::fetchTicketDetailAsync(int ticketId)
{
    // One asked for while another waits is fetched in its place once that one answers.
    m_wantedDetailId = ticketId;
    if (const std::optional<Ticket> ticket = m_detailGate.tryStart())
        sendDetail(ticketId, *ticket);
}

// While ticket 5 is on its way, requests for 7 and then 9 only overwrite m_wantedDetailId. When 5
// answers, 5 differs from 9, so its answer is discarded and 9 is sent; 7 is never fetched. Asking
// for 5 again instead sends nothing new, and its answer is reported.
void TicketHandler::sendDetail(int ticketId, const Ticket &ticket)
{
    Request request = detailRequest(ticketId);
    // The same operation ticket is handed along the chain, so the gate stays busy from the first
    // request until the last one is answered.
    request.askedAgain = [this, ticketId, ticket] {
        if (ticketId == m_wantedDetailId)
            return false;
        sendDetail(m_wantedDetailId, ticket);
        return true;
    };
    sendSignedIn(request, ticket);
}

TicketHandler::Request TicketHandler::detailRequest(int ticketId)
{
    Request request;
    request.build = [url = ticketDetailUrl(ticketId)](const QString &token) {
        return BackendRequest::authorized(url, token);
    };
    request.detailOf = ticketId;
    request.report = [this, ticketId](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            fail(refusalText(answer, u"Failed to fetch ticket detail"_s), ticketId);
            return;
        }
        // Replaced only on success: after a failure the getters still return the detail fetched
        // before.
        m_detail = API::fromJson<API::Ticket>(API::dataOf(answer));
        emit ticketDetailFetched();
    };
    return request;
}

bool TicketHandler::createTicket(const QString &title, const QString &description)
{
    return runToEnd(m_sendGate, [&] { createTicketAsync(title, description); });
}

void TicketHandler::createTicketAsync(const QString &title, const QString &description)
{
    if (const std::optional<Ticket> ticket = m_sendGate.tryStart())
        sendSignedIn(createRequest(title, description), *ticket);
}

// Title and description are sent as given; an empty one is not caught here.
TicketHandler::Request TicketHandler::createRequest(const QString &title,
                                                    const QString &description)
{
    const QByteArray body = BackendRequest::compactJson(
        QJsonObject{{u"title"_s, title}, {u"description"_s, description}});
    Request request;
    request.verb = BackendRequest::Verb::Post;
    request.build = [body](const QString &token) {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Create.url(), token).body(body);
    };
    request.report = [this](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            failWithAnswer(answer, u"Failed to create ticket"_s);
            return;
        }
        // The list on display stays until the next fetch, which the dropped cache forces.
        dropListCache();
        emit ticketCreated(API::fromJson<API::Ticket>(API::dataOf(answer)).id);
    };
    return request;
}

bool TicketHandler::createFollow(int ticketId, const QString &content)
{
    return runToEnd(m_sendGate, [&] { createFollowAsync(ticketId, content); });
}

void TicketHandler::createFollowAsync(int ticketId, const QString &content)
{
    if (const std::optional<Ticket> ticket = m_sendGate.tryStart())
        sendSignedIn(followRequest(ticketId, content, TextReply), *ticket);
}

bool TicketHandler::createImageFollow(int ticketId, const QUrl &imageUrl)
{
    return runToEnd(m_sendGate, [&] { startImageFollow(ticketId, imageUrl); });
}

bool TicketHandler::startImageFollow(int ticketId, const QUrl &imageUrl)
{
    // No request runs while the image converts.
    m_convertingImage = true;
    // The converting flag is already up at this point, so an updateLoading set off by the gate
    // turning busy leaves this operation out of m_isLoading.
    const std::optional<Ticket> ticket = m_sendGate.tryStart();
    if (!ticket) {
        m_convertingImage = false;
        return false;
    }
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        // Ending the ticket also lowers the converting flag, through the handler connected in the
        // constructor.
        failLater(*ticket, NotLoggedInText);
        return false;
    }
    setUploadingImage(true);
    // The conversion works on its own data, and the callback runs in this object's thread because
    // the handler is passed as context. The operation ticket is copied into it, which keeps the
    // send gate taken from the conversion to the backend's answer.
    TicketImage::prepareAsync(
        imageUrl, this, [this, ticketId, ticket = *ticket](const TicketImage::Content &image) {
            // A reply to an ended session is not sent.
            if (!ticket.droppedAfterSessionChange())
                sendImageFollow(ticketId, image, ticket);
        });
    return true;
}

void TicketHandler::sendImageFollow(int ticketId, const TicketImage::Content &image,
                                    const Ticket &ticket)
{
    // An empty data URL is how a failed conversion is told apart; the error then holds the text
    // for the user.
    if (image.dataUrl.isEmpty()) {
        ticket.end(Ending::Failed);
        emit operationFailed(image.error);
        return;
    }
    // The gate stays busy across the step from converting to sending and so signals nothing;
    // m_isLoading has to be recomputed by hand.
    m_convertingImage = false;
    updateLoading();
    sendSignedIn(followRequest(ticketId, image.dataUrl, ImageReply), ticket);
}

// Serves both kinds of reply: content is plain text for TextReply and a data URL for ImageReply,
// and the type also selects the timeout and the failure text.
TicketHandler::Request TicketHandler::followRequest(int ticketId, const QString &content, int type)
{
    const QByteArray body = BackendRequest::compactJson(QJsonObject{{u"ticket_id"_s, ticketId},
                                                                    {u"from"_s, u"User"_s},
                                                                    {u"type"_s, type},
                                                                    {u"content"_s, content}});
    Request request;
    request.verb = BackendRequest::Verb::Post;
    request.build = [body, type](const QString &token) {
        // Base64 turns every 3 bytes into 4 characters, so a 3,000,000 byte picture makes a body
        // of over 4,000,000.
        NetworkRequest sent = BackendRequest::authorized(ApiEndpoints::Ticket::Follow.url(), token);
        if (type == ImageReply)
            sent.timeout(ImageReplyTimeoutMs);
        return sent.body(body);
    };
    // The created reply is not kept: the screen fetches the ticket again.
    request.report = [this, type](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            failWithAnswer(answer,
                           type == ImageReply ? u"Failed to upload ticket image"_s
                                              : u"Failed to create reply"_s);
            return;
        }
        emit followCreated();
    };
    return request;
}

bool TicketHandler::closeTicket(int ticketId)
{
    return runToEnd(m_sendGate, [&] { closeTicketAsync(ticketId); });
}

void TicketHandler::closeTicketAsync(int ticketId)
{
    if (const std::optional<Ticket> ticket = m_sendGate.tryStart())
        sendSignedIn(closeRequest(ticketId), *ticket);
}

// Closing is an ordinary update that sets the status to ClosedStatus.
TicketHandler::Request TicketHandler::closeRequest(int ticketId)
{
    const QByteArray body =
        BackendRequest::compactJson(QJsonObject{{u"id"_s, ticketId}, {u"status"_s, ClosedStatus}});
    Request request;
    request.verb = BackendRequest::Verb::Put;
    request.build = [body](const QString &token) {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Update.url(), token).body(body);
    };
    // A refusal answers like any other request; only "success" closed the ticket.
    request.report = [this](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            failWithAnswer(answer, u"Failed to close ticket"_s);
            return;
        }
        // Pages are cached by status, so one closing can outdate several of them: the ticket
        // leaves the open lists and joins the closed one. All are dropped instead of being
        // patched.
        dropListCache();
        emit ticketClosed();
    };
    return request;
}

// --- sending --------------------------------------------------------------------------------

void TicketHandler::sendSignedIn(const Request &request, const Ticket &ticket)
{
    // The sign-in test sits here, directly before sending, so it also covers a detail sent in
    // another's place and an image whose conversion has just finished.
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failLater(ticket, NotLoggedInText, request.detailOf);
        return;
    }
    send(request, ticket);
}

// The callback keeps copies of the request and the operation ticket, because the referenced
// originals may be gone by the time the answer arrives.
void TicketHandler::send(const Request &request, const Ticket &ticket)
{
    // A refused session is renewed for the next request, or ended for every client (which has
    // told the user already, and the operation is dropped); only a list is asked for again.
    BackendRequest::sendRenewing(
        request.build, request.verb, AuthHandler::getInstance()->authToken(),
        request.listKey.isEmpty() ? BackendRequest::Repeat::Never
                                  : BackendRequest::Repeat::AfterRefusingMessage,
        AuthHandler::sessionRenewal(), this,
        [this, request, ticket](const BackendRequest::Answer &answer, const QString &) {
            // The session's end dropped the operation; its answers are not this user's.
            if (!ticket.droppedAfterSessionChange())
                endWithAnswer(request, ticket, answer);
        });
}

void TicketHandler::endWithAnswer(const Request &request, const Ticket &ticket,
                                  const BackendRequest::Answer &answer)
{
    // A detail asked for meanwhile is sent in this one's place.
    if (request.askedAgain && request.askedAgain())
        return;
    // Success needs both a reply without a network error and an envelope that says so. A refusal
    // by the backend therefore ends as Failed but still goes to report below, which turns its
    // message into the failure signal.
    const bool succeeded = !answer.error && API::isSuccess(answer.envelope);
    // Ended first: a screen may ask for the next request from the report.
    ticket.end(succeeded ? Ending::Succeeded : Ending::Failed);
    if (!answer.error)
        request.report(answer.envelope);
    else if (!request.listKey.isEmpty())
        failList(request.listKey, networkFailureText(*answer.error));
    else
        fail(networkFailureText(*answer.error), request.detailOf);
}

// --- maps for the screen --------------------------------------------------------------------

QVariantMap TicketHandler::getTicket(int index) const
{
    // The index counts within the page on display, not within totalTickets; anything outside gives
    // an empty map.
    if (index < 0 || index >= ticketCount())
        return {};
    return API::toVariantMap(m_tickets[size_t(index)]);
}

QVariantMap TicketHandler::getDetailTicket() const
{
    // Id 0 stands for no detail held, the state invalidateCache returns to.
    if (m_detail.id == 0)
        return {};
    return API::toDetailVariantMap(m_detail);
}

// Empty both without a detail and for a ticket without replies; getDetailTicket tells the two
// apart.
QVariantList TicketHandler::getFollows() const
{
    QVariantList follows;
    if (m_detail.id == 0)
        return follows;
    follows.reserve(qsizetype(m_detail.follow.size()));
    for (const API::TicketFollow &reply : m_detail.follow)
        follows.append(API::toVariantMap(reply));
    return follows;
}

// --- state ----------------------------------------------------------------------------------

// Nothing that waited for the last session is awaited any more.
void TicketHandler::forgetSession()
{
    m_wantedDetailId = 0;
    m_listGate.dropRunning();
    m_detailGate.dropRunning();
    m_sendGate.dropRunning();
    // Comes last, so that a screen asking for its list again on ticketsChanged meets gates whose
    // old operations are already dropped.
    invalidateCache();
}

void TicketHandler::invalidateCache()
{
    // Done ahead of the early return: when the very first fetch failed, the failure text is the
    // only thing there is to clear.
    setTicketListFailure({});
    // The detail counts too: it is the previous account's as much as the list is.
    if (m_tickets.empty() && m_cache.isEmpty() && m_listFetchedAtMs == 0 && m_detail.id == 0)
        return;
    m_tickets.clear();
    m_cache.clear();
    m_detail = API::Ticket();
    m_currentPage = 1;
    m_total = 0;
    m_listFetchedAtMs = 0;
    emit ticketsChanged();
}

// m_tickets is left alone, hence no signal; the next ensureTickets misses the cache and fetches.
void TicketHandler::dropListCache()
{
    m_listFetchedAtMs = 0;
    m_cache.clear();
}

void TicketHandler::updateLoading()
{
    // An image reply counts only once it is being sent, so lists can still be fetched during its
    // conversion.
    const bool loading =
        m_listGate.isBusy() || m_detailGate.isBusy() || (m_sendGate.isBusy() && !m_convertingImage);
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void TicketHandler::setUploadingImage(bool uploading)
{
    if (m_isUploadingImage == uploading)
        return;
    m_isUploadingImage = uploading;
    emit isUploadingImageChanged();
}

// --- requests and failures ------------------------------------------------------------------

void TicketHandler::fail(const QString &error, int detailOf)
{
    if (detailOf > 0)
        emit ticketDetailFailed(detailOf, error);
    emit operationFailed(error);
}

void TicketHandler::failWithAnswer(const QJsonObject &answer, const QString &emptyMsgText)
{
    fail(refusalText(answer, emptyMsgText));
}

// A copy held of the list stays the user's; without one, the failure leaves the list unknown.
void TicketHandler::failList(const QString &listKey, const QString &error)
{
    // fetchTickets asks the backend even when the page is cached. If that refresh fails, the key
    // is still there and only operationFailed is emitted.
    if (!m_cache.contains(listKey))
        setTicketListFailure(error);
    fail(error);
}

// An empty text means no failure, and setting the same text again emits nothing.
void TicketHandler::setTicketListFailure(const QString &failure)
{
    if (m_ticketListFailure == failure)
        return;
    m_ticketListFailure = failure;
    emit ticketListFailureChanged();
}

void TicketHandler::failLater(const Ticket &ticket, const QString &error, int detailOf)
{
    // The zero timer fires from the event loop after the caller has returned, so the Async forms
    // never emit a failure from inside the call.
    QTimer::singleShot(0, this, [this, ticket, error, detailOf] {
        // The session can change between the call and the timer, and the failure would then reach
        // the wrong user.
        if (ticket.droppedAfterSessionChange())
            return;
        ticket.end(Ending::Failed);
        fail(error, detailOf);
    });
}

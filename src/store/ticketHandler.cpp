#include "ticketHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "log.h"
#include "ticketImage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int TextReply = 1;
constexpr int ImageReply = 2;
constexpr int ClosedStatus = 4;
constexpr int ImageReplyTimeoutMs = 120000;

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

QString listFailureText(const QString &msg)
{
    if (BackendReply::looksLikeAuthFailureMessage(msg))
        return BackendReply::AuthExpiredText;
    return msg.isEmpty() ? u"Failed to fetch tickets"_s : msg;
}

QString renewRefusedToken(const QString &refused)
{
    return AuthHandler::getInstance()->renewRefusedToken(refused);
}

} // namespace

TicketHandler::TicketHandler(QObject *parent) : QObject(parent)
{
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            [this]() { forgetSession(); });
}

TicketHandler *TicketHandler::getInstance()
{
    static TicketHandler instance;
    return &instance;
}

// --- list -----------------------------------------------------------------------------------

bool TicketHandler::fetchTickets(int page, int size, int status)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    if (listRefused())
        return true;
    return run(listRequest(page, size, status));
}

void TicketHandler::fetchTicketsAsync(int page, int size, int status)
{
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failNotSignedIn();
        return;
    }
    if (!listRefused())
        start(listRequest(page, size, status));
}

// While any ticket request waits a list is not asked for; the screen asks again once loading
// ends.
bool TicketHandler::listRefused() const
{
    return m_isLoading;
}

TicketHandler::Request TicketHandler::listRequest(int page, int size, int status)
{
    const QUrl url = ticketListUrl(page, size, status);
    Request request;
    request.kind = Kind::List;
    request.build = [url](const QString &token) {
        return BackendRequest::authorized(url, token);
    };
    request.finish = [this, page, size, status](const QJsonObject &answer) {
        if (!API::isSuccess(answer)) {
            emit operationFailed(listFailureText(API::messageOf(answer)));
            return false;
        }
        const QJsonObject data = API::dataOf(answer);
        m_tickets = API::Read::list<API::Ticket>(data, "list"_L1);
        m_currentPage = API::Read::int32(data, "page"_L1);
        m_pageSize = API::Read::int32(data, "size"_L1);
        m_total = API::Read::int64(data, "total"_L1);
        m_listFetchedAtMs = QDateTime::currentMSecsSinceEpoch();
        m_cache.insert(ticketCacheKey(page, size, status),
                       {m_tickets, m_currentPage, m_pageSize, m_total, m_listFetchedAtMs});
        emit ticketsChanged();
        return true;
    };
    return request;
}

bool TicketHandler::ensureTickets(int page, int size, int status)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    if (applyCachedTickets(ticketCacheKey(page, size, status)))
        return true;
    return fetchTickets(page, size, status);
}

void TicketHandler::ensureTicketsAsync(int page, int size, int status)
{
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failNotSignedIn();
        return;
    }
    if (!applyCachedTickets(ticketCacheKey(page, size, status)))
        fetchTicketsAsync(page, size, status);
}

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
    emit ticketsChanged();
    return true;
}

QString TicketHandler::ticketCacheKey(int page, int size, int status)
{
    return AuthHandler::getInstance()->userEmail() + u":%1:%2:%3"_s.arg(page).arg(size).arg(status);
}

bool TicketHandler::hasFetchedTickets(int status, int page, int size) const
{
    return AuthHandler::getInstance()->isLoggedIn()
        && m_cache.contains(ticketCacheKey(page, size, status));
}

// --- one ticket -----------------------------------------------------------------------------

bool TicketHandler::fetchTicketDetail(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    return run(detailRequest(ticketId));
}

void TicketHandler::fetchTicketDetailAsync(int ticketId)
{
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failNotSignedIn();
        return;
    }
    start(detailRequest(ticketId));
}

TicketHandler::Request TicketHandler::detailRequest(int ticketId)
{
    Request request;
    request.kind = Kind::Detail;
    request.build = [url = ticketDetailUrl(ticketId)](const QString &token) {
        return BackendRequest::authorized(url, token);
    };
    request.finish = [this](const QJsonObject &answer) {
        if (!API::isSuccess(answer))
            return failWithAnswer(answer, u"Failed to fetch ticket detail"_s);
        m_detail = API::fromJson<API::Ticket>(API::dataOf(answer));
        emit ticketDetailFetched();
        return true;
    };
    return request;
}

bool TicketHandler::createTicket(const QString &title, const QString &description)
{
    if (sendRefused())
        return false;
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    return run(createRequest(title, description));
}

void TicketHandler::createTicketAsync(const QString &title, const QString &description)
{
    if (sendRefused())
        return;
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failNotSignedIn();
        return;
    }
    start(createRequest(title, description));
}

TicketHandler::Request TicketHandler::createRequest(const QString &title,
                                                    const QString &description)
{
    const QByteArray body = BackendRequest::compactJson(
        QJsonObject{{u"title"_s, title}, {u"description"_s, description}});
    Request request;
    request.verb = Verb::Post;
    request.build = [body](const QString &token) {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Create.url(), token).body(body);
    };
    request.finish = [this](const QJsonObject &answer) {
        if (!API::isSuccess(answer))
            return failWithAnswer(answer, u"Failed to create ticket"_s);
        // The list on display stays until the next fetch, which the dropped cache forces.
        dropListCache();
        emit ticketCreated(API::fromJson<API::Ticket>(API::dataOf(answer)).id);
        return true;
    };
    return request;
}

bool TicketHandler::createFollow(int ticketId, const QString &content)
{
    if (sendRefused())
        return false;
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    return run(followRequest(ticketId, content, TextReply));
}

void TicketHandler::createFollowAsync(int ticketId, const QString &content)
{
    if (sendRefused())
        return;
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        failNotSignedIn();
        return;
    }
    start(followRequest(ticketId, content, TextReply));
}

bool TicketHandler::createImageFollow(int ticketId, const QUrl &imageUrl)
{
    if (!beginImageFollow())
        return false;
    return sendImageFollow(ticketId, TicketImage::prepare(imageUrl), true);
}

bool TicketHandler::startImageFollow(int ticketId, const QUrl &imageUrl)
{
    if (!beginImageFollow())
        return false;
    const SessionStamp session;
    TicketImage::prepareAsync(imageUrl, this,
                              [this, ticketId, session](const TicketImage::Content &image) {
                                  // A reply to an ended session is not sent; the session's end
                                  // has cleared the upload.
                                  if (session.isCurrent())
                                      sendImageFollow(ticketId, image, false);
                              });
    return true;
}

bool TicketHandler::beginImageFollow()
{
    if (m_isUploadingImage || m_isLoading)
        return false;
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    setUploadingImage(true);
    return true;
}

bool TicketHandler::sendImageFollow(int ticketId, const TicketImage::Content &image, bool wait)
{
    if (image.dataUrl.isEmpty()) {
        setUploadingImage(false);
        emit operationFailed(image.error);
        return false;
    }
    if (!AuthHandler::getInstance()->isLoggedIn()) {
        setUploadingImage(false);
        return failNotSignedIn();
    }
    Request request = followRequest(ticketId, image.dataUrl, ImageReply);
    // The upload lasts until its outcome has been reported.
    request.afterwards = [this] {
        setUploadingImage(false);
    };
    if (wait)
        return run(request);
    start(request);
    return true;
}

TicketHandler::Request TicketHandler::followRequest(int ticketId, const QString &content, int type)
{
    const QByteArray body = BackendRequest::compactJson(QJsonObject{{u"ticket_id"_s, ticketId},
                                                                    {u"from"_s, u"User"_s},
                                                                    {u"type"_s, type},
                                                                    {u"content"_s, content}});
    Request request;
    request.verb = Verb::Post;
    request.build = [body, type](const QString &token) {
        NetworkRequest sent = BackendRequest::authorized(ApiEndpoints::Ticket::Follow.url(), token);
        if (type == ImageReply)
            sent.timeout(ImageReplyTimeoutMs);
        return sent.body(body);
    };
    // The created reply is not kept: the screen fetches the ticket again.
    request.finish = [this, type](const QJsonObject &answer) {
        if (!API::isSuccess(answer))
            return failWithAnswer(answer,
                                  type == ImageReply ? u"Failed to upload ticket image"_s
                                                     : u"Failed to create reply"_s);
        emit followCreated();
        return true;
    };
    return request;
}

bool TicketHandler::closeTicket(int ticketId)
{
    if (sendRefused())
        return false;
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    return run(closeRequest(ticketId));
}

TicketHandler::Request TicketHandler::closeRequest(int ticketId)
{
    const QByteArray body =
        BackendRequest::compactJson(QJsonObject{{u"id"_s, ticketId}, {u"status"_s, ClosedStatus}});
    Request request;
    request.verb = Verb::Put;
    request.build = [body](const QString &token) {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Update.url(), token).body(body);
    };
    // A refusal answers like any other request; only "success" closed the ticket.
    request.finish = [this](const QJsonObject &answer) {
        if (!API::isSuccess(answer))
            return failWithAnswer(answer, u"Failed to close ticket"_s);
        dropListCache();
        emit ticketClosed();
        return true;
    };
    return request;
}

// --- the two forms --------------------------------------------------------------------------

bool TicketHandler::run(const Request &request)
{
    const Waiting waiting = begin(request.kind);
    QString token = waiting.token;
    QJsonObject answer;
    try {
        if (request.kind == Kind::List) {
            answer = BackendRequest::getRenewingOnce(request.build, token, renewRefusedToken);
        } else {
            NetworkRequest sent = request.build(token);
            answer = API::envelope(request.verb == Verb::Get        ? sent.get()
                                       : request.verb == Verb::Post ? sent.post()
                                                                    : sent.putJson());
        }
    } catch (const NetworkError &error) {
        return endWithFailure(request, waiting, error, token);
    }
    return endWithAnswer(request, waiting, answer);
}

void TicketHandler::start(const Request &request)
{
    Q_ASSERT(request.verb != Verb::Put);
    const Waiting waiting = begin(request.kind);
    const auto answered = [this, request, waiting](const QJsonObject &answer) {
        endWithAnswer(request, waiting, answer);
    };
    const auto failed = [this, request, waiting](const NetworkError &error, const QString &token) {
        endWithFailure(request, waiting, error, token);
    };
    if (request.kind == Kind::List) {
        BackendRequest::getRenewingOnceAsync(request.build, waiting.token, renewRefusedToken, this,
                                             answered, failed);
        return;
    }
    const auto parsed = [answered](const QJsonDocument &document) {
        answered(API::envelope(document));
    };
    const auto failedWithToken = [failed, token = waiting.token](const NetworkError &error) {
        failed(error, token);
    };
    if (request.verb == Verb::Get)
        request.build(waiting.token).getAsync(this, parsed, failedWithToken);
    else
        request.build(waiting.token).postAsync(this, parsed, failedWithToken);
}

TicketHandler::Waiting TicketHandler::begin(const Kind kind)
{
    ++m_waiting[size_t(kind)];
    updateLoading();
    const quint64 serial = kind == Kind::Detail ? ++m_detailSerial : 0;
    return {kind, serial, SessionStamp(), AuthHandler::getInstance()->authToken()};
}

bool TicketHandler::endWaiting(const Waiting &waiting)
{
    // The session's end forgot what waited; its answers are not this user's.
    if (!waiting.session.isCurrent())
        return false;
    --m_waiting[size_t(waiting.kind)];
    updateLoading();
    // A ticket asked for later replaces this one on the screen.
    return waiting.kind != Kind::Detail || waiting.serial == m_detailSerial;
}

bool TicketHandler::endWithAnswer(const Request &request, const Waiting &waiting,
                                  const QJsonObject &answer)
{
    if (!endWaiting(waiting))
        return false;
    const bool succeeded = request.finish(answer);
    if (request.afterwards)
        request.afterwards();
    return succeeded;
}

bool TicketHandler::endWithFailure(const Request &request, const Waiting &waiting,
                                   const NetworkError &error, const QString &token)
{
    if (!endWaiting(waiting))
        return false;
    handleNetworkError(error, token);
    if (request.afterwards)
        request.afterwards();
    return false;
}

// One new ticket, reply or closing at a time, whichever road asks: an image upload counts from
// the moment its file is read.
bool TicketHandler::sendRefused() const
{
    if (m_waiting[size_t(Kind::Send)] == 0 && !m_isUploadingImage)
        return false;
    Debugger() << "A ticket request is still being sent; the new one is refused";
    return true;
}

// --- maps for the screen --------------------------------------------------------------------

QVariantMap TicketHandler::getTicket(int index) const
{
    if (index < 0 || index >= ticketCount())
        return {};
    return API::toVariantMap(m_tickets[size_t(index)]);
}

QVariantMap TicketHandler::getDetailTicket() const
{
    if (m_detail.id == 0)
        return {};
    return API::toDetailVariantMap(m_detail);
}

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
    m_waiting.fill(0);
    updateLoading();
    setUploadingImage(false);
    invalidateCache();
}

void TicketHandler::invalidateCache()
{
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

void TicketHandler::dropListCache()
{
    m_listFetchedAtMs = 0;
    m_cache.clear();
}

void TicketHandler::updateLoading()
{
    const bool loading =
        std::any_of(m_waiting.cbegin(), m_waiting.cend(), [](int waiting) { return waiting > 0; });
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

bool TicketHandler::failNotSignedIn()
{
    emit operationFailed(u"Not logged in"_s);
    return false;
}

bool TicketHandler::failWithAnswer(const QJsonObject &answer, const QString &emptyMsgText)
{
    const QString msg = API::messageOf(answer);
    if (BackendReply::looksLikeAuthFailureMessage(msg)
        && sessionEndedOnRefusal(AuthHandler::getInstance()->authToken()))
        return false;
    emit operationFailed(msg.isEmpty() ? emptyMsgText : msg);
    return false;
}

bool TicketHandler::sessionEndedOnRefusal(const QString &token)
{
    AuthHandler *auth = AuthHandler::getInstance();
    return !auth->recoverFromAuthFailure(token) && !auth->isLoggedIn();
}

void TicketHandler::handleNetworkError(const NetworkError &error, const QString &token)
{
    // An ended session has told the user already.
    if (error.isAuthError() && sessionEndedOnRefusal(token))
        return;
    emit operationFailed(error.isAuthError() ? QString(BackendReply::AuthExpiredText)
                                             : error.userMessage());
}

#include "ticketHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "ticketImage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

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

} // namespace

TicketHandler::TicketHandler(QObject *parent) : QObject(parent)
{
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this,
            [this]() { invalidateCache(); });
}

TicketHandler *TicketHandler::getInstance()
{
    static TicketHandler instance;
    return &instance;
}

// --- list -----------------------------------------------------------------------------------

bool TicketHandler::fetchTickets(int page, int size, int status)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return failNotSignedIn();
    if (m_isLoading)
        return true;

    setLoading(true);
    const SessionStamp session;
    const QUrl url = ticketListUrl(page, size, status);
    QString token = auth->authToken();
    QJsonObject answer;
    try {
        answer = BackendRequest::getRenewingOnce(
            [&url](const QString &t) { return BackendRequest::authorized(url, t); }, token,
            [auth](const QString &refused) { return auth->renewRefusedToken(refused); });
    } catch (const NetworkError &error) {
        setLoading(false);
        handleNetworkError(error, token);
        return false;
    }
    if (!session.isCurrent()) {
        setLoading(false);
        return false;
    }
    if (!API::isSuccess(answer)) {
        setLoading(false);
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
    setLoading(false);
    emit ticketsChanged();
    return true;
}

bool TicketHandler::ensureTickets(int page, int size, int status)
{
    if (!AuthHandler::getInstance()->isLoggedIn())
        return failNotSignedIn();
    if (applyCachedTickets(ticketCacheKey(page, size, status)))
        return true;
    return fetchTickets(page, size, status);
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
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return failNotSignedIn();
    setLoading(true);
    const SessionStamp session;
    const std::optional<QJsonObject> sent = sendRequest([&] {
        return BackendRequest::authorized(ticketDetailUrl(ticketId), auth->authToken()).get();
    });
    if (!sent)
        return false;
    const QJsonObject &answer = *sent;
    if (!session.isCurrent()) {
        setLoading(false);
        return false;
    }
    if (!API::isSuccess(answer))
        return failWithAnswer(answer, u"Failed to fetch ticket detail"_s);
    m_detail = API::fromJson<API::Ticket>(API::dataOf(answer));
    setLoading(false);
    emit ticketDetailFetched();
    return true;
}

bool TicketHandler::createTicket(const QString &title, const QString &description)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return failNotSignedIn();
    setLoading(true);
    const QJsonObject body{{u"title"_s, title}, {u"description"_s, description}};
    const std::optional<QJsonObject> answer = sendRequest([&] {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Create.url(), auth->authToken())
            .body(BackendRequest::compactJson(body))
            .post();
    });
    if (!answer)
        return false;
    if (!API::isSuccess(*answer))
        return failWithAnswer(*answer, u"Failed to create ticket"_s);
    // The list on display stays until the next fetch, which the dropped cache forces.
    dropListCache();
    setLoading(false);
    emit ticketCreated(API::fromJson<API::Ticket>(API::dataOf(*answer)).id);
    return true;
}

bool TicketHandler::createFollow(int ticketId, const QString &content)
{
    return createFollowWithType(ticketId, content, TextReply);
}

bool TicketHandler::createImageFollow(int ticketId, const QUrl &imageUrl)
{
    if (!beginImageFollow())
        return false;
    return sendImageFollow(ticketId, TicketImage::prepare(imageUrl));
}

bool TicketHandler::startImageFollow(int ticketId, const QUrl &imageUrl)
{
    if (!beginImageFollow())
        return false;
    const SessionStamp session;
    TicketImage::prepareAsync(imageUrl, this,
                              [this, ticketId, session](const TicketImage::Content &image) {
                                  // A reply to an ended session is not sent.
                                  if (!session.isCurrent()) {
                                      setUploadingImage(false);
                                      return;
                                  }
                                  sendImageFollow(ticketId, image);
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

bool TicketHandler::sendImageFollow(int ticketId, const TicketImage::Content &image)
{
    if (image.dataUrl.isEmpty()) {
        setUploadingImage(false);
        emit operationFailed(image.error);
        return false;
    }
    const bool sent = createFollowWithType(ticketId, image.dataUrl, ImageReply);
    setUploadingImage(false);
    return sent;
}

bool TicketHandler::createFollowWithType(int ticketId, const QString &content, int type)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return failNotSignedIn();
    setLoading(true);
    const QJsonObject body{{u"ticket_id"_s, ticketId},
                           {u"from"_s, u"User"_s},
                           {u"type"_s, type},
                           {u"content"_s, content}};
    NetworkRequest request =
        BackendRequest::authorized(ApiEndpoints::Ticket::Follow.url(), auth->authToken());
    if (type == ImageReply)
        request.timeout(ImageReplyTimeoutMs);
    const std::optional<QJsonObject> answer =
        sendRequest([&] { return request.body(BackendRequest::compactJson(body)).post(); });
    if (!answer)
        return false;
    // The created reply is not kept: the screen fetches the ticket again.
    if (!API::isSuccess(*answer))
        return failWithAnswer(*answer,
                              type == ImageReply ? u"Failed to upload ticket image"_s
                                                 : u"Failed to create reply"_s);
    setLoading(false);
    emit followCreated();
    return true;
}

bool TicketHandler::closeTicket(int ticketId)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn())
        return failNotSignedIn();
    setLoading(true);
    const QJsonObject body{{u"id"_s, ticketId}, {u"status"_s, ClosedStatus}};
    const std::optional<QJsonObject> answer = sendRequest([&] {
        return BackendRequest::authorized(ApiEndpoints::Ticket::Update.url(), auth->authToken())
            .body(BackendRequest::compactJson(body))
            .putJson();
    });
    if (!answer)
        return false;
    // A refusal answers like any other request; only "success" closed the ticket.
    if (!API::isSuccess(*answer))
        return failWithAnswer(*answer, u"Failed to close ticket"_s);
    dropListCache();
    setLoading(false);
    emit ticketClosed();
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

void TicketHandler::setLoading(bool loading)
{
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
    setLoading(false);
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

std::optional<QJsonObject> TicketHandler::sendRequest(const std::function<QJsonDocument()> &send)
{
    const QString token = AuthHandler::getInstance()->authToken();
    try {
        return API::envelope(send());
    } catch (const NetworkError &error) {
        setLoading(false);
        handleNetworkError(error, token);
        return std::nullopt;
    }
}

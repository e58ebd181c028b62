#include "announcementHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "network/networkHandler.h"
#include "sessionStamp.h"

#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QUrl announcementListUrl(int page, int size, bool popupOnly)
{
    QUrlQuery query;
    query.addQueryItem(u"page"_s, QString::number(page));
    query.addQueryItem(u"size"_s, QString::number(size));
    if (popupOnly)
        query.addQueryItem(u"popup"_s, u"true"_s);
    QUrl url = ApiEndpoints::Announcement::List.url();
    url.setQuery(query);
    return url;
}

// Only announcements marked to be shown (and, for the pop-up, to pop up) are kept.
void fillVisibleAnnouncements(std::vector<API::Announcement> &target,
                              const std::vector<API::Announcement> &answer, bool popupOnly)
{
    target.clear();
    for (const API::Announcement &announcement : answer) {
        if (announcement.show && (!popupOnly || announcement.popup))
            target.push_back(announcement);
    }
}

} // namespace

AnnouncementHandler::AnnouncementHandler(QObject *parent) : QObject(parent)
{
    AuthHandler *auth = AuthHandler::getInstance();
    // Queued, so the fetch starts once every handler of the sign-in signal has run.
    const auto schedulePopupFetch = [this]() {
        QMetaObject::invokeMethod(
            this, [this]() { fetchPopupAnnouncementsAsync(1, 10); }, Qt::QueuedConnection);
    };
    connect(auth, &AuthHandler::loginSucceeded, this, schedulePopupFetch);
    connect(auth, &AuthHandler::sessionRestored, this, schedulePopupFetch);
    connect(auth, &AuthHandler::isLoggedInChanged, this,
            &AnnouncementHandler::resetForSessionChange);
}

AnnouncementHandler *AnnouncementHandler::getInstance()
{
    static AnnouncementHandler instance;
    return &instance;
}

bool AnnouncementHandler::hasFetchedPageAnnouncements() const
{
    return m_pageListFetched && m_pageListAccount == AuthHandler::getInstance()->userEmail();
}

// --- synchronous fetches --------------------------------------------------------------------

bool AnnouncementHandler::fetchVisibleAnnouncements(int page, int size, bool popupOnly,
                                                    std::vector<API::Announcement> &target)
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn()) {
        emit operationFailed(u"Not logged in"_s);
        return false;
    }
    if (m_isLoading)
        return false;

    setLoading(true);
    const SessionStamp session;
    const QUrl url = announcementListUrl(page, size, popupOnly);
    QString token = auth->authToken();
    QJsonObject answer;
    try {
        answer = BackendRequest::getRenewingOnce(
            [&url](const QString &t) { return BackendRequest::authorized(url, t); }, token,
            [auth](const QString &refused, const std::function<void(const QString &)> &then) {
                auth->renewRefusedToken(refused, then);
            });
    } catch (const NetworkError &error) {
        setLoading(false);
        if (error.isAuthError())
            auth->recoverFromAuthFailure(token);
        // A session that ended here has told the user already.
        if (session.isCurrent())
            handleNetworkError(error);
        return false;
    }
    // An answer for the session before a sign-in change is not this user's.
    if (!session.isCurrent()) {
        setLoading(false);
        return false;
    }
    const auto response = API::fromJson<API::AnnouncementListResponse>(answer);
    if (!API::isSuccess(answer)) {
        setLoading(false);
        emit operationFailed(response.msg.isEmpty() ? u"Failed to fetch announcements"_s
                                                    : response.msg);
        return false;
    }
    fillVisibleAnnouncements(target, response.announcements, popupOnly);
    setLoading(false);
    return true;
}

bool AnnouncementHandler::fetchPopupAnnouncements(int page, int size)
{
    if (!fetchVisibleAnnouncements(page, size, true, m_popupAnnouncements))
        return false;
    emit popupAnnouncementsChanged();
    return true;
}

bool AnnouncementHandler::fetchPageAnnouncements(int page, int size)
{
    if (!fetchVisibleAnnouncements(page, size, false, m_pageAnnouncements))
        return false;
    std::stable_sort(m_pageAnnouncements.begin(), m_pageAnnouncements.end(),
                     [](const API::Announcement &a, const API::Announcement &b) {
                         return a.pinned && !b.pinned;
                     });
    m_pageListFetched = true;
    m_pageListAccount = AuthHandler::getInstance()->userEmail();
    emit pageAnnouncementsChanged();
    return true;
}

bool AnnouncementHandler::ensurePageAnnouncements(int page, int size)
{
    if (hasFetchedPageAnnouncements())
        return true;
    return fetchPageAnnouncements(page, size);
}

// --- background pop-up fetch ----------------------------------------------------------------

void AnnouncementHandler::fetchPopupAnnouncementsAsync(int page, int size)
{
    AuthHandler *auth = AuthHandler::getInstance();
    const QString token = auth->authToken();
    if (!auth->isLoggedIn() || token.isEmpty())
        return;
    if (m_popupRequestPending && m_pendingPopupToken == token)
        return;
    m_popupRequestPending = true;
    m_pendingPopupToken = token;

    const auto endPending = [this, token]() {
        if (m_pendingPopupToken != token)
            return;
        m_popupRequestPending = false;
        m_pendingPopupToken.clear();
    };
    BackendRequest::authorized(announcementListUrl(page, size, true), token)
        .getAsync(
            this,
            [this, token, endPending](const QJsonDocument &document) {
                endPending();
                AuthHandler *session = AuthHandler::getInstance();
                // An answer for an ended or replaced session is not this user's.
                if (!session->isLoggedIn() || session->authToken() != token)
                    return;
                const QJsonObject answer = API::envelope(document);
                if (!API::isSuccess(answer)) {
                    if (BackendReply::looksLikeAuthFailureMessage(API::messageOf(answer)))
                        session->recoverFromAuthFailure(token);
                    return;
                }
                fillVisibleAnnouncements(
                    m_popupAnnouncements,
                    API::fromJson<API::AnnouncementListResponse>(answer).announcements, true);
                emit popupAnnouncementsChanged();
            },
            [token, endPending](const NetworkError &error) {
                endPending();
                if (error.isAuthError())
                    AuthHandler::getInstance()->recoverFromAuthFailure(token);
            });
}

// --- maps and state -------------------------------------------------------------------------

QVariantMap AnnouncementHandler::getPopupAnnouncement(int index) const
{
    if (index < 0 || index >= popupAnnouncementCount())
        return {};
    return announcementToMap(m_popupAnnouncements[size_t(index)]);
}

QVariantMap AnnouncementHandler::getPageAnnouncement(int index) const
{
    if (index < 0 || index >= pageAnnouncementCount())
        return {};
    return announcementToMap(m_pageAnnouncements[size_t(index)]);
}

QVariantMap AnnouncementHandler::announcementToMap(const API::Announcement &announcement)
{
    return API::toVariantMap(announcement);
}

void AnnouncementHandler::resetForSessionChange()
{
    const bool hadPopups = !m_popupAnnouncements.empty();
    const bool hadPage = !m_pageAnnouncements.empty() || m_pageListFetched;
    m_popupAnnouncements.clear();
    m_pageAnnouncements.clear();
    m_popupRequestPending = false;
    m_pendingPopupToken.clear();
    m_pageListFetched = false;
    m_pageListAccount.clear();
    if (hadPopups)
        emit popupAnnouncementsChanged();
    if (hadPage)
        emit pageAnnouncementsChanged();
}

void AnnouncementHandler::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void AnnouncementHandler::handleNetworkError(const NetworkError &error)
{
    emit operationFailed(error.isAuthError() ? QString(BackendReply::AuthExpiredText)
                                             : error.userMessage());
}

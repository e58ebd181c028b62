/*
 * Fetches announcements into two lists and publishes each with its own change signal. List
 * fetches, waiting or not, meet in fetchListAsync, which holds a ticket of m_listGate until the
 * outcome is in; the background pop-up fetch passes the gate by and is held to one request by its
 * token instead. Both go through requestVisibleAnnouncements, which sends the request, filters the
 * answer and drops it when the session has changed since. Because a dropped answer calls nobody
 * back, resetForSessionChange is what frees the gate and the pending mark, and it empties both
 * lists.
 */
#include "announcementHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "sessionStamp.h"

#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Page 1 with size 10 for the pop-up asks for page=1&size=10&popup=true; the page list leaves
// popup out instead of sending false.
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
std::vector<API::Announcement> visibleAnnouncements(const std::vector<API::Announcement> &answer,
                                                    bool popupOnly)
{
    std::vector<API::Announcement> visible;
    for (const API::Announcement &announcement : answer) {
        if (announcement.show && (!popupOnly || announcement.popup))
            visible.push_back(announcement);
    }
    return visible;
}

// A request error is judged first, then whether the envelope reports success, and only then the
// list. Success is the absence of a failure, so a list that is empty after filtering is still a
// success.
AnnouncementHandler::ListOutcome listOutcomeOf(const BackendRequest::Answer &answer, bool popupOnly)
{
    if (answer.error) {
        return {{},
                answer.error->isAuthError() ? QString(BackendReply::AuthExpiredText)
                                            : answer.error->userMessage()};
    }
    const auto response = API::fromJson<API::AnnouncementListResponse>(answer.envelope);
    if (!API::isSuccess(answer.envelope))
        return {{}, response.msg.isEmpty() ? u"Failed to fetch announcements"_s : response.msg};
    return {visibleAnnouncements(response.announcements, popupOnly), std::nullopt};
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
    SessionStamp::follow(this, [this](SessionStamp::Change) { resetForSessionChange(); });
    // isLoading follows this gate alone, so the background pop-up fetch does not show as loading.
    connect(&m_listGate, &OperationGate::busyChanged, this, &AnnouncementHandler::isLoadingChanged);
}

AnnouncementHandler *AnnouncementHandler::getInstance()
{
    static AnnouncementHandler instance;
    return &instance;
}

// Being fetched is a flag of its own, so an empty list counts, but only for the account it was
// fetched for.
bool AnnouncementHandler::hasFetchedPageAnnouncements() const
{
    return m_pageListFetched
        && isSameAccount(m_pageListAccount, AuthHandler::getInstance()->userEmail());
}

// --- fetches --------------------------------------------------------------------------------

bool AnnouncementHandler::fetchPopupAnnouncements(int page, int size)
{
    return runToEnd(m_listGate, [&] { fetchListAsync(page, size, true); });
}

bool AnnouncementHandler::fetchPageAnnouncements(int page, int size)
{
    return runToEnd(m_listGate, [&] { fetchPageAnnouncementsAsync(page, size); });
}

bool AnnouncementHandler::ensurePageAnnouncements(int page, int size)
{
    // A held list answers for whatever page and size: with page 1 loaded, asking for page 2
    // returns true and sends nothing.
    return hasFetchedPageAnnouncements() || fetchPageAnnouncements(page, size);
}

void AnnouncementHandler::fetchPageAnnouncementsAsync(int page, int size)
{
    fetchListAsync(page, size, false);
}

void AnnouncementHandler::ensurePageAnnouncementsAsync(int page, int size)
{
    if (!hasFetchedPageAnnouncements())
        fetchPageAnnouncementsAsync(page, size);
}

// While a list request waits, another is refused.
void AnnouncementHandler::fetchListAsync(int page, int size, bool popupOnly)
{
    // From here each path must end the ticket, or the gate stays busy: the branch without a
    // sign-in and the answer's callback do it, and resetForSessionChange does when the callback is
    // skipped.
    const std::optional<OperationGate::Ticket> ticket = m_listGate.tryStart();
    if (!ticket)
        return;
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn()) {
        // Reported from the main loop, as an answer would be.
        QTimer::singleShot(0, this, [this, ticket = *ticket] {
            ticket.end(OperationGate::Ending::Failed);
            emit operationFailed(u"Not logged in"_s);
        });
        return;
    }
    requestVisibleAnnouncements(page, size, popupOnly, auth->authToken(),
                                [this, popupOnly, ticket = *ticket](const ListOutcome &outcome) {
                                    ticket.end(outcome.failure ? OperationGate::Ending::Failed
                                                               : OperationGate::Ending::Succeeded);
                                    if (outcome.failure && !popupOnly)
                                        failPageAnnouncements(*outcome.failure);
                                    else if (outcome.failure)
                                        emit operationFailed(*outcome.failure);
                                    else if (popupOnly)
                                        adoptPopupAnnouncements(outcome.announcements);
                                    else
                                        adoptPageAnnouncements(outcome.announcements);
                                });
}

// then runs once at most and not at all after a sign-in change, so a caller must not leave its
// cleanup to it alone.
void AnnouncementHandler::requestVisibleAnnouncements(
    int page, int size, bool popupOnly, const QString &token,
    const std::function<void(const ListOutcome &)> &then)
{
    const QUrl url = announcementListUrl(page, size, popupOnly);
    const SessionStamp session;
    // A refusal by "msg" is asked again with the renewed token; one by status is reported once
    // the session is renewed, or ended for every client (which has told the user already).
    BackendRequest::sendRenewing(
        [url](const QString &t) { return BackendRequest::authorized(url, t); },
        BackendRequest::Verb::Get, token, BackendRequest::Repeat::AfterRefusingMessage,
        AuthHandler::sessionRenewal(), this,
        [popupOnly, session, then](const BackendRequest::Answer &answer, const QString &) {
            // An answer for the session before a sign-in change is not this user's.
            if (session.isCurrent())
                then(listOutcomeOf(answer, popupOnly));
        });
}

void AnnouncementHandler::adoptPopupAnnouncements(std::vector<API::Announcement> announcements)
{
    m_popupAnnouncements = std::move(announcements);
    emit popupAnnouncementsChanged();
}

void AnnouncementHandler::adoptPageAnnouncements(std::vector<API::Announcement> announcements)
{
    m_pageAnnouncements = std::move(announcements);
    // Stable, so the backend's order holds within the pinned and the unpinned: A, B pinned, C, D
    // pinned becomes B, D, A, C.
    std::stable_sort(m_pageAnnouncements.begin(), m_pageAnnouncements.end(),
                     [](const API::Announcement &a, const API::Announcement &b) {
                         return a.pinned && !b.pinned;
                     });
    // Flag and account are set before the signal, because hasFetchedPageAnnouncements is notified
    // by pageAnnouncementsChanged and is read again then.
    m_pageListFetched = true;
    m_pageListAccount = AuthHandler::getInstance()->userEmail();
    setPageAnnouncementsFailure({});
    emit pageAnnouncementsChanged();
}

// A list held stays the user's; without one, the failure leaves the announcements unknown.
void AnnouncementHandler::failPageAnnouncements(const QString &error)
{
    if (!hasFetchedPageAnnouncements())
        setPageAnnouncementsFailure(error);
    emit operationFailed(error);
}

void AnnouncementHandler::setPageAnnouncementsFailure(const QString &failure)
{
    // Each adopted page list clears the failure, so without this check each would signal a change.
    if (m_pageAnnouncementsFailure == failure)
        return;
    m_pageAnnouncementsFailure = failure;
    emit pageAnnouncementsFailureChanged();
}

// --- background pop-up fetch ----------------------------------------------------------------

void AnnouncementHandler::fetchPopupAnnouncementsAsync(int page, int size)
{
    AuthHandler *auth = AuthHandler::getInstance();
    const QString token = auth->authToken();
    if (!auth->isLoggedIn() || token.isEmpty())
        return;
    // Two signals for one session would ask twice; the second call with the same token stops here,
    // while a new token starts its own request beside the old one.
    if (m_popupRequestPending && m_pendingPopupToken == token)
        return;
    m_popupRequestPending = true;
    m_pendingPopupToken = token;
    requestVisibleAnnouncements(page, size, true, token, [this, token](const ListOutcome &outcome) {
        // Only the request that the mark stands for clears it: if token B was asked with after A,
        // the answer for A leaves B pending. The comparison uses the token first sent, so a
        // renewal on the way does not matter.
        if (m_pendingPopupToken == token) {
            m_popupRequestPending = false;
            m_pendingPopupToken.clear();
        }
        // A failure is not reported: the next sign-in tries again.
        if (!outcome.failure)
            adoptPopupAnnouncements(outcome.announcements);
    });
}

// --- maps and state -------------------------------------------------------------------------

QVariantMap AnnouncementHandler::getPopupAnnouncement(int index) const
{
    // Checked before the cast, since a negative index would become a huge size_t.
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
    // Noted before clearing; a page list fetched empty counts too, since
    // hasFetchedPageAnnouncements is about to turn false.
    const bool hadPopups = !m_popupAnnouncements.empty();
    const bool hadPage = !m_pageAnnouncements.empty() || m_pageListFetched;
    // A list still waiting counts for nobody now.
    m_listGate.dropRunning();
    m_popupAnnouncements.clear();
    m_pageAnnouncements.clear();
    // The waiting request's callback will be skipped, so the mark has to go here, or it would
    // block a later fetch with the same token.
    m_popupRequestPending = false;
    m_pendingPopupToken.clear();
    m_pageListFetched = false;
    m_pageListAccount.clear();
    setPageAnnouncementsFailure({});
    // The list signals come last, so that a screen reading the counts finds both lists already
    // empty.
    if (hadPopups)
        emit popupAnnouncementsChanged();
    if (hadPage)
        emit pageAnnouncementsChanged();
}

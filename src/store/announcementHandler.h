#pragma once

#include "operationGate.h"
#include "ticketRecords.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// The operator's announcements for the signed-in user: the pop-up list, fetched in the background
// after every sign-in and restored session, and the list page's announcements, pinned first.
class AnnouncementHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(
        int popupAnnouncementCount READ popupAnnouncementCount NOTIFY popupAnnouncementsChanged)
    Q_PROPERTY(int pageAnnouncementCount READ pageAnnouncementCount NOTIFY pageAnnouncementsChanged)
    Q_PROPERTY(bool hasFetchedPageAnnouncements READ hasFetchedPageAnnouncements NOTIFY
                   pageAnnouncementsChanged)
    Q_PROPERTY(QString pageAnnouncementsFailure READ pageAnnouncementsFailure NOTIFY
                   pageAnnouncementsFailureChanged)

public:
    explicit AnnouncementHandler(QObject *parent = nullptr);

    static AnnouncementHandler *getInstance();

    [[nodiscard]] bool isLoading() const { return m_listGate.isBusy(); }
    [[nodiscard]] int popupAnnouncementCount() const { return int(m_popupAnnouncements.size()); }
    [[nodiscard]] int pageAnnouncementCount() const { return int(m_pageAnnouncements.size()); }
    [[nodiscard]] bool hasFetchedPageAnnouncements() const;
    // Why the page's list is not known: the failure of its fetch while no list is held for the
    // signed-in user, which is not the same as a list that came back empty. The next list or
    // sign-in change ends it.
    [[nodiscard]] QString pageAnnouncementsFailure() const { return m_pageAnnouncementsFailure; }

    // The background pop-up fetch; one request per token at a time, never reported.
    void fetchPopupAnnouncementsAsync(int page, int size);

    // The visible announcements of an answer, or why there are none.
    struct ListOutcome
    {
        std::vector<API::Announcement> announcements;
        std::optional<QString> failure;
    };

public slots:
    // The list screen starts a fetch of the page list by its Async forms: they return at once,
    // and the list, or the failure, is reported from the main loop. The synchronous forms wait
    // for that end. While a list request waits, another is refused (false).
    bool fetchPopupAnnouncements(int page = 1, int size = 10);
    bool fetchPageAnnouncements(int page = 1, int size = 50);
    bool ensurePageAnnouncements(int page = 1, int size = 50);
    void fetchPageAnnouncementsAsync(int page = 1, int size = 50);
    void ensurePageAnnouncementsAsync(int page = 1, int size = 50);
    [[nodiscard]] QVariantMap getPopupAnnouncement(int index) const;
    [[nodiscard]] QVariantMap getPageAnnouncement(int index) const;

signals:
    void isLoadingChanged();
    void popupAnnouncementsChanged();
    void pageAnnouncementsChanged();
    void pageAnnouncementsFailureChanged();
    void operationFailed(const QString &error);

private:
    void fetchListAsync(int page, int size, bool popupOnly);
    // Asks for a list with token, renewing a refused session once, and hands then what came of
    // it; nothing when the sign-in changed meanwhile.
    void requestVisibleAnnouncements(int page, int size, bool popupOnly, const QString &token,
                                     const std::function<void(const ListOutcome &)> &then);
    void adoptPopupAnnouncements(std::vector<API::Announcement> announcements);
    void adoptPageAnnouncements(std::vector<API::Announcement> announcements);
    void failPageAnnouncements(const QString &error);
    void setPageAnnouncementsFailure(const QString &failure);
    [[nodiscard]] static QVariantMap announcementToMap(const API::Announcement &announcement);
    void resetForSessionChange();

    OperationGate m_listGate{QStringLiteral("An announcement list")};
    std::vector<API::Announcement> m_popupAnnouncements;
    std::vector<API::Announcement> m_pageAnnouncements;
    bool m_popupRequestPending = false;
    QString m_pendingPopupToken;
    bool m_pageListFetched = false;
    QString m_pageListAccount;
    QString m_pageAnnouncementsFailure;
};

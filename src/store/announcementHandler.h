#pragma once

#include "network/networkError.h"
#include "ticketRecords.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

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

public:
    explicit AnnouncementHandler(QObject *parent = nullptr);

    static AnnouncementHandler *getInstance();

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] int popupAnnouncementCount() const { return int(m_popupAnnouncements.size()); }
    [[nodiscard]] int pageAnnouncementCount() const { return int(m_pageAnnouncements.size()); }
    [[nodiscard]] bool hasFetchedPageAnnouncements() const;

    // The background pop-up fetch; one request per token at a time, never reported.
    void fetchPopupAnnouncementsAsync(int page, int size);

public slots:
    bool fetchPopupAnnouncements(int page = 1, int size = 10);
    bool fetchPageAnnouncements(int page = 1, int size = 50);
    bool ensurePageAnnouncements(int page = 1, int size = 50);
    [[nodiscard]] QVariantMap getPopupAnnouncement(int index) const;
    [[nodiscard]] QVariantMap getPageAnnouncement(int index) const;

signals:
    void isLoadingChanged();
    void popupAnnouncementsChanged();
    void pageAnnouncementsChanged();
    void operationFailed(const QString &error);

private:
    bool fetchVisibleAnnouncements(int page, int size, bool popupOnly,
                                   std::vector<API::Announcement> &target);
    [[nodiscard]] static QVariantMap announcementToMap(const API::Announcement &announcement);
    void setLoading(bool loading);
    void handleNetworkError(const NetworkError &error);
    void resetForSessionChange();

    bool m_isLoading = false;
    std::vector<API::Announcement> m_popupAnnouncements;
    std::vector<API::Announcement> m_pageAnnouncements;
    bool m_popupRequestPending = false;
    QString m_pendingPopupToken;
    bool m_pageListFetched = false;
    QString m_pageListAccount;
};

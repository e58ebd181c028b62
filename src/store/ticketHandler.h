#pragma once

#include "ticketImage.h"

#include "network/networkError.h"
#include "network/networkHandler.h"
#include "ticketRecords.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// The signed-in user's support tickets: lists by status with a per-account page cache, one ticket
// with its replies, new tickets, text and image replies, and closing. Every slot waits for its
// answer and emits its result signal before it returns.
class TicketHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketsChanged)
    Q_PROPERTY(int totalTickets READ totalTickets NOTIFY ticketsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY ticketsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY ticketsChanged)
    Q_PROPERTY(bool isUploadingImage READ isUploadingImage NOTIFY isUploadingImageChanged)

public:
    // One fetched list page, exactly as the fetch that stored it left the list.
    struct TicketListCache
    {
        std::vector<API::Ticket> tickets;
        int currentPage = 1;
        int pageSize = 10;
        qint64 total = 0;
        qint64 fetchedAtMs = 0;
    };

    explicit TicketHandler(QObject *parent = nullptr);

    static TicketHandler *getInstance();

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isUploadingImage() const { return m_isUploadingImage; }
    [[nodiscard]] int ticketCount() const { return int(m_tickets.size()); }
    [[nodiscard]] int totalTickets() const { return int(m_total); }
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    [[nodiscard]] int pageSize() const { return m_pageSize; }
    [[nodiscard]] std::vector<API::Ticket> tickets() const { return m_tickets; }

public slots:
    bool fetchTickets(int page = 1, int size = 10, int status = -1);
    bool ensureTickets(int page = 1, int size = 10, int status = -1);
    bool fetchTicketDetail(int ticketId);
    bool createTicket(const QString &title, const QString &description);
    bool createFollow(int ticketId, const QString &content);
    // Converts the image on the calling thread, then sends it; true when the reply was created.
    bool createImageFollow(int ticketId, const QUrl &imageUrl);
    // The same without waiting: the image converts on a worker thread and the outcome comes as
    // followCreated or operationFailed; false when it did not start (the same checks).
    bool startImageFollow(int ticketId, const QUrl &imageUrl);
    bool closeTicket(int ticketId);
    [[nodiscard]] QVariantMap getTicket(int index) const;
    [[nodiscard]] QVariantMap getDetailTicket() const;
    [[nodiscard]] QVariantList getFollows() const;
    [[nodiscard]] bool hasFetchedTickets(int status = -1, int page = 1, int size = 10) const;
    void invalidateCache();

signals:
    void isLoadingChanged();
    void ticketsChanged();
    void ticketDetailFetched();
    void ticketCreated(int ticketId);
    void followCreated();
    void ticketClosed();
    void isUploadingImageChanged();
    void operationFailed(const QString &error);

private:
    void setLoading(bool loading);
    void setUploadingImage(bool uploading);
    bool createFollowWithType(int ticketId, const QString &content, int type);
    // The checks an image reply passes before its conversion; true when it may start.
    bool beginImageFollow();
    bool sendImageFollow(int ticketId, const TicketImage::Content &image);
    [[nodiscard]] static QString ticketCacheKey(int page, int size, int status);
    bool applyCachedTickets(const QString &key);
    void handleNetworkError(const NetworkError &error, const QString &token);
    // The backend refused token: renews the session, or ends it for every client (true).
    static bool sessionEndedOnRefusal(const QString &token);
    // Sends one request and reads its envelope; a failed request is reported and ends loading.
    std::optional<QJsonObject> sendRequest(const std::function<QJsonDocument()> &send);

    bool failNotSignedIn();
    bool failWithAnswer(const QJsonObject &answer, const QString &emptyMsgText);
    void dropListCache();

    bool m_isLoading = false;
    bool m_isUploadingImage = false;
    std::vector<API::Ticket> m_tickets;
    QHash<QString, TicketListCache> m_cache;
    API::Ticket m_detail;
    int m_currentPage = 1;
    int m_pageSize = 10;
    qint64 m_total = 0;
    qint64 m_listFetchedAtMs = 0;
};

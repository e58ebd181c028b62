#pragma once

#include "ticketImage.h"

#include "backendRequest.h"
#include "network/networkError.h"
#include "network/networkHandler.h"
#include "operationGate.h"
#include "ticketRecords.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

// The signed-in user's support tickets: lists by status with a per-account page cache, one ticket
// with its replies, new tickets, text and image replies, and closing.
class TicketHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int ticketCount READ ticketCount NOTIFY ticketsChanged)
    Q_PROPERTY(int totalTickets READ totalTickets NOTIFY ticketsChanged)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY ticketsChanged)
    Q_PROPERTY(int pageSize READ pageSize NOTIFY ticketsChanged)
    Q_PROPERTY(bool isUploadingImage READ isUploadingImage NOTIFY isUploadingImageChanged)
    Q_PROPERTY(QString ticketListFailure READ ticketListFailure NOTIFY ticketListFailureChanged)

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
    // Why the list asked for last is not known: the failure of its fetch while no copy of it is
    // held, which is not the same as a list that came back empty. The next list shown or sign-in
    // change ends it.
    [[nodiscard]] QString ticketListFailure() const { return m_ticketListFailure; }

public slots:
    // The Async forms, which the screens use, send the request and return at once, and the
    // signals report the answer from the main loop; the others wait for that end. One new
    // ticket, reply or closing is sent at a time, by either form: another is refused silently
    // while one waits. A list fetch is refused while any ticket request waits; one detail is
    // fetched at a time, and a detail asked for meanwhile is fetched in its place.
    bool fetchTickets(int page = 1, int size = 10, int status = -1);
    void fetchTicketsAsync(int page = 1, int size = 10, int status = -1);
    bool ensureTickets(int page = 1, int size = 10, int status = -1);
    void ensureTicketsAsync(int page = 1, int size = 10, int status = -1);
    bool fetchTicketDetail(int ticketId);
    void fetchTicketDetailAsync(int ticketId);
    bool createTicket(const QString &title, const QString &description);
    void createTicketAsync(const QString &title, const QString &description);
    bool createFollow(int ticketId, const QString &content);
    void createFollowAsync(int ticketId, const QString &content);
    // Waits for the outcome of startImageFollow; true when the reply was created.
    bool createImageFollow(int ticketId, const QUrl &imageUrl);
    // The image converts on a worker thread, the reply is sent without waiting, and the outcome
    // comes as followCreated or operationFailed; false when it was refused or nobody is signed
    // in.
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
    // The detail asked for last could not be fetched; operationFailed follows with the same text.
    void ticketDetailFailed(int ticketId, const QString &error);
    void ticketCreated(int ticketId);
    void followCreated();
    void ticketClosed();
    void isUploadingImageChanged();
    void ticketListFailureChanged();
    void operationFailed(const QString &error);

private:
    using Ticket = OperationGate::Ticket;

    // One ticket request: how it is built for a token, and how its answer is reported. A list
    // repeats once with a renewed token.
    struct Request
    {
        // The cache key of the list asked for; empty for every other request.
        QString listKey;
        BackendRequest::Verb verb = BackendRequest::Verb::Get;
        std::function<NetworkRequest(const QString &token)> build;
        std::function<void(const QJsonObject &answer)> report;
        // Sends another request of the operation instead of reporting this answer (a detail
        // asked for meanwhile); true when it did.
        std::function<bool()> askedAgain;
        // The ticket a detail request is for: its failure names it.
        int detailOf = 0;
    };

    Request listRequest(int page, int size, int status);
    Request detailRequest(int ticketId);
    Request createRequest(const QString &title, const QString &description);
    Request followRequest(int ticketId, const QString &content, int type);
    Request closeRequest(int ticketId);

    void closeTicketAsync(int ticketId);
    // Sends the request of the operation ticket stands for; its answer ends it.
    void send(const Request &request, const Ticket &ticket);
    // Ends the operation, then reports its answer.
    void endWithAnswer(const Request &request, const Ticket &ticket,
                       const BackendRequest::Answer &answer);
    // The send of a signed-in user, or a failure reported from the main loop.
    void sendSignedIn(const Request &request, const Ticket &ticket);
    void failLater(const Ticket &ticket, const QString &error, int detailOf = 0);
    void sendDetail(int ticketId, const Ticket &ticket);
    void forgetSession();

    void updateLoading();
    void setUploadingImage(bool uploading);
    void sendImageFollow(int ticketId, const TicketImage::Content &image, const Ticket &ticket);
    [[nodiscard]] static QString ticketCacheKey(int page, int size, int status);
    bool applyCachedTickets(const QString &key);
    // Reports a failure; one of a detail request names its ticket first.
    void fail(const QString &error, int detailOf = 0);
    void failWithAnswer(const QJsonObject &answer, const QString &emptyMsgText);
    void failList(const QString &listKey, const QString &error);
    void setTicketListFailure(const QString &failure);
    void dropListCache();

    bool m_isLoading = false;
    bool m_isUploadingImage = false;
    OperationGate m_listGate{QStringLiteral("A ticket list")};
    OperationGate m_detailGate{QStringLiteral("A ticket detail")};
    // New tickets, replies (an image one from its conversion on) and closings.
    OperationGate m_sendGate{QStringLiteral("A ticket request")};
    bool m_convertingImage = false;
    // The ticket the detail fetched next is for: the one asked for last.
    int m_wantedDetailId = 0;
    std::vector<API::Ticket> m_tickets;
    QHash<QString, TicketListCache> m_cache;
    API::Ticket m_detail;
    int m_currentPage = 1;
    int m_pageSize = 10;
    qint64 m_total = 0;
    qint64 m_listFetchedAtMs = 0;
    QString m_ticketListFailure;
};

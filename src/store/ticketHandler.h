#pragma once

#include "ticketImage.h"

#include "authHandler.h"
#include "network/networkError.h"
#include "network/networkHandler.h"
#include "ticketRecords.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>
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
    // The requests come in two forms. The plain one waits for the answer in a nested event loop
    // and reports by signal before it returns; the Async one, which the screens use, sends the
    // request and returns at once, and the same signals report the answer from the main loop.
    // One new ticket or reply is sent at a time, by either form: another is refused silently
    // while one waits. A list fetch is refused while any ticket request waits; of detail fetches
    // only the one asked last is answered.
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
    // Converts the image on the calling thread, then sends it; true when the reply was created.
    bool createImageFollow(int ticketId, const QUrl &imageUrl);
    // The same without waiting: the image converts on a worker thread, the reply is sent
    // without waiting, and the outcome comes as followCreated or operationFailed; false when it
    // did not start (the same checks).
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
    enum class Kind { List, Detail, Send, Count };
    enum class Verb { Get, Post, Put };

    // One ticket request as both forms send it: what it is, how it is built for a token, and
    // how its answer ends it (true when it succeeded). A list repeats once with a renewed token.
    // Closing has no Async form, so Put is only sent waiting.
    struct Request
    {
        Kind kind = Kind::Send;
        Verb verb = Verb::Get;
        std::function<NetworkRequest(const QString &token)> build;
        std::function<bool(const QJsonObject &answer)> finish;
        // Runs once the outcome, either one, has been reported.
        std::function<void()> afterwards;
    };

    // A request on its way: the session and token it was sent with.
    struct Waiting
    {
        Kind kind;
        quint64 serial;
        SessionStamp session;
        QString token;
    };

    Request listRequest(int page, int size, int status);
    Request detailRequest(int ticketId);
    Request createRequest(const QString &title, const QString &description);
    Request followRequest(int ticketId, const QString &content, int type);
    Request closeRequest(int ticketId);

    // The two forms of a request: waiting for its answer, or sending it and returning.
    bool run(const Request &request);
    void start(const Request &request);
    Waiting begin(const Kind kind);
    // True when the answer is the session's and, for a detail, the one asked for last.
    bool endWaiting(const Waiting &waiting);
    bool endWithAnswer(const Request &request, const Waiting &waiting, const QJsonObject &answer);
    bool endWithFailure(const Request &request, const Waiting &waiting, const NetworkError &error,
                        const QString &token);
    [[nodiscard]] bool listRefused() const;
    [[nodiscard]] bool sendRefused() const;
    void forgetSession();

    void updateLoading();
    void setUploadingImage(bool uploading);
    // The checks an image reply passes before its conversion; true when it may start.
    bool beginImageFollow();
    bool sendImageFollow(int ticketId, const TicketImage::Content &image, bool wait);
    [[nodiscard]] static QString ticketCacheKey(int page, int size, int status);
    bool applyCachedTickets(const QString &key);
    void handleNetworkError(const NetworkError &error, const QString &token);
    // The backend refused token: renews the session, or ends it for every client (true).
    static bool sessionEndedOnRefusal(const QString &token);

    bool failNotSignedIn();
    bool failWithAnswer(const QJsonObject &answer, const QString &emptyMsgText);
    void dropListCache();

    bool m_isLoading = false;
    bool m_isUploadingImage = false;
    std::array<int, size_t(Kind::Count)> m_waiting{};
    quint64 m_detailSerial = 0;
    std::vector<API::Ticket> m_tickets;
    QHash<QString, TicketListCache> m_cache;
    API::Ticket m_detail;
    int m_currentPage = 1;
    int m_pageSize = 10;
    qint64 m_total = 0;
    qint64 m_listFetchedAtMs = 0;
};

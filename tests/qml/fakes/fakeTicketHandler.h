/*
 * Plays the ticket screens' handler: requests go through invoke and follow the outcomes set in the
 * constructor, and const lookups go through ask. A request does not fill in the data it is named
 * after, so a test scripts getTicket, getDetailTicket and getFollows and sets the counts beside
 * them. Failures meet in operationFailed, which a failed detail request reaches by way of
 * ticketDetailFailed.
 */
#pragma once

#include "fakeObject.h"

#include <QUrl>

// Stands in for TicketHandler ("ticket").
class FakeTicketHandler : public FakeObject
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
    explicit FakeTicketHandler(QObject *parent = nullptr);

    // ticketCount and totalTickets are separate values: a test may set 10 and 35 to play the first
    // of several pages.
    FAKE_READ(bool, isLoading)
    FAKE_READ(int, ticketCount)
    FAKE_READ(int, totalTickets)
    FAKE_READ(int, currentPage)
    FAKE_READ(int, pageSize)
    FAKE_READ(bool, isUploadingImage)
    FAKE_READ(QString, ticketListFailure)

public slots:
    // Omitted arguments are filled in before the call is handed on: fetchTickets(2) passes 2, 10
    // and -1.
    bool fetchTickets(int page = 1, int size = 10, int status = -1)
    {
        return invoke<bool>(__func__, {page, size, status});
    }
    // Returns nothing, unlike fetchTickets, so success or failure has to be read from signals and
    // properties.
    void fetchTicketsAsync(int page = 1, int size = 10, int status = -1)
    {
        invoke(__func__, {page, size, status});
    }
    bool ensureTickets(int page = 1, int size = 10, int status = -1)
    {
        return invoke<bool>(__func__, {page, size, status});
    }
    void ensureTicketsAsync(int page = 1, int size = 10, int status = -1)
    {
        invoke(__func__, {page, size, status});
    }
    bool fetchTicketDetail(int ticketId) { return invoke<bool>(__func__, {ticketId}); }
    void fetchTicketDetailAsync(int ticketId) { invoke(__func__, {ticketId}); }
    bool createTicket(const QString &title, const QString &description)
    {
        return invoke<bool>(__func__, {title, description});
    }
    void createTicketAsync(const QString &title, const QString &description)
    {
        invoke(__func__, {title, description});
    }
    bool createFollow(int ticketId, const QString &content)
    {
        return invoke<bool>(__func__, {ticketId, content});
    }
    void createFollowAsync(int ticketId, const QString &content)
    {
        invoke(__func__, {ticketId, content});
    }
    bool createImageFollow(int ticketId, const QUrl &imageUrl)
    {
        return invoke<bool>(__func__, {ticketId, imageUrl});
    }
    // Shares its outcome with createImageFollow and is not marked to answer later, although it has
    // no Async in its name to compare with. Setting isUploadingImage stays with the test.
    bool startImageFollow(int ticketId, const QUrl &imageUrl)
    {
        return invoke<bool>(__func__, {ticketId, imageUrl});
    }
    bool closeTicket(int ticketId) { return invoke<bool>(__func__, {ticketId}); }
    [[nodiscard]] QVariantMap getTicket(int index) const
    {
        return ask<QVariantMap>(__func__, {index});
    }
    [[nodiscard]] QVariantMap getDetailTicket() const { return ask<QVariantMap>(__func__, {}); }
    [[nodiscard]] QVariantList getFollows() const { return ask<QVariantList>(__func__, {}); }
    // Takes status first, where the fetches take page first: hasFetchedTickets(2) passes 2, 1 and
    // 10, so the 2 is a status here and a page in fetchTickets(2). The constructor gives false as
    // its answer.
    [[nodiscard]] bool hasFetchedTickets(int status = -1, int page = 1, int size = 10) const
    {
        return ask<bool>(__func__, {status, page, size});
    }
    // Has no outcome listed, so hasFetchedTickets does not change its answer because of this call.
    void invalidateCache() { invoke(__func__, {}); }

signals:
    void isLoadingChanged();
    void ticketsChanged();
    void ticketDetailFetched();
    // Carries the ticket id, which operationFailed lacks, so a screen can tell whether the failure
    // concerns the ticket it shows.
    void ticketDetailFailed(int ticketId, const QString &error);
    void ticketCreated(int ticketId);
    void followCreated();
    void ticketClosed();
    void isUploadingImageChanged();
    void ticketListFailureChanged();
    void operationFailed(const QString &error);
};

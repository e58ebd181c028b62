/*
 * Sets the ticket fake's starting page and the signals its requests answer with. The plain and
 * Async forms of a request share one outcome and differ only in answersLater, so a signal changed
 * for one changes for both.
 */
#include "fakeTicketHandler.h"

FakeTicketHandler::FakeTicketHandler(QObject *parent) : FakeObject(parent)
{
    // The same page and size that fetchTickets uses by default.
    setInitialValues({{QStringLiteral("currentPage"), 1}, {QStringLiteral("pageSize"), 10}});
    const QString failed = QStringLiteral("operationFailed");
    const Outcome list{{}, failed, {}, {}};
    // A detail's failure names its ticket, then fails as every request does.
    const Outcome detail{
        {QStringLiteral("ticketDetailFetched")}, QStringLiteral("ticketDetailFailed"), {}, {}};
    // Passes the error on without the ticket id: ticketDetailFailed(7, "gone") also emits
    // operationFailed("gone").
    connect(this, &FakeTicketHandler::ticketDetailFailed, this,
            [this](int, const QString &error) { emit operationFailed(error); });
    const Outcome created{{QStringLiteral("ticketCreated")}, failed, {}, {}};
    const Outcome follow{{QStringLiteral("followCreated")}, failed, {}, {}};
    // Takes the outcome by value, so the plain form keeps its own answersLater.
    const auto later = [](Outcome outcome) {
        outcome.answersLater = true;
        return outcome;
    };
    // List requests have no success signal, so a test sets the list and emits ticketsChanged
    // itself.
    setOutcomes({
        {QStringLiteral("fetchTickets"), list},
        {QStringLiteral("fetchTicketsAsync"), later(list)},
        {QStringLiteral("ensureTickets"), list},
        {QStringLiteral("ensureTicketsAsync"), later(list)},
        {QStringLiteral("fetchTicketDetail"), detail},
        {QStringLiteral("fetchTicketDetailAsync"), later(detail)},
        {QStringLiteral("createTicket"), created},
        {QStringLiteral("createTicketAsync"), later(created)},
        {QStringLiteral("createFollow"), follow},
        {QStringLiteral("createFollowAsync"), later(follow)},
        {QStringLiteral("createImageFollow"), follow},
        {QStringLiteral("startImageFollow"), follow},
        {QStringLiteral("closeTicket"), {{QStringLiteral("ticketClosed")}, failed, {}, {}}},
        {QStringLiteral("hasFetchedTickets"), {{}, {}, {}, false}},
    });
}

#include "fakeTicketHandler.h"

FakeTicketHandler::FakeTicketHandler(QObject *parent) : FakeObject(parent)
{
    setInitialValues({{QStringLiteral("currentPage"), 1}, {QStringLiteral("pageSize"), 10}});
    const QString failed = QStringLiteral("operationFailed");
    const Outcome follow{{QStringLiteral("followCreated")}, failed, {}, {}};
    setOutcomes({
        {QStringLiteral("fetchTickets"), {{}, failed, {}, {}}},
        {QStringLiteral("ensureTickets"), {{}, failed, {}, {}}},
        {QStringLiteral("fetchTicketDetail"),
         {{QStringLiteral("ticketDetailFetched")}, failed, {}, {}}},
        {QStringLiteral("createTicket"), {{QStringLiteral("ticketCreated")}, failed, {}, {}}},
        {QStringLiteral("createFollow"), follow},
        {QStringLiteral("createImageFollow"), follow},
        {QStringLiteral("startImageFollow"), follow},
        {QStringLiteral("closeTicket"), {{QStringLiteral("ticketClosed")}, failed, {}, {}}},
        {QStringLiteral("hasFetchedTickets"), {{}, {}, {}, false}},
    });
}

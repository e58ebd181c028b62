#include "fakeSubscribeHandler.h"

FakeSubscribeHandler::FakeSubscribeHandler(QObject *parent) : FakeObject(parent)
{
    setOutcomes({
        // Started: the list arrives later (nodesFetched or fetchFailed, emitted by the test).
        {QStringLiteral("fetchNodes"), {{}, QStringLiteral("fetchFailed"), {}, {}}},
        {QStringLiteral("ensureNodesLoaded"), {{}, QStringLiteral("fetchFailed"), {}, {}}},
        {QStringLiteral("claimFreeSubscription"),
         {{QStringLiteral("freeSubscriptionClaimed")},
          QStringLiteral("freeSubscriptionClaimFailed"),
          {},
          {}}},
    });
}

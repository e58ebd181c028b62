/*
 * Sets how the fake answers node fetches and free-subscription claims: a fetch lists only a
 * failure signal, while a claim lists one for success and one for failure.
 */
#include "fakeSubscribeHandler.h"

FakeSubscribeHandler::FakeSubscribeHandler(QObject *parent) : FakeObject(parent)
{
    const Outcome claim{{QStringLiteral("freeSubscriptionClaimed")},
                        QStringLiteral("freeSubscriptionClaimFailed"),
                        {},
                        {}};
    // Copied from claim, so both calls share their signals and differ only in when they answer.
    Outcome claimLater = claim;
    claimLater.answersLater = true;
    setOutcomes({
        // Started: the list arrives later (nodesFetched or fetchFailed, emitted by the test).
        {QStringLiteral("fetchNodes"), {{}, QStringLiteral("fetchFailed"), {}, {}}},
        {QStringLiteral("ensureNodesLoaded"), {{}, QStringLiteral("fetchFailed"), {}, {}}},
        {QStringLiteral("claimFreeSubscription"), claim},
        {QStringLiteral("claimFreeSubscriptionAsync"), claimLater},
    });
}

#include "fakeStoreHandler.h"

FakeStoreHandler::FakeStoreHandler(QObject *parent) : FakeObject(parent)
{
    setInitialValues({{QStringLiteral("currencySymbol"), QStringLiteral("$")}});
    // Catalogue loads and previews report through the changed-signals of their properties, which
    // a test sets; orders and checkouts report their own result.
    const Outcome plain{{}, QStringLiteral("operationFailed"), {}, {}};
    const Outcome order{
        {QStringLiteral("orderCreated")}, QStringLiteral("operationFailed"), {}, {}};
    const Outcome checkout{
        {QStringLiteral("checkoutReady")}, QStringLiteral("operationFailed"), {}, {}};
    // An order or checkout is the request under way until its answer.
    const auto later = [](Outcome outcome) {
        outcome.answersLater = true;
        outcome.runningRequestProperty = QStringLiteral("runningOrderRequest");
        return outcome;
    };
    setOutcomes({
        {QStringLiteral("fetchSiteConfig"), plain},
        {QStringLiteral("fetchSubscriptions"), plain},
        {QStringLiteral("fetchPaymentMethods"), plain},
        {QStringLiteral("ensureSiteConfig"), plain},
        {QStringLiteral("ensureStoreData"), plain},
        {QStringLiteral("refreshStoreData"), plain},
        {QStringLiteral("preCreateOrder"), plain},
        // A price arrives later: the test scripts getOrderPreview and emits orderPreviewChanged.
        {QStringLiteral("fetchOrderPreview"), {{}, QStringLiteral("orderPreviewFailed"), {}, {}}},
        {QStringLiteral("createOrder"), order},
        {QStringLiteral("createOrderAsync"), later(order)},
        {QStringLiteral("createResetTrafficOrder"), order},
        {QStringLiteral("createResetTrafficOrderAsync"), later(order)},
        {QStringLiteral("createBalanceOrder"), order},
        {QStringLiteral("createBalanceOrderAsync"), later(order)},
        {QStringLiteral("checkoutOrder"), checkout},
        {QStringLiteral("checkoutOrderAsync"), later(checkout)},
        // The status arrives later (orderStatusUpdated, emitted by the test).
        {QStringLiteral("fetchOrderStatus"), {{}, QStringLiteral("orderStatusFailed"), {}, {}}},
    });
}

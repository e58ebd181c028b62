// The order side of the store: price previews and pre-orders, orders, checkout and order status.
#include "storeHandler.h"

#include "apiEndpoints.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "externalUrl.h"
#include "log.h"
#include "storeShared.h"
#include "subscriptionRecords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;
using namespace StoreShared;
using Ending = OperationGate::Ending;

namespace {

constexpr int OrderStatusTimeoutMs = 15000;
// A checkout address or QR text longer than this is no address a person or a phone uses; the
// whole answer is refused rather than laid out or encoded.
constexpr qsizetype LongestCheckoutText = 8192;
// Expiry times above this are milliseconds, below it seconds.
constexpr qint64 LargestSecondsValue = 99'999'999'999;

// The length of the longest address or QR text of a checkout answer.
qsizetype longestCheckoutText(const API::CheckoutData &data)
{
    qsizetype longest = 0;
    for (const auto *text :
         {&data.checkout_url, &data.payurl, &data.pay_url, &data.qrcode, &data.urlscheme})
        longest = std::max(longest, text->value_or(QString()).size());
    return longest;
}

qint64 expiryInMilliseconds(qint64 expireTime)
{
    return expireTime > LargestSecondsValue ? expireTime : expireTime * 1000;
}

} // namespace

// --- previews and pre-orders ----------------------------------------------------------------

QString StoreHandler::orderPreviewKey(int subscribeId, int quantity, int paymentId,
                                      const QString &coupon)
{
    // The coupon last: whatever it holds, the key cannot be read two ways.
    return u"%1:%2:%3:%4"_s.arg(subscribeId).arg(quantity).arg(paymentId).arg(coupon);
}

void StoreHandler::cacheOrderPreview(const QString &key, const API::PreOrderData &preview)
{
    orderPreviews.insert(key, preview);
    ++previewRevision;
    emit orderPreviewChanged();
}

QByteArray StoreHandler::buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                               const QString &coupon) const
{
    QJsonObject body{
        {u"subscribe_id"_s, subscribeId}, {u"quantity"_s, quantity}, {u"payment"_s, paymentId}};
    if (!coupon.isEmpty())
        body.insert(u"coupon"_s, coupon);
    return BackendRequest::compactJson(body);
}

QByteArray StoreHandler::buildRenewalOrderRequestBody(int userSubscribeId, int quantity,
                                                      int paymentId, const QString &coupon) const
{
    QJsonObject body{{u"user_subscribe_id"_s, userSubscribeId},
                     {u"quantity"_s, quantity},
                     {u"payment"_s, paymentId}};
    if (!coupon.isEmpty())
        body.insert(u"coupon"_s, coupon);
    return BackendRequest::compactJson(body);
}

QByteArray StoreHandler::buildResetTrafficOrderRequestBody(int userSubscribeId, int paymentId) const
{
    return BackendRequest::compactJson(
        {{u"user_subscribe_id"_s, userSubscribeId}, {u"payment"_s, paymentId}});
}

QVariantMap StoreHandler::getOrderPreview(int subscribeId, int quantity, int paymentId,
                                          const QString &coupon) const
{
    const auto found =
        orderPreviews.constFind(orderPreviewKey(subscribeId, quantity, paymentId, coupon));
    return found == orderPreviews.cend() ? QVariantMap() : API::toVariantMap(*found);
}

bool StoreHandler::fetchOrderPreview(int subscribeId, int quantity, int paymentId,
                                     const QString &coupon)
{
    if (!auth()->isLoggedIn() || subscribeId <= 0 || quantity <= 0 || paymentId <= 0)
        return false;
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId, coupon);
    if (orderPreviews.contains(key) || pendingOrderPreviewKeys.contains(key))
        return true;

    pendingOrderPreviewKeys.insert(key);
    const auto failPreview = [this, subscribeId, quantity, paymentId,
                              coupon](const QString &error) {
        emit orderPreviewFailed(subscribeId, quantity, paymentId, coupon, error);
    };
    // A price belongs to the account it was asked for, not to the next one. A POST: a refused
    // session is renewed for the next price, and this one reports the refusal.
    const SessionStamp session;
    const QByteArray body = buildOrderRequestBody(subscribeId, quantity, paymentId, coupon);
    BackendRequest::sendRenewing(
        [body](const QString &token) {
            return BackendRequest::authorized(ApiEndpoints::Order::Pre.url(), token).body(body);
        },
        BackendRequest::Verb::Post, auth()->authToken(), BackendRequest::Repeat::Never,
        AuthHandler::sessionRenewal(), this,
        [this, key, session, failPreview](const Answer &answer, const QString &) {
            if (!session.isCurrent())
                return;
            pendingOrderPreviewKeys.remove(key);
            if (answer.error) {
                failPreview(answer.error->userMessage());
                return;
            }
            const auto preview = API::fromJson<API::PreOrderResponse>(answer.envelope);
            if (!API::isSuccessMsg(preview.msg)) {
                failPreview(messageOr(preview.msg, u"Failed to calculate order"_s));
                return;
            }
            cacheOrderPreview(key, preview.data);
        });
    return true;
}

bool StoreHandler::preCreateOrder(int subscribeId, int quantity, int paymentId,
                                  const QString &coupon)
{
    return runToEnd(m_preOrderGate,
                    [&] { startPreOrder(subscribeId, quantity, paymentId, coupon); });
}

void StoreHandler::startPreOrder(int subscribeId, int quantity, int paymentId,
                                 const QString &coupon)
{
    const std::optional<Ticket> ticket = m_preOrderGate.tryStart();
    if (!ticket)
        return;
    const Run run{*ticket, 0};
    if (!auth()->isLoggedIn()) {
        failLater(run, NotLoggedIn);
        return;
    }
    sendOrderRequest(
        run, ApiEndpoints::Order::Pre.url(),
        buildOrderRequestBody(subscribeId, quantity, paymentId, coupon),
        [=, this](const Answer &answer) {
            const auto preOrder =
                accepted<API::PreOrderResponse>(run, answer, u"Failed to calculate order"_s);
            if (!preOrder)
                return;
            lastPreOrder = preOrder->data;
            cacheOrderPreview(orderPreviewKey(subscribeId, quantity, paymentId, coupon),
                              preOrder->data);
            run.ticket.end(Ending::Succeeded);
            emit preOrderChanged();
        });
}

// --- orders ---------------------------------------------------------------------------------

std::optional<StoreHandler::Run> StoreHandler::startOrderRun(int request)
{
    const std::optional<Ticket> ticket = m_orderGate.tryStart();
    if (!ticket) {
        // Told to the screen that asked, from the main loop as an answer would be.
        QTimer::singleShot(0, this,
                           [this, request] { emit operationFailed(OrderBusyText, request); });
        return std::nullopt;
    }
    m_runningOrderRequest = request;
    emit runningOrderRequestChanged();
    return Run{*ticket, request};
}

void StoreHandler::onOrderGateEnded(OperationGate::Ending ending)
{
    const int request = std::exchange(m_runningOrderRequest, 0);
    emit runningOrderRequestChanged();
    if (ending == Ending::Dropped)
        emit orderDropped(request);
}

void StoreHandler::fail(const Run &run, const QString &error)
{
    run.ticket.end(Ending::Failed);
    emit operationFailed(error, run.request);
}

template<typename Response>
std::optional<Response> StoreHandler::accepted(const Run &run, const Answer &answer,
                                               const QString &failureText)
{
    if (answer.error) {
        fail(run, answer.error->userMessage());
        return std::nullopt;
    }
    auto response = API::fromJson<Response>(answer.envelope);
    if (!API::isSuccessMsg(response.msg)) {
        fail(run, messageOr(response.msg, failureText));
        return std::nullopt;
    }
    return response;
}

void StoreHandler::failLater(const Run &run, const QString &error)
{
    QTimer::singleShot(0, this, [this, run, error] {
        if (!run.ticket.droppedAfterSessionChange())
            fail(run, error);
    });
}

void StoreHandler::sendOrderRequest(const Run &run, const QUrl &url,
                                    const std::optional<QByteArray> &body,
                                    const std::function<void(const Answer &)> &then)
{
    // An order, a checkout or a pre-order (a POST) is sent once: neither the request layer nor
    // the renewal of a refused session repeats one that may have reached the backend; its
    // refusal is reported once the session is renewed, or not at all when it ended (which has
    // told the user already). A step that only reads (a GET) is asked again after the renewal.
    const bool reads = !body;
    BackendRequest::sendRenewing(
        [url, body](const QString &token) {
            NetworkRequest request = BackendRequest::authorized(url, token);
            if (body)
                request.body(*body);
            return request;
        },
        reads ? BackendRequest::Verb::Get : BackendRequest::Verb::Post, auth()->authToken(),
        reads ? BackendRequest::Repeat::AfterAnyRefusal : BackendRequest::Repeat::Never,
        AuthHandler::sessionRenewal(), this,
        [run, then](const Answer &answer, const QString &) {
            // The answer belongs to the account that asked, not to the next one.
            if (!run.ticket.droppedAfterSessionChange())
                then(answer);
        });
}

int StoreHandler::renewalUserSubscribeId(const QJsonObject &answer, int subscribeId) const
{
    // The first held subscription to the plan that has not expired; else the first one held.
    // One whose expiry or traffic cannot be read counts as expired, not as never expiring.
    const qint64 nowMs = now();
    int fallback = 0;
    for (const QJsonValue &entry : API::dataOf(answer).value("list"_L1).toArray()) {
        const auto item = API::fromJson<API::UserSubscribeItem>(entry.toObject());
        if (item.subscribe_id != subscribeId || item.token.isEmpty())
            continue;
        if (fallback <= 0)
            fallback = item.id;
        if (API::hasUnreadableLimits(entry.toObject()))
            continue;
        if (item.expire_time <= 0 || nowMs < expiryInMilliseconds(item.expire_time))
            return item.id;
    }
    return fallback;
}

void StoreHandler::postOrder(const Run &run, const QUrl &url, const QByteArray &body,
                             bool marksCatalogueStale)
{
    sendOrderRequest(run, url, body, [this, run, marksCatalogueStale](const Answer &answer) {
        const auto order =
            accepted<API::PurchaseResponse>(run, answer, u"Failed to create order"_s);
        if (!order)
            return;
        run.ticket.end(Ending::Succeeded);
        if (marksCatalogueStale) {
            // The lists stay on screen; the next ensureStoreData() reloads them.
            subscriptionsFetchedAt = 0;
            paymentMethodsFetchedAt = 0;
            emit storeDataChanged();
        }
        emit orderCreated(order->order_no, run.request);
    });
}

void StoreHandler::placeOrder(const Run &run, int subscribeId, int quantity, int paymentId,
                              const QString &coupon)
{
    if (!auth()->isLoggedIn()) {
        failLater(run, NotLoggedIn);
        return;
    }
    // A renewal when the user holds the plan already, else a purchase.
    sendOrderRequest(
        run, ApiEndpoints::User::Subscribe.url(), std::nullopt, [=, this](const Answer &answer) {
            if (answer.error) {
                fail(run, answer.error->userMessage());
                return;
            }
            if (!API::isSuccess(answer.envelope)) {
                fail(run,
                     messageOr(API::messageOf(answer.envelope),
                               u"Failed to fetch current subscriptions"_s));
                return;
            }
            if (const int held = renewalUserSubscribeId(answer.envelope, subscribeId); held > 0)
                postOrder(run, ApiEndpoints::Order::Renewal.url(),
                          buildRenewalOrderRequestBody(held, quantity, paymentId, coupon), true);
            else
                postOrder(run, ApiEndpoints::Order::Purchase.url(),
                          buildOrderRequestBody(subscribeId, quantity, paymentId, coupon), true);
        });
}

bool StoreHandler::createOrder(int subscribeId, int quantity, int paymentId, const QString &coupon)
{
    return runToEnd(m_orderGate,
                    [&] { createOrderAsync(subscribeId, quantity, paymentId, coupon); });
}

int StoreHandler::createOrderAsync(int subscribeId, int quantity, int paymentId,
                                   const QString &coupon)
{
    const int request = ++m_lastOrderRequest;
    if (const std::optional<Run> run = startOrderRun(request))
        placeOrder(*run, subscribeId, quantity, paymentId, coupon);
    return request;
}

bool StoreHandler::createBalanceOrder(int subscribeId, int quantity)
{
    return runToEnd(m_orderGate, [&] { createBalanceOrderAsync(subscribeId, quantity); });
}

int StoreHandler::createBalanceOrderAsync(int subscribeId, int quantity)
{
    const int request = ++m_lastOrderRequest;
    const std::optional<Run> run = startOrderRun(request);
    if (!run)
        return request;
    // Without a known balance method, a stale list of payment methods is loaded first.
    if (balancePaymentMethodId != 0 || isPartFresh(CataloguePart::PaymentMethods)) {
        orderFromBalance(*run, subscribeId, quantity);
        return request;
    }
    loadPaymentMethodsThen(*run, [this, run = *run, subscribeId, quantity] {
        orderFromBalance(run, subscribeId, quantity);
    });
    return request;
}

void StoreHandler::orderFromBalance(const Run &run, int subscribeId, int quantity)
{
    if (balancePaymentMethodId == 0)
        failLater(run, u"Balance payment method is unavailable"_s);
    else
        placeOrder(run, subscribeId, quantity, balancePaymentMethodId, QString());
}

// The payment methods for an order that needs them.
void StoreHandler::loadPaymentMethodsThen(const Run &run, const std::function<void()> &then)
{
    if (!auth()->isLoggedIn()) {
        failLater(run, NotLoggedIn);
        return;
    }
    sendOrderRequest(run, ApiEndpoints::Portal::PaymentMethod.url(), std::nullopt,
                     [this, run, then](const Answer &answer) {
                         if (const std::optional<QString> failure =
                                 failureOfPart(CataloguePart::PaymentMethods, answer)) {
                             fail(run, *failure);
                             return;
                         }
                         emitPartChanged(CataloguePart::PaymentMethods);
                         emit storeDataChanged();
                         then();
                     });
}

bool StoreHandler::createResetTrafficOrder(int userSubscribeId, int paymentId)
{
    return runToEnd(m_orderGate, [&] { createResetTrafficOrderAsync(userSubscribeId, paymentId); });
}

int StoreHandler::createResetTrafficOrderAsync(int userSubscribeId, int paymentId)
{
    const int request = ++m_lastOrderRequest;
    const std::optional<Run> run = startOrderRun(request);
    if (!run)
        return request;
    if (!auth()->isLoggedIn())
        failLater(*run, NotLoggedIn);
    else if (userSubscribeId <= 0 || paymentId <= 0)
        failLater(*run, u"Failed to create order"_s);
    else
        postOrder(*run, ApiEndpoints::Order::Reset.url(),
                  buildResetTrafficOrderRequestBody(userSubscribeId, paymentId), false);
    return request;
}

// --- checkout and order status --------------------------------------------------------------

bool StoreHandler::checkoutOrder(const QString &orderNo, const QString &device)
{
    return runToEnd(m_orderGate, [&] { checkoutOrderAsync(orderNo, device); });
}

int StoreHandler::checkoutOrderAsync(const QString &orderNo, const QString &device)
{
    const int request = ++m_lastOrderRequest;
    const std::optional<Run> run = startOrderRun(request);
    if (!run)
        return request;
    if (!auth()->isLoggedIn()) {
        failLater(*run, NotLoggedIn);
        return request;
    }
    const QString returnUrl = normalizedPublicBaseUrl();
    if (returnUrl.isEmpty()) {
        failLater(*run, u"App update URL is unavailable"_s);
        return request;
    }
    QJsonObject body{{u"orderNo"_s, orderNo}, {u"returnUrl"_s, returnUrl}};
    if (!device.trimmed().isEmpty())
        body.insert(u"device"_s, device.trimmed());

    sendOrderRequest(*run, ApiEndpoints::Portal::OrderCheckout.url(),
                     BackendRequest::compactJson(body),
                     [this, orderNo, run = *run](const Answer &answer) {
                         const auto checkout =
                             accepted<API::CheckoutResponse>(run, answer, u"Failed to checkout"_s);
                         if (!checkout)
                             return;
                         run.ticket.end(Ending::Succeeded);
                         reportCheckout(orderNo, checkout->data, run.request);
                     });
    return request;
}

// The payment target of a checkout the backend accepted, or why there is none.
void StoreHandler::reportCheckout(const QString &orderNo, const API::CheckoutData &data,
                                  int request)
{
    if (const qsizetype longest = longestCheckoutText(data); longest > LongestCheckoutText) {
        Debugger() << "Checkout answer refused: an address of " << longest << " characters";
        emit operationFailed(u"Failed to checkout"_s, request);
        return;
    }

    // Payment targets pass the address rule: the checkout page must be a web address; the pay link
    // and "urlscheme" may also be a link in the payment-application scheme the answer names in
    // "urlscheme", which the interface shows and offers to copy but never opens. Anything else
    // counts as absent. A QR code is only drawn for a phone to scan, whatever its scheme (a WeChat
    // native code is "weixin://wxpay/..."), so it is kept as it comes.
    const QString appScheme = ExternalUrl::applicationSchemeOf(data.urlscheme.value_or(QString()));
    const auto target = [&appScheme](const std::optional<QString> &text) {
        return ExternalUrl::webOrApplicationLinkOrEmpty(text.value_or(QString()), appScheme);
    };
    const QString checkoutUrl =
        ExternalUrl::webAddressOrEmpty(data.checkout_url.value_or(QString()));
    QString payUrl = target(data.payurl);
    if (payUrl.isEmpty())
        payUrl = target(data.pay_url);
    const QString qrCode = data.qrcode.value_or(QString()).trimmed();
    const QString urlScheme = target(data.urlscheme);

    const bool anyOffered = !data.checkout_url.value_or(QString()).trimmed().isEmpty()
        || !data.payurl.value_or(QString()).trimmed().isEmpty()
        || !data.pay_url.value_or(QString()).trimmed().isEmpty()
        || !data.qrcode.value_or(QString()).trimmed().isEmpty()
        || !data.urlscheme.value_or(QString()).trimmed().isEmpty();
    const bool anyUsable =
        !checkoutUrl.isEmpty() || !payUrl.isEmpty() || !qrCode.isEmpty() || !urlScheme.isEmpty();
    if (anyOffered && !anyUsable)
        Debugger() << "Checkout answer offered no web or payment-app address";

    if (anyUsable)
        emit checkoutReady(checkoutUrl, data.type, payUrl, qrCode, urlScheme, request);
    else if (data.type == "balance"_L1)
        emit balanceCheckoutCompleted(orderNo, request);
    else
        emit operationFailed(u"No checkout URL in response"_s, request);
}

bool StoreHandler::fetchOrderStatus(const QString &orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit orderStatusFailed(orderNo, NotLoggedIn);
        return false;
    }
    if (orderNo.isEmpty()) {
        emit orderStatusFailed(orderNo, u"Missing order number"_s);
        return false;
    }
    if (orderStatusInFlight)
        return true;

    orderStatusInFlight = true;
    orderStatusOrderNo = orderNo;
    QUrl url = ApiEndpoints::Order::Detail.url();
    url.setQuery(QUrlQuery{{u"order_no"_s, orderNo}});
    // Only the answer to the request still awaited counts; a cancelled one is ignored.
    const SessionStamp session;
    const auto awaited = [this, orderNo, session] {
        if (!session.isCurrent() || !orderStatusInFlight || orderStatusOrderNo != orderNo)
            return false;
        orderStatusInFlight = false;
        orderStatusOrderNo.clear();
        return true;
    };
    // A token that expires while the payment is polled is renewed and the poll asked again, so
    // a payment that may be going through is never covered by "session expired".
    BackendRequest::sendRenewing(
        [url](const QString &token) {
            return BackendRequest::authorized(url, token).timeout(OrderStatusTimeoutMs);
        },
        BackendRequest::Verb::Get, auth()->authToken(), BackendRequest::Repeat::AfterAnyRefusal,
        AuthHandler::sessionRenewal(), this,
        [this, orderNo, awaited](const Answer &answer, const QString &) {
            if (!awaited())
                return;
            if (answer.error) {
                emit orderStatusFailed(orderNo, answer.error->userMessage());
                return;
            }
            const auto status = API::fromJson<API::OrderDetailResponse>(answer.envelope);
            if (!API::isSuccessMsg(status.msg)) {
                emit orderStatusFailed(orderNo,
                                       messageOr(status.msg, u"Failed to fetch order status"_s));
                return;
            }
            const QString number = status.data.order_no.isEmpty() ? orderNo : status.data.order_no;
            emit orderStatusUpdated(number, status.data.status);
        });
    return true;
}

void StoreHandler::cancelOrderStatusPolling()
{
    orderStatusInFlight = false;
    orderStatusOrderNo.clear();
}

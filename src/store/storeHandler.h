#pragma once

#include "backendRequest.h"
#include "network/networkHandler.h"
#include "operationGate.h"
#include "storeRecords.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The client of the operator's store, published to QML as `store`: the site configuration, the
// plan catalogue and the payment methods with their caches, price previews, orders, checkout and
// order status.
class StoreHandler : public QObject
{
    Q_OBJECT
    // The catalogue or a price is being loaded; orders and checkouts have their own state below.
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // The number of the order or checkout request under way (the one the Async slot that started
    // it returned), 0 while none is: the order gate's state, by which a screen knows its own.
    Q_PROPERTY(int runningOrderRequest READ runningOrderRequest NOTIFY runningOrderRequestChanged)
    Q_PROPERTY(QStringList subscriptionNames READ subscriptionNames NOTIFY subscriptionsChanged)
    Q_PROPERTY(QStringList paymentMethodNames READ paymentMethodNames NOTIFY paymentMethodsChanged)
    Q_PROPERTY(bool hasSiteConfig READ hasSiteConfig NOTIFY siteConfigChanged)
    Q_PROPERTY(bool hasStoreSubscriptions READ hasStoreSubscriptions NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool hasPaymentMethods READ hasPaymentMethods NOTIFY paymentMethodsChanged)
    Q_PROPERTY(bool hasStoreData READ hasStoreData NOTIFY storeDataChanged)
    Q_PROPERTY(
        bool hasBalancePaymentMethod READ hasBalancePaymentMethod NOTIFY paymentMethodsChanged)
    Q_PROPERTY(double calculatedAmount READ calculatedAmount NOTIFY preOrderChanged)
    Q_PROPERTY(double calculatedPrice READ calculatedPrice NOTIFY preOrderChanged)
    Q_PROPERTY(double couponDiscount READ couponDiscount NOTIFY preOrderChanged)
    // The rest of the last pre-order, so that its lines add up to its amount: the plan's own
    // discount and the payment method's fee.
    Q_PROPERTY(double calculatedDiscount READ calculatedDiscount NOTIFY preOrderChanged)
    Q_PROPERTY(double calculatedFee READ calculatedFee NOTIFY preOrderChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY siteConfigChanged)
    Q_PROPERTY(int orderPreviewRevision READ orderPreviewRevision NOTIFY orderPreviewChanged)

public:
    explicit StoreHandler(QObject *parent = nullptr);
    ~StoreHandler() override;

    static StoreHandler *getInstance();

    // The failure an order or checkout request hears when another is still under way.
    static inline const QString OrderBusyText =
        QStringLiteral("Another order is still being placed");

    [[nodiscard]] bool isLoading() const { return loadingActive; }
    [[nodiscard]] int runningOrderRequest() const { return m_runningOrderRequest; }
    [[nodiscard]] QStringList subscriptionNames() const;
    [[nodiscard]] QStringList paymentMethodNames() const;
    [[nodiscard]] bool hasSiteConfig() const { return siteConfigFetchedAt > 0; }
    [[nodiscard]] bool hasStoreSubscriptions() const { return subscriptionsFetchedAt > 0; }
    [[nodiscard]] bool hasPaymentMethods() const { return paymentMethodsFetchedAt > 0; }
    [[nodiscard]] bool hasStoreData() const
    {
        return hasSiteConfig() && hasStoreSubscriptions() && hasPaymentMethods();
    }
    [[nodiscard]] bool hasBalancePaymentMethod() const { return balancePaymentMethodId != 0; }
    [[nodiscard]] double calculatedAmount() const { return lastPreOrder.amount / 100.0; }
    [[nodiscard]] double calculatedPrice() const { return lastPreOrder.price / 100.0; }
    [[nodiscard]] double couponDiscount() const { return lastPreOrder.coupon_discount / 100.0; }
    [[nodiscard]] double calculatedDiscount() const { return lastPreOrder.discount / 100.0; }
    [[nodiscard]] double calculatedFee() const { return lastPreOrder.fee_amount / 100.0; }
    [[nodiscard]] QString currencySymbol() const { return siteCurrencySymbol; }
    [[nodiscard]] int orderPreviewRevision() const { return previewRevision; }

    bool fetchSiteConfig(bool force);
    bool fetchSubscriptions(bool force);
    bool fetchPaymentMethods(bool force);
    bool loadStoreData(bool force);
    void invalidateUserCache();

    // Milliseconds since the epoch; tests replace the clock to age the caches.
    void setClock(std::function<qint64()> now);

public slots:
    bool fetchSiteConfig();
    bool fetchSubscriptions();
    bool fetchPaymentMethods();
    bool ensureSiteConfig();
    bool ensureStoreData();
    bool refreshStoreData();
    bool preCreateOrder(int subscribeId, int quantity, int paymentId,
                        const QString &coupon = QString());
    // Orders and checkout: the Async form, which the screens use, sends the request and returns
    // at once with the request's number, and the signals report the answer from the main loop
    // with that number, so that only the screen that asked acts on it; the other form waits for
    // that end. One of them runs at a time, by either form: another asked for meanwhile is
    // refused, and its number hears operationFailed(OrderBusyText). One dropped at a sign-in
    // change reports orderDropped.
    bool createOrder(int subscribeId, int quantity, int paymentId,
                     const QString &coupon = QString());
    int createOrderAsync(int subscribeId, int quantity, int paymentId,
                         const QString &coupon = QString());
    bool createResetTrafficOrder(int userSubscribeId, int paymentId);
    int createResetTrafficOrderAsync(int userSubscribeId, int paymentId);
    bool createBalanceOrder(int subscribeId, int quantity);
    int createBalanceOrderAsync(int subscribeId, int quantity);
    bool checkoutOrder(const QString &orderNo, const QString &device = QString());
    int checkoutOrderAsync(const QString &orderNo, const QString &device = QString());
    bool fetchOrderStatus(const QString &orderNo);
    void cancelOrderStatusPolling();
    QVariantMap getSubscription(int index) const;
    QVariantMap getPaymentMethod(int index) const;
    // The price of a plan, quantity, payment method and coupon, asked for without waiting: the
    // answer is cached and raises orderPreviewRevision; a failure is reported as
    // orderPreviewFailed and forgotten, so the key may be asked for again. The one cache holds
    // the previews of the catalogue (no coupon) and of the checkout.
    bool fetchOrderPreview(int subscribeId, int quantity, int paymentId,
                           const QString &coupon = QString());
    QVariantMap getOrderPreview(int subscribeId, int quantity, int paymentId,
                                const QString &coupon = QString()) const;

signals:
    void isLoadingChanged();
    void siteConfigChanged();
    void subscriptionsChanged();
    void paymentMethodsChanged();
    void storeDataChanged();
    void preOrderChanged();
    void orderPreviewChanged();
    void orderPreviewFailed(int subscribeId, int quantity, int paymentId, const QString &coupon,
                            const QString &error);
    void runningOrderRequestChanged();
    // request: the number of the order or checkout request that the outcome answers.
    void orderCreated(const QString &orderNo, int request);
    void checkoutReady(const QString &checkoutUrl, const QString &checkoutType,
                       const QString &payUrl, const QString &qrCode, const QString &urlScheme,
                       int request);
    void balanceCheckoutCompleted(const QString &orderNo, int request);
    void orderStatusUpdated(const QString &orderNo, int status);
    void orderStatusFailed(const QString &orderNo, const QString &error);
    // request is 0 for a failure that answers no order or checkout request (a catalogue load, a
    // price).
    void operationFailed(const QString &error, int request);
    // The order or checkout request was dropped (a sign-in change): none of its outcomes will
    // follow.
    void orderDropped(int request);

private:
    using Answer = BackendRequest::Answer;

    // The three parts of the store data, each with its own cache.
    enum class CataloguePart { SiteConfig, Plans, PaymentMethods };
    // The state one combined load shares among its callbacks.
    struct LoadProgress
    {
        int generation = 0;
        int remaining = 0;
    };
    using LoadHandle = std::shared_ptr<LoadProgress>;

    // Publishes isLoading anew from what is under way.
    void updateLoading();
    [[nodiscard]] bool isCacheFresh(qint64 timestamp, qint64 maxAgeMs) const;
    [[nodiscard]] qint64 now() const;
    [[nodiscard]] bool isPartFresh(CataloguePart part) const;

    bool fetchPart(CataloguePart part, bool force);
    // Requests the part, renewing a refused session once, reports it and hands done whether it
    // was stored.
    void requestPart(CataloguePart part, const std::function<void(bool)> &done);
    [[nodiscard]] NetworkRequest partRequest(CataloguePart part, const QString &token) const;
    // Stores a successful answer of the part (no signal); false when the answer is no success.
    bool adoptPart(CataloguePart part, const QJsonObject &answer);
    void emitPartChanged(CataloguePart part);
    // The failure reported when a part's answer is no success and carries no msg.
    [[nodiscard]] static QString failureTextOf(CataloguePart part);
    void adoptPaymentMethods(const std::vector<API::PaymentMethod> &methods);
    // Requests a part of a combined load, once more after a refused session renewed.
    void requestLoadPart(const LoadHandle &load, CataloguePart part);
    void finishLoadPart(const LoadHandle &load);
    // The failure a part's answer reports, or none when it was adopted.
    [[nodiscard]] std::optional<QString> failureOfPart(CataloguePart part, const Answer &answer);

    using Ticket = OperationGate::Ticket;
    // An order, checkout or pre-order under way: its gate's ticket, and the number of the request
    // whose outcomes it reports (0 for a pre-order, which no screen asked by number).
    struct Run
    {
        Ticket ticket;
        int request = 0;
    };
    // The run of a new order or checkout request through the order gate, or none while another
    // runs: the refusal is then reported to request from the main loop.
    [[nodiscard]] std::optional<Run> startOrderRun(int request);
    void onOrderGateEnded(OperationGate::Ending ending);

    void startPreOrder(int subscribeId, int quantity, int paymentId, const QString &coupon);
    // Sends a request of an order, checkout or pre-order (a POST when it has a body) with the
    // session token and hands its answer on; an answer arriving after a sign-in change is
    // dropped. A refused session is renewed; only a GET is then asked again.
    void sendOrderRequest(const Run &run, const QUrl &url, const std::optional<QByteArray> &body,
                          const std::function<void(const Answer &)> &then);
    void placeOrder(const Run &run, int subscribeId, int quantity, int paymentId,
                    const QString &coupon);
    void orderFromBalance(const Run &run, int subscribeId, int quantity);
    void loadPaymentMethodsThen(const Run &run, const std::function<void()> &then);
    void reportCheckout(const QString &orderNo, const API::CheckoutData &data, int request);
    // The ways an operation ends in failure: the ticket ends first, so that a screen may ask
    // again from the report. An early one is reported from the main loop, as an answer is.
    void fail(const Run &run, const QString &error);
    void failLater(const Run &run, const QString &error);
    // The record of an order request's accepted answer; none after a failure, which ends the
    // operation and is reported (the session renewed first when the answer refused it).
    template<typename Response>
    std::optional<Response> accepted(const Run &run, const Answer &answer,
                                     const QString &failureText);

    // The held subscription an order for the plan renews; 0 for a purchase.
    [[nodiscard]] int renewalUserSubscribeId(const QJsonObject &answer, int subscribeId) const;
    [[nodiscard]] static QString orderPreviewKey(int subscribeId, int quantity, int paymentId,
                                                 const QString &coupon);
    void cacheOrderPreview(const QString &key, const API::PreOrderData &preview);
    [[nodiscard]] QByteArray buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                                   const QString &coupon) const;
    [[nodiscard]] QByteArray buildRenewalOrderRequestBody(int userSubscribeId, int quantity,
                                                          int paymentId,
                                                          const QString &coupon) const;
    [[nodiscard]] QByteArray buildResetTrafficOrderRequestBody(int userSubscribeId,
                                                               int paymentId) const;
    // Sends a purchase, renewal or traffic-reset order and reports it.
    void postOrder(const Run &run, const QUrl &url, const QByteArray &body,
                   bool marksCatalogueStale);

    bool loadingActive = false;
    // Synchronous catalogue fetches waiting for their answer.
    int m_partFetches = 0;
    int m_lastOrderRequest = 0;
    int m_runningOrderRequest = 0;
    QString siteCurrencySymbol = QStringLiteral("$");
    std::vector<API::Subscribe> storeSubscriptions;
    std::vector<API::PaymentMethod> paymentMethods;
    int balancePaymentMethodId = 0;
    API::PreOrderData lastPreOrder;
    QHash<QString, API::PreOrderData> orderPreviews;
    OperationGate m_orderGate{QStringLiteral("An order")};
    OperationGate m_preOrderGate{QStringLiteral("A pre-order")};
    bool orderStatusInFlight = false;
    QString orderStatusOrderNo;
    int storeLoadGeneration = 0;
    bool storeLoadInProgress = false;
    QSet<QString> pendingOrderPreviewKeys;
    int previewRevision = 0;
    qint64 siteConfigFetchedAt = 0;
    qint64 subscriptionsFetchedAt = 0;
    qint64 paymentMethodsFetchedAt = 0;
    QString subscriptionsLanguage;
    QString subscriptionsUserEmail;
    QString paymentMethodsUserEmail;

    std::function<qint64()> m_clock;
};

/*
 * Plays the store to the QML under test: its properties hold values a test sets, and a slot hands
 * its own name and arguments to FakeObject instead of doing any store work. The constructor's
 * outcome table ties slot names to the signals they answer with, so the strings there, the slots
 * here and the signals below have to agree. Order and checkout calls come in pairs: the plain one
 * returns a bool, the Async one an int, and the latter answers later with runningOrderRequest as
 * the request under way. Prices and order statuses come from the test, which emits the matching
 * signal.
 */
#pragma once

#include "fakeObject.h"

// Stands in for StoreHandler ("store").
class FakeStoreHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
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
    Q_PROPERTY(double calculatedDiscount READ calculatedDiscount NOTIFY preOrderChanged)
    Q_PROPERTY(double calculatedFee READ calculatedFee NOTIFY preOrderChanged)
    Q_PROPERTY(QString currencySymbol READ currencySymbol NOTIFY siteConfigChanged)
    Q_PROPERTY(int orderPreviewRevision READ orderPreviewRevision NOTIFY orderPreviewChanged)

public:
    // Gives only currencySymbol a starting value, "$"; the other properties are left as FakeObject
    // has them until a test sets them.
    explicit FakeStoreHandler(QObject *parent = nullptr);

    // Supplies the READ function that a Q_PROPERTY above names. The name has to match that
    // declaration exactly, or the code moc generates for the property does not compile.
    FAKE_READ(bool, isLoading)
    FAKE_READ(int, runningOrderRequest)
    FAKE_READ(QStringList, subscriptionNames)
    FAKE_READ(QStringList, paymentMethodNames)
    FAKE_READ(bool, hasSiteConfig)
    FAKE_READ(bool, hasStoreSubscriptions)
    FAKE_READ(bool, hasPaymentMethods)
    FAKE_READ(bool, hasStoreData)
    FAKE_READ(bool, hasBalancePaymentMethod)
    FAKE_READ(double, calculatedAmount)
    FAKE_READ(double, calculatedPrice)
    FAKE_READ(double, couponDiscount)
    FAKE_READ(double, calculatedDiscount)
    FAKE_READ(double, calculatedFee)
    FAKE_READ(QString, currencySymbol)
    FAKE_READ(int, orderPreviewRevision)

public slots:
    // __func__ is the bare slot name, here "fetchSiteConfig", and the same string is the key in
    // the constructor's table. Renaming a slot without its key parts the two, and the compiler
    // does not notice.
    bool fetchSiteConfig() { return invoke<bool>(__func__, {}); }
    bool fetchSubscriptions() { return invoke<bool>(__func__, {}); }
    bool fetchPaymentMethods() { return invoke<bool>(__func__, {}); }
    bool ensureSiteConfig() { return invoke<bool>(__func__, {}); }
    bool ensureStoreData() { return invoke<bool>(__func__, {}); }
    bool refreshStoreData() { return invoke<bool>(__func__, {}); }
    // A call without a coupon still hands on four arguments: preCreateOrder(3, 1, 2) passes 3, 1,
    // 2 and an empty string.
    bool preCreateOrder(int subscribeId, int quantity, int paymentId,
                        const QString &coupon = QString())
    {
        return invoke<bool>(__func__, {subscribeId, quantity, paymentId, coupon});
    }
    bool createOrder(int subscribeId, int quantity, int paymentId,
                     const QString &coupon = QString())
    {
        return invoke<bool>(__func__, {subscribeId, quantity, paymentId, coupon});
    }
    // Returns an int where createOrder returns a bool, so a caller can match the request argument
    // of orderCreated or operationFailed with its own call.
    int createOrderAsync(int subscribeId, int quantity, int paymentId,
                         const QString &coupon = QString())
    {
        return invoke<int>(__func__, {subscribeId, quantity, paymentId, coupon});
    }
    bool createResetTrafficOrder(int userSubscribeId, int paymentId)
    {
        return invoke<bool>(__func__, {userSubscribeId, paymentId});
    }
    int createResetTrafficOrderAsync(int userSubscribeId, int paymentId)
    {
        return invoke<int>(__func__, {userSubscribeId, paymentId});
    }
    bool createBalanceOrder(int subscribeId, int quantity)
    {
        return invoke<bool>(__func__, {subscribeId, quantity});
    }
    int createBalanceOrderAsync(int subscribeId, int quantity)
    {
        return invoke<int>(__func__, {subscribeId, quantity});
    }
    bool checkoutOrder(const QString &orderNo, const QString &device = QString())
    {
        return invoke<bool>(__func__, {orderNo, device});
    }
    // Uses the same runningOrderRequest as the Async order calls, so that property alone does not
    // tell a checkout from an order.
    int checkoutOrderAsync(const QString &orderNo, const QString &device = QString())
    {
        return invoke<int>(__func__, {orderNo, device});
    }
    bool fetchOrderStatus(const QString &orderNo) { return invoke<bool>(__func__, {orderNo}); }
    // Has no entry in the outcome table and returns nothing, so a test can only look at the call
    // itself.
    void cancelOrderStatusPolling() { invoke(__func__, {}); }
    QVariantMap getSubscription(int index) const { return ask<QVariantMap>(__func__, {index}); }
    QVariantMap getPaymentMethod(int index) const { return ask<QVariantMap>(__func__, {index}); }
    bool fetchOrderPreview(int subscribeId, int quantity, int paymentId,
                           const QString &coupon = QString())
    {
        return invoke<bool>(__func__, {subscribeId, quantity, paymentId, coupon});
    }
    // QML does not track what a method call returns. A binding that shows the preview also has to
    // read orderPreviewRevision, or orderPreviewChanged will not run it again.
    QVariantMap getOrderPreview(int subscribeId, int quantity, int paymentId,
                                const QString &coupon = QString()) const
    {
        return ask<QVariantMap>(__func__, {subscribeId, quantity, paymentId, coupon});
    }

signals:
    void isLoadingChanged();
    void siteConfigChanged();
    void subscriptionsChanged();
    void paymentMethodsChanged();
    void storeDataChanged();
    // Notifies for all five amounts, so one emission runs the bindings on each of them again.
    void preOrderChanged();
    void orderPreviewChanged();
    // Repeats the four arguments of the fetch before the error, so a listener can tell a failure
    // for an earlier selection from one for the current selection.
    void orderPreviewFailed(int subscribeId, int quantity, int paymentId, const QString &coupon,
                            const QString &error);
    void runningOrderRequestChanged();
    void orderCreated(const QString &orderNo, int request);
    void checkoutReady(const QString &checkoutUrl, const QString &checkoutType,
                       const QString &payUrl, const QString &qrCode, const QString &urlScheme,
                       int request);
    // No outcome in the constructor names this signal or orderDropped, so a test that needs either
    // one emits it.
    void balanceCheckoutCompleted(const QString &orderNo, int request);
    void orderStatusUpdated(const QString &orderNo, int status);
    void orderStatusFailed(const QString &orderNo, const QString &error);
    void operationFailed(const QString &error, int request);
    void orderDropped(int request);
};

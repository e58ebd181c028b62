#include "announcementHandler.h"
#include "metaDescription.h"
#include "qrCodeHandler.h"
#include "storeHandler.h"
#include "testMain.h"
#include "ticketHandler.h"

using namespace Qt::StringLiterals;

// The screens are written against these names: a rename here breaks them without a compile error.
// The Async forms the screens call are held to the screens' stand-ins by the fake-contract test.
class TestServiceInterfaces : public QObject
{
    Q_OBJECT

private slots:
    void qmlInterface_data();
    void qmlInterface();
};

void TestServiceInterfaces::qmlInterface_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("store")
        << &StoreHandler::staticMetaObject
        << QStringList{
               "property bool isLoading NOTIFY isLoadingChanged",
               "property QStringList subscriptionNames NOTIFY subscriptionsChanged",
               "property QStringList paymentMethodNames NOTIFY paymentMethodsChanged",
               "property bool hasSiteConfig NOTIFY siteConfigChanged",
               "property bool hasStoreSubscriptions NOTIFY subscriptionsChanged",
               "property bool hasPaymentMethods NOTIFY paymentMethodsChanged",
               "property bool hasStoreData NOTIFY storeDataChanged",
               "property bool hasBalancePaymentMethod NOTIFY paymentMethodsChanged",
               "property double calculatedAmount NOTIFY preOrderChanged",
               "property double calculatedPrice NOTIFY preOrderChanged",
               "property double couponDiscount NOTIFY preOrderChanged",
               "property double calculatedDiscount NOTIFY preOrderChanged",
               "property double calculatedFee NOTIFY preOrderChanged",
               "property QString currencySymbol NOTIFY siteConfigChanged",
               "property int orderPreviewRevision NOTIFY orderPreviewChanged",
               "signal public void isLoadingChanged()",
               "signal public void siteConfigChanged()",
               "signal public void subscriptionsChanged()",
               "signal public void paymentMethodsChanged()",
               "signal public void storeDataChanged()",
               "signal public void preOrderChanged()",
               "signal public void orderPreviewChanged()",
               "signal public void orderPreviewFailed(int subscribeId, int quantity, int "
               "paymentId, "
               "QString coupon, QString error)",
               "signal public void orderCreated(QString orderNo)",
               "signal public void checkoutReady(QString checkoutUrl, QString checkoutType, "
               "QString payUrl, QString qrCode, QString urlScheme)",
               "signal public void balanceCheckoutCompleted(QString orderNo)",
               "signal public void orderStatusUpdated(QString orderNo, int status)",
               "signal public void orderStatusFailed(QString orderNo, QString error)",
               "signal public void operationFailed(QString error)",
               "signal public void orderDropped()",
               "slot public bool fetchSiteConfig()",
               "slot public bool fetchSubscriptions()",
               "slot public bool fetchPaymentMethods()",
               "slot public bool ensureSiteConfig()",
               "slot public bool ensureStoreData()",
               "slot public bool refreshStoreData()",
               "slot public bool preCreateOrder(int subscribeId, int quantity, int paymentId, "
               "QString coupon)",
               "slot public bool preCreateOrder(int subscribeId, int quantity, int paymentId) "
               "[default arguments]",
               "slot public bool createOrder(int subscribeId, int quantity, int paymentId, QString "
               "coupon)",
               "slot public bool createOrder(int subscribeId, int quantity, int paymentId) "
               "[default arguments]",
               "slot public bool createResetTrafficOrder(int userSubscribeId, int paymentId)",
               "slot public bool createBalanceOrder(int subscribeId, int quantity)",
               "slot public bool checkoutOrder(QString orderNo, QString device)",
               "slot public bool checkoutOrder(QString orderNo) [default arguments]",
               "slot public bool fetchOrderStatus(QString orderNo)",
               "slot public void cancelOrderStatusPolling()",
               "slot public QVariantMap getSubscription(int index) const",
               "slot public QVariantMap getPaymentMethod(int index) const",
               "slot public bool fetchOrderPreview(int subscribeId, int quantity, int paymentId, "
               "QString coupon)",
               "slot public bool fetchOrderPreview(int subscribeId, int quantity, int paymentId) "
               "[default arguments]",
               "slot public QVariantMap getOrderPreview(int subscribeId, int quantity, int "
               "paymentId, QString coupon) const",
               "slot public QVariantMap getOrderPreview(int subscribeId, int quantity, int "
               "paymentId) const [default arguments]",
           };
    QTest::newRow("ticket")
        << &TicketHandler::staticMetaObject
        << QStringList{
               "property bool isLoading NOTIFY isLoadingChanged",
               "property int ticketCount NOTIFY ticketsChanged",
               "property int totalTickets NOTIFY ticketsChanged",
               "property int currentPage NOTIFY ticketsChanged",
               "property int pageSize NOTIFY ticketsChanged",
               "property bool isUploadingImage NOTIFY isUploadingImageChanged",
               "signal public void isLoadingChanged()",
               "signal public void ticketsChanged()",
               "signal public void ticketDetailFetched()",
               "signal public void ticketCreated(int ticketId)",
               "signal public void followCreated()",
               "signal public void ticketClosed()",
               "signal public void isUploadingImageChanged()",
               "signal public void operationFailed(QString error)",
               "slot public bool fetchTickets(int page, int size, int status)",
               "slot public bool fetchTickets(int page, int size) [default arguments]",
               "slot public bool fetchTickets(int page) [default arguments]",
               "slot public bool fetchTickets() [default arguments]",
               "slot public bool ensureTickets(int page, int size, int status)",
               "slot public bool ensureTickets(int page, int size) [default arguments]",
               "slot public bool ensureTickets(int page) [default arguments]",
               "slot public bool ensureTickets() [default arguments]",
               "slot public bool fetchTicketDetail(int ticketId)",
               "slot public bool createTicket(QString title, QString description)",
               "slot public bool createFollow(int ticketId, QString content)",
               "slot public bool createImageFollow(int ticketId, QUrl imageUrl)",
               "slot public bool startImageFollow(int ticketId, QUrl imageUrl)",
               "slot public bool closeTicket(int ticketId)",
               "slot public QVariantMap getTicket(int index) const",
               "slot public QVariantMap getDetailTicket() const",
               "slot public QVariantList getFollows() const",
               "slot public bool hasFetchedTickets(int status, int page, int size) const",
               "slot public bool hasFetchedTickets(int status, int page) const [default arguments]",
               "slot public bool hasFetchedTickets(int status) const [default arguments]",
               "slot public bool hasFetchedTickets() const [default arguments]",
               "slot public void invalidateCache()",
           };
    QTest::newRow("announcement")
        << &AnnouncementHandler::staticMetaObject
        << QStringList{
               "property bool isLoading NOTIFY isLoadingChanged",
               "property int popupAnnouncementCount NOTIFY popupAnnouncementsChanged",
               "property int pageAnnouncementCount NOTIFY pageAnnouncementsChanged",
               "property bool hasFetchedPageAnnouncements NOTIFY pageAnnouncementsChanged",
               "signal public void isLoadingChanged()",
               "signal public void popupAnnouncementsChanged()",
               "signal public void pageAnnouncementsChanged()",
               "signal public void operationFailed(QString error)",
               "slot public bool fetchPopupAnnouncements(int page, int size)",
               "slot public bool fetchPopupAnnouncements(int page) [default arguments]",
               "slot public bool fetchPopupAnnouncements() [default arguments]",
               "slot public bool fetchPageAnnouncements(int page, int size)",
               "slot public bool fetchPageAnnouncements(int page) [default arguments]",
               "slot public bool fetchPageAnnouncements() [default arguments]",
               "slot public bool ensurePageAnnouncements(int page, int size)",
               "slot public bool ensurePageAnnouncements(int page) [default arguments]",
               "slot public bool ensurePageAnnouncements() [default arguments]",
               "slot public QVariantMap getPopupAnnouncement(int index) const",
               "slot public QVariantMap getPageAnnouncement(int index) const",
           };
    QTest::newRow("qrCode") << &QrCodeHandler::staticMetaObject
                            << QStringList{
                                   "property QString text NOTIFY textChanged WRITE",
                                   "property QString imageDataUrl NOTIFY imageChanged",
                                   "signal public void textChanged()",
                                   "signal public void imageChanged()",
                                   "signal public void qrCodeSaved(QString location)",
                                   "signal public void operationFailed(QString error)",
                                   "slot public void setText(QString text)",
                                   "slot public bool saveQrCode()",
                               };
}

void TestServiceInterfaces::qmlInterface()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, members);
    QStringList described = describeMembers(*meta);
    described.removeIf([](const QString &member) { return member.contains("Async("_L1); });
    QCOMPARE(described, members);
}

BRELVIX_TEST_MAIN(TestServiceInterfaces)
#include "tst_serviceInterfaces.moc"

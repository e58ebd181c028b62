#include "announcementHandler.h"
#include "qrCodeHandler.h"
#include "storeHandler.h"
#include "testMain.h"
#include "ticketHandler.h"

#include <QMetaMethod>
#include <QMetaProperty>

using namespace Qt::StringLiterals;

namespace {

// "name type notify", with " writable" for a property QML may set.
QStringList propertiesOf(const QMetaObject &meta)
{
    QStringList described;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QString text = u"%1 %2 %3"_s.arg(QLatin1StringView(property.name()),
                                         QLatin1StringView(property.typeName()),
                                         QLatin1StringView(property.notifySignal().name()));
        if (property.isWritable())
            text += " writable"_L1;
        described.append(text);
    }
    return described;
}

// Signals with their parameter names (QML handlers receive them by name), slots with their
// signatures; a default argument shows as a shorter overload, as QML sees it.
QStringList methodsOf(const QMetaObject &meta)
{
    QStringList described;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const QString access =
            method.access() == QMetaMethod::Public ? QString() : u"non-public "_s;
        if (method.methodType() == QMetaMethod::Signal) {
            QStringList parameters;
            for (int p = 0; p < method.parameterCount(); ++p) {
                parameters.append(u"%1 %2"_s.arg(QLatin1StringView(method.parameterTypeName(p)),
                                                 QLatin1StringView(method.parameterNames().at(p))));
            }
            described.append(
                access
                + u"signal %1(%2)"_s.arg(QLatin1StringView(method.name()), parameters.join(u',')));
        } else {
            described.append(access
                             + u"%1 %2"_s.arg(QLatin1StringView(method.typeName()),
                                              QLatin1StringView(method.methodSignature())));
        }
    }
    return described;
}

} // namespace

// The screens are written against these names: a rename here breaks them without a compile error.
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
    QTest::addColumn<QStringList>("properties");
    QTest::addColumn<QStringList>("methods");

    QTest::newRow("store") << &StoreHandler::staticMetaObject
                           << QStringList{
                                  u"isLoading bool isLoadingChanged"_s,
                                  u"subscriptionNames QStringList subscriptionsChanged"_s,
                                  u"paymentMethodNames QStringList paymentMethodsChanged"_s,
                                  u"hasSiteConfig bool siteConfigChanged"_s,
                                  u"hasStoreSubscriptions bool subscriptionsChanged"_s,
                                  u"hasPaymentMethods bool paymentMethodsChanged"_s,
                                  u"hasStoreData bool storeDataChanged"_s,
                                  u"hasBalancePaymentMethod bool paymentMethodsChanged"_s,
                                  u"calculatedAmount double preOrderChanged"_s,
                                  u"calculatedPrice double preOrderChanged"_s,
                                  u"couponDiscount double preOrderChanged"_s,
                                  u"currencySymbol QString siteConfigChanged"_s,
                                  u"orderPreviewRevision int orderPreviewChanged"_s,
                              }
                           << QStringList{
                                  u"signal isLoadingChanged()"_s,
                                  u"signal siteConfigChanged()"_s,
                                  u"signal subscriptionsChanged()"_s,
                                  u"signal paymentMethodsChanged()"_s,
                                  u"signal storeDataChanged()"_s,
                                  u"signal preOrderChanged()"_s,
                                  u"signal orderPreviewChanged()"_s,
                                  u"signal orderCreated(QString orderNo)"_s,
                                  u"signal checkoutReady(QString checkoutUrl,QString checkoutType,"
                                  u"QString payUrl,QString qrCode,QString urlScheme)"_s,
                                  u"signal balanceCheckoutCompleted(QString orderNo)"_s,
                                  u"signal orderStatusUpdated(QString orderNo,int status)"_s,
                                  u"signal orderStatusFailed(QString orderNo,QString error)"_s,
                                  u"signal operationFailed(QString error)"_s,
                                  u"bool fetchSiteConfig()"_s,
                                  u"bool fetchSubscriptions()"_s,
                                  u"bool fetchPaymentMethods()"_s,
                                  u"bool ensureSiteConfig()"_s,
                                  u"bool ensureStoreData()"_s,
                                  u"bool refreshStoreData()"_s,
                                  u"bool preCreateOrder(int,int,int,QString)"_s,
                                  u"bool preCreateOrder(int,int,int)"_s,
                                  u"bool createOrder(int,int,int,QString)"_s,
                                  u"bool createOrder(int,int,int)"_s,
                                  u"bool createResetTrafficOrder(int,int)"_s,
                                  u"bool createBalanceOrder(int,int)"_s,
                                  u"bool checkoutOrder(QString,QString)"_s,
                                  u"bool checkoutOrder(QString)"_s,
                                  u"bool fetchOrderStatus(QString)"_s,
                                  u"void cancelOrderStatusPolling()"_s,
                                  u"QVariantMap getSubscription(int)"_s,
                                  u"QVariantMap getPaymentMethod(int)"_s,
                                  u"bool fetchOrderPreview(int,int,int)"_s,
                                  u"QVariantMap getOrderPreview(int,int,int)"_s,
                              };

    QTest::newRow("ticket") << &TicketHandler::staticMetaObject
                            << QStringList{
                                   u"isLoading bool isLoadingChanged"_s,
                                   u"ticketCount int ticketsChanged"_s,
                                   u"totalTickets int ticketsChanged"_s,
                                   u"currentPage int ticketsChanged"_s,
                                   u"pageSize int ticketsChanged"_s,
                                   u"isUploadingImage bool isUploadingImageChanged"_s,
                               }
                            << QStringList{
                                   u"signal isLoadingChanged()"_s,
                                   u"signal ticketsChanged()"_s,
                                   u"signal ticketDetailFetched()"_s,
                                   u"signal ticketCreated(int ticketId)"_s,
                                   u"signal followCreated()"_s,
                                   u"signal ticketClosed()"_s,
                                   u"signal isUploadingImageChanged()"_s,
                                   u"signal operationFailed(QString error)"_s,
                                   u"bool fetchTickets(int,int,int)"_s,
                                   u"bool fetchTickets(int,int)"_s,
                                   u"bool fetchTickets(int)"_s,
                                   u"bool fetchTickets()"_s,
                                   u"bool ensureTickets(int,int,int)"_s,
                                   u"bool ensureTickets(int,int)"_s,
                                   u"bool ensureTickets(int)"_s,
                                   u"bool ensureTickets()"_s,
                                   u"bool fetchTicketDetail(int)"_s,
                                   u"bool createTicket(QString,QString)"_s,
                                   u"bool createFollow(int,QString)"_s,
                                   u"bool createImageFollow(int,QUrl)"_s,
                                   u"bool closeTicket(int)"_s,
                                   u"QVariantMap getTicket(int)"_s,
                                   u"QVariantMap getDetailTicket()"_s,
                                   u"QVariantList getFollows()"_s,
                                   u"bool hasFetchedTickets(int,int,int)"_s,
                                   u"bool hasFetchedTickets(int,int)"_s,
                                   u"bool hasFetchedTickets(int)"_s,
                                   u"bool hasFetchedTickets()"_s,
                                   u"void invalidateCache()"_s,
                               };

    QTest::newRow("announcement")
        << &AnnouncementHandler::staticMetaObject
        << QStringList{
               u"isLoading bool isLoadingChanged"_s,
               u"popupAnnouncementCount int popupAnnouncementsChanged"_s,
               u"pageAnnouncementCount int pageAnnouncementsChanged"_s,
               u"hasFetchedPageAnnouncements bool pageAnnouncementsChanged"_s,
           }
        << QStringList{
               u"signal isLoadingChanged()"_s,
               u"signal popupAnnouncementsChanged()"_s,
               u"signal pageAnnouncementsChanged()"_s,
               u"signal operationFailed(QString error)"_s,
               u"bool fetchPopupAnnouncements(int,int)"_s,
               u"bool fetchPopupAnnouncements(int)"_s,
               u"bool fetchPopupAnnouncements()"_s,
               u"bool fetchPageAnnouncements(int,int)"_s,
               u"bool fetchPageAnnouncements(int)"_s,
               u"bool fetchPageAnnouncements()"_s,
               u"bool ensurePageAnnouncements(int,int)"_s,
               u"bool ensurePageAnnouncements(int)"_s,
               u"bool ensurePageAnnouncements()"_s,
               u"QVariantMap getPopupAnnouncement(int)"_s,
               u"QVariantMap getPageAnnouncement(int)"_s,
           };

    QTest::newRow("qrCode") << &QrCodeHandler::staticMetaObject
                            << QStringList{
                                   u"text QString textChanged writable"_s,
                                   u"imageDataUrl QString imageChanged"_s,
                               }
                            << QStringList{
                                   u"signal textChanged()"_s,
                                   u"signal imageChanged()"_s,
                                   u"signal qrCodeSaved(QString location)"_s,
                                   u"signal operationFailed(QString error)"_s,
                                   u"void setText(QString)"_s,
                                   u"bool saveQrCode()"_s,
                               };
}

void TestServiceInterfaces::qmlInterface()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, properties);
    QFETCH(QStringList, methods);
    QCOMPARE(propertiesOf(*meta), properties);
    QCOMPARE(methodsOf(*meta), methods);
}

BRELVIX_TEST_MAIN(TestServiceInterfaces)
#include "tst_serviceInterfaces.moc"

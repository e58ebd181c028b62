// The store and rewards screens of the real program against the demo backend: a plan bought
// with the demo coupon is ordered once at the previewed price, turns paid and joins the user's
// subscriptions; a traffic reset is bought the same way; points are redeemed for a plan.

#include "apiEndpoints.h"
#include "authHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "subscribeHandler.h"
#include "testMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

using namespace Qt::StringLiterals;

class StoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        // Paid soon after the checkout, so the page's first polls see it pending and a later one
        // paid.
        m_driver->demo().setPaymentDelay(1000);
        // No start-up announcement over the store.
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor([this] { return read("mainContent", "visible").toBool(); }));
        QVERIFY(AuthHandler::getInstance()->login(DemoData::Email, DemoData::Password));
        // The connection page would fetch the user's plans; here the test asks for them.
        QVERIFY(SubscribeHandler::getInstance()->fetchNodes());
        QVERIFY(m_driver->waitFor(
            [] { return SubscribeHandler::getInstance()->subscriptionCount() > 0; }, 10000));
    }

    void planBoughtWithCouponTurnsPaid()
    {
        showSection(1);
        QObject *page = storePage();
        const int row = catalogueRow(page, u"Standard"_s, 1);
        QVERIFY(row >= 0);

        QVERIFY(m_driver->click(u"planRow%1"_s.arg(row)));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->typeText(u"couponField"_s, DemoData::Coupon));
        QVERIFY(m_driver->click(u"applyCouponButton"_s));
        // Standard is 19.90 a month; the demo coupon takes 10 % off.
        QVERIFY(m_driver->waitFor([this] {
            return qFuzzyCompare(read("purchaseDrawer", "displayedAmount").toDouble(), 17.91);
        }));
        const QJsonObject previewed =
            lastBody(QString::fromLatin1(ApiEndpoints::Order::Pre.path()));
        QCOMPARE(previewed["coupon"].toString(), DemoData::Coupon);

        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(m_driver->waitFor(
            [&] { return checkoutOf(page)->property("paymentState") == u"waiting"_s; }));
        QCOMPARE(m_driver->openedUrls().size(), 1);
        QVERIFY(m_driver->openedUrls().first().startsWith(u"http://127.0.0.1:"_s));

        // Exactly one order, for what the preview priced.
        const QList<RecordedRequest> orders =
            m_driver->requestsTo(QString::fromLatin1(ApiEndpoints::Order::Purchase.path()));
        QCOMPARE(orders.size(), 1);
        const QJsonObject ordered = QJsonDocument::fromJson(orders.first().body).object();
        for (const char *key : {"subscribe_id", "quantity", "payment", "coupon"})
            QCOMPARE(ordered[QLatin1StringView(key)], previewed[QLatin1StringView(key)]);

        QVERIFY(m_driver->waitFor(
            [&] { return checkoutOf(page)->property("paymentState") == u"success"_s; }, 15000));
        QVERIFY(m_driver->waitFor([] { return hasSubscriptionToPlan(2); }, 10000));
        QVERIFY(m_driver->click(u"paymentOkButton"_s));
        QVERIFY(m_driver->waitFor([&] { return !page->property("paymentOverlayOpen").toBool(); }));
    }

    void trafficResetIsBought()
    {
        showSection(1);
        QObject *page = storePage();
        QVERIFY(m_driver->waitFor([this] { return read("resetTrafficCard", "visible").toBool(); },
                                  10000));
        // The card can show from the user's subscriptions before the store has loaded its payment
        // methods; it takes a click only once a method is chosen and the loading veil is gone.
        QVERIFY(m_driver->click(u"resetTrafficMouse"_s));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(m_driver->waitFor(
            [&] { return checkoutOf(page)->property("paymentState") == u"success"_s; }, 15000));
        QCOMPARE(
            m_driver->requestsTo(QString::fromLatin1(ApiEndpoints::Order::Reset.path())).size(), 1);
        QVERIFY(m_driver->click(u"paymentOkButton"_s));
    }

    void pointsAreRedeemed()
    {
        showSection(3);
        AuthHandler *auth = AuthHandler::getInstance();
        QVERIFY(
            m_driver->waitFor([this] { return read("redeemButton", "enabled").toBool(); }, 10000));
        QVERIFY(m_driver->waitFor([auth] { return auth->userBalance() > 0; }, 10000));
        const double before = auth->userBalance();
        QVERIFY(m_driver->click(u"redeemButton"_s));
        QVERIFY(
            m_driver->waitFor([this] { return read("redeemCheckoutDrawer", "opened").toBool(); }));
        const double cost = read("redeemCheckoutDrawer", "pointsCost").toDouble();
        QVERIFY(cost > 0);
        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(m_driver->waitFor(
            [&] { return qAbs(auth->userBalance() - (before - cost)) < 0.005; }, 10000));
        QVERIFY(!read("redeemCheckoutDrawer", "visible").toBool() || m_driver->waitFor([this] {
            return !read("redeemCheckoutDrawer", "visible").toBool();
        }));
        // Points are paid from the balance: no payment page besides the two of the store.
        QCOMPARE(m_driver->openedUrls().size(), 2);
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    QVariant read(const char *objectName, const char *property) const
    {
        return m_driver->read(QString::fromUtf8(objectName), property);
    }

    void showSection(int section)
    {
        QObject *view = m_driver->find(u"mainContent"_s);
        QVERIFY(QMetaObject::invokeMethod(view, "selectMenuSection", Q_ARG(QVariant, section)));
        QVERIFY(m_driver->waitFor(
            [view, section] { return view->property("currentSection").toInt() == section; }));
    }

    QObject *storePage() const
    {
        return m_driver->find(u"mainContent"_s)->property("storePage").value<QObject *>();
    }

    static QObject *checkoutOf(QObject *page)
    {
        return page->property("checkout").value<QObject *>();
    }

    // The catalogue row of the named plan and quantity, once the catalogue is there; -1 when not.
    int catalogueRow(QObject *page, const QString &planName, int quantity) const
    {
        int found = -1;
        m_driver->waitFor(
            [&] {
                const QVariantList rows = page->property("catalogPlanOptions").toList();
                const QVariantList plans = page->property("storePlans").toList();
                for (int i = 0; i < rows.size(); ++i) {
                    const QVariantMap item = rows.at(i).toMap();
                    const QVariantMap plan = plans.value(item["subscribe_index"].toInt()).toMap();
                    if (plan["name"].toString() == planName && item["quantity"].toInt() == quantity)
                        found = i;
                }
                return found >= 0;
            },
            10000);
        return found;
    }

    QJsonObject lastBody(const QString &path) const
    {
        const QList<RecordedRequest> requests = m_driver->requestsTo(path);
        return requests.isEmpty() ? QJsonObject()
                                  : QJsonDocument::fromJson(requests.last().body).object();
    }

    static bool hasSubscriptionToPlan(int planId)
    {
        SubscribeHandler *subscriptions = SubscribeHandler::getInstance();
        for (int i = 0; i < subscriptions->subscriptionCount(); ++i) {
            if (subscriptions->getSubscription(i).value(u"subscribe_id"_s).toInt() == planId)
                return true;
        }
        return false;
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(StoreTest)

#include "tst_store.moc"

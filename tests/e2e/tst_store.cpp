// The store and rewards screens of the real program against the demo backend: a plan bought
// with the demo coupon through each payment method, and for a year at the plan's discount, is
// ordered once for the total shown, turns paid and joins the user's subscriptions; a payment QR
// code leaves the official site's own code alone; a traffic reset is bought the same way, from the
// connection card's shortcut; points are redeemed for a plan; a plan is bought from the keyboard
// alone.

#include "apiEndpoints.h"
#include "authHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "freedMemoryQuarantine.h"
#include "qrCodeHandler.h"
#include "qrImageProvider.h"
#include "subscribeHandler.h"
#include "testMain.h"
#include "versionChecker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The demo's Unlimited plan, and the drawer's row of its WeChat Pay method (checked out by QR
// code).
constexpr int UnlimitedPlanId = 4;
constexpr int WeChatPayRow = 2;

} // namespace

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
            [] { return SubscribeHandler::getInstance()->subscriptionCount() > 0; }));
    }

    // Bought first: the offer is for the user's first subscription, which the plans bought
    // below may come before. The connection card's shortcut opens the store on the offer.
    void trafficResetIsBought()
    {
        // The program starts on the connection page.
        QCOMPARE(read("mainContent", "currentSection").toInt(), 0);
        QVERIFY(m_driver->waitFor(
            [this] { return read("summaryResetTrafficButton", "visible").toBool(); }));
        QVERIFY(m_driver->click(u"summaryResetTrafficButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("mainContent", "currentSection") == 1; }));
        QObject *page = storePage();
        QVERIFY(read("resetTrafficCard", "visible").toBool());
        QVERIFY(page->property("resetTrafficMode").toBool());
        QVERIFY(read("resetTrafficMark", "on").toBool());
        // The card can show from the user's subscriptions before the store has loaded its payment
        // methods; it takes a click only once a method is chosen and the loading veil is gone.
        QVERIFY(m_driver->click(u"resetTrafficMouse"_s));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(m_driver->waitFor(
            [&] { return checkoutOf(page)->property("paymentState") == u"success"_s; }));
        QCOMPARE(
            m_driver->requestsTo(QString::fromLatin1(ApiEndpoints::Order::Reset.path())).size(), 1);
        QVERIFY(m_driver->click(u"paymentOkButton"_s));
    }

    // A plan bought with the demo coupon through each payment method is ordered once, for the
    // total the drawer showed: the card's, Alipay's with its fee, WeChat Pay's paid by QR code,
    // and a year's with the plan's own discount. The coupon is applied before the method is
    // chosen, as a buyer may do. The order turns paid and joins the user's subscriptions.
    void couponOrderPaysTheTotalShown_data()
    {
        QTest::addColumn<int>("methodRow");
        QTest::addColumn<int>("paymentId");
        QTest::addColumn<bool>("fee");
        QTest::addColumn<bool>("qr");
        QTest::addColumn<int>("months");
        QTest::newRow("card") << 0 << 2 << false << false << 1;
        QTest::newRow("alipay with a fee") << 1 << 3 << true << false << 1;
        QTest::newRow("wechat pay by qr code") << 2 << 4 << false << true << 1;
        QTest::newRow("a year at the plan's discount") << 0 << 2 << false << false << 12;
    }

    void couponOrderPaysTheTotalShown()
    {
        QFETCH(int, methodRow);
        QFETCH(int, paymentId);
        QFETCH(bool, fee);
        QFETCH(bool, qr);
        QFETCH(int, months);
        const qsizetype openedBefore = m_driver->openedUrls().size();
        const QMap<int, qint64> heldBefore = expiriesOfPlan(UnlimitedPlanId);
        QJsonObject ordered;
        buyUnlimitedWithCoupon(methodRow, fee, months, &ordered);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ordered["coupon"].toString(), DemoData::Coupon);
        QCOMPARE(ordered["payment"].toObject()["id"].toInt(), paymentId);
        QCOMPARE(ordered["quantity"].toInt(), months);
        // Only the year's row has a discount of the plan's own.
        QCOMPARE(ordered["discount"].toDouble() > 0, months == 12);
        // A web page is opened; a QR code is drawn for a phone and nothing is opened.
        QCOMPARE(m_driver->openedUrls().size(), openedBefore + (qr ? 0 : 1));
        QCOMPARE(read("paymentQrImage", "visible").toBool(), qr);
        finishPayment();
        QVERIFY2(
            m_driver->waitFor([&] { return joined(heldBefore, expiriesOfPlan(UnlimitedPlanId)); }),
            "the paid plan is not among the user's subscriptions");
        // The next purchase starts afresh: no row chosen, no coupon filled in.
        QCOMPARE(storePage()->property("selectedSubIndex").toInt(), -1);
        QCOMPARE(read("couponField", "text").toString(), QString());
    }

    // On a desktop without a web browser the overlay says the payment page did not open, offers
    // its address to copy and as a QR code, and follows the payment all the same; the main
    // window's own notice stays away.
    void paymentPageThatCannotOpenIsOffered()
    {
        m_driver->setDesktopOpens(false);
        const auto opensAgain = qScopeGuard([this] { m_driver->setDesktopOpens(true); });
        QJsonObject ordered;
        buyUnlimitedWithCoupon(0, false, 1, &ordered);
        if (QTest::currentTestFailed())
            return;
        const QString page = m_driver->openedUrls().last();
        QVERIFY(m_driver->waitFor([this] {
            return read("paymentOverlayMessage", "text")
                .toString()
                .startsWith(u"The payment page could not be opened"_s);
        }));
        QCOMPARE(read("paymentAddress", "text").toString(), page);
        QVERIFY(read("paymentQrImage", "visible").toBool());
        QVERIFY(!read("openLinkFailedDialog", "visible").toBool());
        QVERIFY(m_driver->click(u"paymentCopyAddressButton"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), page);
        finishPayment();
    }

    // The session's token runs out while the overlay follows the payment: the poll it refuses
    // signs in again with the saved password and is asked once more, and the payment ends paid,
    // never covered by "session expired".
    void paymentIsFollowedThroughAnExpiredToken()
    {
        m_driver->demo().setPaymentDelay(5000);
        const auto quickAgain = qScopeGuard([this] { m_driver->demo().setPaymentDelay(1000); });
        const QString detail = QString::fromLatin1(ApiEndpoints::Order::Detail.path());
        const qsizetype pollsBefore = m_driver->requestsTo(detail).size();
        QJsonObject ordered;
        buyUnlimitedWithCoupon(0, false, 1, &ordered);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(
            m_driver->waitFor([&] { return m_driver->requestsTo(detail).size() > pollsBefore; }));
        const QByteArray expired = m_driver->requestsTo(detail).last().header("Authorization");
        const qsizetype pollsAtExpiry = m_driver->requestsTo(detail).size();
        m_driver->demo().expireSessions(DemoData::Email);

        finishPayment();
        // The poll after the expiry was refused, and asked again with the renewed token.
        QStringList tokens;
        for (const RecordedRequest &poll : m_driver->requestsTo(detail).mid(pollsAtExpiry))
            tokens.append(poll.header("Authorization") == expired ? u"expired"_s : u"renewed"_s);
        tokens.removeDuplicates();
        QCOMPARE(tokens, QStringList({u"expired"_s, u"renewed"_s}));
    }

    // The official site keeps its own QR code after a checkout that drew a payment QR code.
    void siteShowsItsOwnCodeAfterAQrCheckout()
    {
        const QString site = VersionChecker::getInstance()->updateUrl().trimmed();
        QVERIFY(site.startsWith(u"http://127.0.0.1:"_s));
        showSection(6);
        QrCodeHandler *qrCode = QrCodeHandler::getInstance();
        QVERIFY(m_driver->waitFor([qrCode, site] { return qrCode->text() == site; }));

        QJsonObject ordered;
        buyUnlimitedWithCoupon(WeChatPayRow, false, 1, &ordered);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(read("paymentQrImage", "visible").toBool());
        finishPayment();

        showSection(6);
        QCOMPARE(qrCode->text(), site);
        const QUrl drawn = read("qrImage", "source").toUrl();
        QCOMPARE(drawn.scheme(), u"image"_s);
        QCOMPARE(QrImageProvider::textOf(drawn.path().mid(1)), site);
    }

    void pointsAreRedeemed()
    {
        showSection(3);
        AuthHandler *auth = AuthHandler::getInstance();
        QVERIFY(m_driver->waitFor([this] { return read("redeemButton", "enabled").toBool(); }));
        QVERIFY(m_driver->waitFor([auth] { return auth->userBalance() > 0; }));
        const double before = auth->userBalance();
        const qsizetype openedBefore = m_driver->openedUrls().size();
        QVERIFY(m_driver->click(u"redeemButton"_s));
        QVERIFY(
            m_driver->waitFor([this] { return read("redeemCheckoutDrawer", "opened").toBool(); }));
        const double cost = read("redeemCheckoutDrawer", "pointsCost").toDouble();
        QVERIFY(cost > 0);
        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(
            m_driver->waitFor([&] { return qAbs(auth->userBalance() - (before - cost)) < 0.005; }));
        QVERIFY(!read("redeemCheckoutDrawer", "visible").toBool() || m_driver->waitFor([this] {
            return !read("redeemCheckoutDrawer", "visible").toBool();
        }));
        // Points are paid from the balance: no payment page opens.
        QCOMPARE(m_driver->openedUrls().size(), openedBefore);
    }

    // At the minimum size, Premium for three months through Alipay with the demo coupon, the
    // method list scrolled to its end: WeChat Pay, then Alipay again. Each row clicked stays
    // where it was while its price is worked out (the breakdown goes) and once it comes (the
    // lines, with the method's fee or without); the list never runs under the summary, has the
    // room the summary leaves, and nothing is kept blank below Purchase. The coupon field is
    // whole in sight above the summary's lines once the coupon is applied, and again once Alipay
    // is back.
    void checkoutRowsStayPutAtTheMinimumSize()
    {
        QQuickWindow *window = m_driver->window();
        const QSize shownSize = window->size();
        const auto sizeBack = qScopeGuard([&] { resizeTo(shownSize); });
        resizeTo(window->minimumSize());
        QCOMPARE(window->size(), QSize(360, 560));
        showSection(1);
        QObject *checkout = checkoutOf(storePage());
        const int row = catalogueRow(storePage(), u"Premium"_s, 3);
        QVERIFY(row >= 0);
        QVERIFY(m_driver->click(u"planRow%1"_s.arg(row)));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->click(u"paymentRow1"_s));
        QVERIFY(m_driver->typeText(u"couponField"_s, DemoData::Coupon));
        QVERIFY(m_driver->click(u"applyCouponButton"_s));
        QVERIFY(m_driver->waitFor([this, checkout] {
            return checkout->property("appliedCoupon") == DemoData::Coupon
                && read("feeRow", "visible").toBool();
        }));
        QQuickItem *list = item("checkoutScroll")->property("contentItem").value<QQuickItem *>();
        QVERIFY(list);
        const auto couponWholeInSight = [&] {
            QVERIFY(m_driver->waitForFrames());
            const QRectF field = sceneRect(item("couponField"));
            QVERIFY2(QRectF(QPointF(), window->size()).contains(field),
                     "the coupon field is out of the window");
            QVERIFY2(field.top() >= sceneRect(item("checkoutScroll")).bottom() - 0.5,
                     "the coupon field is cut by the list above it");
        };
        // The coupon's line came: the field applied stays whole in sight.
        couponWholeInSight();
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        QVERIFY(m_driver->waitFor([list] { return list->property("atYEnd").toBool(); }));

        choosePaymentInPlace(u"paymentRow2"_s, false, true);
        choosePaymentInPlace(u"paymentRow1"_s, true, false);
        couponWholeInSight();

        const qreal rowSpace = 2 * 64 + 4;
        QVERIFY2(item("checkoutScroll")->height() >= rowSpace,
                 qPrintable(u"the list shows %1 px"_s.arg(item("checkoutScroll")->height())));
        const qreal purchaseEnd = sceneRect(item("submitButton")).bottom();
        QVERIFY2(window->height() - purchaseEnd <= 16 + 2,
                 qPrintable(u"%1 px below Purchase"_s.arg(window->height() - purchaseEnd)));
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(m_driver->waitFor([this] { return !read("purchaseDrawer", "visible").toBool(); }));
    }

    // A plan bought from the keyboard alone: Return on its row, on the policy's one answer and on
    // Purchase, each showing its ring; "Payment successful" has its OK ringed, and Return on it
    // gives the plan's row the keyboard back, ring and all.
    void planBoughtFromTheKeyboard()
    {
        showSection(1);
        const int row = catalogueRow(storePage(), u"Standard"_s, 1);
        QVERIFY(row >= 0);
        const QString rowName = u"planRow%1"_s.arg(row);
        QVERIFY(m_driver->tabTo(rowName));
        QVERIFY2(m_driver->ringShown(), "the plan's row shows its ring");
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([this] { return read("noRefundDialog", "opened").toBool(); }));
        QVERIFY2(keyboardIsIn("noRefundUnderstandButton") && m_driver->ringShown(),
                 "the policy's one answer has the keyboard, ring and all");
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->waitFor([this] { return read("submitButton", "enabled").toBool(); }));
        QVERIFY(m_driver->tabTo(u"submitButton"_s));
        QVERIFY2(m_driver->ringShown(), "Purchase shows its ring");
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QObject *checkout = checkoutOf(storePage());
        QVERIFY(m_driver->waitFor(
            [checkout] { return checkout->property("paymentState") == u"success"_s; }));
        QVERIFY2(
            m_driver->waitFor(
                [this] { return keyboardIsIn("paymentOkButton") && m_driver->ringShown(); }),
            qPrintable(u"\"Payment successful\" has its OK ringed; the keyboard is on %1"_s.arg(
                holderName())));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [checkout] { return !checkout->property("paymentOverlayOpen").toBool(); }));
        QVERIFY2(
            m_driver->waitFor([this, rowName] {
                return m_driver->keyboardIsIn(rowName) && m_driver->ringShown();
            }),
            qPrintable(u"the plan's row has the keyboard back, ring and all; it is on %1"_s.arg(
                holderName())));
    }

    // Sign-out empties the payment methods while the checkout drawer is closed; the next resizes of
    // the window lay the drawer out again without the deleted rows. Freed memory is held and
    // overwritten meanwhile, so a row still read after its deletion crashes here every time. Last:
    // it signs out.
    void resizeAfterSignOutFromTheCheckout()
    {
        showSection(1);
        const int row = catalogueRow(storePage(), u"Unlimited"_s, 1);
        QVERIFY(row >= 0);
        QVERIFY(m_driver->click(u"planRow%1"_s.arg(row)));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("paymentRow0", "visible").toBool(); }));
        QObject *drawer = m_driver->find(u"purchaseDrawer"_s);
        QVERIFY(m_driver->waitFor([drawer] { return drawer->property("opened").toBool(); }));
        QQuickWindow *window = m_driver->window();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(m_driver->waitFor([drawer] { return !drawer->property("visible").toBool(); }));

        const FreedMemoryQuarantine quarantine;
        QVERIFY(m_driver->click(u"menuButton"_s));
        QVERIFY(m_driver->click(u"logoutButton"_s));
        QVERIFY(m_driver->waitFor([] { return !AuthHandler::getInstance()->isLoggedIn(); }));
        QTest::qWait(0); // the rows' deferred deletion
        for (const QSize size : {QSize(440, 720), QSize(380, 600), QSize(360, 560)}) {
            window->resize(size);
            QVERIFY(m_driver->waitFor(
                [window, size] { return window->contentItem()->size() == QSizeF(size); }));
            QVERIFY2(
                m_driver->waitForFrames(3),
                qPrintable(u"no frames drawn at %1x%2"_s.arg(size.width()).arg(size.height())));
        }
        QVERIFY(m_driver->waitFor([this] { return read("loginButton", "visible").toBool(); }));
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

    // Chooses the Unlimited plan for this many months, applies the demo coupon, then picks the
    // payment method of the drawer's row and buys; ordered is the order as the backend recorded
    // it, once its amount has been checked against the total the drawer showed.
    void buyUnlimitedWithCoupon(int methodRow, bool fee, int months, QJsonObject *ordered)
    {
        showSection(1);
        QObject *page = storePage();
        QObject *checkout = checkoutOf(page);
        const int row = catalogueRow(page, u"Unlimited"_s, months);
        QVERIFY(row >= 0);
        QVERIFY(m_driver->click(u"planRow%1"_s.arg(row)));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor([this] { return read("purchaseDrawer", "opened").toBool(); }));
        QVERIFY(m_driver->typeText(u"couponField"_s, DemoData::Coupon));
        QVERIFY(m_driver->click(u"applyCouponButton"_s));
        QVERIFY(m_driver->waitFor(
            [checkout] { return checkout->property("appliedCoupon") == DemoData::Coupon; }));
        QVERIFY(m_driver->click(u"paymentRow%1"_s.arg(methodRow)));
        QVERIFY(m_driver->waitFor([this] { return read("submitButton", "enabled").toBool(); }));
        QCOMPARE(read("feeRow", "visible").toBool(), fee);
        const QString total = read("totalAmount", "text").toString();

        const qsizetype ordersBefore = orderRequests();
        QVERIFY(m_driver->click(u"submitButton"_s));
        QVERIFY(m_driver->waitFor(
            [checkout] { return checkout->property("paymentState") == u"waiting"_s; }));
        QCOMPARE(orderRequests(), ordersBefore + 1);
        *ordered = m_driver->demo().order(checkout->property("paymentOrderNo").toString());
        const QString amount = QString::number(ordered->value("amount").toDouble() / 100, 'f', 2);
        QCOMPARE(total, u"¥"_s + amount);
    }

    QQuickItem *item(const char *objectName) const
    {
        return qobject_cast<QQuickItem *>(m_driver->find(QString::fromUtf8(objectName)));
    }

    static QRectF sceneRect(const QQuickItem *shown)
    {
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    }

    void resizeTo(const QSize &size)
    {
        QQuickWindow *window = m_driver->window();
        window->resize(size);
        QVERIFY(m_driver->waitFor(
            [window, size] { return window->contentItem()->size() == QSizeF(size); }));
        QVERIFY(m_driver->waitForFrames());
    }

    // Clicks the payment row and checks, once what it brings is drawn, that it is where it was:
    // while the price is worked out (when it is not held yet) and once it has come, with or
    // without a fee line. The list ends above the summary each time.
    void choosePaymentInPlace(const QString &rowName, bool fee, bool workedOut)
    {
        QQuickItem *row = qobject_cast<QQuickItem *>(m_driver->find(rowName));
        QVERIFY(row);
        QVERIFY(m_driver->waitForFrames());
        const qreal place = sceneRect(row).y();
        const auto checkInPlace = [&](const char *step) {
            QVERIFY(m_driver->waitForFrames());
            QVERIFY2(qFuzzyCompare(sceneRect(row).y(), place),
                     qPrintable(u"%1 %2: at %3, was at %4"_s.arg(rowName, QLatin1String(step))
                                    .arg(sceneRect(row).y())
                                    .arg(place)));
            QVERIFY2(sceneRect(item("checkoutScroll")).bottom()
                         <= sceneRect(item("checkoutFooter")).top(),
                     "the list runs under the summary");
        };
        const auto gate = std::make_shared<FakeGate>();
        m_driver->demo().holdPrices(gate);
        const auto released = qScopeGuard([&] {
            gate->open();
            m_driver->demo().holdPrices({});
        });
        QVERIFY(m_driver->click(rowName));
        QCOMPARE(read("purchaseDrawer", "previewLoading").toBool(), workedOut);
        if (workedOut) {
            QVERIFY(!read("subtotalRow", "visible").toBool());
            checkInPlace("while its price is worked out");
            if (QTest::currentTestFailed())
                return;
        }
        gate->open();
        QVERIFY(m_driver->waitFor([this, fee] {
            return !read("purchaseDrawer", "previewLoading").toBool()
                && read("subtotalRow", "visible").toBool()
                && read("feeRow", "visible").toBool() == fee;
        }));
        checkInPlace("once its price has come");
    }

    QString holderName() const
    {
        const QQuickItem *holder = m_driver->window()->activeFocusItem();
        if (!holder)
            return u"nobody"_s;
        return u"%1 (%2, reason %3, in %4)"_s
            .arg(holder->objectName(), QString::fromLatin1(holder->metaObject()->className()))
            .arg(holder->property("focusReason").toInt())
            .arg(holder->parentItem() ? holder->parentItem()->objectName() : QString());
    }

    bool keyboardIsIn(const char *objectName) const
    {
        return m_driver->keyboardIsIn(QString::fromLatin1(objectName));
    }

    // Waits for the demo to report the order paid and closes the overlay.
    void finishPayment()
    {
        QObject *checkout = checkoutOf(storePage());
        QVERIFY(m_driver->waitFor(
            [checkout] { return checkout->property("paymentState") == u"success"_s; }));
        QVERIFY(m_driver->click(u"paymentOkButton"_s));
        QVERIFY(m_driver->waitFor(
            [checkout] { return !checkout->property("paymentOverlayOpen").toBool(); }));
    }

    qsizetype orderRequests() const
    {
        return m_driver->requestsTo(QString::fromLatin1(ApiEndpoints::Order::Purchase.path()))
                   .size()
            + m_driver->requestsTo(QString::fromLatin1(ApiEndpoints::Order::Renewal.path())).size();
    }

    static QObject *checkoutOf(QObject *page)
    {
        return page->property("checkout").value<QObject *>();
    }

    // The catalogue row of the named plan and quantity, once the catalogue is there; -1 when not.
    int catalogueRow(QObject *page, const QString &planName, int quantity) const
    {
        int found = -1;
        m_driver->waitFor([&] {
            const QVariantList rows = page->property("catalogPlanOptions").toList();
            const QVariantList plans = page->property("storePlans").toList();
            for (int i = 0; i < rows.size(); ++i) {
                const QVariantMap item = rows.at(i).toMap();
                const QVariantMap plan = plans.value(item["subscribe_index"].toInt()).toMap();
                if (plan["name"].toString() == planName && item["quantity"].toInt() == quantity)
                    found = i;
            }
            return found >= 0;
        });
        return found;
    }

    // The expiry of each of the user's subscriptions to the plan, by id.
    static QMap<int, qint64> expiriesOfPlan(int planId)
    {
        SubscribeHandler *subscriptions = SubscribeHandler::getInstance();
        QMap<int, qint64> expiries;
        for (int i = 0; i < subscriptions->subscriptionCount(); ++i) {
            const QVariantMap item = subscriptions->getSubscription(i);
            if (item.value(u"subscribe_id"_s).toInt() == planId)
                expiries.insert(item.value(u"id"_s).toInt(),
                                item.value(u"expire_time"_s).toLongLong());
        }
        return expiries;
    }

    // A payment joined the plan to the user's subscriptions: one is new, or one lasts longer.
    static bool joined(const QMap<int, qint64> &before, const QMap<int, qint64> &after)
    {
        for (auto held = after.cbegin(); held != after.cend(); ++held) {
            if (!before.contains(held.key()) || held.value() > before.value(held.key()))
                return true;
        }
        return false;
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(StoreTest)

#include "tst_store.moc"

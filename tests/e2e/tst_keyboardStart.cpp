// The real program worked from the keyboard alone where the program itself moves the keyboard:
// at a fresh start signed out, right after registering, and signed in past the welcome notice.
// Each time Space and Return pressed before any Tab press nothing (the backend hears no order or
// claim, the page stays, no dialog opens, the tunnel stays down), then one Tab rings a control
// and Space presses it. Signed out, that control leads to the sign-in form, whose Return signs
// in.

#include "apiEndpoints.h"
#include "authHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "testMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString NewEmail = u"keyboard@brelvix.test"_s;
const QString NewPassword = u"Keyboard2024"_s;

AuthHandler *session()
{
    return AuthHandler::getInstance();
}

} // namespace

class KeyboardStartE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"startupLoadingOverlay"_s, "active").toBool(); }));
    }

    void freshStartSignedOut()
    {
        keysBeforeTabPressNothing("at a fresh start signed out");
        // Every control of the signed-out page leads to the sign-in form.
        QVERIFY(m_driver->waitFor([this] { return m_driver->keyboardIsIn(u"emailField"_s); }));
    }

    void returnSignsInFromTheForm()
    {
        if (!m_driver->keyboardIsIn(u"emailField"_s))
            QSKIP("needs the sign-in form of the previous step");
        QVERIFY(m_driver->typeKeys(DemoData::Email));
        QVERIFY(m_driver->pressKey(Qt::Key_Tab));
        QVERIFY(m_driver->keyboardIsIn(u"passwordField"_s));
        QVERIFY(m_driver->typeKeys(DemoData::Password));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
        // The form went, and the keyboard with it: the page holds it, nothing hidden keeps it.
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->keyboardIsIn(u"pageKeyboardWaitPoint"_s); }));
    }

    void afterRegistering()
    {
        signOut();
        QVERIFY(m_driver->click(u"registerLinkButton"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"sendCodeButton"_s); }));
        QVERIFY(m_driver->typeText(u"emailField"_s, NewEmail));
        QVERIFY(clickOnceLaidOut(u"sendCodeButton"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"codeField"_s); }));
        QVERIFY(m_driver->typeText(u"codeField"_s, DemoData::VerificationCode));
        QVERIFY(clickOnceLaidOut(u"verifyButton"_s));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"confirmPasswordField"_s); }));
        QVERIFY(m_driver->typeText(u"passwordField"_s, NewPassword));
        QVERIFY(m_driver->typeText(u"confirmPasswordField"_s, NewPassword));
        QVERIFY(clickOnceLaidOut(u"createButton"_s));
        QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
        // A new account has no plan: the page offers the free plan's claim first.
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"freeTimeButton"_s); }));
        keysBeforeTabPressNothing("right after registering");
    }

    void signedInPastTheWelcomeNotice()
    {
        signOut();
        m_driver->demo().setPopupAnnouncements(true);
        QVERIFY(m_driver->typeText(u"emailField"_s, DemoData::Email));
        QVERIFY(m_driver->typeText(u"passwordField"_s, DemoData::Password));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([] { return session()->isLoggedIn(); }));
        QVERIFY2(m_driver->waitFor(
                     [this] { return m_driver->read(u"announcementDialog"_s, "opened").toBool(); }),
                 "the welcome notice opens after the sign-in");
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"announcementDialog"_s, "visible").toBool(); }));
        keysBeforeTabPressNothing("past the welcome notice");
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    // What a key that acted would have changed.
    struct Effects
    {
        qsizetype writes = 0;
        QString authPage;
        int section = 0;
        bool menu = false;
        bool tunnel = false;
        bool dialog = false;
        QQuickItem *keyboard = nullptr;

        bool operator==(const Effects &) const = default;
    };

    Effects effects() const
    {
        Effects now;
        for (const RecordedRequest &request : m_driver->backend().requests()) {
            if (request.method != "GET")
                ++now.writes;
        }
        QObject *view = m_driver->find(u"mainContent"_s);
        now.authPage = view->property("authPage").toString();
        now.section = view->property("currentSection").toInt();
        now.menu = view->property("showingMenu").toBool();
        QObject *service = m_driver->contextObject(u"service"_s);
        now.tunnel =
            service->property("isConnecting").toBool() || service->property("isConnected").toBool();
        for (const QString &name : {u"messageDialog"_s, u"announcementDialog"_s,
                                    u"noRemainingTrafficDialog"_s, u"vipUpgradeDialog"_s}) {
            if (m_driver->read(name, "visible").toBool())
                now.dialog = true;
        }
        now.keyboard = m_driver->window()->activeFocusItem();
        return now;
    }

    static QString describe(const Effects &effects)
    {
        return u"%1 writes, page \"%2\" section %3, menu %4, tunnel %5, dialog %6, keyboard on %7"_s
            .arg(effects.writes)
            .arg(effects.authPage)
            .arg(effects.section)
            .arg(effects.menu)
            .arg(effects.tunnel)
            .arg(effects.dialog)
            .arg(effects.keyboard ? effects.keyboard->objectName() : u"nobody"_s);
    }

    // Once the page has settled (no veil holds the keyboard, the program has placed it): Space
    // and Return press nothing, one Tab rings a control, and Space presses that one.
    void keysBeforeTabPressNothing(const char *where)
    {
        QVERIFY2(m_driver->waitFor([this] {
            const QQuickItem *holder = m_driver->window()->activeFocusItem();
            return holder && holder != m_driver->window()->contentItem()
                && !holder->property("isLoadingOverlayLayer").toBool();
        }),
                 qPrintable(u"%1: the page never settled: %2"_s.arg(QLatin1StringView(where),
                                                                    describe(effects()))));
        QVERIFY(m_driver->waitForFrames());
        const Effects before = effects();
        QVERIFY(m_driver->pressKey(Qt::Key_Space));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitForFrames());
        const Effects after = effects();
        QVERIFY2(after == before,
                 qPrintable(u"%1: a key before Tab acted: before %2; after %3"_s.arg(
                     QLatin1StringView(where), describe(before), describe(after))));

        QVERIFY(m_driver->pressKey(Qt::Key_Tab));
        QQuickItem *control = m_driver->window()->activeFocusItem();
        QVERIFY2(control && control->property("visualFocus").toBool(),
                 qPrintable(u"%1: one Tab rings a control; the keyboard is on %2"_s.arg(
                     QLatin1StringView(where), describe(effects()))));
        const auto *ring = control->findChild<QQuickItem *>(u"focusRing"_s);
        QVERIFY2(ring && ring->isVisible(), where);

        const Effects ringed = effects();
        QVERIFY(m_driver->pressKey(Qt::Key_Space));
        QVERIFY2(m_driver->waitFor([this, ringed] { return !(effects() == ringed); }),
                 qPrintable(u"%1: Space pressed the ringed control %2"_s.arg(
                     QLatin1StringView(where), control->objectName())));
    }

    // Typing can move a button (a hint box comes or goes): the click waits for the form's next
    // frames, or it lands where the button was.
    bool clickOnceLaidOut(const QString &objectName)
    {
        return m_driver->waitForFrames() && m_driver->click(objectName);
    }

    void signOut()
    {
        session()->logout();
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"loginButton"_s); }));
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(KeyboardStartE2eTest)

#include "tst_keyboardStart.moc"

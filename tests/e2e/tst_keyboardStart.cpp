// The real program at a fresh start, signed out, with no notice, worked from the keyboard alone:
// when the start-up veil lifts the keyboard is on the connection page, one Tab shows a control
// with its ring and Space presses it, and the sign-in form it leads to signs in on Return and
// hands the keyboard on to the page it opens.

#include "demoBackend.h"
#include "e2eDriver.h"
#include "testMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

class KeyboardStartE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
    }

    void oneTabShowsAControlAndSpacePressesIt()
    {
        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(QStringLiteral("startupLoadingOverlay"), "active").toBool();
        }));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn("subscriptionsPage"); }));
        QVERIFY(m_driver->pressKey(Qt::Key_Tab));
        QQuickItem *control = m_driver->window()->activeFocusItem();
        QVERIFY(control);
        QVERIFY2(control->inherits("QQuickAbstractButton"), control->metaObject()->className());
        QVERIFY(control->property("visualFocus").toBool());
        const auto *ring = control->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());

        // Every control of the signed-out page leads to the sign-in form.
        QVERIFY(m_driver->pressKey(Qt::Key_Space));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn("emailField"); }));
    }

    void returnSignsInAndTheConnectionPageTakesTheKeyboard()
    {
        if (!keyboardIsIn("emailField"))
            QSKIP("needs the sign-in form of the previous step");
        QVERIFY(m_driver->typeKeys(DemoData::Email));
        QVERIFY(m_driver->pressKey(Qt::Key_Tab));
        QVERIFY(keyboardIsIn("passwordField"));
        QVERIFY(m_driver->typeKeys(DemoData::Password));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QObject *auth = m_driver->contextObject(QStringLiteral("auth"));
        QVERIFY(m_driver->waitFor([auth] { return auth->property("isLoggedIn").toBool(); }));
        // The form went, and the keyboard with it: nothing hidden keeps it.
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn("subscriptionsPage"); }));
        QVERIFY(m_driver->window()->activeFocusItem()->isVisible());
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    bool keyboardIsIn(const char *objectName) const
    {
        return m_driver->keyboardIsIn(QString::fromLatin1(objectName));
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(KeyboardStartE2eTest)

#include "tst_keyboardStart.moc"

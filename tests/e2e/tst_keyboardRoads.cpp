// The real program at its smallest size, signed out, worked from the keyboard alone over the
// controls that once took only a click: the menu, past its sign-in header, to the version line,
// the one road to About; About's legal pages; and the close-behaviour dialog, which answers
// Return with the choice it shows, goes round its controls with Tab, and gives the keyboard
// back when dismissed. Every control Tab reaches shows its ring whole in sight.

#include "e2eDriver.h"
#include "secondStart.h"
#include "singleInstance.h"
#include "testMain.h"
#include "trayHandler.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class KeyboardRoadsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        // Xvfb has no system tray; the close-behaviour dialog asks only where there is one.
        m_driver->setTrayAvailable(true);
        QVERIFY(m_driver->start());
        m_tray = qobject_cast<TrayHandler *>(m_driver->contextObject(u"trayHandler"_s));
        QVERIFY(m_tray && m_tray->available());
        m_tray->setCloseBehavior(u"ask"_s);
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"startupLoadingOverlay"_s, "active").toBool(); }));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"pageKeyboardWaitPoint"_s); }));

        QQuickWindow *window = m_driver->window();
        window->resize(window->minimumSize());
        QVERIFY(m_driver->waitFor(
            [window] { return window->contentItem()->size() == QSizeF(360, 560); }));
        QVERIFY(m_driver->waitForFrames());
    }

    void versionLineLeadsToAboutAndALegalPage()
    {
        QVERIFY2(tabTo(u"menuButton"_s), qPrintable(m_lost));
        QVERIFY(m_driver->pressKey(Qt::Key_Space));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"menuOverlay"_s); }));
        // Once it has slid in whole, as the user sees it.
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"menuOverlay"_s, "openness").toReal() == 1; }));
        QVERIFY2(tabTo(u"profileLoginArea"_s), qPrintable(m_lost));
        // Far below the fold of the short menu; each Tab on the way shows where it is.
        QVERIFY2(tabTo(u"versionTap"_s), qPrintable(m_lost));

        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"aboutDialog"_s, "opened").toBool(); }));
        QVERIFY2(tabTo(u"termsRow"_s), qPrintable(m_lost));
        QVERIFY(m_driver->openedUrls().isEmpty());
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QCOMPARE(m_driver->openedUrls().size(), 1);
        QVERIFY2(m_driver->openedUrls().constFirst().endsWith(u"/en/docs/terms-of-service"_s),
                 qPrintable(m_driver->openedUrls().constFirst()));
        QVERIFY(m_driver->read(u"aboutDialog"_s, "visible").toBool());

        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"aboutDialog"_s, "visible").toBool(); }));
        QVERIFY2(keyboardIsIn(u"versionTap"_s), "the version line has the keyboard back");
        QVERIFY2(ringInSight(), "and its ring, in sight");

        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"menuOverlay"_s, "openness").toReal() == 0; }));
    }

    void closeDialogFromTheKeyboard()
    {
        QQuickWindow *window = m_driver->window();
        QQuickItem *holder = window->activeFocusItem();
        QVERIFY(holder);
        const bool holderRing = holder->property("visualFocus").toBool();

        // Opened, its OK has the keyboard with its ring; Tab goes round every control, ringed.
        window->close();
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"closeChoiceOverlay"_s, "opened").toBool(); }));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"closeChoiceOkButton"_s); }));
        QVERIFY2(ringInSight(), "OK shows its ring");
        for (const QString &name :
             {u"closeChoiceDismissButton"_s, u"minimizeToTrayOption"_s, u"exitAppOption"_s,
              u"rememberCloseChoice"_s, u"closeChoiceOkButton"_s}) {
            QVERIFY(m_driver->pressKey(Qt::Key_Tab));
            QVERIFY2(keyboardIsIn(name), qPrintable(name));
            QVERIFY2(ringInSight(), qPrintable(name + u" shows its ring"_s));
        }

        // Dismissed by Return on its cross: the window stays as it was, keyboard and all.
        QVERIFY(m_driver->pressKey(Qt::Key_Tab));
        QVERIFY(keyboardIsIn(u"closeChoiceDismissButton"_s));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"closeChoiceOverlay"_s, "visible").toBool(); }));
        QVERIFY(window->isVisible());
        QVERIFY2(window->activeFocusItem() == holder,
                 qPrintable(describe(window->activeFocusItem()) + u" in place of "_s
                            + describe(holder)));
        QCOMPARE(holder->property("visualFocus").toBool(), holderRing);

        // Asked again, Return at once answers with what shows chosen: the window hides in the
        // tray, nothing remembered; a second start brings it back.
        window->close();
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"closeChoiceOkButton"_s); }));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([window] { return !window->isVisible(); }));
        QCOMPARE(m_tray->closeBehavior(), u"ask"_s);
        QVERIFY(!m_tray->exitRequested());
        QCOMPARE(secondStartAsksToShow(m_driver->instanceName()), SingleInstance::HandOver::Shown);
        QVERIFY(m_driver->waitFor([window] { return window->isVisible(); }));
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    // Presses Tab until the keyboard is in the item of that name, a few rounds of the window's
    // controls at the most; every control it passes on the way shows its ring in sight.
    bool tabTo(const QString &objectName)
    {
        for (int step = 0; step < 40 && !keyboardIsIn(objectName); ++step) {
            if (!m_driver->pressKey(Qt::Key_Tab))
                return false;
            if (!ringInSight()) {
                m_lost =
                    u"no ring in sight on "_s + describe(m_driver->window()->activeFocusItem());
                return false;
            }
        }
        m_lost = u"Tab never reached "_s + objectName;
        return keyboardIsIn(objectName);
    }

    // The control with the keyboard draws its ring, whole inside the window and inside every
    // view that clips it.
    bool ringInSight() const
    {
        const QQuickWindow *window = m_driver->window();
        const QQuickItem *control = window->activeFocusItem();
        if (!control || !control->property("visualFocus").toBool())
            return false;
        const auto *ring = control->findChild<QQuickItem *>(u"focusRing"_s);
        if (!ring || !ring->isVisible())
            return false;
        const QRectF drawn = ring->mapRectToScene(ring->boundingRect());
        for (const QQuickItem *item = ring->parentItem(); item; item = item->parentItem()) {
            if (item->clip() && !item->mapRectToScene(item->boundingRect()).contains(drawn))
                return false;
        }
        return QRectF(QPointF(0, 0), window->size()).contains(drawn);
    }

    static QString describe(const QQuickItem *item)
    {
        return item
            ? QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName()
            : u"nothing"_s;
    }

    bool keyboardIsIn(const QString &objectName) const
    {
        return m_driver->keyboardIsIn(objectName);
    }

    std::unique_ptr<E2eDriver> m_driver;
    TrayHandler *m_tray = nullptr;
    // Where the last walk of tabTo went wrong.
    QString m_lost;
};

BRELVIX_TEST_GUI_MAIN(KeyboardRoadsE2eTest)

#include "tst_keyboardRoads.moc"

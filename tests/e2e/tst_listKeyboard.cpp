// The real program, signed in, worked from the keyboard alone through support and the
// announcements: from the menu into support, where the page holds the keyboard once its list has
// arrived and its veil lifted, no row taking it; Tab reaches the ticket with its ring, Return
// opens it, Tab reaches its reply field, which takes typing, and Escape closes it with the
// ticket's row holding the keyboard again; then the announcements, one opened by Return and
// closed by Escape the same way.

#include "e2eDriver.h"
#include "testMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class ListKeyboardE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->startSignedIn());
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"startupLoadingOverlay"_s, "active").toBool(); }));
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"pageKeyboardWaitPoint"_s); }));
    }

    void ticketOpensAndClosesFromTheKeyboard()
    {
        openSectionFromTheKeyboard(u"ticketButton"_s);
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"ticketRow_0"_s); }));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"ticketLoadingOverlay"_s, "active").toBool(); }));
        QVERIFY2(keyboardIsIn(u"pageKeyboardWaitPoint"_s),
                 qPrintable(u"the lifted veil gave the keyboard to %1, not to the page, which "
                            "holds it in front of its first filter"_s.arg(holderName())));

        QVERIFY(m_driver->tabTo(u"ticketRow_0"_s));
        QVERIFY(m_driver->ringShown());
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"detailDrawer"_s, "opened").toBool(); }));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"replyInput"_s, "enabled").toBool(); }));
        QVERIFY(m_driver->tabTo(u"replyInput"_s));
        QVERIFY(m_driver->typeKeys(u"Thanks"_s));
        QCOMPARE(m_driver->read(u"replyInput"_s, "text").toString(), u"Thanks"_s);

        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"detailDrawer"_s, "visible").toBool(); }));
        QVERIFY(keyboardIsIn(u"ticketRow_0"_s));
        QVERIFY(m_driver->ringShown());
    }

    void announcementOpensByReturnAndClosesByEscape()
    {
        openSectionFromTheKeyboard(u"announcementButton"_s);
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible(u"announcementRow_1"_s); }));
        QVERIFY(m_driver->tabTo(u"announcementRow_1"_s));
        QVERIFY(m_driver->ringShown());
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"announcementDialog"_s, "opened").toBool(); }));
        QVERIFY(m_driver->read(u"announcementDialog"_s, "activeFocus").toBool());

        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"announcementDialog"_s, "visible").toBool(); }));
        QVERIFY(keyboardIsIn(u"announcementRow_1"_s));
        QVERIFY(m_driver->ringShown());
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    // The menu opened from its button and the section's entry pressed with Return.
    void openSectionFromTheKeyboard(const QString &entry)
    {
        QVERIFY(m_driver->tabTo(u"menuButton"_s));
        QVERIFY(m_driver->pressKey(Qt::Key_Space));
        // The menu takes the keyboard once it starts to slide in.
        QVERIFY(m_driver->waitFor([this] { return keyboardIsIn(u"menuOverlay"_s); }));
        QVERIFY(m_driver->tabTo(entry));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(
            m_driver->waitFor([this] { return !mainView()->property("showingMenu").toBool(); }));
    }

    QString holderName() const
    {
        const QQuickItem *holder = m_driver->window()->activeFocusItem();
        return holder ? holder->objectName() + u" ("_s
                + QString::fromLatin1(holder->metaObject()->className()) + u")"_s
                      : u"nobody"_s;
    }

    QObject *mainView() const { return m_driver->find(u"mainContent"_s); }
    bool keyboardIsIn(const QString &objectName) const
    {
        return m_driver->keyboardIsIn(objectName);
    }

    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(ListKeyboardE2eTest)

#include "tst_listKeyboard.moc"

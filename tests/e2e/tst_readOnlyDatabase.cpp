// The real program while its database refuses every write: a sign-in still shows the account's
// plan and connects with the node documents it fetched, and says once that they were not stored;
// a sign-out says that the data stays until a later start removes it, the notice holds the
// keyboard while it is open, and once it is closed the login form takes typing.

#include "databaseHandler.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "handledAnswers.h"
#include "settingsFaults.h"
#include "testMain.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

class ReadOnlyDatabaseE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The database as an earlier run left it, in a folder this run cannot write to.
        QVERIFY(DatabaseHandler::getInstance()->initializeDatabase());
        m_readOnly.emplace(
            QFileInfo(DatabaseHandler::getInstance()->databasePath()).absolutePath());
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->find(QStringLiteral("subscriptionsPage")); }));
    }

    void fetchedPlanServesTheRun()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(notice);
        QSignalSpy notices(notice, SIGNAL(opened()));
        expectWarning(QStringLiteral("The node documents could not be stored"));
        QVERIFY(QMetaObject::invokeMethod(m_driver->contextObject(QStringLiteral("auth")), "login",
                                          Q_ARG(QString, DemoData::Email),
                                          Q_ARG(QString, DemoData::Password)));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("subscriptionCard"); }));
        QVERIFY(m_driver->visible("tierBadge"));
        QVERIFY(m_driver->waitFor([&notices] { return notices.count() == 1; }));
        QCOMPARE(m_driver->read(QStringLiteral("messageTitleText"), "text").toString(),
                 QStringLiteral("Subscription Not Saved"));
        QVERIFY(m_driver->read(QStringLiteral("messageBodyText"), "text")
                    .toString()
                    .contains(QStringLiteral("the app's data folder is read-only")));
        QVERIFY(m_driver->click(QStringLiteral("messageOkButton")));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));

        if (service()->property("hasPrivileges").toBool()) {
            QVERIFY(m_driver->click(QStringLiteral("nodeSelectorArea")));
            QVERIFY(m_driver->waitFor([this] {
                return m_driver->read(QStringLiteral("nodePickerPage"), "opacity").toReal() == 1.0;
            }));
            QVERIFY(m_driver->click(QStringLiteral("pickRoute:JP::vip")));
            QVERIFY(m_driver->waitFor([this] { return connected(); }));
            QVERIFY(m_driver->waitFor([this] {
                return !m_driver->read(QStringLiteral("subscriptionCard"), "connectInProgress")
                            .toBool();
            }));
            QVERIFY(m_driver->click(QStringLiteral("powerMouseArea")));
            QVERIFY(m_driver->waitFor([this] { return !connected(); }));
        }

        // A refresh fetches and fails to store them again, and says nothing more.
        QObject *subscriptions = m_driver->contextObject(QStringLiteral("subscribeHandler"));
        QSignalSpy fetched(subscriptions, SIGNAL(nodesFetched()));
        QVERIFY(QMetaObject::invokeMethod(subscriptions, "fetchNodes"));
        QVERIFY(fetched.wait(E2eDriver::PatienceMs));
        QVERIFY(m_driver->visible("subscriptionCard"));
        // A second notice would be raised before the fetch ends, or from a call it queued: the
        // notice is then shown, or waits in the queue for its turn.
        QVERIFY(waitForQueuedCalls());
        QVERIFY(!notice->property("visible").toBool());
        QCOMPARE(notice->property("pendingMessages").toList().size(), 0);
        QCOMPARE(notices.count(), 1);
    }

    // The Logout of the menu, the folder still read-only: the notice names the data folder and
    // what becomes of the subscription data, not the settings.
    void signOutTellsWhatBecomesOfTheData()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QSignalSpy notices(notice, SIGNAL(opened()));
        QVERIFY(m_driver->click(QStringLiteral("menuButton")));
        QVERIFY(m_driver->click(QStringLiteral("logoutButton")));
        QVERIFY(m_driver->waitFor([&notices] { return notices.count() == 1; }));
        QCOMPARE(m_driver->read(QStringLiteral("messageTitleText"), "text").toString(),
                 QStringLiteral("Subscription Data Not Removed"));
        const QString text = m_driver->read(QStringLiteral("messageBodyText"), "text").toString();
        QVERIFY2(text.contains(QStringLiteral("the app's data folder is read-only"))
                     && text.contains(QStringLiteral("removed at the next start")),
                 qPrintable(text));
        QVERIFY(m_driver->visible("loginButton"));
    }

    // The notice over the login form holds the keyboard once the menu has slid away and the form
    // would take it: a typed key does not reach the e-mail field behind the shade, and Escape
    // closes the notice.
    void noticeOverTheLoginFormHoldsTheKeyboard()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->read(QStringLiteral("menuOverlay"), "openness").toReal() == 0;
        }));
        QVERIFY(m_driver->waitForFrames());
        QVERIFY(m_driver->typeKeys(QStringLiteral("x")));
        QCOMPARE(m_driver->read(QStringLiteral("emailField"), "text").toString(), QString());
        QVERIFY(notice->property("visible").toBool());
        QVERIFY(m_driver->pressKey(Qt::Key_Escape));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));
    }

    // The notice closed: typing, without a click first, lands in the e-mail field.
    void closedNoticeLeavesTheKeyboardOnTheLoginForm()
    {
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->read(QStringLiteral("emailField"), "activeFocus").toBool();
        }));
        QVERIFY(m_driver->typeKeys(QStringLiteral("ann@example.com")));
        QCOMPARE(m_driver->read(QStringLiteral("emailField"), "text").toString(),
                 QStringLiteral("ann@example.com"));
    }

    void cleanupTestCase()
    {
        m_driver.reset();
        m_readOnly.reset();
    }

private:
    QObject *service() const { return m_driver->contextObject(QStringLiteral("service")); }
    bool connected() const { return service()->property("isConnected").toBool(); }

    std::optional<ReadOnlyFolder> m_readOnly;
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(ReadOnlyDatabaseE2eTest)

#include "tst_readOnlyDatabase.moc"

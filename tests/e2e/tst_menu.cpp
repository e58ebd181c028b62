// The menu and the screens it leads to in the real program: open the menu, switch the theme, write
// a support ticket and answer it with text and an image, read an announcement, see the official
// site, save its QR code and copy its address where no browser opens it, and sign out from the menu
// while connected, the tunnel going down before the session.

#include "e2eDriver.h"
#include "qrDrawing.h"
#include "testMain.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

// Works through the signed-in program's menu with one driver that initTestCase starts and every
// test shares. Qt Test runs the private slots in the order they are declared, and state carries
// over: the menu stays open after the first test, the two tests after
// officialSitePageShowsTheAddress use the page it opened, and the sign-out comes last because it
// ends the session the others need. Most steps click an item by its object name and then wait for
// a property that proves the effect. The sign-out test instead listens to two signals and checks
// the order they came in.
class MenuE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A desktop with a native file dialog would show that one; the test drives Qt's own.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        m_driver = std::make_unique<E2eDriver>();
        // No start-up announcement over the menu; the announcement list still has them all.
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->startSignedIn());
    }

    // The button's icon stands for the theme: one click must change it, and a second must bring
    // the first icon back, so later tests start with the theme unchanged.
    void menuOpensAndSwitchesTheTheme()
    {
        openMenu();
        QCOMPARE(m_driver->read(u"profileTitle"_s, "text").toString(), DemoData::Email);
        const QString before = m_driver->read(u"themeButton"_s, "iconSource").toString();
        const auto icon = [this] {
            return m_driver->read(u"themeButton"_s, "iconSource").toString();
        };
        QVERIFY(clickAndWait("themeButton", [&] { return icon() != before; }));
        QVERIFY(menuShown()); // the switch leaves the menu open
        QVERIFY(clickAndWait("themeButton", [&] { return icon() == before; }));
    }

    // Follows one ticket from the form to the list, into its drawer, and through two replies. Each
    // reply is proved by the message count growing past a baseline read just before it: with 1
    // message at the opening, the text reply has to make it at least 2.
    void ticketIsCreatedOpenedAndAnswered()
    {
        openSection("ticketButton");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("createTicketButton"); }));
        QVERIFY(m_driver->waitFor([this] { return !loading("ticketLoadingOverlay"); }));

        QVERIFY(clickAndWait("createTicketButton", [this] {
            return m_driver->read(u"createTicketDialog"_s, "opened").toBool();
        }));
        QVERIFY(m_driver->typeText(u"subjectInput"_s, m_subject));
        QVERIFY(m_driver->typeText(u"contentInput"_s, u"The menu test writes this."_s));
        QVERIFY(m_driver->click(u"okButton"_s));
        // The new ticket shows up in the list some time after the click, so its row is polled for;
        // rowOf gives -1 until then.
        QVERIFY(m_driver->waitFor([this] { return rowOf(m_subject) >= 0; }));
        QCOMPARE(m_driver->read(u"subjectInput"_s, "text").toString(), QString());

        QVERIFY(m_driver->click(u"ticketRow_"_s + QString::number(rowOf(m_subject))));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"detailDrawer"_s, "opened").toBool(); }));
        QCOMPARE(m_driver->read(u"drawerTitle"_s, "text").toString(), m_subject);
        const int opening = messageCount();
        QVERIFY(opening >= 1); // the ticket's own text, and any answer of the demo staff

        QVERIFY(m_driver->typeText(u"replyInput"_s, u"A text reply"_s));
        QVERIFY(m_driver->click(u"replyButton"_s));
        QVERIFY(m_driver->waitFor([this, opening] { return messageCount() > opening; }));
        QCOMPARE(m_driver->read(u"replyInput"_s, "text").toString(), QString());

        // The image goes through the file chooser: its name in the chooser's field, then Return.
        // The name is set, not typed, so that the completer pop-up (shown whenever the directory
        // listing arrives in time) cannot take the Return.
        QTemporaryDir dir;
        const QString picture = dir.filePath(u"reply.png"_s);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        // Read afresh, because the text reply has already raised the count above the opening one.
        const int beforeImage = messageCount();
        QVERIFY(m_driver->click(u"uploadImageButton"_s));
        QFileDialog *chooser = nullptr;
        // The assignment inside the condition is meant: the poll that succeeds leaves the dialog
        // it found in chooser for the lines below.
        QVERIFY(m_driver->waitFor([&chooser] { return (chooser = shownFileDialog()) != nullptr; }));
        // This is the name field of Qt's own dialog, which is the one shown because initTestCase
        // turned native dialogs off.
        auto *field = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(field);
        field->setText(picture);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_driver->waitFor([] { return !shownFileDialog(); }));
        QVERIFY(m_driver->waitFor([this, beforeImage] { return messageCount() > beforeImage; }));
        QVERIFY(m_driver->find(u"imageBubble"_s));

        QVERIFY(m_driver->click(u"drawerBackButton"_s));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"detailDrawer"_s, "visible").toBool(); }));
    }

    void announcementListOpensAnAnnouncement()
    {
        openSection("announcementButton");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("announcementRow_0"); }));
        // Kept from the list so that the opened dialog can be held against it.
        const QString title = m_driver->read(u"announcementTitle"_s, "text").toString();
        QVERIFY(!title.isEmpty());
        QVERIFY(m_driver->waitFor([this] { return !loading("announcementLoadingOverlay"); }));
        QVERIFY(clickAndWait("announcementRow_0", [this] { return announcementShown(); }));
        QCOMPARE(m_driver->read(u"announcementTitleText"_s, "text").toString(), title);
        QVERIFY(m_driver->dismissAnnouncement());
    }

    void officialSitePageShowsTheAddress()
    {
        openSection("officialSiteButton");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("officialUrlText"); }));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"openWebsiteButton"_s, "enabled").toBool(); }));
        QVERIFY(m_driver->read(u"saveQrButton"_s, "enabled").toBool());
        const QString shown = m_driver->read(u"officialUrlText"_s, "text").toString();
        QVERIFY(!shown.startsWith(u"http"_s));
        // An empty text would pass the check above as well, so it is ruled out separately.
        QVERIFY(!shown.isEmpty());

        const QString site = contextObject("versionChecker")->property("updateUrl").toString();
        QVERIFY(m_driver->click(u"openWebsiteButton"_s));
        // The first address opened in the whole run, so no earlier test may open a link. With
        // nothing opened, value(0) gives an empty string instead of reading past the end of the
        // list.
        QCOMPARE(m_driver->openedUrls().value(0), site);
        QVERIFY(!m_driver->read(u"openLinkFailedDialog"_s, "visible").toBool());
    }

    // The save button opens the desktop's file dialog over the window and returns; the choice made
    // there writes the site's code and the page says so.
    void qrCodeIsSavedWhereTheUserChooses()
    {
        const QString site = contextObject("versionChecker")->property("updateUrl").toString();
        QTemporaryDir dir;
        const QString path = dir.filePath(u"site.png"_s);
        QVERIFY(m_driver->click(u"saveQrButton"_s));
        QFileDialog *chooser = nullptr;
        QVERIFY(m_driver->waitFor([&chooser] { return (chooser = shownFileDialog()) != nullptr; }));
        QCOMPARE(chooser->windowHandle()->transientParent(), m_driver->window());
        // The button has only opened the dialog so far; the page may not report a result before
        // the user has chosen.
        QVERIFY(!m_driver->read(u"websiteFlash"_s, "active").toBool());
        auto *field = chooser->findChild<QLineEdit *>(u"fileNameEdit"_s);
        QVERIFY(field);
        field->setText(path);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(m_driver->waitFor([] { return !shownFileDialog(); }));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"websiteFlash"_s, "active").toBool(); }));
        QVERIFY(m_driver->read(u"websiteFlash"_s, "success").toBool());
        // Images of different pixel formats never compare equal, and a PNG may load in another
        // format than it was drawn in, hence the conversion. Naming the format makes the load fail
        // if the file is not a PNG.
        QCOMPARE(QImage(path, "PNG").convertToFormat(QImage::Format_RGB32), QrDrawing::draw(site));
    }

    void anAddressWithoutABrowserIsOfferedToCopy()
    {
        const QString site = contextObject("versionChecker")->property("updateUrl").toString();
        // Makes opening a link fail, which is what brings up the dialog with the address; it is
        // switched back at the end of the test.
        m_driver->setDesktopOpens(false);
        QVERIFY(m_driver->click(u"openWebsiteButton"_s));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"openLinkFailedDialog"_s, "opened").toBool(); }));
        QCOMPARE(m_driver->read(u"openLinkFailedAddress"_s, "text").toString(), site);
        QVERIFY(m_driver->click(u"copyAddressButton"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), site);
        QVERIFY(m_driver->click(u"openLinkFailedCloseX"_s));
        QVERIFY(m_driver->waitFor(
            [this] { return !m_driver->read(u"openLinkFailedDialog"_s, "visible").toBool(); }));
        m_driver->setDesktopOpens(true);
    }

    void signOutFromTheMenuStopsTheTunnelFirst()
    {
        QObject *service = contextObject("service");
        if (!service->property("hasPrivileges").toBool())
            QSKIP("connecting needs administrator rights (root or CAP_NET_ADMIN) here");
        connectTunnel();

        QStringList order;
        QObject *auth = contextObject("auth");
        // Connected only once the tunnel is up, so the changes made while connecting are not
        // recorded. The objects are known here as plain QObjects, hence the connection by signal
        // name.
        connect(service, SIGNAL(isConnectedChanged()), this, SLOT(recordTunnel()));
        connect(auth, SIGNAL(isLoggedInChanged()), this, SLOT(recordSession()));
        m_order = &order;
        openMenu();
        QVERIFY(m_driver->click(u"logoutButton"_s));
        QVERIFY(m_driver->waitFor([auth] { return !auth->property("isLoggedIn").toBool(); }));
        // Checked without waiting: by the time the session has ended, the tunnel must already be
        // down.
        QVERIFY(!service->property("isConnected").toBool());
        QCOMPARE(order.value(0), u"tunnel down"_s);
        // Looked up anywhere in the list, since a repeated tunnel signal could put a second
        // "tunnel down" before it.
        QVERIFY(order.contains(u"signed out"_s));
        // The connections outlast this test, and the recorders write through this pointer whenever
        // it is not null, so it is cleared while the local list still exists.
        m_order = nullptr;
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
    }

    void cleanupTestCase() { m_driver.reset(); }

public slots:
    // Public, as Qt Test would run a private slot as a test of its own. The signal comes for both
    // directions, so the property is read to record only the fall.
    void recordTunnel()
    {
        if (m_order && !contextObject("service")->property("isConnected").toBool())
            m_order->append(u"tunnel down"_s);
    }
    void recordSession()
    {
        if (m_order && !contextObject("auth")->property("isLoggedIn").toBool())
            m_order->append(u"signed out"_s);
    }

private:
    QObject *contextObject(const char *name) const
    {
        return m_driver->contextObject(QString::fromLatin1(name));
    }
    // True only when the menu has slid in whole, at x = 0. Waiting for it sits out the slide,
    // while waiting for the opposite ends as soon as the menu starts to leave.
    bool menuShown() const { return m_driver->read(u"menuOverlay"_s, "x").toReal() == 0.0; }
    bool loading(const char *overlay) const
    {
        return m_driver->read(QString::fromLatin1(overlay), "active").toBool();
    }

    // Clicks, then waits for what the click does.
    bool clickAndWait(const char *objectName, const std::function<bool()> &done)
    {
        // A click that finds nothing fails at once, without waiting for an effect that cannot
        // come.
        return m_driver->click(QString::fromLatin1(objectName)) && m_driver->waitFor(done);
    }
    int messageCount() const { return m_driver->read(u"followsList"_s, "count").toInt(); }

    // Hidden dialogs are passed over, so null means that no chooser is on screen, even if its
    // object still lives.
    static QFileDialog *shownFileDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    bool announcementShown() const
    {
        return m_driver->read(u"announcementDialog"_s, "opened").toBool();
    }

    // Does nothing when the menu is already open, as the theme test leaves it. A failed check in
    // this helper returns from the helper alone; the calling test goes on.
    void openMenu()
    {
        if (!menuShown())
            QVERIFY2(clickAndWait("menuButton", [this] { return menuShown(); }),
                     "the menu never opened");
    }

    void openSection(const char *entry)
    {
        openMenu();
        QVERIFY2(clickAndWait(entry, [this] { return !menuShown(); }),
                 qPrintable(
                     u"the menu never closed after a click on %1"_s.arg(QLatin1StringView(entry))));
    }

    // The row of the pending list that shows this subject, or -1.
    int rowOf(const QString &subject) const
    {
        // Rows are named ticketRow_0, ticketRow_1 and so on, and the first missing name ends the
        // search. A subject shown in the second row gives 1; one past the fiftieth row counts as
        // not found.
        for (int row = 0; row < 50; ++row) {
            QObject *item = m_driver->find(u"ticketRow_"_s + QString::number(row));
            if (!item)
                return -1;
            if (item->property("ticketData").toMap().value(u"subject"_s).toString() == subject)
                return row;
        }
        return -1;
    }

    // Connects through the program's objects, not its screens: fetch the list, select its first
    // entry by address, then toggle. Since the last call is a toggle, the tunnel has to be down
    // beforehand.
    void connectTunnel()
    {
        QObject *subscribe = contextObject("subscribeHandler");
        QObject *service = contextObject("service");
        bool started = false;
        QVERIFY(QMetaObject::invokeMethod(subscribe, "fetchNodes", Q_RETURN_ARG(bool, started)));
        // A count above 0 could be left from an earlier fetch, so the loading must have ended too.
        QVERIFY(m_driver->waitFor([subscribe] {
            return subscribe->property("subscriptionCount").toInt() > 0
                && !subscribe->property("isLoading").toBool();
        }));
        QVariantMap first;
        QVERIFY(QMetaObject::invokeMethod(subscribe, "getSubscription",
                                          Q_RETURN_ARG(QVariantMap, first), Q_ARG(int, 0)));
        bool selected = false;
        QVERIFY(QMetaObject::invokeMethod(service, "selectSubscription",
                                          Q_RETURN_ARG(bool, selected),
                                          Q_ARG(QString, first.value(u"url"_s).toString())));
        // invokeMethod only reports that the call was made; whether the selection worked is in the
        // returned value.
        QVERIFY(selected);
        QVERIFY(QMetaObject::invokeMethod(service, "ToggleConnection"));
        QVERIFY(m_driver->waitFor([service] { return service->property("isConnected").toBool(); }));
    }

    // Must differ from the subjects already in the demo list, or rowOf would find an older ticket.
    const QString m_subject = u"Menu test ticket"_s;
    // Not owned; set only while the sign-out test records, and null tells the recorders to do
    // nothing.
    QStringList *m_order = nullptr;
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(MenuE2eTest)

#include "tst_menu.moc"

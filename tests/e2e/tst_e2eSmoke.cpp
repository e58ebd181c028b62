// The program starts against the demo backend: a fresh profile opens the window at its preferred
// size and lifts the start-up veil onto the usable program, and its start-up asks the backend (not
// any other address) for the site's configuration. The driver's helpers reach items in windows
// and pop-ups.

#include "apiEndpoints.h"
#include "e2eDriver.h"
#include "testMain.h"

#include <QQuickWindow>
#include <QTest>

#include <memory>

class E2eSmokeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_driver = std::make_unique<E2eDriver>();
        QVERIFY(m_driver->start());
    }

    void freshProfileOpensOntoTheUsableProgram()
    {
        QQuickWindow *window = m_driver->window();
        QCOMPARE(window->title(), QStringLiteral("Brelvix VPN"));
        // The test display's screen (1280 x 1024) holds the preferred size; nothing was saved yet.
        QCOMPARE(window->size(), QSize(400, 900));
        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(QStringLiteral("startupLoadingOverlay"), "active").toBool();
        }));
        QVERIFY(m_driver->read(QStringLiteral("mainContent"), "visible").toBool());
        QVERIFY(!m_driver->read(QStringLiteral("versionBlocker"), "visible").toBool());
    }

    void startUpReachesTheDemoBackend()
    {
        const QString path = QString::fromUtf8(ApiEndpoints::Common::SiteConfig.path());
        QVERIFY(m_driver->waitFor([this, &path] { return !m_driver->requestsTo(path).isEmpty(); }));
    }

    void helpersDriveItemsInWindowsAndPopups()
    {
        // A second window with the kinds of items the screens' tests drive.
        m_driver->engine().load(QUrl::fromLocalFile(QFINDTESTDATA("formWindow.qml")));
        QObject *form = m_driver->engine().rootObjects().last();
        auto *formWindow = qobject_cast<QQuickWindow *>(form);
        QVERIFY(formWindow && QTest::qWaitForWindowExposed(formWindow));

        QVERIFY(m_driver->typeText(QStringLiteral("nameField"), QStringLiteral("Zoë 测试")));
        QCOMPARE(m_driver->read(QStringLiteral("nameField"), "text").toString(),
                 QStringLiteral("Zoë 测试"));

        // Not shown yet, and nothing will show it: one look is enough.
        QVERIFY(!m_driver->click(QStringLiteral("confirmButton"), 0));
        QVERIFY(m_driver->click(QStringLiteral("openButton")));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(QStringLiteral("confirmDialog"), "opened").toBool(); }));
        QVERIFY(m_driver->click(QStringLiteral("confirmButton")));
        QCOMPARE(form->property("clicks").toInt(), 1);
        QVERIFY(!m_driver->find(QStringLiteral("noSuchItem")));

        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(QStringLiteral("confirmDialog"), "visible").toBool();
        }));
        QVERIFY(m_driver->click(QStringLiteral("helpButton")));
        QCOMPARE(m_driver->openedUrls(), QStringList{QStringLiteral("https://brelvix.test/help")});
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(E2eSmokeTest)

#include "tst_e2eSmoke.moc"

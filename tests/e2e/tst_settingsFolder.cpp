// The real program started where a folder stands in place of its settings file: the start says
// the settings cannot be saved, in a notice that holds the keyboard from the moment it opens
// under the start-up veil and after the veil has lifted, so Return closes it and the keyboard
// goes on to the page.

#include "e2eDriver.h"
#include "testMain.h"
#include "utils.h"

#include <QDir>

#include <memory>

class SettingsFolderE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(AppSettings::filePath()));
        // The start's own write, and the session start's.
        expectWarning(QStringLiteral("Failed to write the settings file"), 2);
        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        QVERIFY(m_driver->start());
        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(QStringLiteral("startupLoadingOverlay"), "active").toBool();
        }));
    }

    void returnClosesTheStartNotice()
    {
        QObject *notice = m_driver->find(QStringLiteral("messageDialog"));
        QVERIFY(notice);
        QVERIFY(m_driver->waitFor([notice] { return notice->property("opened").toBool(); }));
        QCOMPARE(m_driver->read(QStringLiteral("messageTitleText"), "text").toString(),
                 QStringLiteral("Settings Not Saved"));
        QVERIFY(m_driver->pressKey(Qt::Key_Return));
        QVERIFY(m_driver->waitFor([notice] { return !notice->property("visible").toBool(); }));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->keyboardIsIn(QStringLiteral("pageKeyboardWaitPoint")); }));
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(SettingsFolderE2eTest)

#include "tst_settingsFolder.moc"

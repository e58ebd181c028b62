// Lists the backend refuses with words that look like markup, in the real program: support and
// the announcements show the words as they came, and open nothing they name. The image they name
// is a named pipe, which would hold the window for good if anything opened it.

#include "apiEndpoints.h"
#include "e2eDriver.h"
#include "fifoProbe.h"
#include "testMain.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QString pathOf(const ApiEndpoints::Endpoint &endpoint)
{
    return QString::fromLatin1(endpoint.path());
}

// Every item of the item tree under root, pop-ups included.
void collectItems(QQuickItem *root, QList<QQuickItem *> *items)
{
    items->append(root);
    for (QQuickItem *child : root->childItems())
        collectItems(child, items);
}

} // namespace

class RefusedListsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_fifo = std::make_unique<FifoProbe>(m_files.filePath(u"probe.fifo"_s));
        QVERIFY(m_fifo->valid());
        m_words = u"<b>x</b><img src=\"%1\">"_s.arg(QUrl::fromLocalFile(m_fifo->path()).toString());

        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        for (const auto &endpoint : {ApiEndpoints::Ticket::List, ApiEndpoints::Announcement::List})
            m_driver->backend().on("GET", pathOf(endpoint), FakeReply::failure(m_words, 400));
        QVERIFY(m_driver->startSignedIn());
    }

    void listShowsTheWords_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("state");
        // Support says it in place of the list; the announcements on their failure line.
        QTest::newRow("support") << u"ticketButton"_s << u"ticketListState"_s;
        QTest::newRow("announcements") << u"announcementButton"_s << u"announcementError"_s;
    }

    void listShowsTheWords()
    {
        QFETCH(QString, entry);
        QFETCH(QString, state);
        openSection(entry);
        QVERIFY(
            m_driver->waitFor([&] { return m_driver->read(state, "text").toString() == m_words; }));
        QVERIFY(m_driver->read(state, "visible").toBool());
        // A text that took the words for markup would open the pipe as it is laid out.
        QVERIFY2(m_driver->waitForFrames(), "the page was never drawn");
        QVERIFY2(!m_fifo->opened(), "the page opened the image the words name");
        const QStringList styled = styledTextsShowing();
        QVERIFY2(styled.isEmpty(), qPrintable(styled.join(u", "_s)));
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    bool menuShown() const { return m_driver->read(u"menuOverlay"_s, "x").toReal() == 0.0; }

    void openSection(const QString &entry)
    {
        if (!menuShown()) {
            QVERIFY(m_driver->click(u"menuButton"_s));
            QVERIFY(m_driver->waitFor([this] { return menuShown(); }));
        }
        QVERIFY(m_driver->click(entry));
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
    }

    // The text items that show the words but would read markup in them, by their object names.
    QStringList styledTextsShowing() const
    {
        QList<QQuickItem *> items;
        collectItems(m_driver->window()->contentItem(), &items);
        QStringList styled;
        for (QQuickItem *item : std::as_const(items)) {
            const bool plain = item->property("textFormat").toInt() == 0; // Text.PlainText
            if (item->inherits("QQuickText") && item->property("text").toString().contains(m_words)
                && !plain)
                styled << item->objectName();
        }
        return styled;
    }

    QTemporaryDir m_files;
    std::unique_ptr<FifoProbe> m_fifo;
    QString m_words;
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(RefusedListsTest)
#include "tst_refusedLists.moc"

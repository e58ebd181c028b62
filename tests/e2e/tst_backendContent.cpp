// Texts and images of the backend in the real program: whatever markup or address a ticket, a
// reply or a plan carries, the screens show it as text and open no local file, while the images
// the backend may send (a reply's image as a data: address) still show.

#include "apiEndpoints.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "fileOpenWatch.h"
#include "testMain.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int TicketId = 900;
constexpr int ImageReady = 1;
constexpr int ImageError = 3;

// Whether an image's load has ended, shown or failed.
bool loaded(int status)
{
    return status == ImageReady || status == ImageError;
}

QString pathOf(const ApiEndpoints::Endpoint &endpoint)
{
    return QString::fromLatin1(endpoint.path());
}

QByteArray pngOf(Qt::GlobalColor color)
{
    QImage image(48, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every item of the item tree under root, pop-ups and drawers included.
void collectItems(QQuickItem *root, QList<QQuickItem *> *items)
{
    items->append(root);
    for (QQuickItem *child : root->childItems())
        collectItems(child, items);
}

} // namespace

class BackendContentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        const QString probe = m_files.filePath(u"probe.png"_s);
        QFile file(probe);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pngOf(Qt::red)) > 0);
        file.close();
        m_watch = std::make_unique<FileOpenWatch>(probe);
        QVERIFY(m_watch->valid());
        m_localAddress = QUrl::fromLocalFile(probe).toString();
        m_markup = u"<img src='%1'>"_s.arg(m_localAddress);
        m_inlineImage =
            u"data:image/png;base64,"_s + QString::fromLatin1(pngOf(Qt::blue).toBase64());

        m_driver = std::make_unique<E2eDriver>();
        m_driver->demo().setPopupAnnouncements(false);
        serveHostileTicket();
        serveHostilePlans();
        serveHostileCurrencySign();
        QVERIFY(m_driver->startSignedIn());
        QVERIFY(!m_watch->touched());
    }

    // Each test answers for what it opened itself.
    void init() { (void)m_watch->touched(); }

    // The subject in the list, a text reply and an image reply that names a local file: shown,
    // nothing opened; the reply's image sent as a data: address is shown.
    void ticketConversationOpensNoFile()
    {
        // The image that names a local file fails, and says so once, forwarded with its tag.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                u"^\\[QML Warning\\] .*Invalid image provider: image://refused/$"_s));
        openSection("ticketButton");
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("ticketRow_0"); }));
        QVERIFY(m_driver->click(u"ticketRow_0"_s));
        // The ticket's own text opens the conversation, the replies follow.
        QVERIFY(m_driver->waitFor([this] { return messageCount() == 4; }));
        QVERIFY(m_driver->waitFor([this] {
            return loaded(imageStatus(m_inlineImage)) && loaded(imageStatus(m_localAddress));
        }));
        // A local file would be opened while the texts are laid out, before they are drawn.
        QVERIFY2(m_driver->waitForFrames(), "the conversation was never drawn");
        QVERIFY(textsShowing(m_markup).size() >= 3); // the subject, the ticket's text, the reply
        QVERIFY2(!m_watch->touched(), "the conversation opened a local file");
        const QStringList styled = styledTextsShowing(m_markup);
        QVERIFY2(styled.isEmpty(), qPrintable(styled.join(u", "_s)));
        QCOMPARE(imageStatus(m_localAddress), ImageError);
        QCOMPARE(imageStatus(m_inlineImage), ImageReady);
        QVERIFY(m_driver->click(u"drawerBackButton"_s));
    }

    // A plan's name and the currency sign in the catalogue and the checkout: shown, nothing
    // opened.
    void planOpensNoFile()
    {
        QObject *view = m_driver->find(u"mainContent"_s);
        QVERIFY(QMetaObject::invokeMethod(view, "selectMenuSection", Q_ARG(QVariant, 1)));
        QVERIFY(m_driver->waitFor([this] { return m_driver->visible("planRow0"); }));
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->read(u"planPrice"_s, "text").toString().startsWith(m_markup);
        }));
        QVERIFY(m_driver->click(u"planRow0"_s));
        QVERIFY(m_driver->click(u"noRefundUnderstandButton"_s));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"purchaseDrawer"_s, "opened").toBool(); }));
        QVERIFY(m_driver->read(u"checkoutTitle"_s, "text").toString().contains(m_markup));
        QVERIFY2(m_driver->waitForFrames(), "the checkout was never drawn");
        // The catalogue's rows and prices, the checkout's title and amounts.
        QVERIFY(textsShowing(m_markup).size() >= 4);
        QVERIFY2(!m_watch->touched(), "the store opened a local file");
        const QStringList styled = styledTextsShowing(m_markup);
        QVERIFY2(styled.isEmpty(), qPrintable(styled.join(u", "_s)));
    }

    void cleanupTestCase() { m_driver.reset(); }

private:
    void serveHostileTicket()
    {
        const QJsonObject ticket{{"id", TicketId},
                                 {"user_id", 1},
                                 {"title", u"Subject "_s + m_markup},
                                 {"description", m_markup},
                                 {"status", 2},
                                 {"created_at", qint64(1'700'000'000'000)},
                                 {"updated_at", qint64(1'700'000'000'000)}};
        const auto reply = [](int id, int type, const QString &content) {
            return QJsonObject{{"id", id},           {"ticket_id", TicketId},
                               {"from", "Support"},  {"type", type},
                               {"content", content}, {"created_at", qint64(1'700'000'000'000)}};
        };
        QJsonObject detail = ticket;
        detail.insert("follow",
                      QJsonArray{reply(1, 1, u"Reply "_s + m_markup), reply(2, 2, m_localAddress),
                                 reply(3, 2, m_inlineImage)});
        FakeBackend &backend = m_driver->backend();
        backend.on("GET", pathOf(ApiEndpoints::Ticket::List),
                   FakeReply::success(QJsonObject{
                       {"list", QJsonArray{ticket}}, {"total", 1}, {"page", 1}, {"size", 10}}));
        backend.on("GET", pathOf(ApiEndpoints::Ticket::Detail), FakeReply::success(detail));
    }

    // Two plans, so that the catalogue's rows and the checkout are titled with the plan's name.
    void serveHostilePlans()
    {
        const auto plan = [](int id, const QString &name) {
            return QJsonObject{{"id", id},
                               {"name", name},
                               {"language", "en-US"},
                               {"description", name},
                               {"unit_price", 1990},
                               {"unit_time", "Month"},
                               {"discount", QJsonArray()},
                               {"replacement", 500},
                               {"inventory", -1},
                               {"traffic", qint64(100) * 1024 * 1024 * 1024},
                               {"device_limit", 3},
                               {"show", true},
                               {"sell", true},
                               {"sort", 1},
                               {"reset_cycle", 1},
                               {"renewal_reset", true}};
        };
        const QJsonArray plans{plan(2, u"Plan "_s + m_markup), plan(3, u"Premium"_s)};
        m_driver->backend().on("GET", pathOf(ApiEndpoints::Subscribe::List),
                               FakeReply::success(QJsonObject{{"list", plans}, {"total", 2}}));
    }

    // The text items that show the needle.
    QList<QQuickItem *> textsShowing(const QString &needle) const
    {
        QList<QQuickItem *> items;
        collectItems(m_driver->window()->contentItem(), &items);
        QList<QQuickItem *> texts;
        for (QQuickItem *item : std::as_const(items)) {
            if (item->inherits("QQuickText") && item->property("text").toString().contains(needle))
                texts << item;
        }
        return texts;
    }

    // Those of them that would read markup in it: any but plain text, and rich text that does not
    // answer its own resource requests; named by their object names and their parents'.
    QStringList styledTextsShowing(const QString &needle) const
    {
        QStringList styled;
        for (QQuickItem *item : textsShowing(needle)) {
            const bool plain = item->property("textFormat").toInt() == 0; // Text.PlainText
            const bool loadsNothing =
                item->metaObject()->indexOfMethod("loadResource(int,QUrl)") >= 0;
            if (!plain && !loadsNothing)
                styled << item->objectName() + u" in "_s
                        + (item->parentItem() ? item->parentItem()->objectName() : QString());
        }
        return styled;
    }

    // The demo's site settings, with the markup as the currency sign every price carries.
    void serveHostileCurrencySign()
    {
        const QString path = pathOf(ApiEndpoints::Common::SiteConfig);
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(m_driver->backend().url(path))));
        QVERIFY(m_driver->waitFor([&reply] { return reply->isFinished(); }));
        QJsonObject settings = QJsonDocument::fromJson(reply->readAll())["data"].toObject();
        QVERIFY(settings.contains("currency"));
        settings.insert("currency",
                        QJsonObject{{"currency_unit", "CNY"}, {"currency_symbol", m_markup}});
        m_driver->backend().on("GET", path, FakeReply::success(settings));
    }

    // The status of the conversation's image that shows source; -1 when none does.
    int imageStatus(const QString &source) const
    {
        QList<QQuickItem *> items;
        collectItems(m_driver->window()->contentItem(), &items);
        for (QQuickItem *item : std::as_const(items)) {
            if (item->inherits("QQuickImage") && item->property("source").toUrl() == QUrl(source))
                return item->property("status").toInt();
        }
        return -1;
    }

    int messageCount() const { return m_driver->read(u"followsList"_s, "count").toInt(); }
    bool menuShown() const { return m_driver->read(u"menuOverlay"_s, "x").toReal() == 0.0; }

    void openSection(const char *entry)
    {
        if (!menuShown()) {
            QVERIFY(m_driver->click(u"menuButton"_s));
            QVERIFY(m_driver->waitFor([this] { return menuShown(); }));
        }
        QVERIFY(m_driver->click(QString::fromLatin1(entry)));
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
    }

    QTemporaryDir m_files;
    std::unique_ptr<FileOpenWatch> m_watch;
    QString m_localAddress;
    QString m_markup;
    QString m_inlineImage;
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(BackendContentTest)
#include "tst_backendContent.moc"

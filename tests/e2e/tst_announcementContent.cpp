// Announcements of the backend in the real program: whatever form the markup of a body takes, and
// whatever a title names, the list and the dialog show the text and load nothing, neither from a
// server (the fake backend, the backend's own host) nor from a local file.

#include "apiEndpoints.h"
#include "demoBackend.h"
#include "e2eDriver.h"
#include "fileOpenWatch.h"
#include "testMain.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString ProbePath = u"/probe/"_s;
const QString FencePath = u"/fence.png"_s;

} // namespace

class AnnouncementContentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        m_probeFile = m_files.filePath(u"probe.png"_s);
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(m_probeFile, "PNG"));
        m_watch = std::make_unique<FileOpenWatch>(m_probeFile);
        QVERIFY(m_watch->valid());

        m_driver = std::make_unique<E2eDriver>();
        const QString remote = m_driver->backend().baseUrl() + ProbePath;
        const QString local = QUrl::fromLocalFile(m_probeFile).toString();
        m_payloads = {
            {u"tag nested in itself"_s, u"<im<img>g src='%1nested'>"_s.arg(remote)},
            {u"background shorthand"_s,
             u"<p style=\"background: url(%1shorthand)\">shown</p>"_s.arg(remote)},
            {u"comment in background-image"_s,
             u"<p style=\"background-image:/**/url(%1comment)\">shown</p>"_s.arg(remote)},
            {u"remote image"_s, u"<img src='%1plain'>"_s.arg(remote)},
            {u"table background"_s,
             u"<table background='%1table'><tr><td>shown</td></tr></table>"_s.arg(remote)},
            {u"local file"_s, u"<img src='%1'>"_s.arg(local)},
            {u"local file as a background"_s,
             u"<div style=\"background-image: url('%1')\">shown</div>"_s.arg(local)},
        };
        QJsonArray list;
        for (qsizetype i = 0; i < m_payloads.size(); ++i) {
            list.append(
                QJsonObject{{"id", i + 1},
                            {"title", u"%1 <img src='%2'>"_s.arg(m_payloads[i].first, local)},
                            {"content", u"<b>marker %1</b>"_s.arg(i) + m_payloads[i].second},
                            {"show", true},
                            {"pinned", false},
                            {"popup", false},
                            {"created_at", 1'700'000'000},
                            {"updated_at", 1'700'000'000}});
        }
        m_driver->backend().on("GET", QString::fromUtf8(ApiEndpoints::Announcement::List.path()),
                               [list](const RecordedRequest &request) {
                                   const bool popupOnly =
                                       request.query.queryItemValue(u"popup"_s) == u"true"_s;
                                   const QJsonArray shown = popupOnly ? QJsonArray() : list;
                                   return FakeReply::success(QJsonObject{{"total", shown.size()},
                                                                         {"announcements", shown}});
                               });
        QImage fence(8, 8, QImage::Format_ARGB32);
        fence.fill(Qt::blue);
        QByteArray fencePng;
        QBuffer fenceBuffer(&fencePng);
        QVERIFY(fenceBuffer.open(QIODevice::WriteOnly) && fence.save(&fenceBuffer, "PNG"));
        m_driver->backend().on("GET", FencePath, FakeReply::raw(fencePng, 200, "image/png"));
        QVERIFY(m_driver->startSignedIn());
        QVERIFY(m_driver->click(u"menuButton"_s));
        QVERIFY(m_driver->waitFor([this] { return menuShown(); }));
        QVERIFY(m_driver->click(u"announcementButton"_s));
        QVERIFY(m_driver->waitFor([this] { return !menuShown(); }));
        QVERIFY(m_driver->waitFor([this] {
            return !m_driver->read(u"announcementLoadingOverlay"_s, "active").toBool();
        }));
        QVERIFY(m_driver->waitFor([this] {
            return m_driver->find(u"announcementRow_%1"_s.arg(m_payloads.size() - 1)) != nullptr;
        }));
        QVERIFY(!m_watch->touched());
    }

    void bodyLoadsNothing_data()
    {
        QTest::addColumn<int>("row");
        for (qsizetype i = 0; i < m_payloads.size(); ++i)
            QTest::newRow(qPrintable(m_payloads[i].first)) << int(i);
    }

    void bodyLoadsNothing()
    {
        QFETCH(int, row);
        const QString rowName = u"announcementRow_%1"_s.arg(row);
        const qsizetype requestsBefore = m_driver->backend().requests().size();
        QVERIFY(m_driver->click(rowName));
        QVERIFY(m_driver->waitFor(
            [this] { return m_driver->read(u"announcementDialog"_s, "opened").toBool(); }));
        QVERIFY(m_driver->read(u"announcementContent"_s, "text")
                    .toString()
                    .contains(u"marker %1"_s.arg(row)));
        // The body's loads would be asked for while it is laid out, before it is drawn; an image
        // asked for after that on the same road (the engine's image loader and network access)
        // arrives after them.
        QVERIFY2(m_driver->waitForFrames(), "the body was never drawn");
        QVERIFY2(fenceImageArrives(row), "an image asked for after the body never arrived");
        QVERIFY(m_driver->dismissAnnouncement());
        for (const RecordedRequest &request : m_driver->backend().requests().mid(requestsBefore))
            QVERIFY2(!request.path.startsWith(ProbePath), qPrintable(request.path));
        QVERIFY2(!m_watch->touched(), "the body opened a local file");
    }

private:
    // Loads an image from the backend's own host in the program's engine, as the screens load a
    // payment method's icon; true once it is shown and the backend has had its request.
    bool fenceImageArrives(int row)
    {
        QUrl source = m_driver->backend().url(FencePath);
        source.setQuery(u"row=%1"_s.arg(row)); // a fresh address: the loader caches by address
        QQmlComponent component(&m_driver->engine());
        component.setData("import QtQuick\nImage {}", QUrl());
        const std::unique_ptr<QObject> image(
            component.createWithInitialProperties({{u"source"_s, source}}));
        constexpr int Ready = 1;
        return image
            && m_driver->waitFor([&image] { return image->property("status").toInt() == Ready; })
            && !m_driver->backend().requestsTo(FencePath).isEmpty();
    }

    bool menuShown() const { return m_driver->read(u"menuOverlay"_s, "x").toReal() == 0.0; }

    QTemporaryDir m_files;
    QString m_probeFile;
    std::unique_ptr<FileOpenWatch> m_watch;
    QList<std::pair<QString, QString>> m_payloads;
    std::unique_ptr<E2eDriver> m_driver;
};

BRELVIX_TEST_GUI_MAIN(AnnouncementContentTest)
#include "tst_announcementContent.moc"

/*
 * Loads one image per row through an engine set up as the application does it, then compares the
 * image's final status with what local fake servers were asked for. Four servers on three loopback
 * addresses play the own host, the own host on another port, a foreign host and the official site.
 * A watched file on disk shows whether a local path was opened. Servers and file are shared by all
 * rows, so request counts are compared with those taken just before the load.
 */
#include "appContext.h"
#include "fakeBackend.h"
#include "fileOpenWatch.h"
#include "interfaceNetwork.h"
#include "testMain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A plain red square encoded in memory, so the servers, the inline data row and the probe file
// need no image on disk to start from.
QByteArray pngOf(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The distinct paths asked of backend from its request first on, sorted.
QStringList pathsAskedSince(const FakeBackend &backend, qsizetype first)
{
    // first is a request count taken earlier and must not exceed the present one, as sliced()
    // requires.
    QStringList paths;
    for (const RecordedRequest &request : backend.requests().sliced(first))
        paths.append(request.path);
    // Sorting puts equal paths side by side and fixes the order, so expected lists must be sorted
    // too: /icon.png before /moved.png.
    paths.sort();
    paths.removeDuplicates();
    return paths;
}

} // namespace

// The interface's engine fetches images only from the backend's own origins and opens no local
// file, whoever names them.
class TestInterfaceNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_own.exportAsApiBaseUrl();
        for (FakeBackend *backend : {&m_own, &m_ownOtherPort, &m_other, &m_site})
            backend->on("GET", u"/icon.png"_s, FakeReply::raw(pngOf(8), 200, "image/png"));
        // 127.0.0.2 is another host, whatever its port.
        m_own.on("GET", u"/away.png"_s,
                 FakeReply::raw({}, 302).withHeader("Location",
                                                    m_other.url(u"/icon.png"_s).toEncoded()));
        // So is the own host on another port, or another scheme.
        m_own.on("GET", u"/port.png"_s,
                 FakeReply::raw({}, 302).withHeader(
                     "Location", m_ownOtherPort.url(u"/icon.png"_s).toEncoded()));
        // A relative location resolves against the request's own address, so this redirect stays
        // on the same host, port and scheme.
        m_own.on("GET", u"/moved.png"_s,
                 FakeReply::raw({}, 302).withHeader("Location", "/icon.png"));
        QVERIFY(m_files.isValid());
        m_probe = m_files.filePath(u"probe.png"_s);
        QFile probe(m_probe);
        QVERIFY(probe.open(QIODevice::WriteOnly) && probe.write(pngOf(8)) > 0);
        // Closed before the watch begins, so the test's own writing is over by then.
        probe.close();
        m_probeWatch = std::make_unique<FileOpenWatch>(m_probe);
        QVERIFY(m_probeWatch->valid());
    }

    // Runs after initTestCase, which the rows rely on for the probe's path.
    void imagesComeOnlyFromOwnOrigins_data()
    {
        QTest::addColumn<QString>("source");
        // The official site's address the version document gave.
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("shown");
        // The paths asked of the own host, each once or more: Qt sends a request again where a
        // connection it reused closed under it, as a loaded machine makes likelier.
        QTest::addColumn<QStringList>("ownPaths");
        // What the image says when it is not shown: refused before it was sent, or ended on its
        // redirect.
        QTest::addColumn<QString>("why");
        const QString refused = u"refused"_s;
        QTest::newRow("own host") << m_own.url(u"/icon.png"_s).toString() << QString() << true
                                  << QStringList{u"/icon.png"_s} << QString();
        QTest::newRow("another host") << m_other.url(u"/icon.png"_s).toString() << QString()
                                      << false << QStringList() << refused;
        QTest::newRow("own host, another port") << m_ownOtherPort.url(u"/icon.png"_s).toString()
                                                << QString() << false << QStringList() << refused;
        // The first address is allowed, so /away.png is asked for; the load ends on the redirect
        // and the other host sees no request.
        QTest::newRow("own host, redirected to another")
            << m_own.url(u"/away.png"_s).toString() << QString() << false
            << QStringList{u"/away.png"_s} << u"canceled"_s;
        QTest::newRow("own host, redirected to another port")
            << m_own.url(u"/port.png"_s).toString() << QString() << false
            << QStringList{u"/port.png"_s} << u"canceled"_s;
        QTest::newRow("own host, redirected on it")
            << m_own.url(u"/moved.png"_s).toString() << QString() << true
            << QStringList{u"/icon.png"_s, u"/moved.png"_s} << QString();
        // The image's bytes are in the address itself, so it is shown with no server asked.
        QTest::newRow("inline data")
            << u"data:image/png;base64,"_s + QString::fromLatin1(pngOf(8).toBase64()) << QString()
            << true << QStringList() << QString();
        QTest::newRow("local file") << QUrl::fromLocalFile(m_probe).toString() << QString() << false
                                    << QStringList() << refused;
        // Without a scheme the path reaches the image as a relative address, another way to name
        // the same file as in the row above.
        QTest::newRow("local file, resolved from a path")
            << m_probe << QString() << false << QStringList() << refused;
        // The site address carries the path /download while the image lies at /icon.png, so it is
        // the origin that has to match, not the path.
        QTest::newRow("official site")
            << m_site.url(u"/icon.png"_s).toString() << m_site.baseUrl() + u"/download"_s << true
            << QStringList() << QString();
        // Its host on its own port only: 127.0.0.1:9090 is the core's control API.
        QTest::newRow("official site's host, another port")
            << m_site.url(u"/icon.png"_s).toString() << u"http://127.0.0.3/"_s << false
            << QStringList() << refused;
    }

    void imagesComeOnlyFromOwnOrigins()
    {
        QFETCH(QString, source);
        QFETCH(QString, site);
        QFETCH(bool, shown);
        QFETCH(QStringList, ownPaths);
        QFETCH(QString, why);
        // A new engine for each row, so no row depends on what an earlier one loaded.
        QQmlEngine engine;
        AppContext::setUpEngine(&engine);
        QQmlComponent component(&engine);
        // With cache off, an address used by an earlier row is loaded again instead of coming from
        // the pixmap cache, which the request checks depend on.
        component.setData("import QtQuick\nImage { asynchronous: true; cache: false }", QUrl());
        std::unique_ptr<QObject> image(component.create());
        QVERIFY2(image, qPrintable(component.errorString()));
        // Must be registered before the load starts. Qt Test also fails the row if no such warning
        // arrives, so this checks the reason as well as silencing it.
        if (!shown)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression(why, QRegularExpression::CaseInsensitiveOption));
        InterfaceNetwork::setSiteAddress(site);
        // The address is set through a static call and outlives the engine. The guard clears it
        // even when a failed check returns early, so the next row starts without a site.
        const auto noSite = qScopeGuard([] { InterfaceNetwork::setSiteAddress(QString()); });
        const qsizetype ownBefore = m_own.requests().size();
        const qsizetype otherBefore = m_other.requests().size() + m_ownOtherPort.requests().size();
        const qsizetype siteBefore = m_site.requests().size();
        image->setProperty("source", QUrl(source));
        // The load is asynchronous, so wait until it has either succeeded or failed.
        QTRY_VERIFY(image->property("status").toInt() != 2); // Image.Loading
        QCOMPARE(image->property("status").toInt(), shown ? 1 : 3); // Image.Ready, Image.Error
        QCOMPARE(pathsAskedSince(m_own, ownBefore), ownPaths);
        // One sum covers both foreign servers. It must stay unchanged in every row, the redirected
        // ones included.
        QCOMPARE(m_other.requests().size() + m_ownOtherPort.requests().size(), otherBefore);
        // Only the official site row is both shown and given a site, so only there must the count
        // grow. The last row has a site but is refused, and the site must see nothing.
        QCOMPARE(m_site.requests().size() > siteBefore, shown && !site.isEmpty());
        QVERIFY2(!m_probeWatch->touched(), "a local file was opened");
    }

private:
    FakeBackend m_own{QHostAddress(u"127.0.0.1"_s)};
    // Same address as m_own, so only the port tells the two apart.
    FakeBackend m_ownOtherPort{QHostAddress(u"127.0.0.1"_s)};
    FakeBackend m_other{QHostAddress(u"127.0.0.2"_s)};
    FakeBackend m_site{QHostAddress(u"127.0.0.3"_s)};
    QTemporaryDir m_files;
    QString m_probe;
    // Created in initTestCase, because the file it watches does not exist earlier. Declared after
    // m_files, it is destroyed before the folder is removed.
    std::unique_ptr<FileOpenWatch> m_probeWatch;
};

BRELVIX_TEST_GUI_MAIN(TestInterfaceNetwork)
#include "tst_interfaceNetwork.moc"

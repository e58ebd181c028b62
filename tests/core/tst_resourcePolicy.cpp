#include "resourcePolicy.h"
#include "testMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the interface may fetch from outside the program.
class TestResourcePolicy : public QObject
{
    Q_OBJECT

private slots:
    void ownOriginsAreTheBackendsAndTheSite_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("origins");
        QTest::newRow("api and site")
            << u"https://API.brelvix.test/v1"_s << u"https://www.brelvix.test/download?x=1"_s
            << QStringList{u"https://api.brelvix.test:443"_s,
                           u"https://admin.api.brelvix.test:443"_s,
                           u"https://www.brelvix.test:443"_s};
        // A written port or scheme counts for its own address alone: the API is http on 8080, yet
        // the admin origin stays https on 443.
        QTest::newRow("ports written")
            << u"http://api.brelvix.test:8080"_s << u"https://www.brelvix.test:8443/"_s
            << QStringList{u"http://api.brelvix.test:8080"_s,
                           u"https://admin.api.brelvix.test:443"_s,
                           u"https://www.brelvix.test:8443"_s};
        // An empty site adds no entry. The admin prefix is put before an IP address just as before
        // a name.
        QTest::newRow("no site yet")
            << u"http://127.0.0.1:8080"_s << QString()
            << QStringList{u"http://127.0.0.1:8080"_s, u"https://admin.127.0.0.1:443"_s};
        QTest::newRow("site not a web address")
            << u"http://127.0.0.1:8080"_s << u"file:///etc/brelvix.test"_s
            << QStringList{u"http://127.0.0.1:8080"_s, u"https://admin.127.0.0.1:443"_s};
        // Loopback as such is not refused. With no port written, http gives 80, which is not the
        // control API's port.
        QTest::newRow("site on loopback, its own port only")
            << u"https://api.brelvix.test"_s << u"http://127.0.0.1/"_s
            << QStringList{u"https://api.brelvix.test:443"_s,
                           u"https://admin.api.brelvix.test:443"_s, u"http://127.0.0.1:80"_s};
        QTest::newRow("site at the control API")
            << u"https://api.brelvix.test"_s << u"http://127.0.0.1:9090/"_s
            << QStringList{u"https://api.brelvix.test:443"_s,
                           u"https://admin.api.brelvix.test:443"_s};
        QTest::newRow("site at the control API under another loopback name")
            << u"https://api.brelvix.test"_s << u"https://localhost:9090/"_s
            << QStringList{u"https://api.brelvix.test:443"_s,
                           u"https://admin.api.brelvix.test:443"_s};
        // The exclusion covers the API address too. Only that entry goes; the admin origin, on
        // port 443, stays.
        QTest::newRow("api at the control API") << u"http://127.0.0.1:9090"_s << QString()
                                                << QStringList{u"https://admin.127.0.0.1:443"_s};
        // An origin that is already in the list is not added again, so three sources give two
        // entries.
        QTest::newRow("site at the api's origin")
            << u"https://brelvix.test"_s << u"https://brelvix.test/"_s
            << QStringList{u"https://brelvix.test:443"_s, u"https://admin.brelvix.test:443"_s};
    }

    void ownOriginsAreTheBackendsAndTheSite()
    {
        QFETCH(QString, api);
        QFETCH(QString, site);
        QFETCH(QStringList, origins);
        QCOMPARE(ResourcePolicy::ownOrigins(api, site, u"127.0.0.1:9090"_s), origins);
    }

    void fetchesOnlyFromOwnOrigins_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own origin") << u"https://api.brelvix.test/icons/alipay.png"_s << true;
        QTest::newRow("own origin, default port written")
            << u"https://api.brelvix.test:443/i.png"_s << true;
        QTest::newRow("own origin in capitals") << u"HTTPS://API.Brelvix.TEST/i.png"_s << true;
        QTest::newRow("own host, another port")
            << u"https://api.brelvix.test:8443/i.png"_s << false;
        QTest::newRow("own host, another scheme") << u"http://api.brelvix.test/i.png"_s << false;
        QTest::newRow("site origin") << u"https://www.brelvix.test/i.png"_s << true;
        QTest::newRow("site host, another port")
            << u"https://www.brelvix.test:9090/i.png"_s << false;
        // The content is in the URL itself, so there is no host to compare and the list plays no
        // part.
        QTest::newRow("inline data") << u"data:image/png;base64,iVBORw0KGgo="_s << true;
        QTest::newRow("another host") << u"https://tracker.example/pixel.gif"_s << false;
        // The host has to match as a whole: this one begins with "api.brelvix.test" but belongs to
        // another domain.
        QTest::newRow("own host as a prefix")
            << u"https://api.brelvix.test.example/i.png"_s << false;
        // What stands before the @ is a user name; the host here is "example".
        QTest::newRow("own host as user name")
            << u"https://api.brelvix.test@example/i.png"_s << false;
        QTest::newRow("own host as a subdomain")
            << u"https://cdn.api.brelvix.test/i.png"_s << false;
        QTest::newRow("local file") << u"file:///dev/zero"_s << false;
        // Refused here but accepted by mayLoad() below: this rule answers for network requests
        // alone.
        QTest::newRow("own resources are not fetched") << u"qrc:/icons/menu.svg"_s << false;
        QTest::newRow("ftp on the own host") << u"ftp://api.brelvix.test/i.png"_s << false;
        QTest::newRow("no host") << u"https:///i.png"_s << false;
        QTest::newRow("relative") << u"i.png"_s << false;
    }

    void fetchesOnlyFromOwnOrigins()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        // Written out in the form ownOrigins() returns, rather than taken from it, so that a fault
        // there does not show up as a failure here.
        const QStringList own{u"https://api.brelvix.test:443"_s,
                              u"https://admin.api.brelvix.test:443"_s,
                              u"https://www.brelvix.test:443"_s};
        QCOMPARE(ResourcePolicy::mayFetch(QUrl(url), own), allowed);
        // With an empty list nothing but inline data may pass. The rows allowed above for their
        // origin must turn to refused.
        QVERIFY(!ResourcePolicy::mayFetch(QUrl(url), {}) || url.startsWith(u"data:"_s));
    }

    void loadsNoLocalFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own resource") << u"qrc:/icons/menu.svg"_s << true;
        QTest::newRow("image provider") << u"image://qr/aGk"_s << true;
        QTest::newRow("inline data") << u"data:image/png;base64,iVBORw0KGgo="_s << true;
        // True is not leave to fetch: mayFetch() refuses this same host in the table above.
        QTest::newRow("web, left to the network rule")
            << u"https://tracker.example/p.gif"_s << true;
        QTest::newRow("other scheme, left to the network rule")
            << u"ftp://a.example/i.png"_s << true;
        // An empty URL names no local file, so it passes.
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("local file") << u"file:///dev/zero"_s << false;
        // QUrl lowercases the scheme as it parses, so capitals make no difference.
        QTest::newRow("local file in capitals") << u"FILE:///etc/passwd"_s << false;
        QTest::newRow("local file with a host") << u"file://localhost/etc/passwd"_s << false;
        // %64 is the letter d, so this is /dev/zero again. The scheme decides, and the way the
        // path is written does not matter.
        QTest::newRow("local file, escaped") << u"file:///%64ev/zero"_s << false;
    }

    void loadsNoLocalFile()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ResourcePolicy::mayLoad(QUrl(url)), allowed);
    }
};

BRELVIX_TEST_MAIN(TestResourcePolicy)
#include "tst_resourcePolicy.moc"

#include "resourcePolicy.h"
#include "testMain.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the interface may fetch from outside the program.
class TestResourcePolicy : public QObject
{
    Q_OBJECT

private slots:
    void ownHostsAreTheBackendsAndTheSite_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("api and site")
            << u"https://API.brelvix.test/v1"_s << u"https://www.brelvix.test/download?x=1"_s
            << QStringList{u"api.brelvix.test"_s, u"admin.api.brelvix.test"_s,
                           u"www.brelvix.test"_s};
        QTest::newRow("no site yet") << u"http://127.0.0.1:8080"_s << QString()
                                     << QStringList{u"127.0.0.1"_s, u"admin.127.0.0.1"_s};
        QTest::newRow("site not a web address")
            << u"http://127.0.0.1:8080"_s << u"file:///etc/brelvix.test"_s
            << QStringList{u"127.0.0.1"_s, u"admin.127.0.0.1"_s};
    }

    void ownHostsAreTheBackendsAndTheSite()
    {
        QFETCH(QString, api);
        QFETCH(QString, site);
        QFETCH(QStringList, hosts);
        QCOMPARE(ResourcePolicy::ownHosts(api, site), hosts);
    }

    void fetchesOnlyFromOwnHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own host") << u"https://api.brelvix.test/icons/alipay.png"_s << true;
        QTest::newRow("own host in capitals, another port")
            << u"HTTP://API.Brelvix.TEST:8443/i.png"_s << true;
        QTest::newRow("site host") << u"https://www.brelvix.test/i.png"_s << true;
        QTest::newRow("inline data") << u"data:image/png;base64,iVBORw0KGgo="_s << true;
        QTest::newRow("another host") << u"https://tracker.example/pixel.gif"_s << false;
        QTest::newRow("own host as a prefix")
            << u"https://api.brelvix.test.example/i.png"_s << false;
        QTest::newRow("own host as user name")
            << u"https://api.brelvix.test@example/i.png"_s << false;
        QTest::newRow("own host as a subdomain")
            << u"https://cdn.api.brelvix.test/i.png"_s << false;
        QTest::newRow("local file") << u"file:///dev/zero"_s << false;
        QTest::newRow("own resources are not fetched") << u"qrc:/icons/menu.svg"_s << false;
        QTest::newRow("ftp on the own host") << u"ftp://api.brelvix.test/i.png"_s << false;
        QTest::newRow("no host") << u"https:///i.png"_s << false;
        QTest::newRow("relative") << u"i.png"_s << false;
    }

    void fetchesOnlyFromOwnHosts()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QStringList own{u"api.brelvix.test"_s, u"admin.api.brelvix.test"_s,
                              u"www.brelvix.test"_s};
        QCOMPARE(ResourcePolicy::mayFetch(QUrl(url), own), allowed);
        QVERIFY(!ResourcePolicy::mayFetch(QUrl(url), {}) || url.startsWith(u"data:"_s));
    }

    void loadsNoLocalFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own resource") << u"qrc:/icons/menu.svg"_s << true;
        QTest::newRow("image provider") << u"image://qr/aGk"_s << true;
        QTest::newRow("inline data") << u"data:image/png;base64,iVBORw0KGgo="_s << true;
        QTest::newRow("web, left to the network rule")
            << u"https://tracker.example/p.gif"_s << true;
        QTest::newRow("other scheme, left to the network rule")
            << u"ftp://a.example/i.png"_s << true;
        QTest::newRow("nothing") << QString() << true;
        QTest::newRow("local file") << u"file:///dev/zero"_s << false;
        QTest::newRow("local file in capitals") << u"FILE:///etc/passwd"_s << false;
        QTest::newRow("local file with a host") << u"file://localhost/etc/passwd"_s << false;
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

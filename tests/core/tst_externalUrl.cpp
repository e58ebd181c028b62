/*
 * Checks how ExternalUrl sorts a text into web address, application link or neither. Each test is
 * a table: the _data function fills named rows, and Qt Test runs the function of the same name
 * once per row, where QFETCH reads the columns. A refused text shows as an empty string. The first
 * two tables cover one kind of link each; the third covers the function that accepts a web address
 * or a link in the one application scheme its caller names.
 */
#include "externalUrl.h"
#include "testMain.h"

#include <QTest>

// The class sits in a .cpp, so the .moc include at the end of the file has to stay: it brings in
// the code moc writes for Q_OBJECT. Qt Test finds the tests through the private slots, and takes a
// slot ending in _data as a table, not as a test.
class TestExternalUrl : public QObject
{
    Q_OBJECT

private slots:
    void webAddresses_data();
    void webAddresses();
    void applicationSchemes_data();
    void applicationSchemes();
    void applicationLinksOnlyInTheNamedScheme_data();
    void applicationLinksOnlyInTheNamedScheme();
};

void TestExternalUrl::webAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("https") << "https://pay.example.com/c?id=1"
                           << "https://pay.example.com/c?id=1";
    // The comparison is exact, so capitals must come back as typed. A result rebuilt through QUrl,
    // which lowercases scheme and host, would fail this row.
    QTest::newRow("http upper") << "HTTP://Pay.Example.com/x"
                                << "HTTP://Pay.Example.com/x";
    QTest::newRow("trimmed") << "  https://a.example/  "
                             << "https://a.example/";
    // A web scheme is not enough: the third slash starts the path, so the host is empty.
    QTest::newRow("no host") << "https:///path"
                             << "";
    QTest::newRow("no scheme") << "pay.example.com/c"
                               << "";
    QTest::newRow("relative") << "/assets/x.png"
                              << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("data") << "data:text/html,<b>x</b>"
                          << "";
    QTest::newRow("app link") << "alipays://platformapi/startapp"
                              << "";
    QTest::newRow("ftp") << "ftp://files.example.com/x"
                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExternalUrl::webAddresses()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ExternalUrl::webAddressOrEmpty(text), expected);
    // Ties the yes/no function to the same column, so the two cannot drift apart. In the "trimmed"
    // row it must say yes to the text with its blanks still on.
    QCOMPARE(ExternalUrl::isWebAddress(text), !expected.isEmpty());
}

void TestExternalUrl::applicationSchemes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("scheme");

    QTest::newRow("alipays") << "alipays://platformapi/startapp?appId=1"
                             << "alipays";
    // The scheme is returned in lower case, unlike the web addresses above, which keep their
    // spelling.
    QTest::newRow("weixin upper") << "WEIXIN://wxpay/bizpayurl?pr=abc"
                                  << "weixin";
    QTest::newRow("https") << "https://pay.example.com"
                           << "";
    // Not a web address, as it has no host, yet it must not pass for an application link either:
    // the scheme http alone rules that out.
    QTest::newRow("http no host") << "http:x"
                                  << "";
    QTest::newRow("file") << "file:///tmp/x"
                          << "";
    QTest::newRow("javascript") << "javascript:void(0)"
                                << "";
    QTest::newRow("data") << "data:,x"
                          << "";
    QTest::newRow("smb") << "smb://host/share"
                         << "";
    QTest::newRow("alipay") << "alipay://pay?x=1"
                            << "alipay";
    // Schemes a backend could name to open other programs on the desktop.
    for (const char *other : {"dav://host/x", "vnc://host", "ghelp:/usr/share/help",
                              "help:user-guide", "search-ms:query=x", "steam://run/1"})
        QTest::newRow(other) << other << "";
    QTest::newRow("no scheme") << "platformapi/startapp"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExternalUrl::applicationSchemes()
{
    QFETCH(QString, text);
    QFETCH(QString, scheme);
    QCOMPARE(ExternalUrl::applicationSchemeOf(text), scheme);
}

void TestExternalUrl::applicationLinksOnlyInTheNamedScheme_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("appScheme");
    QTest::addColumn<bool>("kept");

    QTest::newRow("web, no scheme named") << "https://pay.example.com"
                                          << "" << true;
    QTest::newRow("named scheme") << "alipays://pay?x=1"
                                  << "alipays" << true;
    QTest::newRow("named scheme, other case") << "AliPays://pay"
                                              << "alipays" << true;
    QTest::newRow("other app scheme") << "weixin://pay"
                                      << "alipays" << false;
    QTest::newRow("no scheme named") << "alipays://pay"
                                     << "" << false;
    // Naming a scheme does not lift a refusal: text and name agree on "file", and the result is
    // still empty.
    QTest::newRow("refused scheme named") << "file:///etc/passwd"
                                          << "file" << false;
}

void TestExternalUrl::applicationLinksOnlyInTheNamedScheme()
{
    QFETCH(QString, text);
    QFETCH(QString, appScheme);
    QFETCH(bool, kept);
    // A kept link is expected without its surrounding blanks. QString equality treats null and
    // empty alike, so either will do for a refusal.
    QCOMPARE(ExternalUrl::webOrApplicationLinkOrEmpty(text, appScheme),
             kept ? text.trimmed() : QString());
}

BRELVIX_TEST_MAIN(TestExternalUrl)
#include "tst_externalUrl.moc"

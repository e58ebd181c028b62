#include "parser.h"

#include "messageCapture.h"
#include "testMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// An expected tag ending in "#" stands for that prefix and a random 32-bit number.
bool tagMatches(const QString &expected, const QString &actual)
{
    if (!expected.endsWith(u'#'))
        return actual == expected;
    const QString prefix = expected.chopped(1);
    bool isNumber = false;
    actual.mid(prefix.size()).toUInt(&isNumber);
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    return actual.startsWith(prefix) && digits.match(actual.mid(prefix.size())).hasMatch()
        && isNumber;
}

QString schemeOf(const QString &link)
{
    return link.left(link.indexOf(QLatin1String("://")));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QString Uuid = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
// Base64 keys of 16 and 32 bytes, as the 2022 Shadowsocks methods take them.
const QString Key16 = QStringLiteral("AAECAwQFBgcICQoLDA0ODw==");
const QString Key32 = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");

QByteArray withMembers(QByteArray json, const char *members)
{
    if (*members != '\0') {
        json.chop(1);
        json += ',' + QByteArray(members) + '}';
    }
    return json;
}

QByteArray shadowsocks(const char *members = "")
{
    return withMembers(
        R"({"type":"shadowsocks","server":"example.com","server_port":8388,"method":"aes-256-gcm","password":"pass"})",
        members);
}

QByteArray hysteria(const char *members = "")
{
    return withMembers(
        R"({"type":"hysteria2","server":"example.com","server_port":443,"password":"secret","tls":{"enabled":true}})",
        members);
}

QByteArray vless(const char *members = "")
{
    return withMembers(
        R"({"type":"vless","server":"example.com","server_port":443,"uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","packet_encoding":"xudp"})",
        members);
}

void accepted(const char *name, const QString &link, const QByteArray &outbound, const QString &tag)
{
    QTest::newRow(name) << link << outbound << tag;
}

void refused(const char *name, const QString &link)
{
    QTest::newRow(name) << link << QByteArray() << QString();
}

} // namespace

class TestParser : public QObject
{
    Q_OBJECT

private slots:
    void parsesLinks_data();
    void parsesLinks();
    void keepsEveryNodeInLinkOrder();
    void untaggedLinksGetFreshTags();
};

void TestParser::parsesLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QByteArray>("outbound"); // empty: the link is refused
    QTest::addColumn<QString>("tag");

    // Shadowsocks, user-info form: base64 in either alphabet, or plain "method:password".
    const QString ss = QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw==@example.com:8388");
    accepted("ss padded", ss + "#Tokyo", shadowsocks(), "Tokyo");
    accepted("ss padding escaped", "ss://YWVzLTI1Ni1nY206cGFzcw%3D%3D@example.com:8388#Tokyo",
             shadowsocks(), "Tokyo");
    accepted("ss unpadded", "ss://YWVzLTI1Ni1nY206cGFzcw@example.com:8388#Tokyo", shadowsocks(),
             "Tokyo");
    accepted("ss capital scheme", "SS://YWVzLTI1Ni1nY206cGFzcw@example.com:8388#Tokyo",
             shadowsocks(), "Tokyo");
    const QByteArray unusualPassword =
        R"({"type":"shadowsocks","server":"example.com","server_port":8388,"method":"aes-128-gcm","password":"û>ÿû"})";
    accepted("ss url-safe", "ss://YWVzLTEyOC1nY206w7s-w7_Duw@example.com:8388#a", unusualPassword,
             "a");
    accepted("ss standard escaped", "ss://YWVzLTEyOC1nY206w7s%2Bw7%2FDuw%3D%3D@example.com:8388#a",
             unusualPassword, "a");
    accepted("ss password colons", "ss://YWVzLTI1Ni1nY206YTpiOmM=@example.com:8388#a",
             shadowsocks(R"("password":"a:b:c")"), "a");
    accepted(
        "ss plain 2022",
        "ss://2022-blake3-aes-128-gcm:YWJjZGVmZ2hpamtsbW5vcA%3D%3D@example.com:8388#a",
        shadowsocks(R"("method":"2022-blake3-aes-128-gcm","password":"YWJjZGVmZ2hpamtsbW5vcA==")"),
        "a");
    accepted("ss plain escaped colon", "ss://aes-256-gcm:pa%3Ass@example.com:8388#a",
             shadowsocks(R"("password":"pa:ss")"), "a");
    accepted("ss plain escaped separator", "ss://aes-256-gcm%3Apass@example.com:8388#a",
             shadowsocks(), "a");
    accepted("ss ipv6", "ss://YWVzLTI1Ni1nY206cGFzcw@[2001:db8::1]:8388#a",
             shadowsocks(R"("server":"2001:db8::1")"), "a");
    accepted("ss highest port", "ss://YWVzLTI1Ni1nY206cGFzcw@example.com:65535#a",
             shadowsocks(R"("server_port":65535)"), "a");
    accepted("ss standard slash", "ss://YWVzLTEyOC1nY206QWI/fjA=@example.com:8388#a",
             shadowsocks(R"("method":"aes-128-gcm","password":"Ab?~0")"), "a");
    accepted(
        "ss 2022 256", "ss://2022-blake3-aes-256-gcm:" + Key32 + "@example.com:8388#a",
        shadowsocks(R"("method":"2022-blake3-aes-256-gcm","password":")" + Key32.toUtf8() + R"(")"),
        "a");
    accepted("ss 2022 several keys",
             "ss://2022-blake3-aes-128-gcm:" + Key16 + "%3A" + Key16 + "@example.com:8388#a",
             shadowsocks(R"("method":"2022-blake3-aes-128-gcm","password":")" + Key16.toUtf8() + ":"
                         + Key16.toUtf8() + R"(")"),
             "a");
    refused("ss 2022 key too short",
            "ss://2022-blake3-aes-256-gcm:" + Key16 + "@example.com:8388#a");
    refused("ss 2022 one key wrong",
            "ss://2022-blake3-aes-128-gcm:" + Key16 + "%3A" + Key32 + "@example.com:8388#a");
    refused("ss 2022 key unpadded",
            "ss://2022-blake3-aes-128-gcm:" + Key16.chopped(2) + "@example.com:8388#a");
    refused("ss 2022 not base64", "ss://2022-blake3-chacha20-poly1305:pass@example.com:8388#a");
    refused("ss unknown method", "ss://aes-256-cbc:pass@example.com:8388#a");
    refused("ss unknown plugin", ss + "?plugin=simple-obfs%3Bobfs%3Dhttp#a");
    refused("ss no port", "ss://YWVzLTI1Ni1nY206cGFzcw==@example.com#a");
    refused("ss port zero", "ss://YWVzLTI1Ni1nY206cGFzcw==@example.com:0#a");
    refused("ss port too high", "ss://YWVzLTI1Ni1nY206cGFzcw==@example.com:65536#a");
    refused("ss empty host", "ss://YWVzLTI1Ni1nY206cGFzcw==@:8388#a");
    refused("ss no colon", "ss://YWVzLTI1Ni1nY20=@example.com:8388#a");
    refused("ss empty password", "ss://aes-256-gcm:@example.com:8388#a");
    refused("ss empty method", "ss://OnBhc3M=@example.com:8388#a");

    accepted("ss plugin options", ss + "/?plugin=obfs-local%3Bobfs%3Dtls%3Bobfs-host%3Dcdn.org#a",
             shadowsocks(R"("plugin":"obfs-local","plugin_opts":"obfs=tls;obfs-host=cdn.org")"),
             "a");
    accepted("ss plugin alone", ss + "?plugin=v2ray-plugin#a",
             shadowsocks(R"("plugin":"v2ray-plugin")"), "a");
    accepted("ss plugin trailing semicolon", ss + "?plugin=obfs-local%3B#a",
             shadowsocks(R"("plugin":"obfs-local","plugin_opts":"")"), "a");
    accepted("ss plugin empty", ss + "?plugin=#a", shadowsocks(), "a");

    accepted("tag chinese", ss + "#%E6%97%A5%E6%9C%AC%20%E4%B8%9C%E4%BA%AC", shadowsocks(),
             QStringLiteral("日本 东京"));
    accepted("tag escaped hash", ss + "#a%23b%25", shadowsocks(), "a#b%");
    accepted("tag absent", ss, shadowsocks(), "ss-#");
    accepted("tag empty", ss + "#", shadowsocks(), "ss-#");
    // A tag names the node in log lines and the interface: no control character, a bounded size.
    accepted("tag with line breaks and NUL", ss + "#HK%0D%0A%5BForged%5D%20line%00%7F",
             shadowsocks(), "HK[Forged] line");
    accepted("tag of controls only", ss + "#%0A%1B%C2%85", shadowsocks(), "ss-#");
    accepted("tag of megabytes", ss + "#" + QString(22 * 1024 * 1024, u'x'), shadowsocks(),
             QString(128, u'x'));
    accepted("tag cut before a character of two units",
             ss + "#" + QString(127, u'a') + QStringLiteral("%F0%9F%98%80"), shadowsocks(),
             QString(127, u'a'));

    // Shadowsocks, legacy form: "method:password@host:port" all in base64.
    accepted("legacy", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbTo4Mzg4#Tokyo", shadowsocks(),
             "Tokyo");
    const QByteArray mixedCase =
        R"({"type":"shadowsocks","server":"example.com","server_port":8388,"method":"aes-128-gcm","password":"Ab?~0"})";
    accepted("legacy slash and padding", "ss://YWVzLTEyOC1nY206QWI/fjBARXhhbXBsZS5jb206ODM4OA==#a",
             mixedCase, "a");
    accepted("legacy url-safe", "ss://YWVzLTEyOC1nY206QWI_fjBARXhhbXBsZS5jb206ODM4OA#a", mixedCase,
             "a");
    accepted("legacy padding escaped",
             "ss://YWVzLTEyOC1nY206QWI%2FfjBARXhhbXBsZS5jb206ODM4OA%3D%3D#a", mixedCase, "a");
    accepted("legacy long",
             "ss://"
             "YWVzLTI1Ni1nY206YS12ZXJ5LWxvbmctcGFzc3dvcmQtdGhhdC1tYWtlcy10aGUtaG9zdC1sYWJlbC1sb25nQ"
             "GV4YW1wbGUuY29tOjgzODg=",
             shadowsocks(R"("password":"a-very-long-password-that-makes-the-host-label-long")"),
             "ss-#");
    accepted("legacy last at and colon", "ss://YWVzLTI1Ni1nY206cEBzczp3QDEuMi4zLjQ6NDQz#a",
             shadowsocks(R"("password":"p@ss:w","server":"1.2.3.4","server_port":443)"), "a");
    accepted("legacy ipv6", "ss://YWVzLTI1Ni1nY206cGFzc0BbOjoxXTo4Mzg4#a",
             shadowsocks(R"("server":"::1")"), "a");
    accepted("legacy plugin and tag",
             "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbTo4Mzg4?plugin=v2ray-plugin#a%23b%20c",
             shadowsocks(R"("plugin":"v2ray-plugin")"), "a#b c");
    refused("legacy port not a number", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbTpodHRw#a");
    refused("legacy port minus one", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbTotMQ==#a");
    refused("legacy port zero", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbTow#a");
    refused("legacy no port", "ss://YWVzLTI1Ni1nY206cGFzc0BleGFtcGxlLmNvbQ==#a");
    refused("legacy no at", "ss://YWVzLTI1Ni1nY206cGFzcy5leGFtcGxlLmNvbTo4Mzg4#a");
    refused("legacy no colon", "ss://YWVzLTI1Ni1nY21AZXhhbXBsZS5jb206ODM4OA==#a");
    refused("legacy garbage", "ss://!!!#a");
    refused("legacy empty", "ss://");

    refused("vmess", "vmess://eyJhZGQiOiJleGFtcGxlLmNvbSIsInBvcnQiOjQ0M30=");
    refused("trojan", "trojan://secret@example.com:443#a");
    refused("unlisted scheme", "socks5://user:pass@example.com:1080#a");
    refused("empty scheme", "://secret@example.com:443#a");

    // Hysteria family: every scheme gives a Hysteria2 outbound.
    const QString hy2 = QStringLiteral("hy2://secret@example.com:443");
    accepted("hysteria2", "hysteria2://secret@example.com:443", hysteria(), "hysteria-#");
    accepted("hy2", hy2 + "#HK", hysteria(), "HK");
    accepted("hysteria", "hysteria://secret@example.com:443", hysteria(), "hysteria-#");
    accepted("hy2 capital scheme", "HY2://secret@example.com:443", hysteria(), "hysteria-#");
    accepted("hy2 user and password", "hy2://user:pass@example.com:443#a",
             hysteria(R"("password":"user:pass")"), "a");
    accepted("hy2 escaped password", "hy2://pa%40ss%3Aw%25@example.com:443#a",
             hysteria(R"("password":"pa@ss:w%")"), "a");
    accepted(
        "hy2 every setting",
        hy2 + "/?sni=cdn.example.org&insecure=1&obfs=salamander&obfs-password=ob%26fs&upmbps=100#a",
        hysteria(R"("tls":{"enabled":true,"server_name":"cdn.example.org","insecure":true},)"
                 R"("obfs":{"type":"salamander","password":"ob&fs"})"),
        "a");
    accepted("hy2 insecure true", hy2 + "?insecure=true#a", hysteria(), "a");
    accepted("hy2 insecure zero", hy2 + "?insecure=0#a", hysteria(), "a");
    accepted("hy2 obfs password alone", hy2 + "?obfs-password=x#a", hysteria(), "a");
    refused("hy2 obfs unknown", hy2 + "?obfs=gecko&obfs-password=x#a");
    refused("hy2 obfs without password", hy2 + "?obfs=salamander#a");
    refused("hy2 no port", "hy2://secret@example.com#a");
    refused("hy2 port zero", "hy2://secret@example.com:0#a");
    refused("hy2 port range", "hy2://secret@example.com:443,20000-30000#a");
    refused("hy2 empty host", "hy2://secret@:443#a");
    refused("hy2 no password", "hy2://example.com:443#a");

    // VLESS.
    const QString vl = "vless://" + Uuid + "@example.com:443";
    accepted("vless minimal", vl, vless(), "vless-#");
    accepted("vless tls", vl + "?security=tls&sni=cdn.example.org#a",
             vless(R"("tls":{"enabled":true,"server_name":"cdn.example.org"})"), "a");
    accepted("vless security none", vl + "?security=none&sni=cdn.example.org#a", vless(), "a");
    accepted("vless security capitals", vl + "?security=TLS&sni=cdn.example.org#a", vless(), "a");
    accepted("vless sni alone", vl + "?sni=cdn.example.org#a", vless(), "a");
    // REALITY: a 32-byte URL-safe key, a short id of at most 8 bytes of hex, always over uTLS.
    const QString key = QStringLiteral("yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc");
    const QString reality = vl + "?security=reality&pbk=" + key;
    accepted(
        "vless reality",
        reality + "&sni=www.example.org&fp=chrome&sid=6ba85179&flow=xtls-rprx-vision&type=tcp#a",
        vless(
            R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"www.example.org",)"
            R"("utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("reality":{"enabled":true,"public_key":"yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc",)"
            R"("short_id":"6ba85179"}})"),
        "a");
    accepted(
        "vless reality firefox", reality + "&fp=firefox&sid=0123456789abcdef#a",
        vless(
            R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"firefox"},)"
            R"("reality":{"enabled":true,"public_key":"yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc",)"
            R"("short_id":"0123456789abcdef"}})"),
        "a");
    accepted(
        "vless reality fp mended", reality + "#a",
        vless(
            R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("reality":{"enabled":true,"public_key":"yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc"}})"),
        "a");
    refused("vless reality no key", vl + "?security=reality&sni=www.example.org&sid=6ba85179#a");
    refused("vless reality key not base64", vl + "?security=reality&pbk=PUBKEY#a");
    refused("vless reality key short", vl + "?security=reality&pbk=yMnKy8zNzs_Q0dLT1NXW#a");
    refused("vless reality key padded", vl + "?security=reality&pbk=" + key + "%3D#a");
    refused("vless reality key standard alphabet",
            vl + "?security=reality&pbk=yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc#a");
    refused("vless reality sid long", reality + "&sid=0123456789abcdef01#a");
    refused("vless reality sid not hex", reality + "&sid=6ba8517g#a");
    refused("vless reality sid odd", reality + "&sid=abc#a");
    refused("vless fp unknown", vl + "?security=tls&fp=chrome_120#a");
    refused("vless flow unknown", vl + "?security=tls&flow=xtls-rprx-direct#a");
    refused("vless vision without tls", vl + "?flow=xtls-rprx-vision#a");
    accepted("vless vision tls", vl + "?security=tls&flow=xtls-rprx-vision#a",
             vless(R"("flow":"xtls-rprx-vision","tls":{"enabled":true})"), "a");
    refused("vless xhttp", vl + "?type=xhttp&path=/x#a");
    refused("vless kcp", vl + "?type=kcp#a");
    refused("vless splithttp", vl + "?type=splithttp#a");
    accepted("vless alpn", vl + "?security=tls&alpn=h2,http/1.1#a",
             vless(R"("tls":{"enabled":true,"alpn":["h2","http/1.1"]})"), "a");
    accepted("vless alpn space", vl + "?security=tls&alpn=h2,%20http/1.1#a",
             vless(R"("tls":{"enabled":true,"alpn":["h2"," http/1.1"]})"), "a");
    accepted("vless alpn trailing comma", vl + "?security=tls&alpn=h2%2C#a",
             vless(R"("tls":{"enabled":true,"alpn":["h2",""]})"), "a");
    accepted("vless fp alone", vl + "?fp=chrome#a", vless(), "a");
    accepted(
        "vless ws", vl + "?type=ws&path=%2Fws%3Fed%3D2048&host=cdn.example.org#a",
        vless(
            R"("transport":{"type":"ws","path":"/ws?ed=2048","headers":{"Host":"cdn.example.org"}})"),
        "a");
    accepted("vless ws bare", vl + "?type=ws#a", vless(R"("transport":{"type":"ws"})"), "a");
    accepted("vless http", vl + "?type=http&path=/p&host=cdn.example.org#a",
             vless(R"("transport":{"type":"http","path":"/p","host":["cdn.example.org"]})"), "a");
    accepted("vless httpupgrade", vl + "?type=httpupgrade&path=/up&host=cdn.example.org#a",
             vless(R"("transport":{"type":"httpupgrade","path":"/up","host":"cdn.example.org"})"),
             "a");
    accepted("vless grpc", vl + "?type=grpc&serviceName=svc&path=/ignored#a",
             vless(R"("transport":{"type":"grpc","service_name":"svc"})"), "a");
    accepted("vless quic", vl + "?type=quic&path=/ignored#a",
             vless(R"("transport":{"type":"quic"})"), "a");
    accepted("vless tcp", vl + "?type=tcp&path=/ignored#a", vless(), "a");
    accepted("vless tfo", vl + "?tfo=1#a", vless(R"("tcp_fast_open":true)"), "a");
    accepted("vless tfo true", vl + "?tfo=true#a", vless(), "a");
    accepted("vless emoji tag", vl + "#%F0%9F%87%AF%F0%9F%87%B5%20Tokyo", vless(),
             QStringLiteral("🇯🇵 Tokyo"));
    refused("vless no port", "vless://" + Uuid + "@example.com#a");
    refused("vless port zero", "vless://" + Uuid + "@example.com:0#a");
    refused("vless port too high", "vless://" + Uuid + "@example.com:70000#a");
    refused("vless no uuid", "vless://@example.com:443#a");
    refused("vless no host", "vless://" + Uuid + "@:443#a");
}

// The caller's fixture already holds a node: a parser appends one outbound and then its tag, or
// touches nothing.
void TestParser::parsesLinks()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, outbound);
    QFETCH(QString, tag);

    const QJsonObject earlier{{QStringLiteral("tag"), QStringLiteral("earlier")}};
    QJsonArray outbounds{earlier};
    QList<QString> tags{QStringLiteral("earlier")};
    QUrl url = shareLinkUrl(link);
    MessageCapture messages;
    const bool isAccepted = parseHandler(url, outbounds, tags, schemeOf(link));
    // Parsing logs nothing, least of all passwords and keys.
    QCOMPARE(messages.all(), QStringList());
    QCOMPARE(outbounds.first().toObject(), earlier);
    QCOMPARE(tags.first(), QStringLiteral("earlier"));

    if (outbound.isEmpty()) {
        QVERIFY(!isAccepted);
        QCOMPARE(outbounds.size(), 1);
        QCOMPARE(tags.size(), 1);
        return;
    }
    QVERIFY(isAccepted);
    QCOMPARE(outbounds.size(), 2);
    QCOMPARE(tags.size(), 2);
    QJsonObject actual = outbounds.last().toObject();
    QCOMPARE(actual.take(QStringLiteral("tag")).toString(), tags.last());
    QVERIFY2(tagMatches(tag, tags.last()), qPrintable(tags.last()));
    const QJsonDocument expected = QJsonDocument::fromJson(outbound);
    QVERIFY2(expected.isObject(), outbound.constData());
    QCOMPARE(compact(actual), compact(expected.object()));
}

// Parsers neither de-duplicate nor reorder; a refused link in between changes nothing.
void TestParser::keepsEveryNodeInLinkOrder()
{
    const QStringList links{
        QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@one.example.com:8388#Node"),
        QStringLiteral("trojan://secret@example.com:443#Node"),
        QStringLiteral("hy2://secret@two.example.com:443#Node"),
    };
    QJsonArray outbounds;
    QList<QString> tags;
    for (const QString &link : links) {
        QUrl url = shareLinkUrl(link);
        parseHandler(url, outbounds, tags, schemeOf(link));
    }
    QCOMPARE(tags, QList<QString>({QStringLiteral("Node"), QStringLiteral("Node")}));
    QCOMPARE(outbounds.size(), 2);
    QCOMPARE(outbounds.at(0)[QStringLiteral("server")].toString(),
             QStringLiteral("one.example.com"));
    QCOMPARE(outbounds.at(1)[QStringLiteral("server")].toString(),
             QStringLiteral("two.example.com"));
}

void TestParser::untaggedLinksGetFreshTags()
{
    const QString link = "vless://" + Uuid + "@example.com:443";
    QJsonArray outbounds;
    QList<QString> tags;
    for (int i = 0; i < 2; ++i) {
        QUrl url = shareLinkUrl(link);
        QVERIFY(parseHandler(url, outbounds, tags, schemeOf(link)));
    }
    QVERIFY(tagMatches(QStringLiteral("vless-#"), tags.at(0)));
    QVERIFY(tagMatches(QStringLiteral("vless-#"), tags.at(1)));
    QVERIFY(tags.at(0) != tags.at(1));
}

BRELVIX_TEST_MAIN(TestParser)
#include "tst_parser.moc"

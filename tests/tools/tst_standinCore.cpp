#include "answerWait.h"
#include "coreLibrary.h"
#include "coreStandIns.h"
#include "testMain.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using Mutation = std::function<void(QJsonObject &document, const QString &dir)>;
// Lets a table row carry a function that spoils the document. The _data function runs before the
// init() of its rows, so the document cannot be captured there and is passed in when the row runs.
Q_DECLARE_METATYPE(Mutation)

namespace {

// Written into the document and sent by call() unless a test passes another, so ordinary requests
// are authorised.
const QString Secret = QStringLiteral("0123abcd");

struct Answer
{
    // Stays 0 when no HTTP answer came at all, for example on a refused connection, because the
    // missing attribute converts to 0. Tests use that as "no API there".
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Sends one request and blocks until it is answered, while the event loop runs inside the wait.
// Each call has its own manager, so no connection is kept from one call to the next and every
// request shows whether the port is open at that moment.
Answer call(quint16 port, const QByteArray &method, const QString &path,
            const QString &secret = Secret, const QByteArray &body = {})
{
    QNetworkAccessManager manager;
    // Keeps a proxy set for the application or the system from taking the loopback request.
    manager.setProxy(QNetworkProxy::NoProxy);
    QUrl url(QStringLiteral("http://127.0.0.1"));
    url.setPort(port);
    // setPath() takes the decoded form, so a path such as "/proxies/node b" is passed with its
    // space and percent-encoded by QUrl.
    url.setPath(path);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    // The spy only counts signals sent after it is made, so a reply that has already finished is
    // checked for separately; waiting for it would run into the time limit.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Fails the running test with what it waited for; the empty answer fails it too.
    if (!reply->isFinished() && !finished.wait(AnswerWaitMs))
        QTest::qFail(qPrintable(QStringLiteral("no answer to %1 %2 within %3 ms")
                                    .arg(QString::fromLatin1(method), path)
                                    .arg(AnswerWaitMs)),
                     __FILE__, __LINE__);
    // Status, body and error are copied out before the reply goes. No slot of the reply is running
    // here, so it can be deleted directly instead of with deleteLater().
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  reply->readAll(), reply->error()};
    delete reply;
    return answer;
}

// Brings expected JSON into the form Qt writes: no white space and members sorted by name.
// {"type":1,"name":2} becomes {"name":2,"type":1}, so rows may list members in any order and still
// be compared byte by byte.
QByteArray json(const char *text)
{
    return QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact);
}

QJsonArray outboundsOf(const QJsonObject &document)
{
    return document.value(QLatin1StringView("outbounds")).toArray();
}

// Qt's JSON values are copies, so a changed array does nothing until it is put back into its
// document. The helpers below all end with this call for that reason.
void setOutbounds(QJsonObject &document, const QJsonArray &outbounds)
{
    document.insert(QStringLiteral("outbounds"), outbounds);
}

void setSelectorMembers(QJsonObject &document, const QJsonArray &members)
{
    QJsonArray outbounds = outboundsOf(document);
    // The selector is the third outbound of the generated document. The "no selector" row relies
    // on the same position, so a change in the order there has to be followed in both places.
    QJsonObject selector = outbounds.at(2).toObject();
    selector.insert(QStringLiteral("outbounds"), members);
    outbounds.replace(2, selector);
    setOutbounds(document, outbounds);
}

// The new node has to keep the tag node-a, which the selector lists as a member; with another tag
// the core would report a missing outbound instead of the fault being tested.
void setFirstNode(QJsonObject &document, const char *node)
{
    QJsonArray outbounds = outboundsOf(document);
    outbounds.replace(0, QJsonDocument::fromJson(node).object());
    setOutbounds(document, outbounds);
}

// A plain node without TLS, flow or transport, so that a row adds just the part it is about.
const char *const VlessNode =
    R"({"type":"vless","tag":"node-a","server":"192.0.2.1","server_port":443,)"
    R"("uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"})";
// Has TLS already, so the rows built on it only differ in their obfs part.
const char *const Hysteria2Node =
    R"({"type":"hysteria2","tag":"node-a","server":"192.0.2.1","server_port":443,)"
    R"("password":"pw","tls":{"enabled":true}})";

// The base node with the members of the given object on top.
QByteArray node(const char *base, const QByteArray &members)
{
    QJsonObject result = QJsonDocument::fromJson(base).object();
    const QJsonObject extra = QJsonDocument::fromJson(members).object();
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        result.insert(it.key(), it.value());
    return QJsonDocument(result).toJson(QJsonDocument::Compact);
}

// A REALITY node; an empty uTLS object leaves uTLS out.
QByteArray realityNode(const QByteArray &utls, const QString &publicKey,
                       const QString &shortId = {})
{
    // The key is stored exactly as given, so rows can pass malformed ones. A short id is left out
    // when empty, which tests the node without the member rather than with an empty text.
    QJsonObject reality{{QStringLiteral("enabled"), true},
                        {QStringLiteral("public_key"), publicKey}};
    if (!shortId.isEmpty())
        reality.insert(QStringLiteral("short_id"), shortId);
    QJsonObject tls{{QStringLiteral("enabled"), true}, {QStringLiteral("reality"), reality}};
    if (!utls.isEmpty())
        tls.insert(QStringLiteral("utls"), QJsonDocument::fromJson(utls).object());
    return node(
        VlessNode,
        QJsonDocument(QJsonObject{{QStringLiteral("tls"), tls}}).toJson(QJsonDocument::Compact));
}

// The plugin member is written even when empty, so the accepted rows without a plugin also show
// that an empty name means none.
QByteArray shadowsocksNode(const char *method, const QByteArray &password, const char *plugin = "")
{
    const QJsonObject outbound{{QStringLiteral("type"), QStringLiteral("shadowsocks")},
                               {QStringLiteral("tag"), QStringLiteral("node-a")},
                               {QStringLiteral("server"), QStringLiteral("192.0.2.1")},
                               {QStringLiteral("server_port"), 8388},
                               {QStringLiteral("method"), QString::fromLatin1(method)},
                               {QStringLiteral("password"), QString::fromLatin1(password)},
                               {QStringLiteral("plugin"), QString::fromLatin1(plugin)}};
    return QJsonDocument(outbound).toJson(QJsonDocument::Compact);
}

// Replaces the whole "experimental" object, so controller and secret have to be given together
// even when a row changes just one of them.
void setControlApi(QJsonObject &document, const QString &controller, const QString &secret)
{
    document.insert(QStringLiteral("experimental"),
                    QJsonObject{{QStringLiteral("clash_api"),
                                 QJsonObject{{QStringLiteral("external_controller"), controller},
                                             {QStringLiteral("secret"), secret}}}});
}

} // namespace

// The stand-in core library: its document checks, its control API and the knobs tests steer it by.
class TestStandInCore : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every table row. The directory outlives them, so the document is
    // written anew each time and changes made by the previous row do not carry over.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_port = freeLoopbackPort();
        m_config = writeDocument(m_dir.path(), standInDocument(m_dir.path(), m_port, Secret));
        m_core = CoreLibrary::resolve(CoreSearch{standInCorePath(), {}, {}});
        // The rest depends on this: the core shares this process, so it sees variables set with
        // qputenv() and logs our process id.
        QCOMPARE(m_core->kind(), CoreLibrary::Kind::InProcess);
    }

    // Runs after a failed test as well. The variables go first, because with
    // BRELVIX_STANDIN_FAIL_STOP still set the stop below would fail and the core would run on into
    // the next test. Stopping a core that never started must report no error, as after every
    // refused document.
    void cleanup()
    {
        for (const char *name : {"BRELVIX_STANDIN_FAIL_START", "BRELVIX_STANDIN_FAIL_STOP",
                                 "BRELVIX_STANDIN_API_DELAY_MS", "BRELVIX_STANDIN_API_GATE",
                                 "BRELVIX_STANDIN_REFUSE_SELECT", "BRELVIX_STANDIN_LOG"})
            qunsetenv(name);
        QCOMPARE(m_core->stop(), QString());
    }

    void checksTheDocument_data()
    {
        QTest::addColumn<Mutation>("mutation");
        // A fragment the start error must contain; empty means the document is accepted.
        QTest::addColumn<QString>("error");

        QTest::newRow("accepted") << Mutation([](QJsonObject &, const QString &) {}) << QString();
        // Emptying the document is only a signal: the test sees it and writes broken JSON, which a
        // QJsonObject cannot express.
        QTest::newRow("not JSON") << Mutation([](QJsonObject &document, const QString &) {
            document = {};
        }) << QStringLiteral("decode config");
        // The new outbound is valid by itself, so only its reused tag can be the reason for the
        // refusal.
        QTest::newRow("duplicate tag") << Mutation([](QJsonObject &document, const QString &) {
            QJsonArray outbounds = outboundsOf(document);
            outbounds.append(QJsonObject{{QStringLiteral("tag"), QStringLiteral("node-a")},
                                         {QStringLiteral("type"), QStringLiteral("direct")}});
            setOutbounds(document, outbounds);
        }) << QStringLiteral("duplicate outbound tag: node-a");
        QTest::newRow("unknown member") << Mutation([](QJsonObject &document, const QString &) {
            setSelectorMembers(document, {QStringLiteral("node-a"), QStringLiteral("node-c")});
        }) << QStringLiteral("outbound not found: node-c");
        QTest::newRow("empty selector") << Mutation([](QJsonObject &document, const QString &) {
            setSelectorMembers(document, {});
        }) << QStringLiteral("missing tags");
        QTest::newRow("no selector") << Mutation([](QJsonObject &document, const QString &) {
            QJsonArray outbounds = outboundsOf(document);
            outbounds.removeAt(2);
            setOutbounds(document, outbounds);
        }) << QStringLiteral("missing selector outbound");
        // The document stays correct here; the damage is done on disk, after the document was
        // built and before the core starts.
        QTest::newRow("rule set missing") << Mutation([](QJsonObject &, const QString &dir) {
            QFile::remove(QDir(dir).filePath(QStringLiteral("geoip-cn.srs")));
        }) << QStringLiteral("initialize rule-set[0]: open");
        // The content is valid JSON but lacks the header of a compiled rule set, so the file opens
        // and then fails the format check.
        QTest::newRow("rule set not SRS") << Mutation([](QJsonObject &, const QString &dir) {
            QFile file(QDir(dir).filePath(QStringLiteral("geoip-cn.srs")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"rules\":[]}");
        }) << QStringLiteral("invalid sing-box rule-set file");
        QTest::newRow("no control API") << Mutation([](QJsonObject &document, const QString &) {
            document.remove(QStringLiteral("experimental"));
        }) << QStringLiteral("missing experimental.clash_api.external_controller");
        // An empty secret has to count as a missing one.
        QTest::newRow("no secret") << Mutation([](QJsonObject &document, const QString &) {
            setControlApi(document, QStringLiteral("127.0.0.1:9"), QString());
        }) << QStringLiteral("missing experimental.clash_api.secret");
        // The member is "outbound" where "outbounds" is known. At the top level the path before
        // the message is empty, so the expected text starts with the colon.
        QTest::newRow("unknown member at the top")
            << Mutation([](QJsonObject &document, const QString &) {
                   document.insert(QStringLiteral("outbound"), QJsonArray());
               })
            << QStringLiteral(R"(: json: unknown field "outbound")");
        QTest::newRow("unknown member in a node")
            << Mutation([](QJsonObject &document, const QString &) {
                   setFirstNode(document, R"({"type":"vless","tag":"node-a","sni":"a.org"})");
               })
            << QStringLiteral(R"(outbounds[0]: json: unknown field "sni")");
        // The misspelt member sits in a rule inside a logical rule. The message must give the full
        // path, which shows that the check goes down into nested rules and counts from 0.
        QTest::newRow("unknown member deep in a rule") << Mutation([](QJsonObject &document,
                                                                      const QString &) {
            QJsonObject route = document.value(QLatin1StringView("route")).toObject();
            route.insert(
                QStringLiteral("rules"),
                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("logical")},
                                       {QStringLiteral("rules"),
                                        QJsonArray{QJsonObject{{QStringLiteral("portt"), 53}}}}}});
            document.insert(QStringLiteral("route"), route);
        }) << QStringLiteral(R"(route.rules[0].rules[0]: json: unknown field "portt")");
        QTest::newRow("unknown outbound type")
            << Mutation([](QJsonObject &document, const QString &) {
                   setFirstNode(document, R"({"type":"vmess","tag":"node-a"})");
               })
            << QStringLiteral("outbounds[0]: unknown outbound type: vmess");
        QTest::newRow("not loopback") << Mutation([](QJsonObject &document, const QString &) {
            setControlApi(document, QStringLiteral("192.0.2.1:9090"), Secret);
        }) << QStringLiteral("loopback only");
    }

    void checksTheDocument()
    {
        QFETCH(Mutation, mutation);
        QFETCH(QString, error);

        // Built with the same directory, port and secret as in init(), so a row starts from the
        // accepted document and differs in its mutation alone.
        QJsonObject document = standInDocument(m_dir.path(), m_port, Secret);
        mutation(document, m_dir.path());
        if (document.isEmpty()) {
            // Ends in the middle of an array. The file object closes with this block, so the text
            // is on disk before the core starts.
            QFile file(m_config);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"outbounds\": [");
        } else {
            // Writes to the same directory as init(), and the start below still uses the path from
            // there, so the changed document has to land in the same file.
            writeDocument(m_dir.path(), document);
        }

        // Gives back the start error, with an empty text for success.
        const QString result = startAndWait(*m_core, m_config);
        if (error.isEmpty())
            QCOMPARE(result, QString());
        else
            QVERIFY2(result.contains(error), qPrintable(result));
        // A refused document opens no control API.
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).status, error.isEmpty() ? 200 : 0);
    }

    // Each row is node-a as the real core would refuse it at start, or a near miss it accepts.
    void refusesNodesTheCoreRefuses_data()
    {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<QString>("error"); // empty: accepted

        // The uTLS part that the REALITY rows share; the row that leaves it out is refused for
        // exactly that.
        const QByteArray chrome = R"({"enabled":true,"fingerprint":"chrome"})";
        // 43 characters of the URL-safe Base64 alphabet without padding, which is the length of a
        // 32-byte key. The refused rows vary one property each: "/" and "+" from the standard
        // alphabet, a trailing "=", and a cut to 20 characters, which hold only 15 bytes.
        const QByteArray key = "yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc";
        QTest::newRow("reality") << realityNode(chrome, key, "0123456789abcdef") << QString();
        QTest::newRow("reality without uTLS")
            << realityNode({}, key) << QStringLiteral("uTLS is required by reality client");
        QTest::newRow("reality key standard alphabet")
            << realityNode(chrome, "yMnKy8zNzs/Q0dLT1NXW19jZ2tvc3d7f4OHi4+Tl5uc")
            << QStringLiteral("invalid public_key");
        QTest::newRow("reality key padded")
            << realityNode(chrome, key + '=') << QStringLiteral("invalid public_key");
        QTest::newRow("reality key short")
            << realityNode(chrome, key.left(20)) << QStringLiteral("invalid public_key");
        // The accepted id has 16 hex digits, or 8 bytes. This one has 18 and so a ninth byte, and
        // the three digits of the next row do not fill whole bytes.
        QTest::newRow("reality short id long")
            << realityNode(chrome, key, "0123456789abcdef01") << QStringLiteral("invalid short_id");
        QTest::newRow("reality short id odd")
            << realityNode(chrome, key, "abc") << QStringLiteral("invalid short_id");
        QTest::newRow("unknown fingerprint")
            << node(
                   VlessNode,
                   R"({"tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome_120"}}})")
            << QStringLiteral("unknown uTLS fingerprint: chrome_120");
        QTest::newRow("unknown flow")
            << node(VlessNode, R"({"flow":"xtls-rprx-direct","tls":{"enabled":true}})")
            << QStringLiteral("unsupported flow: xtls-rprx-direct");
        // The base node has no TLS, so the flow alone is at fault; the next row adds TLS and
        // passes.
        QTest::newRow("vision without TLS")
            << node(VlessNode, R"({"flow":"xtls-rprx-vision"})") << QStringLiteral("needs TLS");
        QTest::newRow("vision with TLS")
            << node(VlessNode, R"({"flow":"xtls-rprx-vision","tls":{"enabled":true}})")
            << QString();
        // The path in the message points at the transport inside the node, not just at the node.
        QTest::newRow("unknown transport")
            << node(VlessNode, R"({"transport":{"type":"xhttp"}})")
            << QStringLiteral("outbounds[0].transport: unknown transport type: xhttp");
        QTest::newRow("ws transport")
            << node(VlessNode, R"({"transport":{"type":"ws","headers":{"Host":"a.org"}}})")
            << QString();

        QTest::newRow("salamander")
            << node(Hysteria2Node, R"({"obfs":{"type":"salamander","password":"x"}})") << QString();
        QTest::newRow("unknown obfs")
            << node(Hysteria2Node, R"({"obfs":{"type":"gecko","password":"x"}})")
            << QStringLiteral("unknown obfs type: gecko");

        // Base64 of 16 and 32 bytes, the key lengths of the 128-bit and 256-bit methods. The 2022
        // methods take such keys instead of a free password, and several can be joined with ":".
        const QByteArray key16 = "AAECAwQFBgcICQoLDA0ODw==";
        const QByteArray key32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
        QTest::newRow("ss plugin")
            << shadowsocksNode("aes-128-gcm", "pw", "obfs-local") << QString();
        QTest::newRow("ss unknown plugin") << shadowsocksNode("aes-128-gcm", "pw", "simple-obfs")
                                           << QStringLiteral("plugin not found: simple-obfs");
        QTest::newRow("ss unknown method") << shadowsocksNode("aes-256-cbc", "pw")
                                           << QStringLiteral("unknown method: aes-256-cbc");
        QTest::newRow("ss 2022 keys")
            << shadowsocksNode("2022-blake3-aes-128-gcm", key16 + ':' + key16) << QString();
        QTest::newRow("ss 2022 key of the other length")
            << shadowsocksNode("2022-blake3-aes-256-gcm", key16) << QStringLiteral("bad key");
        // The first key has the right length and the second does not, so the check has to look at
        // each key in the list.
        QTest::newRow("ss 2022 one key wrong")
            << shadowsocksNode("2022-blake3-aes-128-gcm", key16 + ':' + key32)
            << QStringLiteral("bad key");
        // Cuts off the "==". Here the padding is required, the opposite of the REALITY key above.
        QTest::newRow("ss 2022 key unpadded")
            << shadowsocksNode("2022-blake3-aes-128-gcm", key16.chopped(2))
            << QStringLiteral("bad key");
    }

    void refusesNodesTheCoreRefuses()
    {
        QFETCH(QByteArray, node);
        QFETCH(QString, error);

        QJsonObject document = standInDocument(m_dir.path(), m_port, Secret);
        // Catches a mistyped row: setFirstNode() would turn text that does not parse into an empty
        // object, and the core would refuse it for an unrelated reason.
        QVERIFY2(QJsonDocument::fromJson(node).isObject(), node.constData());
        setFirstNode(document, node.constData());
        writeDocument(m_dir.path(), document);

        const QString result = startAndWait(*m_core, m_config);
        if (error.isEmpty())
            QCOMPARE(result, QString());
        else
            QVERIFY2(result.contains(error), qPrintable(result));
    }

    void answersLikeTheRealCore_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The exact body, byte by byte; json() brings the expected text into the compact form.
        QTest::addColumn<QByteArray>("answer");

        QTest::newRow("wrong secret") << QByteArray("PUT") << "/proxies/proxy"
                                      << "wrong" << QByteArray(R"({"name": "node b"})") << 401
                                      << json(R"({"message":"Unauthorized"})");
        QTest::newRow("member") << QByteArray("PUT") << "/proxies/proxy" << Secret
                                << QByteArray(R"({"name": "node b"})") << 204 << QByteArray();
        // A tag that is not among the selector's members, node-a and node b, is answered with 400,
        // whereas an unknown proxy in the path gives 404.
        QTest::newRow("not a member") << QByteArray("PUT") << "/proxies/proxy" << Secret
                                      << QByteArray(R"({"name": "direct"})") << 400
                                      << json(R"({"message":"Selector update error: not found"})");
        // The path is looked up before the secret is checked: with the wrong secret an unknown
        // path gives 404 and plain text, not 401.
        QTest::newRow("unknown path, wrong secret")
            << QByteArray("GET") << "/nothing-here"
            << "wrong" << QByteArray() << 404 << QByteArray("404 page not found\n");
        // No body and an object without a name both count as an empty selection, so they fail as
        // an unknown member and not as a bad body.
        QTest::newRow("empty body")
            << QByteArray("PUT") << "/proxies/proxy" << Secret << QByteArray() << 400
            << json(R"({"message":"Selector update error: not found"})");
        QTest::newRow("empty object")
            << QByteArray("PUT") << "/proxies/proxy" << Secret << QByteArray("{}") << 400
            << json(R"({"message":"Selector update error: not found"})");
        // Member names are matched without regard to case, as Go's JSON decoder does it.
        QTest::newRow("key in capitals")
            << QByteArray("PUT") << "/proxies/proxy" << Secret
            << QByteArray(R"({"NAME": "node b"})") << 204 << QByteArray();
        QTest::newRow("body not an object")
            << QByteArray("PUT") << "/proxies/proxy" << Secret << QByteArray("node b") << 400
            << json(R"({"message":"Body invalid"})");
        QTest::newRow("unknown proxy")
            << QByteArray("PUT") << "/proxies/nope" << Secret << QByteArray(R"({"name": "node b"})")
            << 404 << json(R"({"message":"Resource not found"})");
        // Right after the start, with no selection made, node-a is the current member.
        // keepsTheSelectedMember() therefore selects the other one.
        QTest::newRow("selector") << QByteArray("GET") << "/proxies/proxy" << Secret << QByteArray()
                                  << 200
                                  << json(R"({"type":"Selector","name":"proxy","now":"node-a",
                                              "all":["node-a","node b"]})");
        // The space in the tag travels percent-encoded, so the core has to decode the path before
        // it looks up the name.
        QTest::newRow("node") << QByteArray("GET") << "/proxies/node b" << Secret << QByteArray()
                              << 200 << json(R"({"type":"Shadowsocks","name":"node b"})");
    }

    void answersLikeTheRealCore()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, secret);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);

        QCOMPARE(startAndWait(*m_core, m_config), QString());
        const Answer result = call(m_port, method, path, secret, body);
        QCOMPARE(result.status, status);
        QCOMPARE(result.body, answer);
    }

    void keepsTheSelectedMember()
    {
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        QCOMPARE(
            call(m_port, "PUT", QStringLiteral("/proxies/proxy"), Secret, R"({"name":"node b"})")
                .status,
            204);
        // A second request asks for the state, since the 204 above only shows that the selection
        // was accepted.
        const QJsonObject proxy =
            QJsonDocument::fromJson(call(m_port, "GET", QStringLiteral("/proxies/proxy")).body)
                .object();
        QCOMPARE(proxy.value(QLatin1StringView("now")).toString(), QStringLiteral("node b"));
    }

    void stopsAndStartsAgain()
    {
        // Started through the wrapper first, so that the direct start below meets a running core.
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        // Asked directly: the program hands no start to a running core.
        QLibrary library(standInCorePath());
        // Must match the C interface of the library: one UTF-8 path in, an error text out. A wrong
        // signature would still compile because of the cast.
        const auto start =
            reinterpret_cast<const char *(*)(const char *)>(library.resolve("start"));
        QVERIFY(start);
        QCOMPARE(QString::fromUtf8(start(m_config.toUtf8().constData())),
                 QStringLiteral("the core is already running"));
        QCOMPARE(m_core->stop(), QString());
        // A refused connection shows that the port was closed by the stop, not merely left
        // unanswered.
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).error,
                 QNetworkReply::ConnectionRefusedError);
        // The same document and so the same port are used again, which only works if the stop
        // released both the port and the state of the first run.
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).status, 200);
    }

    // Asked directly: the program itself does not start a core on a port another program holds.
    void reportsABusyPort()
    {
        // Holds the port that init() wrote into the document until the test ends, so the core
        // cannot listen there.
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost, m_port));
        QLibrary library(standInCorePath());
        const auto start =
            reinterpret_cast<const char *(*)(const char *)>(library.resolve("start"));
        QVERIFY(start);
        const QString error = QString::fromUtf8(start(m_config.toUtf8().constData()));
        // Only the start of the message is compared; the reason that follows the port is left
        // open.
        QVERIFY2(error.startsWith(
                     QStringLiteral("start clash api server: listen tcp 127.0.0.1:%1").arg(m_port)),
                 qPrintable(error));
    }

    void failsWhenTold()
    {
        // The value of the variable is the error text itself, handed back word for word.
        qputenv("BRELVIX_STANDIN_FAIL_START", "tun: operation not permitted");
        QCOMPARE(startAndWait(*m_core, m_config), QStringLiteral("tun: operation not permitted"));
        // Has to go before the next start, which would otherwise fail in the same way.
        qunsetenv("BRELVIX_STANDIN_FAIL_START");

        QCOMPARE(startAndWait(*m_core, m_config), QString());
        // Set while the core is running, so the variable must be read at the stop and not at the
        // start.
        qputenv("BRELVIX_STANDIN_FAIL_STOP", "close tun: busy");
        QCOMPARE(m_core->stop(), QStringLiteral("close tun: busy"));
        // A failed stop leaves the core running and its API open. The real stop happens in
        // cleanup(), once the variable is gone.
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).status, 200);
    }

    void refusesSelectionsWhenTold()
    {
        // The value is the number of selections to refuse: with 2, the first two valid requests
        // get 400 and the third gets 204.
        qputenv("BRELVIX_STANDIN_REFUSE_SELECT", "2");
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        QList<int> statuses;
        for (int i = 0; i < 3; ++i)
            statuses << call(m_port, "PUT", QStringLiteral("/proxies/proxy"), Secret,
                             R"({"name":"node-a"})")
                            .status;
        QCOMPARE(statuses, QList<int>({400, 400, 204}));
    }

    void opensTheControlApiLateWhenTold()
    {
        qputenv("BRELVIX_STANDIN_API_DELAY_MS", "500");
        // The start reports success before the API is open, so a caller cannot take a successful
        // start as a sign that requests will be answered.
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).error,
                 QNetworkReply::ConnectionRefusedError);
        // The macro repeats the whole call until it succeeds or 5 seconds have passed. A refused
        // connection yields status 0, which counts as another try and not as a failure.
        QTRY_COMPARE_WITH_TIMEOUT(call(m_port, "GET", QStringLiteral("/version")).status, 200,
                                  5000);
    }

    void opensTheControlApiOnceItsGateIsThere()
    {
        // The directory is shared by all tests, so no other test may create a file of this name,
        // or the API would open at once.
        const QString gate = m_dir.filePath(QStringLiteral("api-gate"));
        qputenv("BRELVIX_STANDIN_API_GATE", QFile::encodeName(gate));
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        QCOMPARE(call(m_port, "GET", QStringLiteral("/version")).error,
                 QNetworkReply::ConnectionRefusedError);
        // Opening for writing creates the file. It stays empty, as its presence alone opens the
        // gate.
        QFile file(gate);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(call(m_port, "GET", QStringLiteral("/version")).status, 200,
                                  5000);
    }

    void recordsWhatItWasAsked()
    {
        const QString log = m_dir.filePath(QStringLiteral("core.log"));
        // Set before the start, so that the start itself is recorded.
        qputenv("BRELVIX_STANDIN_LOG", QFile::encodeName(log));
        QCOMPARE(startAndWait(*m_core, m_config), QString());
        // The answer is not looked at; the request is made for its line in the log.
        call(m_port, "PUT", QStringLiteral("/proxies/proxy"), Secret, R"({"name": "node b"})");
        // Stopped before the log is read, because "stop" is one of the expected lines. The stop in
        // cleanup() then meets a core that is no longer running.
        QCOMPARE(m_core->stop(), QString());

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The order matters as much as the text. The process id is our own because the core runs
        // in this process, and the request body appears as it was sent, with the space after the
        // colon.
        QCOMPARE(
            lines,
            QStringList({QStringLiteral("start pid=%1 config=%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(m_config),
                         QStringLiteral("running pid=%1").arg(QCoreApplication::applicationPid()),
                         QStringLiteral(R"(PUT /proxies/proxy {"name": "node b"})"),
                         QStringLiteral("stop")}));
    }

private:
    // One directory for the whole run, removed with the test object. As the first member it is
    // destroyed last, after the core library that was started from its files.
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QString m_config;
    // Replaced by each init(), after cleanup() has stopped the core of the previous test.
    std::unique_ptr<CoreLibrary> m_core;
};

BRELVIX_TEST_MAIN(TestStandInCore)
#include "tst_standinCore.moc"

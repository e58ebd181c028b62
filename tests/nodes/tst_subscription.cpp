#include "subscription.h"

#include "config.h"
#include "coreDocument.h"
#include "databaseHandler.h"
#include "fakeBackend.h"
#include "messageCapture.h"
#include "testMain.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

namespace {

const QString SsHongKong = "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.1:8388#HK-01";
const QString SsHongKongAgain = "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.2:8388#HK-01";
const QString Hy2Japan = "hysteria2://secret@jp.example.net:443?sni=jp.example.net#JP-01";
const QString SsDirect = "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.3:8388#direct";
const QString SsSelector = "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.4:8388#proxy";

// A stored node as a fresh link gives it.
QJsonObject ssNode(const QString &tag, const QString &server)
{
    return {{"type", "shadowsocks"},   {"tag", tag},
            {"server", server},        {"server_port", 8388},
            {"method", "aes-256-gcm"}, {"password", "pass"}};
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString storedDocument(const QJsonArray &outbounds)
{
    return compact({{"outbounds", outbounds}});
}

QByteArray document(const QStringList &lines, const char *separator = "\n")
{
    return lines.join(QString::fromLatin1(separator)).toUtf8().toBase64();
}

SubscriptionHandler &store()
{
    return *SubscriptionHandler::getInstance();
}

DatabaseHandler &db()
{
    return *DatabaseHandler::getInstance();
}

QStringList servers(const Subscription &subscription)
{
    QStringList result;
    for (const QJsonValue &outbound : subscription.outbounds)
        result.append(outbound["server"].toString());
    return result;
}

// The stored row of a name: id and content, or empty texts.
QPair<QString, QString> row(const QString &name)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("SELECT id, content FROM subscriptions WHERE name = ?");
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return {};
    return {query.value(0).toString(), query.value(1).toString()};
}

// The first stored node that, alone in the document a connection writes, fails the stand-in
// core's start checks; empty when every node passes. The core checks the whole document, so one
// such node would stop all the others.
QString firstNodeTheCoreRefuses(const Subscription &subscription)
{
    for (const QJsonValue &outbound : subscription.outbounds) {
        const QString tag = outbound["tag"].toString();
        const QJsonObject config =
            buildConfig(QJsonArray{outbound}, {tag}, "127.0.0.1:9090", "secret", "proxy", true);
        const CoreDocument checked = checkCoreDocument(config, tag);
        if (!checked.accepted())
            return checked.error;
    }
    return {};
}

bool insertRow(const QString &id, const QString &name, const QString &content)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("INSERT INTO subscriptions (id, name, content) VALUES (?, ?, ?)");
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(content);
    return query.exec();
}

// A stored document of count Shadowsocks nodes tagged "<prefix>-<n>", written as text (quicker
// than through QJsonObject for this many).
QString manyStoredNodes(const QString &prefix, int count)
{
    QStringList nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i)
        nodes.append(
            QStringLiteral(R"({"method":"aes-256-gcm","password":"pass","server":"10.%1.%2.%3",)"
                           R"("server_port":8388,"tag":"%4-%5","type":"shadowsocks"})")
                .arg(i >> 16)
                .arg((i >> 8) & 255)
                .arg(i & 255)
                .arg(prefix)
                .arg(i));
    return QStringLiteral(R"({"outbounds":[)") + nodes.join(u',') + QStringLiteral("]}");
}

} // namespace

class TestSubscription : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void documentRoundTripsThroughTheDatabase();
    void refusedDocumentsKeepTheStoredOne_data();
    void refusedDocumentsKeepTheStoredOne();
    void badNodesLeaveTheRest_data();
    void badNodesLeaveTheRest();
    void selectorTaggedNodesAreNeverOffered();
    void storedNodesReadBackAsFresh_data();
    void storedNodesReadBackAsFresh();
    void readBackNodesFollowFreshRules_data();
    void readBackNodesFollowFreshRules();
    void readBackTagsFollowTheTagRule();
    void namesAreUniqueAndOrdered();
    void storedListIsLoggedOncePerChange();
    void failedWriteKeepsOldRows();
    void loadKeepsNodeOutbounds();
    void storeNeverHoldsMoreThanTheBound();
    void writeReadsNoOtherRow();
    void documentsBuiltOffThreadComeBackInOrder();
    void addSubURL_data();
    void addSubURL();
    void signedOutDocumentsLeaveNoPasswordInTheFile();

private:
    FakeBackend m_backend;
};

void TestSubscription::initTestCase()
{
    QVERIFY(db().initializeDatabase());
}

void TestSubscription::init()
{
    m_backend.reset();
    QVERIFY(db().executeSql("DELETE FROM subscriptions", false));
    store().loadFromDatabase();
    QVERIFY(store().subscriptionNames().isEmpty());
}

void TestSubscription::documentRoundTripsThroughTheDatabase()
{
    const QUrl url("http://127.0.0.1/api/subscribe?token=tok123");
    const QString name = url.toString();
    QSignalSpy changed(&store(), &SubscriptionHandler::subscriptionNamesChanged);
    MessageCapture messages;

    // CRLF lines, a blank line, text, a refused scheme and a repeated tag.
    const QByteArray body = document(
        {SsHongKong, "", "# comment", "vmess://eyJ2IjoiMiJ9", Hy2Japan, SsHongKongAgain}, "\r\n");
    QVERIFY(store().addSubContent(url, body));
    QCOMPARE(changed.count(), 1);

    QVERIFY(store().hasSubscription(name));
    const Subscription stored = store().getSubscription(name);
    QCOMPARE(stored.tags, (QList<QString>{"HK-01", "JP-01"}));
    QCOMPARE(servers(stored), (QStringList{"198.51.100.2", "jp.example.net"}));
    QCOMPARE(firstNodeTheCoreRefuses(stored), QString());

    const auto [id, content] = row(name);
    QCOMPARE(id, QString::number(quint32(qHash(name, 0))));
    const QJsonDocument config = QJsonDocument::fromJson(content.toUtf8());
    QCOMPARE(content.toUtf8(), config.toJson(QJsonDocument::Compact));
    QCOMPARE(config["inbounds"][0]["tag"].toString(), QString("mixed-in"));
    QVERIFY(!config["experimental"].toObject().contains("clash_api"));

    // Neither the token nor any node credential reaches the log.
    for (const QString &secret : QStringList{"tok123", "secret", "cGFzcw", "pass"})
        QVERIFY2(messages.containing(secret).isEmpty(), qPrintable(secret));

    // Reopening the file and reloading gives the same store; rows written elsewhere appear.
    QVERIFY(db().initializeDatabase());
    QVERIFY(insertRow("1", "other", storedDocument({ssNode("x", "198.51.100.9")})));
    store().loadFromDatabase();
    QCOMPARE(store().subscriptionNames(), (QStringList{name, "other"}));
    QCOMPARE(store().getSubscription(name).outbounds, stored.outbounds);
    QCOMPARE(store().getSubscription(name).tags, stored.tags);
    QCOMPARE(store().getSubscription("other").tags, QList<QString>{"x"});

    // A row rewritten behind the store's back is read anew.
    QVERIFY(db().executeSql("UPDATE subscriptions SET content = '"
                                + storedDocument({ssNode("y", "198.51.100.9")}) + "'",
                            false));
    store().loadFromDatabase();
    QCOMPARE(store().getSubscription(name).tags, QList<QString>{"y"});

    QVERIFY(!store().hasSubscription("http://127.0.0.1/api/subscribe?token=other"));
    QVERIFY(store().getSubscription("missing").outbounds.isEmpty());
    QVERIFY(store().getSubscription("missing").tags.isEmpty());
}

void TestSubscription::refusedDocumentsKeepTheStoredOne_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged"); // a debug line the refusal writes, as a pattern

    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("plain text links") << (SsHongKong + "\n" + Hy2Japan).toUtf8() << "";
    QTest::newRow("no links") << document({"hello", "world"}) << "";
    QTest::newRow("refused schemes")
        << document({"vmess://eyJ2IjoiMiJ9", "trojan://pw@example.com:443#t", "socks5://h:1"})
        << "";
    QTest::newRow("broken link") << document({"ss://@:0#x"}) << "";
    QTest::newRow("built-in tags only") << document({SsDirect}) << "No valid configurations found$";
    QTest::newRow("selector tag only") << document({SsSelector}) << "";
    QTest::newRow("more nodes than the maximum")
        << document(QStringList(SubscriptionHandler::MaxNodesPerDocument + 1, SsHongKong))
        << "Node document refused: more than 50000 nodes$";
}

void TestSubscription::refusedDocumentsKeepTheStoredOne()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);

    const QUrl url("http://127.0.0.1/api/subscribe?token=t");
    QVERIFY(store().addSubContent(url, document({Hy2Japan})));
    const QString before = row(url.toString()).second;
    QSignalSpy changed(&store(), &SubscriptionHandler::subscriptionNamesChanged);

    if (!logged.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(logged));
    QVERIFY(!store().addSubContent(url, body));

    QCOMPARE(changed.count(), 0);
    QCOMPARE(row(url.toString()).second, before);
    QCOMPARE(store().getSubscription(url.toString()).tags, QList<QString>{"JP-01"});
}

void TestSubscription::badNodesLeaveTheRest_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("tags"); // with the good node after it

    const QString vl = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:443";
    const QString key = "yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc";
    const QStringList refused{"JP-01"};
    const QStringList kept{"bad", "JP-01"};
    QTest::newRow("reality without fp mended")
        << vl + "?security=reality&pbk=" + key + "#bad" << kept;
    QTest::newRow("reality bad key") << vl + "?security=reality&pbk=PUBKEY#bad" << refused;
    QTest::newRow("reality key padded")
        << vl + "?security=reality&pbk=" + key + "%3D#bad" << refused;
    QTest::newRow("reality bad short id")
        << vl + "?security=reality&pbk=" + key + "&sid=xyz#bad" << refused;
    QTest::newRow("unknown fp") << vl + "?security=tls&fp=chrome_120#bad" << refused;
    QTest::newRow("unknown flow") << vl + "?security=tls&flow=xtls-rprx-direct#bad" << refused;
    QTest::newRow("vision without tls") << vl + "?flow=xtls-rprx-vision#bad" << refused;
    QTest::newRow("unknown transport") << vl + "?type=xhttp#bad" << refused;
    QTest::newRow("unknown obfs") << "hy2://pw@198.51.100.5:443?obfs=gecko&obfs-password=x#bad"
                                  << refused;
    QTest::newRow("unknown plugin")
        << "ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.6:8388?plugin=simple-obfs#bad" << refused;
    QTest::newRow("unknown method") << "ss://aes-256-cbc:pass@198.51.100.6:8388#bad" << refused;
    QTest::newRow("2022 bad key") << "ss://2022-blake3-aes-256-gcm:pass@198.51.100.6:8388#bad"
                                  << refused;
    QTest::newRow("2022 key unpadded")
        << "ss://2022-blake3-aes-128-gcm:AAECAwQFBgcICQoLDA0ODw@198.51.100.6:8388#bad" << refused;
    QTest::newRow("standard base64 slash")
        << "ss://YWVzLTEyOC1nY206QWI/fjA=@198.51.100.6:8388#bad" << kept;
}

// A node the core would refuse is left out (or mended), and the document still loads.
void TestSubscription::badNodesLeaveTheRest()
{
    QFETCH(QString, link);
    QFETCH(QStringList, tags);

    const QUrl url("http://127.0.0.1/api/subscribe?token=bad");
    QVERIFY(store().addSubContent(url, document({link, Hy2Japan})));
    const Subscription stored = store().getSubscription(url.toString());
    QCOMPARE(stored.tags, tags);
    QCOMPARE(firstNodeTheCoreRefuses(stored), QString());
}

void TestSubscription::selectorTaggedNodesAreNeverOffered()
{
    const QUrl url("http://127.0.0.1/api/subscribe?token=t");
    QVERIFY(store().addSubContent(url, document({SsSelector, Hy2Japan})));
    QCOMPARE(store().getSubscription(url.toString()).tags, QList<QString>{"JP-01"});
    QCOMPARE(store().getSubscription(url.toString()).outbounds.size(), 1);
    QVERIFY(!row(url.toString()).second.contains("198.51.100.4"));

    // A document an older build stored with such a node.
    QVERIFY(insertRow("1", "older", storedDocument({ssNode("proxy", "198.51.100.4")})));
    store().loadFromDatabase();
    QVERIFY(store().hasSubscription("older"));
    QVERIFY(store().getSubscription("older").tags.isEmpty());
    QVERIFY(store().getSubscription("older").outbounds.isEmpty());
}

void TestSubscription::storedNodesReadBackAsFresh_data()
{
    QTest::addColumn<QString>("link");

    const QString vless = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:443";
    QTest::newRow("ss") << SsHongKong;
    QTest::newRow("ss plugin, odd password and tag")
        << "ss://"
           "aes-128-gcm:p%40ss%3Aw%2Fd@198.51.100.6:8388?plugin=v2ray-plugin%3Bmode%3Dwebsocket"
           "%3Bhost%3Da.example#%E9%A6%99%E6%B8%AF%20%2301%20%22x%22";
    QTest::newRow("ss on IPv6") << "ss://YWVzLTI1Ni1nY206cGFzcw@[2001:db8::1]:8388#v6";
    QTest::newRow("hysteria2") << "hysteria2://p%40ss@jp.example.net:443?sni=s.example&insecure=1"
                                  "&obfs=salamander&obfs-password=o%26b#JP-01";
    QTest::newRow("vless reality") << vless
            + "?security=reality&sni=www.example.org&fp=chrome"
              "&pbk=yMnKy8zNzs_Q0dLT1NXW19jZ2tvc3d7f4OHi4-Tl5uc&sid=6ba85179"
              "&flow=xtls-rprx-vision#R";
    QTest::newRow("vless ws tls alpn") << vless
            + "?security=tls&sni=a.example&alpn=h2,http/1.1&type=ws&path=/p?x=1&host=h.example#W";
    QTest::newRow("vless grpc") << vless + "?security=tls&type=grpc&serviceName=svc#G";
    QTest::newRow("vless http") << vless + "?type=http&path=/h&host=h.example#H";
    QTest::newRow("vless httpupgrade") << vless + "?type=httpupgrade&path=/u&host=u.example#U";
    QTest::newRow("vless quic") << vless + "?security=tls&type=quic#Q";
}

// What a fresh link stored reads back as the very same node, whatever its shape.
void TestSubscription::storedNodesReadBackAsFresh()
{
    QFETCH(QString, link);

    const QUrl url("http://127.0.0.1/api/subscribe?token=t");
    QVERIFY(store().addSubContent(url, document({link})));
    const Subscription fresh = store().getSubscription(url.toString());
    QCOMPARE(fresh.outbounds.size(), 1);

    // Under a name of its own the row is new to the store, so it is read back.
    QVERIFY(insertRow("1", "copy", row(url.toString()).second));
    store().loadFromDatabase();
    QCOMPARE(store().getSubscription("copy").outbounds, fresh.outbounds);
    QCOMPARE(store().getSubscription("copy").tags, fresh.tags);
}

void TestSubscription::readBackNodesFollowFreshRules_data()
{
    QTest::addColumn<QJsonObject>("node");
    QTest::addColumn<bool>("offered");

    const QJsonObject vless{{"type", "vless"},
                            {"tag", "x"},
                            {"server", "198.51.100.2"},
                            {"server_port", 443},
                            {"uuid", "b831381d-6324-4d53-ad4f-8cda48b30811"},
                            {"packet_encoding", "xudp"}};
    const QJsonObject hysteria{{"type", "hysteria2"},      {"tag", "x"},
                               {"server", "198.51.100.3"}, {"server_port", 443},
                               {"password", "pw"},         {"tls", QJsonObject{{"enabled", true}}}};
    const auto with = [](QJsonObject object, const QString &key, const QJsonValue &value) {
        object.insert(key, value);
        return object;
    };
    const auto without = [](QJsonObject object, const QString &key) {
        object.remove(key);
        return object;
    };

    QTest::newRow("ss") << ssNode("x", "198.51.100.1") << true;
    QTest::newRow("vless") << vless << true;
    QTest::newRow("hysteria2") << hysteria << true;
    QTest::newRow("type no link makes")
        << with(ssNode("x", "198.51.100.1"), "type", "socks") << false;
    QTest::newRow("no tag") << without(ssNode("x", "198.51.100.1"), "tag") << false;
    QTest::newRow("no password") << without(ssNode("x", "198.51.100.1"), "password") << false;
    QTest::newRow("port out of range")
        << with(ssNode("x", "198.51.100.1"), "server_port", 70000) << false;
    QTest::newRow("host with a path") << ssNode("x", "198.51.100.1/x") << false;
    QTest::newRow("vless without user") << without(vless, "uuid") << false;
    QTest::newRow("reality without key") << with(
        vless, "tls", QJsonObject{{"enabled", true}, {"reality", QJsonObject{{"enabled", true}}}})
                                         << false;
    QTest::newRow("obfs without password")
        << with(hysteria, "obfs", QJsonObject{{"type", "salamander"}}) << false;
    // Stored by a build that did not yet refuse what the core refuses.
    QTest::newRow("vision without TLS") << with(vless, "flow", "xtls-rprx-vision") << false;
    QTest::newRow("2022 password not a key")
        << with(ssNode("x", "198.51.100.1"), "method", "2022-blake3-aes-128-gcm") << false;
}

// The database is the user's file: each node read back from it is the node its share link gives,
// or none when the link parsers refuse it. Members no link carries never reach the core.
void TestSubscription::readBackNodesFollowFreshRules()
{
    QFETCH(QJsonObject, node);
    QFETCH(bool, offered);

    QJsonObject stored = node;
    stored.insert("detour", "direct");
    stored.insert("bind_interface", "eth0");
    QVERIFY(insertRow("1", "nodes", storedDocument({stored, ssNode("kept", "198.51.100.9")})));
    store().loadFromDatabase();

    const Subscription nodes = store().getSubscription("nodes");
    const QList<QString> expected = offered ? QList<QString>{"x", "kept"} : QList<QString>{"kept"};
    QCOMPARE(nodes.tags, expected);
    QCOMPARE(nodes.outbounds.size(), nodes.tags.size());
    QCOMPARE(firstNodeTheCoreRefuses(nodes), QString());
    if (offered)
        QCOMPARE(nodes.outbounds.first().toObject(), node);
}

// A tag stored by an older build, or written into the file, is held to the rule of fresh tags.
void TestSubscription::readBackTagsFollowTheTagRule()
{
    const QString forged = QStringLiteral("HK\r\n[Service] forged line\u0000");
    const QString huge(200000, u'y');
    QVERIFY(
        insertRow("1", "nodes",
                  storedDocument({ssNode(forged, "198.51.100.1"), ssNode(huge, "198.51.100.2")})));
    store().loadFromDatabase();

    const Subscription nodes = store().getSubscription("nodes");
    const QList<QString> expected{QStringLiteral("HK[Service] forged line"), QString(128, u'y')};
    QCOMPARE(nodes.tags, expected);
    QCOMPARE(nodes.outbounds.at(0)["tag"].toString(), expected.at(0));
    QCOMPARE(nodes.outbounds.at(1)["tag"].toString(), expected.at(1));
}

void TestSubscription::namesAreUniqueAndOrdered()
{
    const QUrl lower("http://127.0.0.1/a?token=1");
    const QUrl upper("http://127.0.0.1/B?token=2");
    QVERIFY(store().addSubContent(lower, document({SsHongKong})));
    QVERIFY(store().addSubContent(upper, document({SsHongKong})));
    const QString lowerId = row(lower.toString()).first;

    QVERIFY(store().addSubContent(lower, document({Hy2Japan})));
    QCOMPARE(store().subscriptionNames(), (QStringList{upper.toString(), lower.toString()}));
    QCOMPARE(store().getSubscription(lower.toString()).tags, QList<QString>{"JP-01"});
    QCOMPARE(row(lower.toString()).first, lowerId);
    QCOMPARE(store().getSubscriptions().keys(), store().subscriptionNames());
}

// Every refresh reloads the store; an unchanged list still notifies but is logged only once.
void TestSubscription::storedListIsLoggedOncePerChange()
{
    MessageCapture messages;
    QSignalSpy changed(&store(), &SubscriptionHandler::subscriptionNamesChanged);
    QVERIFY(store().addSubContent(QUrl("http://127.0.0.1/a?token=1"), document({SsHongKong})));
    store().loadFromDatabase();
    store().loadFromDatabase();
    QVERIFY(store().addSubContent(QUrl("http://127.0.0.1/b?token=2"), document({Hy2Japan})));
    store().loadFromDatabase();
    QCOMPARE(changed.count(), 5);
    QCOMPARE(messages.containing(QStringLiteral("Stored subscriptions:")).size(), 2);
}

void TestSubscription::failedWriteKeepsOldRows()
{
    const QString name = "http://127.0.0.1/api/subscribe?token=t";
    QVERIFY(store().addSubContent(QUrl(name), document({SsHongKong})));
    const QString before = row(name).second;
    QSignalSpy changed(&store(), &SubscriptionHandler::subscriptionNamesChanged);

    QVERIFY(
        db().executeSql(QStringList{"CREATE TRIGGER no_update BEFORE UPDATE ON subscriptions BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END",
                                    "CREATE TRIGGER no_insert BEFORE INSERT ON subscriptions BEGIN "
                                    "SELECT RAISE(ABORT, 'refused'); END"}));
    const QJsonObject config{
        {"outbounds", QJsonArray{QJsonObject{{"type", "vless"}, {"tag", "n"}}}}};
    const bool replaced = store().addSubJson(name, config);
    const bool added = store().addSubJson("new", config);
    QVERIFY(db().executeSql(QStringList{"DROP TRIGGER no_update", "DROP TRIGGER no_insert"}));

    QVERIFY(!replaced);
    QVERIFY(!added);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(row(name).second, before);
    QCOMPARE(row("new").second, QString());
    QCOMPARE(store().subscriptionNames(), QStringList{name});
    QCOMPARE(store().getSubscription(name).tags, QList<QString>{"HK-01"});

    // The connection is usable afterwards: no transaction was left open.
    QVERIFY(store().addSubJson("new", config));
    QVERIFY(db().transaction());
    QVERIFY(db().rollback());
}

void TestSubscription::loadKeepsNodeOutbounds()
{
    const QJsonArray outbounds{
        ssNode("x", "1.0.0.1"),
        QJsonObject{{"type", "Selector"}, {"tag", "proxy"}},
        QJsonObject{{"type", "URLTest"}, {"tag", "auto"}},
        QJsonObject{{"type", "direct"}, {"tag", "direct"}},
        QJsonObject{{"type", "block"}, {"tag", "block"}},
        QJsonObject{{"type", "DNS"}, {"tag", "dns-out"}},
        ssNode("x", "1.0.0.2"),
        QJsonValue("not an object"),
        ssNode("y", "1.0.0.4"),
    };
    QVERIFY(insertRow("1", "nodes", storedDocument(outbounds)));
    QVERIFY(insertRow("2", "no outbounds", compact({{"outbounds", "none"}})));
    QVERIFY(insertRow("3", "not json", "{oops"));
    QVERIFY(insertRow("4", "array", "[1]"));

    store().loadFromDatabase();
    QCOMPARE(store().subscriptionNames(), (QStringList{"no outbounds", "nodes"}));
    const Subscription nodes = store().getSubscription("nodes");
    QCOMPARE(servers(nodes), (QStringList{"1.0.0.1", "1.0.0.2", "1.0.0.4"}));
    QCOMPARE(nodes.tags, (QList<QString>{"x", "y"}));
    QVERIFY(store().getSubscription("no outbounds").outbounds.isEmpty());
}

// However the database came to hold more (an older build, a hand-edited file), the store reads
// no more than its bound, and a write that would take it past the bound is refused.
void TestSubscription::storeNeverHoldsMoreThanTheBound()
{
    SubscriptionHandler bounded(20);
    // With the ten nodes of the first row, one node more than the bound.
    const QString rest = manyStoredNodes("B", 11);
    QVERIFY(insertRow("1", "first", manyStoredNodes("A", 10)));
    QVERIFY(insertRow("2", "second", rest));
    QVERIFY(insertRow("3", "third", manyStoredNodes("C", 5)));
    bounded.loadFromDatabase();
    QCOMPARE(bounded.subscriptionNames(), QStringList{"first"});
    QCOMPARE(bounded.getSubscription("first").outbounds.size(), 10);

    QVERIFY(!bounded.addSubJson("second", QJsonDocument::fromJson(rest.toUtf8()).object()));
    QCOMPARE(row("second").second, rest);
    QCOMPARE(bounded.subscriptionNames(), QStringList{"first"});
    // Up to the bound exactly.
    const QString upToTheBound = manyStoredNodes("C", 10);
    QVERIFY(bounded.addSubJson("third", QJsonDocument::fromJson(upToTheBound.toUtf8()).object()));
    QCOMPARE(bounded.subscriptionNames(), (QStringList{"first", "third"}));
}

void TestSubscription::writeReadsNoOtherRow()
{
    const QString first = "http://127.0.0.1/api/subscribe?token=1";
    const QString second = "http://127.0.0.1/api/subscribe?token=2";
    QVERIFY(store().addSubContent(QUrl(first), document({SsHongKong})));
    // Changed behind the store's back: a write of another row does not read it again.
    // The other document is a real one: read back, stored nodes pass the parsers again.
    const QString otherContent = SubscriptionHandler::buildNodeDocument(
                                     document({"ss://YWVzLTI1Ni1nY206cGFzcw@198.51.100.5:8388#y"}))
                                     .content;
    QVERIFY(!otherContent.isEmpty());
    QVERIFY(db().executeSql(
        QStringLiteral("UPDATE subscriptions SET content = '%1'").arg(otherContent), false));
    QSignalSpy changed(&store(), &SubscriptionHandler::subscriptionNamesChanged);

    QVERIFY(store().addSubContent(QUrl(second), document({Hy2Japan})));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store().subscriptionNames(), (QStringList{first, second}));
    QCOMPARE(store().getSubscription(first).tags, QList<QString>{"HK-01"});
    QCOMPARE(store().getSubscription(second).tags, QList<QString>{"JP-01"});
    QCOMPARE(QJsonDocument::fromJson(row(second).second.toUtf8())["outbounds"][0]["tag"],
             QJsonValue("JP-01"));

    store().loadFromDatabase();
    QCOMPARE(store().getSubscription(first).tags, QList<QString>{"y"});
    QCOMPARE(store().getSubscription(second).tags, QList<QString>{"JP-01"});
}

void TestSubscription::documentsBuiltOffThreadComeBackInOrder()
{
    QStringList manyLinks;
    for (int i = 0; i < 2000; ++i)
        manyLinks.append(
            QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzcw@n%1.example.net:8388#N-%1").arg(i));
    const QList<QByteArray> bodies{
        document(manyLinks), document({Hy2Japan}), document({"hello"}),
        document(QStringList(SubscriptionHandler::MaxNodesPerDocument + 1, SsHongKong))};

    // The large document goes first and still comes back first; a result whose receiver is gone
    // is dropped.
    QObject receiver;
    auto *gone = new QObject;
    QList<NodeDocument> built;
    bool goneCalled = false;
    store().buildNodeDocumentAsync(bodies[0], &receiver,
                                   [&](const NodeDocument &result) { built.append(result); });
    store().buildNodeDocumentAsync(bodies[1], gone,
                                   [&](const NodeDocument &) { goneCalled = true; });
    delete gone;
    for (qsizetype i = 1; i < bodies.size(); ++i)
        store().buildNodeDocumentAsync(bodies[i], &receiver,
                                       [&](const NodeDocument &result) { built.append(result); });
    // Generous: a sanitizer build on a loaded machine takes seconds for these.
    QTRY_COMPARE_WITH_TIMEOUT(built.size(), bodies.size(), 60000);
    QVERIFY(!goneCalled);

    // The same as the direct build, refusals included; nothing is stored until asked.
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const NodeDocument direct = SubscriptionHandler::buildNodeDocument(bodies[i]);
        QCOMPARE(built[i].content, direct.content);
        QCOMPARE(built[i].subscription.tags, direct.subscription.tags);
        QCOMPARE(built[i].tooManyNodes, direct.tooManyNodes);
    }
    QCOMPARE(built[0].subscription.tags.size(), 2000);
    QCOMPARE(built[1].subscription.tags, QList<QString>{"JP-01"});
    QVERIFY(built[2].config.isEmpty());
    QVERIFY(built[3].tooManyNodes);
    QVERIFY(store().subscriptionNames().isEmpty());

    const QUrl url("http://127.0.0.1/api/subscribe?token=t");
    QVERIFY(store().addNodeDocument(url, built[0]));
    QCOMPARE(row(url.toString()).second, built[0].content);
    QTest::ignoreMessage(QtDebugMsg,
                         QRegularExpression("Node document refused: more than 50000 nodes$"));
    QVERIFY(!store().addNodeDocument(url, built[3]));
    QVERIFY(!store().addNodeDocument(url, built[2]));
    QCOMPARE(store().getSubscription(url.toString()).tags.size(), 2000);
}

void TestSubscription::addSubURL_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stored");

    QTest::newRow("document") << 200 << document({SsHongKong}) << true;
    QTest::newRow("no node") << 200 << QByteArray("<html>") << false;
    QTest::newRow("server error") << 500 << document({SsHongKong}) << false;
}

void TestSubscription::addSubURL()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, stored);

    m_backend.on("GET", "/api/subscribe", FakeReply::raw(body, status));
    const QUrl url(m_backend.baseUrl() + "/api/subscribe?token=t");

    QCOMPARE(store().addSubURL(url), stored);
    QCOMPARE(store().hasSubscription(url.toString()), stored);
    QCOMPARE(m_backend.requests().size(), 1);
    QCOMPARE(m_backend.requests().first().header("User-Agent"),
             QByteArray("Brelvix VPN/1.3.3 (windows)"));
}

// A sign-out deletes the stored documents: their node passwords are overwritten on the disk, not
// left in the pages SQLite frees, whatever the system's SQLite does by default (a build that
// overwrites nothing by default is played by a preloaded library in a run of its own).
void TestSubscription::signedOutDocumentsLeaveNoPasswordInTheFile()
{
    const QByteArray password = "node-password-of-a-signed-out-account";
    const QByteArray link = "ss://"
        + ("aes-256-gcm:" + password)
              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + "@198.51.100.1:8388#HK-01";
    QVERIFY(
        store().addSubContent(QUrl("http://127.0.0.1/api/subscribe?token=gone"), link.toBase64()));
    const auto fileHolds = [](const QByteArray &text) {
        QFile file(db().databasePath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
    };
    QVERIFY(fileHolds(password));

    QCOMPARE(store().replaceAllForThisRun({}), SubscriptionHandler::Replacement::Stored);
    QSqlQuery secureDelete(QSqlDatabase::database());
    QVERIFY(secureDelete.exec("PRAGMA secure_delete") && secureDelete.next());
    QCOMPARE(secureDelete.value(0).toInt(), 1);
    QVERIFY2(!fileHolds(password), "the deleted node password still lies in the database file");

    // The run of its own shows it was played against such a SQLite.
    if (const QByteArray expected = qgetenv("BRELVIX_SQLITE_DELETES_SECURELY_BY_DEFAULT");
        !expected.isEmpty()) {
        {
            QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
            plain.setDatabaseName(":memory:");
            QVERIFY(plain.open());
            QSqlQuery byDefault(plain);
            QVERIFY(byDefault.exec("PRAGMA secure_delete") && byDefault.next());
            QCOMPARE(byDefault.value(0).toInt(), expected.toInt());
        }
        QSqlDatabase::removeDatabase("plain");
    }
}

BRELVIX_TEST_MAIN(TestSubscription)
#include "tst_subscription.moc"

#include "subscription.h"

#include "databaseHandler.h"
#include "fakeBackend.h"
#include "messageCapture.h"
#include "testMain.h"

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

bool insertRow(const QString &id, const QString &name, const QString &content)
{
    QSqlQuery query(QSqlDatabase::database());
    query.prepare("INSERT INTO subscriptions (id, name, content) VALUES (?, ?, ?)");
    query.addBindValue(id);
    query.addBindValue(name);
    query.addBindValue(content);
    return query.exec();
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
    void namesAreUniqueAndOrdered();
    void failedWriteKeepsOldRows();
    void loadKeepsNodeOutbounds();
    void writeReadsNoOtherRow();
    void documentsBuiltOffThreadComeBackInOrder();
    void addSubURL_data();
    void addSubURL();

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
    QVERIFY(insertRow("1", "other", R"({"outbounds":[{"type":"vless","tag":"x"}]})"));
    store().loadFromDatabase();
    QCOMPARE(store().subscriptionNames(), (QStringList{name, "other"}));
    QCOMPARE(store().getSubscription(name).outbounds, stored.outbounds);
    QCOMPARE(store().getSubscription(name).tags, stored.tags);
    QCOMPARE(store().getSubscription("other").tags, QList<QString>{"x"});

    // A row rewritten behind the store's back is read anew.
    QVERIFY(db().executeSql(
        R"(UPDATE subscriptions SET content = '{"outbounds":[{"type":"vless","tag":"y"}]}')",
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
        QJsonObject{{"type", "shadowsocks"}, {"tag", "x"}, {"server", "1"}},
        QJsonObject{{"type", "Selector"}, {"tag", "proxy"}},
        QJsonObject{{"type", "URLTest"}, {"tag", "auto"}},
        QJsonObject{{"type", "direct"}, {"tag", "direct"}},
        QJsonObject{{"type", "block"}, {"tag", "block"}},
        QJsonObject{{"type", "DNS"}, {"tag", "dns-out"}},
        QJsonObject{{"type", "vless"}, {"tag", "x"}, {"server", "2"}},
        QJsonObject{{"type", "vless"}, {"server", "3"}},
        QJsonValue("not an object"),
        QJsonObject{{"type", "hysteria2"}, {"tag", "y"}, {"server", "4"}},
    };
    const auto json = [](const QJsonObject &object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    QVERIFY(insertRow("1", "nodes", json({{"outbounds", outbounds}})));
    QVERIFY(insertRow("2", "no outbounds", json({{"outbounds", "none"}})));
    QVERIFY(insertRow("3", "not json", "{oops"));
    QVERIFY(insertRow("4", "array", "[1]"));

    store().loadFromDatabase();
    QCOMPARE(store().subscriptionNames(), (QStringList{"no outbounds", "nodes"}));
    const Subscription nodes = store().getSubscription("nodes");
    QCOMPARE(servers(nodes), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(nodes.tags, (QList<QString>{"x", "y"}));
    QVERIFY(store().getSubscription("no outbounds").outbounds.isEmpty());
}

void TestSubscription::writeReadsNoOtherRow()
{
    const QString first = "http://127.0.0.1/api/subscribe?token=1";
    const QString second = "http://127.0.0.1/api/subscribe?token=2";
    QVERIFY(store().addSubContent(QUrl(first), document({SsHongKong})));
    // Changed behind the store's back: a write of another row does not read it again.
    QVERIFY(db().executeSql(
        R"(UPDATE subscriptions SET content = '{"outbounds":[{"type":"vless","tag":"y"}]}')",
        false));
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
    QTRY_COMPARE(built.size(), bodies.size());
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

BRELVIX_TEST_MAIN(TestSubscription)
#include "tst_subscription.moc"

// Times the subscription path on a large node document: decode, parse, build and store of 10,000
// share links, and the connection's buildConfig for 1,000 nodes. Prints the median of each stage.
// Run a release build: bench_configStore [rounds]

#include "config.h"
#include "databaseHandler.h"
#include "decoder.h"
#include "parser.h"
#include "subscription.h"
#include "testMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStringTokenizer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int DocumentLinks = 10000;
constexpr int ConnectionNodes = 1000;

QString link(int i)
{
    const QString tag = QStringLiteral("%1-%2")
                            .arg(QStringList{"HK", "JP", "SG", "US"}.at(i % 4))
                            .arg(i, 5, 10, QLatin1Char('0'));
    const QString host = QStringLiteral("n%1.example.net").arg(i);
    switch (i % 3) {
    case 0:
        return QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzc3dvcmQ@%1:8388#%2").arg(host, tag);
    case 1:
        return QStringLiteral("hysteria2://secret%1@%2:443?sni=%2&insecure=0#%3")
            .arg(i)
            .arg(host, tag);
    default:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?security=reality"
                              "&sni=www.example.org&fp=chrome&pbk=PUBKEY&sid=6ba85179"
                              "&flow=xtls-rprx-vision&type=tcp#%2")
            .arg(host, tag);
    }
}

QByteArray nodeDocument(int links)
{
    QStringList lines;
    for (int i = 0; i < links; ++i)
        lines.append(link(i));
    return lines.join(QStringLiteral("\r\n")).toUtf8().toBase64();
}

struct Parsed
{
    QJsonArray outbounds;
    QList<QString> tags;
};

Parsed parseLines(const QString &text)
{
    Parsed parsed;
    for (const QStringView piece : QStringTokenizer(text, u'\n', Qt::SkipEmptyParts)) {
        const QStringView line = piece.trimmed();
        const qsizetype schemeEnd = line.indexOf(u"://");
        if (schemeEnd < 0)
            continue;
        QUrl url = shareLinkUrl(line.toString());
        parseHandler(url, parsed.outbounds, parsed.tags, line.first(schemeEnd).toString());
    }
    return parsed;
}

double medianMs(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    TestProfile profile;
    QCoreApplication app(argc, argv);
    initTestApplication(app);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 9;
    QTextStream out(stdout);

    if (!DatabaseHandler::getInstance()->initializeDatabase()) {
        out << "database could not be opened\n";
        return 1;
    }
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    const QUrl url(QStringLiteral("http://127.0.0.1/api/subscribe?token=bench"));

    const QByteArray body = nodeDocument(DocumentLinks);
    const QString text = QString::fromUtf8(base64_decode(body));
    const Parsed parsed = parseLines(text);
    const QJsonObject stored = buildConfig(parsed.outbounds, parsed.tags, {}, {}, {}, false);
    if (parsed.tags.size() != DocumentLinks || stored.isEmpty()
        || !store->addSubContent(url, body)) {
        out << "the document did not parse as expected\n";
        return 1;
    }
    out << "document: " << DocumentLinks << " links, " << body.size() << " bytes of base64, "
        << QJsonDocument(stored).toJson(QJsonDocument::Compact).size()
        << " bytes of stored JSON; median of " << rounds << " rounds\n";

    const auto report = [&](const char *stage, double ms) {
        out << QStringLiteral("  %1 %2 ms\n").arg(QLatin1StringView(stage), -44).arg(ms, 8, 'f', 2);
        out.flush();
    };
    report("decode", medianMs(rounds, [&] { (void)base64_decode(body); }));
    report("parse (10,000 links)", medianMs(rounds, [&] { parseLines(text); }));
    report("buildConfig (10,000 nodes, stored form)", medianMs(rounds, [&] {
               (void)buildConfig(parsed.outbounds, parsed.tags, {}, {}, {}, false);
           }));
    report("store: addSubJson (write and reload)",
           medianMs(rounds, [&] { store->addSubJson(url.toString(), stored); }));
    // The two parts of the store that do not touch SQLite.
    report("  of which: compact JSON text", medianMs(rounds, [&] {
               (void)QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact));
           }));
    report("  of which: reload, rows unchanged",
           medianMs(rounds, [&] { store->loadFromDatabase(); }));
    // A row that changed on disk is read back with each node checked against the link parsers.
    report("  of which: reload, row changed on disk", medianMs(rounds, [&] {
               (void)DatabaseHandler::getInstance()->executeSql(
                   QStringLiteral("UPDATE subscriptions SET content = content || ' '"), false);
               store->loadFromDatabase();
           }));
    report("whole: addSubContent", medianMs(rounds, [&] { store->addSubContent(url, body); }));

    const Subscription subscription = store->getSubscription(url.toString());
    QJsonArray nodes;
    for (qsizetype i = 0; i < ConnectionNodes; ++i)
        nodes.append(subscription.outbounds.at(i));
    const QList<QString> tags = subscription.tags.mid(0, ConnectionNodes);
    const QString secret(64, QLatin1Char('a'));
    report("buildConfig (1,000 nodes, TUN)", medianMs(rounds, [&] {
               (void)buildConfig(nodes, tags, QStringLiteral("127.0.0.1:9090"), secret,
                                 QStringLiteral("proxy"), true);
           }));
    report("buildConfig + compact JSON (1,000 nodes)", medianMs(rounds, [&] {
               (void)QJsonDocument(buildConfig(nodes, tags, QStringLiteral("127.0.0.1:9090"),
                                               secret, QStringLiteral("proxy"), true))
                   .toJson(QJsonDocument::Compact);
           }));
    return 0;
}

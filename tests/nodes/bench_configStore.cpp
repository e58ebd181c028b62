// Times the subscription path on a large node document: decode, parse, build and store of 10,000
// share links, and the connection's buildConfig for 1,000 nodes (median of each stage). Then, for
// documents of 10, 1,000 and 10,000 nodes, each in a process of its own: the longest stall of the
// event loop during a refresh from the fake backend (a 1 ms heartbeat), the refresh's total time,
// the connect time from the click to the connected signal with the stand-in core in process and
// as a child process, and the resident memory after loading; last, how long after its control API
// first answers a child-process core is reported started, and the longest stall of the event loop
// while a child-process core that never answers is started, runs out and is killed. These print
// min/median/max.
// Run a release build: bench_configStore [rounds]

#include "accountTestSupport.h"
#include "authHandler.h"
#include "config.h"
#include "coreLibrary.h"
#include "coreStandIns.h"
#include "databaseHandler.h"
#include "decoder.h"
#include "eventLoopProbe.h"
#include "fakeBackend.h"
#include "parser.h"
#include "service.h"
#include "subscribeHandler.h"
#include "subscription.h"
#include "testMain.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStringTokenizer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The figures' labels in stageBenchmark spell out 10,000, so a new value here needs new labels
// too. The five-digit padding in link keeps tags of equal width up to 99,999.
constexpr int DocumentLinks = 10000;
// Must not exceed DocumentLinks, because stageBenchmark takes this many nodes from the front of
// the stored document. Its labels spell out 1,000.
constexpr int ConnectionNodes = 1000;

// Builds the share link for node i from i alone, so two documents of the same size are identical.
// The number in the tag keeps tags distinct, which the count checks rely on. For i = 5 the tag is
// "JP-VIP-00005" (5 % 4 = 1, 5 odd), the host n5.example.net and the link vless (5 % 3 = 2). Since
// 4 is even, JP and US nodes are always VIP, HK and SG nodes never.
QString link(int i)
{
    // Every other node is a VIP node, which a paid plan connects to by default.
    const QString tag = QStringLiteral("%1-%2%3")
                            .arg(QStringList{"HK", "JP", "SG", "US"}.at(i % 4))
                            .arg(i % 2 ? QStringLiteral("VIP-") : QString())
                            .arg(i, 5, 10, QLatin1Char('0'));
    const QString host = QStringLiteral("n%1.example.net").arg(i);
    // Three protocols in turn, so each parser gets about a third of the work: 3,334 ss, 3,333
    // hysteria2 and 3,333 vless links in a document of 10,000.
    switch (i % 3) {
    case 0:
        return QStringLiteral("ss://YWVzLTI1Ni1nY206cGFzc3dvcmQ@%1:8388#%2").arg(host, tag);
    case 1:
        // The single arg fills %1 first; the two-argument call then takes the lowest places left,
        // so the host lands in both %2 places and the tag in %3.
        return QStringLiteral("hysteria2://secret%1@%2:443?sni=%2&insecure=0#%3")
            .arg(i)
            .arg(host, tag);
    default:
        return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@%1:443?security=reality"
                              "&sni=www.example.org&fp=chrome&pbk="
                              "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA&sid=6ba85179"
                              "&flow=xtls-rprx-vision&type=tcp#%2")
            .arg(host, tag);
    }
}

// Encodes the whole document in one piece, the form the backend serves. Lines end in CRLF, so a
// reader that splits at the line feed must trim the carriage return, as parseLines does; otherwise
// it would end up in the tag.
QByteArray nodeDocument(int links)
{
    QStringList lines;
    for (int i = 0; i < links; ++i)
        lines.append(link(i));
    return lines.join(QStringLiteral("\r\n")).toUtf8().toBase64();
}

// Parallel lists: entry i of both belongs to the same node. buildConfig takes them as a pair, so
// add to or cut both together.
struct Parsed
{
    QJsonArray outbounds;
    QList<QString> tags;
};

// Turns decoded text into nodes the way a document's lines are read. A refused link is not
// reported here; it only leaves the lists shorter, which stageBenchmark notices by comparing the
// number of tags with DocumentLinks.
Parsed parseLines(const QString &text)
{
    Parsed parsed;
    // The pieces are views into text, not copies, so text has to outlive the loop.
    for (const QStringView piece : QStringTokenizer(text, u'\n', Qt::SkipEmptyParts)) {
        const QStringView line = piece.trimmed();
        const qsizetype schemeEnd = line.indexOf(u"://");
        if (schemeEnd < 0)
            continue;
        QUrl url = shareLinkUrl(line.toString());
        // The part before "://" is handed over as the scheme, for example "ss" or "vless".
        parseHandler(url, parsed.outbounds, parsed.tags, line.first(schemeEnd).toString());
    }
    return parsed;
}

// Runs work the given number of times and returns the middle time in milliseconds. Nine rounds
// give index 4, the true middle; four give index 2, the upper of the two middle values. rounds
// must be at least 1, or there is no element to return; main raises smaller values to 1.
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

// The program's debug lines would bury the figures; warnings still show.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // What passes goes to stderr, which keeps the rows on stdout free of it.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Takes its values by copy because it sorts them, so the caller's list keeps the order of the
// rounds. The list must not be empty. With one round all three figures are the same number.
QString spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3")
        .arg(values.front(), 7, 'f', 1)
        .arg(values[values.size() / 2], 7, 'f', 1)
        .arg(values.back(), 7, 'f', 1);
}

void printRow(QTextStream &out, const QString &what, const std::vector<double> &values,
              const char *unit)
{
    out << QStringLiteral("  %1 %2 %3\n").arg(what, -52).arg(spread(values)).arg(unit);
    // The child processes write to the same output as this one, so a row left in the buffer could
    // appear after theirs.
    out.flush();
}

// Reads the resident size from Linux's process status. The line looks like "VmRSS: 123456 kB";
// past its six-character label the first word is 123456, which gives about 120.6 MB. Without that
// file or line the result is 0.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// One refresh through the subscription client: its total time and the longest stall in it.
bool refresh(SubscribeHandler &handler, double &totalMs, double &stallMs)
{
    // The loop's exit code carries the outcome: 0 for published nodes, 1 for a failed fetch, 2 for
    // the time limit. The loop is also the context of both connections, so they end with this call
    // and do not pile up on the handler, which lives on.
    QEventLoop loop;
    QObject::connect(&handler, &SubscribeHandler::nodesFetched, &loop, [&loop] { loop.exit(0); });
    QObject::connect(&handler, &SubscribeHandler::fetchFailed, &loop, [&loop] { loop.exit(1); });
    Heartbeat heartbeat;
    QElapsedTimer timer;
    // Both clocks start before fetchNodes, so work it does before it returns counts towards the
    // total and the stall.
    heartbeat.start();
    timer.start();
    // On false there is nothing to wait for, and the two output values stay as the caller set
    // them.
    if (!handler.fetchNodes())
        return false;
    // A refresh that never ends fails the run instead of holding it.
    QTimer::singleShot(120000, &loop, [&loop] { loop.exit(2); });
    // An exit requested before exec has no effect, so this relies on the handler sending its
    // signals after fetchNodes has returned.
    const bool published = loop.exec() == 0;
    totalMs = double(timer.nsecsElapsed()) / 1e6;
    stallMs = heartbeat.stopMs();
    return published;
}

// The power button's connect: select the subscription (the program's own share), then start the
// core; times to the connected signal and to the click's return, then disconnects and waits for
// the core to have ended, so that no round waits for the one before.
bool connectOnce(service &connection, const QString &url, quint16 apiPort, double &selectMs,
                 double &connectedMs, double &clickMs)
{
    QElapsedTimer timer;
    // A negative time means the connected signal has not come; both the wait below and the final
    // result test for it.
    connectedMs = -1;
    QEventLoop loop;
    QObject::connect(&connection, &service::isConnectedChanged, &loop, [&] {
        // Only a change to connected sets the time, so a change to disconnected cannot overwrite
        // it.
        if (connection.isConnected()) {
            connectedMs = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QObject::connect(&connection, &service::connectionFailed, &loop, &QEventLoop::quit);
    timer.start();
    const bool selected = connection.selectSubscription(url);
    // The timer is not restarted, so the connected and click times below both include this
    // selection time.
    selectMs = double(timer.nsecsElapsed()) / 1e6;
    if (selected)
        connection.ToggleConnection();
    clickMs = double(timer.nsecsElapsed()) / 1e6;
    // A connect that succeeded or failed inside the click has already sent its signal. Entering
    // the loop then would only wait out the 30 seconds, so it is entered only while the connect is
    // still under way.
    if (selected && connectedMs < 0 && connection.isConnecting()) {
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const bool connected = connection.isConnected();
    // Disconnecting waits until the route switch that follows a connect is over, for at most five
    // seconds, so the two do not overlap.
    if (connected) {
        (void)QTest::qWaitFor([&] { return !connection.switchingRoute(); }, 5000);
        connection.ToggleConnection();
    }
    // The core counts as ended once its control port can be bound again. Each try uses its own
    // probe server, whose destructor frees the port at once, so the next round's core can take it.
    const bool ended = QTest::qWaitFor(
        [apiPort] {
            QTcpServer probe;
            return probe.listen(QHostAddress::LocalHost, apiPort);
        },
        5000);
    return selected && connected && connectedMs >= 0 && ended;
}

// Makes a connection service around the core at corePath. apiPort must be the port connectOnce is
// given, as that function judges the core's end by it.
std::unique_ptr<service> standInService(const QString &corePath, quint16 apiPort)
{
    ServiceSetup setup;
    setup.core = CoreLibrary::resolve(CoreSearch{corePath, {}, {}});
    // Answers for the process's real rights, so the figures do not depend on the user who runs the
    // benchmark.
    setup.hasElevatedPrivileges = [] {
        return false;
    };
    setup.clashApiAddress = QStringLiteral("127.0.0.1:%1").arg(apiPort);
    return std::make_unique<service>(std::move(setup));
}

// The figures of one document size, in a process of its own: bench_configStore --size n rounds
int sizeBenchmark(int links, int rounds)
{
    // Signs in to the fake backend, times the refreshes, then times connects with both kinds of
    // core on the document the last refresh stored. The backend's address and the database come
    // first, since the sign-in and the store need them.
    QTextStream out(stdout);
    FakeBackend backend;
    backend.exportAsApiBaseUrl();
    if (!DatabaseHandler::getInstance()->initializeDatabase()) {
        out << "database could not be opened\n";
        return 1;
    }
    // The reply has to be in place before login sends its request.
    backend.enqueue("POST", QStringLiteral("/v1/auth/login"),
                    FakeReply::success(AccountTest::tokenData(AccountTest::jwtExpiringIn(3600))));
    if (!AuthHandler::getInstance()->login(QStringLiteral("bench@example.com"),
                                           QStringLiteral("pw"))) {
        out << "the fake backend's sign-in failed\n";
        return 1;
    }
    const QJsonObject item{
        {"id", 1},          {"token", "bench"},    {"status", 1},
        {"expire_time", 0}, {"subscribe_id", 101}, {"subscribe", QJsonObject{{"name", "Gold"}}}};
    // Each round refreshes twice, so these two paths have to answer again and again, unlike the
    // single sign-in.
    backend.on("GET", QStringLiteral("/v1/public/user/subscribe"),
               FakeReply::success(QJsonObject{{"list", QJsonArray{item}}}));
    backend.on("GET", QStringLiteral("/api/subscribe"), FakeReply::raw(nodeDocument(links)));
    // The store files the document under this full address. Its token must match the one in the
    // subscription item above, or the lookups by url below find nothing.
    const QString url = backend.baseUrl() + QStringLiteral("/api/subscribe?token=bench");

    // The first refresh stores the document, a later one replaces it with the same text.
    SubscribeHandler *handler = SubscribeHandler::getInstance();
    SubscriptionHandler *store = SubscriptionHandler::getInstance();
    std::vector<double> firstTotal, firstStall, laterTotal, laterStall;
    for (int round = 0; round < rounds; ++round) {
        // Emptying the store makes the next refresh a first one again in every round.
        store->removeAllExcept({});
        double total = 0;
        double stall = 0;
        // The node count is checked as well as the signal: a document stored with some links
        // dropped would give figures for a smaller size.
        if (!refresh(*handler, total, stall) || store->getSubscription(url).tags.size() != links) {
            out << "the refresh did not store the document\n";
            return 1;
        }
        firstTotal.push_back(total);
        firstStall.push_back(stall);
        if (!refresh(*handler, total, stall))
            return 1;
        laterTotal.push_back(total);
        laterStall.push_back(stall);
    }
    out << links << " nodes (min / median / max of " << rounds << " rounds)\n";
    printRow(out, QStringLiteral("first refresh: longest event-loop stall"), firstStall, "ms");
    printRow(out, QStringLiteral("first refresh: total"), firstTotal, "ms");
    printRow(out, QStringLiteral("later refresh: longest event-loop stall"), laterStall, "ms");
    printRow(out, QStringLiteral("later refresh: total"), laterTotal, "ms");
    // Taken before any core is started, because a core loaded in process would add its own memory
    // to the figure.
    printRow(out, QStringLiteral("resident memory after loading"), {residentMegabytes()}, "MB");

    const std::pair<const char *, QString> cores[] = {{"in process", standInCorePath()},
                                                      {"child process", standInSingBoxPath()}};
    for (const auto &[kind, path] : cores) {
        // One port and one service serve all rounds of a core kind, which is why connectOnce waits
        // for the port to be free before it returns. The service is destroyed before the next kind
        // begins.
        const quint16 apiPort = freeLoopbackPort();
        const auto connection = standInService(path, apiPort);
        std::vector<double> select, connected, click;
        for (int round = 0; round < rounds; ++round) {
            double selectMs = 0;
            double connectedMs = 0;
            double clickMs = 0;
            if (!connectOnce(*connection, url, apiPort, selectMs, connectedMs, clickMs)) {
                out << "the stand-in core did not connect (" << kind << ")\n";
                return 1;
            }
            select.push_back(selectMs);
            connected.push_back(connectedMs);
            click.push_back(clickMs);
        }
        const QString prefix = QStringLiteral("connect, core %1: ").arg(QLatin1StringView(kind));
        printRow(out, prefix + QStringLiteral("select and write document"), select, "ms");
        printRow(out, prefix + QStringLiteral("click to connected signal"), connected, "ms");
        printRow(out, prefix + QStringLiteral("click holds the window"), click, "ms");
    }
    return 0;
}

// The moment the test host's control API started to listen, from its record file.
std::chrono::steady_clock::time_point listeningSince(const QString &record)
{
    // The record holds "listening " and a count of nanoseconds; the ten characters are cut off and
    // the rest is read as a steady-clock time. This compares with the caller's clock because on
    // Linux the steady clock is common to all processes. An unreadable record gives the clock's
    // zero point.
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readLine().trimmed();
    if (!line.startsWith("listening "))
        return {};
    return std::chrono::steady_clock::time_point(
        std::chrono::nanoseconds(line.mid(10).toLongLong()));
}

// How long after its control API starts to listen a child-process core is reported started: a
// child whose own control API comes up 100 to 250 ms after it started.
int readinessBenchmark(int rounds)
{
    // Each round writes a small script that becomes the test host, starts it as the core and
    // subtracts the time in its record from the time the start was reported.
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("sing-box"));
    const QString record = dir.filePath(QStringLiteral("record"));
    std::vector<double> lag;
    for (int round = 0; round < rounds; ++round) {
        const quint16 port = freeLoopbackPort();
        QFile config(dir.filePath(QStringLiteral("config.json")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        config.write(
            QJsonDocument(
                QJsonObject{{"experimental",
                             QJsonObject{{"clash_api",
                                          QJsonObject{{"external_controller",
                                                       QStringLiteral("127.0.0.1:%1").arg(port)},
                                                      {"secret", "s"}}}}}})
                .toJson());
        config.close();
        // Without this, a record left by the round before could be read as this round's.
        QFile::remove(record);
        QFile script(program);
        // Spreads the delays evenly, so the control API comes up at different moments of the wait
        // for it. Nine rounds give 100, 118, 137 and so on to 250 ms. The lower bound of 1 avoids
        // a division by zero when there is a single round, which then uses 100 ms.
        const int delayMs = 100 + (150 * round) / std::max(1, rounds - 1);
        // With exec the test host replaces the shell and keeps its process id, so stopping the
        // core reaches the host itself and leaves no orphan behind a dead shell.
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || script.write("#!/bin/sh\nexec '" + QFile::encodeName(testHostPath())
                            + "' control-api " + QByteArray::number(port) + " 200 0 "
                            + QByteArray::number(delayMs) + " '" + QFile::encodeName(record)
                            + "'\n")
                < 0)
            return 1;
        // The script must be closed before it is run: that writes out the buffered text, and Linux
        // refuses to execute a file still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto core = CoreLibrary::resolve(CoreSearch{program, {}, {}});
        // An empty result means the start succeeded.
        if (!startAndWait(*core, config.fileName()).isEmpty()) {
            out << "the child did not start\n";
            return 1;
        }
        const auto started = std::chrono::steady_clock::now();
        lag.push_back(
            std::chrono::duration<double, std::milli>(started - listeningSince(record)).count());
        (void)core->stop();
    }
    out << "child-process core (min / median / max of " << rounds << " rounds)\n";
    printRow(out, QStringLiteral("reported started after its control API listens"), lag, "ms");
    return 0;
}

// The longest stall of the event loop (a 1 ms heartbeat) while a child-process core that never
// answers its control API and ignores SIGTERM is started, its start runs out and it is killed:
// the window waits for none of it.
int childStallBenchmark(int rounds)
{
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("core.log"));
    qputenv("BRELVIX_STANDIN_LOG", QFile::encodeName(log));
    qputenv("BRELVIX_STANDIN_API_DELAY_MS", "60000");
    qputenv("BRELVIX_STANDIN_IGNORE_TERM", "1");
    std::vector<double> stall;
    for (int round = 0; round < rounds; ++round) {
        const QString config = writeDocument(
            dir.path(), standInDocument(dir.path(), freeLoopbackPort(), QStringLiteral("s")));
        const auto core = CoreLibrary::resolve(CoreSearch{standInSingBoxPath(), {}, {}, 800, 1000});
        Heartbeat heartbeat;
        // Started before the core, so time spent inside start itself counts as a stall.
        heartbeat.start();
        bool answered = false;
        core->start(config,
                    [&answered](const std::optional<ConnectionFailure> &) { answered = true; });
        // Read straight after start, this is still the id logged by the round before, or whatever
        // stands for none in the first round. It assumes that the new child has not logged itself
        // yet.
        const qint64 pid = lastStandInPid(log);
        // The wait could be met by the previous round's dead child if the new one never logged an
        // id. Comparing with the id read above catches that: an unchanged id means no new child
        // ran. The wait also runs the event loop, which the heartbeat needs to tick.
        if (!QTest::qWaitFor([&] { return answered && processHasEnded(lastStandInPid(log)); },
                             10000)
            || lastStandInPid(log) == pid) {
            out << "the child was not started and ended\n";
            return 1;
        }
        stall.push_back(heartbeat.stopMs());
    }
    out << "child-process core that never answers (min / median / max of " << rounds
        << " rounds)\n";
    printRow(out, QStringLiteral("longest event-loop stall, start to its kill"), stall, "ms");
    return 0;
}

// Times each stage on its own in this process, always on the same inputs prepared here, so one
// stage's cost does not leak into another's figure.
int stageBenchmark(int rounds)
{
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
    // With empty connection values and false at the end, buildConfig gives the form the store
    // keeps, not a document for a running core.
    const QJsonObject stored = buildConfig(parsed.outbounds, parsed.tags, {}, {}, {}, false);
    // Stops unless every link became a node, as the figures would otherwise describe a smaller
    // document. addSubContent also creates the row that the store stages below update and reload.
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
    // The row already exists under this address, so this times an update, not an insert. The
    // indented rows after it are measured separately and need not add up to it.
    report("store: addSubJson (write, its row updated)",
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
               // Every round has appended one more space, so the text on disk differs from what
               // was loaded last while the JSON keeps its meaning. The figure includes the UPDATE
               // statement itself.
               store->loadFromDatabase();
           }));
    report("whole: addSubContent", medianMs(rounds, [&] { store->addSubContent(url, body); }));

    // The remaining stages use nodes read back from the store, as a connect would, not the ones
    // parsed above.
    const Subscription subscription = store->getSubscription(url.toString());
    QJsonArray nodes;
    for (qsizetype i = 0; i < ConnectionNodes; ++i)
        nodes.append(subscription.outbounds.at(i));
    // Cut at the same place as nodes, so that tag i still names node i.
    const QList<QString> tags = subscription.tags.mid(0, ConnectionNodes);
    const QString secret(64, QLatin1Char('a'));
    report("buildConfig (1,000 nodes, TUN)", medianMs(rounds, [&] {
               (void)buildConfig(nodes, tags, QStringLiteral("127.0.0.1:9090"), secret,
                                 QStringLiteral("proxy"), true);
           }));
    // Builds the document anew each time, so the difference from the row above is roughly the cost
    // of the JSON text.
    report("buildConfig + compact JSON (1,000 nodes)", medianMs(rounds, [&] {
               (void)QJsonDocument(buildConfig(nodes, tags, QStringLiteral("127.0.0.1:9090"),
                                               secret, QStringLiteral("proxy"), true))
                   .toJson(QJsonDocument::Compact);
           }));

    // The connect's own share for the whole document: build, serialise and write.
    const QJsonObject connection =
        buildConfig(subscription.outbounds, subscription.tags, QStringLiteral("127.0.0.1:9090"),
                    secret, QStringLiteral("proxy"), true);
    report("connect: buildConfig (10,000 nodes, TUN)", medianMs(rounds, [&] {
               (void)buildConfig(subscription.outbounds, subscription.tags,
                                 QStringLiteral("127.0.0.1:9090"), secret, QStringLiteral("proxy"),
                                 true);
           }));
    report("connect: compact JSON (10,000 nodes)", medianMs(rounds, [&] {
               (void)QJsonDocument(connection).toJson(QJsonDocument::Compact);
           }));
    const QString configPath = QDir(ensureAppDataDir()).filePath(QStringLiteral("bench.json"));
    // Serialised once outside the timing, so the next figure covers the write alone.
    const QByteArray document = QJsonDocument(connection).toJson(QJsonDocument::Compact);
    report("connect: writeConfigText (10,000 nodes)",
           medianMs(rounds, [&] { (void)writeConfigText(configPath, document); }));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Declared before the application, so it is set up first and destroyed last.
    TestProfile profile;
    QCoreApplication app(argc, argv);
    initTestApplication(app);
    // Installed after the test setup, because the last handler installed is the one in force.
    qInstallMessageHandler(quietMessages);
    const QStringList arguments = app.arguments();
    // The four arguments are the program, --size, the node count and the rounds. This is the form
    // in which the loop below starts the program again.
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--size"))
        return sizeBenchmark(arguments[2].toInt(), std::max(1, arguments[3].toInt()));
    // Nine rounds by default. Text that is not a number reads as 0 and is raised to 1, which keeps
    // the medians valid.
    const int rounds = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 9;

    if (const int failed = stageBenchmark(rounds))
        return failed;
    // A fresh process per size keeps the single-instance handlers, the store and the memory of one
    // size out of the next one's figures.
    for (const int links : {10, 1000, 10000}) {
        QProcess size;
        size.setProcessChannelMode(QProcess::ForwardedChannels);
        size.start(app.applicationFilePath(),
                   {QStringLiteral("--size"), QString::number(links), QString::number(rounds)});
        // There is no time limit here, since the waits inside the child have their own. A child
        // that cannot start or reports failure ends the whole run.
        if (!size.waitForFinished(-1) || size.exitCode() != 0)
            return 1;
    }
    if (const int failed = readinessBenchmark(rounds))
        return failed;
    return childStallBenchmark(rounds);
}

#include "coreStandIns.h"

#include "coreLibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <optional>

QString standInCorePath()
{
    return QStringLiteral(BRELVIX_STANDIN_CORE_PATH);
}

QString standInSingBoxPath()
{
    return QStringLiteral(BRELVIX_STANDIN_SING_BOX_PATH);
}

QString testHostPath()
{
    return QStringLiteral(BRELVIX_TEST_HOST_PATH);
}

// An event loop of its own, as the program's: a wait that polls would answer late.
std::optional<ConnectionFailure> startFailure(CoreLibrary &core, const QString &configPath)
{
    // The outer optional tells whether the callback ran, the inner one whether the start failed.
    // "Started" is therefore an engaged answer holding none, distinct from no answer yet.
    std::optional<std::optional<ConnectionFailure>> answer;
    QEventLoop loop;
    core.start(configPath, [&answer, &loop](const std::optional<ConnectionFailure> &failure) {
        answer = failure;
        loop.quit();
    });
    // The callback may already have run inside start(). Its quit() then came before exec() and
    // would not stop it, so the loop must not be entered.
    if (!answer) {
        // Tied to loop as its context, so the timer dies with it when the answer comes first.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // When time ran out, the caller gets a general failure, never a silent success.
    return answer.value_or(ConnectionFailure::general(QStringLiteral("no answer")));
}

QString startAndWait(CoreLibrary &core, const QString &configPath)
{
    const std::optional<ConnectionFailure> failure = startFailure(core, configPath);
    return failure ? failure->text() : QString();
}

quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The server closes on return, which frees the number for the
    // caller to bind.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

qint64 lastStandInPid(const QString &logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    qint64 pid = 0;
    static const QRegularExpression start(QStringLiteral("^start pid=(\\d+) "));
    // There is no early exit: each match overwrites pid, so the last start line in the log wins.
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = start.match(QString::fromUtf8(line));
        if (match.hasMatch())
            pid = match.captured(1).toLongLong();
    }
    return pid;
}

bool standInRuns(const QString &logPath, qint64 pid)
{
    QFile log(logPath);
    // Whole lines are compared, so pid 12 is not found in "running pid=123".
    return pid > 0 && log.open(QIODevice::ReadOnly)
        && log.readAll().split('\n').contains("running pid=" + QByteArray::number(pid));
}

bool processHasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or ')', so the state
    // letter is sought from the last ')'. In "42 (a b) Z 1" that is index 7, and the state is at
    // 9. Without any ')' the sum is 1, which the check below rejects.
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state >= 2 && state < text.size() && (text.at(state) == 'Z' || text.at(state) == 'X');
}

bool holdEventsUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline in each round, so it gets a try even with a
    // timeout of 0 and once more after the last sleep.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

QJsonObject standInDocument(const QString &dir, quint16 port, const QString &secret)
{
    const QString ruleSetPath = QDir(dir).filePath(QStringLiteral("geoip-cn.srs"));
    QFile ruleSet(ruleSetPath);
    // The document names this file by path as a local rule set, so it has to be on disk before a
    // core reads the document.
    if (ruleSet.open(QIODevice::WriteOnly))
        ruleSet.write(QByteArray("SRS\x01\x78\xda", 6));

    const auto outbound = [](const char *tag, const char *type) {
        return QJsonObject{{QStringLiteral("tag"), QString::fromUtf8(tag)},
                           {QStringLiteral("type"), QString::fromUtf8(type)}};
    };
    QJsonObject vless = outbound("node-a", "vless");
    // Both node addresses come from a range reserved for documentation, so no real server stands
    // behind them.
    vless.insert(QStringLiteral("server"), QStringLiteral("192.0.2.1"));
    vless.insert(QStringLiteral("server_port"), 443);
    vless.insert(QStringLiteral("uuid"), QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
    QJsonObject shadowsocks = outbound("node b", "shadowsocks");
    shadowsocks.insert(QStringLiteral("server"), QStringLiteral("192.0.2.2"));
    shadowsocks.insert(QStringLiteral("server_port"), 8388);
    shadowsocks.insert(QStringLiteral("method"), QStringLiteral("aes-256-gcm"));
    shadowsocks.insert(QStringLiteral("password"), QStringLiteral("pass"));
    QJsonObject selector = outbound("proxy", "selector");
    selector.insert(QStringLiteral("outbounds"),
                    QJsonArray{QStringLiteral("node-a"), QStringLiteral("node b")});
    const QJsonObject ruleSetDeclaration{{QStringLiteral("format"), QStringLiteral("binary")},
                                         {QStringLiteral("path"), ruleSetPath},
                                         {QStringLiteral("tag"), QStringLiteral("geoip-cn")},
                                         {QStringLiteral("type"), QStringLiteral("local")}};
    const QJsonObject clashApi{
        {QStringLiteral("external_controller"), QStringLiteral("127.0.0.1:%1").arg(port)},
        {QStringLiteral("secret"), secret}};
    return QJsonObject{
        {QStringLiteral("outbounds"),
         QJsonArray{vless, shadowsocks, selector, outbound("direct", "direct")}},
        {QStringLiteral("route"),
         QJsonObject{{QStringLiteral("final"), QStringLiteral("proxy")},
                     {QStringLiteral("rule_set"), QJsonArray{ruleSetDeclaration}}}},
        {QStringLiteral("experimental"), QJsonObject{{QStringLiteral("clash_api"), clashApi}}},
    };
}

QString writeDocument(const QString &dir, const QJsonObject &document)
{
    const QString path = QDir(dir).filePath(QStringLiteral("config.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(document).toJson(QJsonDocument::Compact));
    return path;
}

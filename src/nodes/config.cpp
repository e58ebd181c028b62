#include "config.h"

#include "log.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace {

const QString DirectTag = QStringLiteral("direct");
const QString UrlTestTag = QStringLiteral("urltest");
const QString GeositeCn = QStringLiteral("geosite-geolocation-cn");
const QString GeositeNotCn = QStringLiteral("geosite-geolocation-!cn");
const QString GeoipCn = QStringLiteral("geoip-cn");

QString appDataDirectory()
{
    try {
        return ensureAppDataDir();
    } catch (const std::exception &) {
        // The builders never fail; a directory that cannot be made shows up when the core starts.
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
}

QJsonArray textArray(const QList<QString> &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// The node outbounds that may go into a document, and the selector members naming them.
struct Nodes
{
    QJsonArray outbounds;
    QHash<QString, qsizetype> positions;
    QList<QString> members;
};

// sing-box refuses a document whose tags repeat or whose selector names itself or a missing
// outbound, so nodes that would clash with a built-in outbound are left out and a later node of
// the same tag replaces the earlier one where that one stood.
Nodes collectNodes(const QJsonArray &outbounds, const QList<QString> &tags,
                   const QSet<QString> &reservedTags)
{
    Nodes nodes;
    nodes.positions.reserve(outbounds.size());
    for (const QJsonValue &element : outbounds) {
        QJsonObject node = element.toObject();
        const QString tag = node.value(QLatin1StringView("tag")).toString();
        if (tag.isEmpty() || reservedTags.contains(tag))
            continue;
        node.remove(QLatin1StringView("tcp_fast_open"));
        const auto seen = nodes.positions.constFind(tag);
        if (seen != nodes.positions.cend()) {
            nodes.outbounds[*seen] = node;
        } else {
            nodes.positions.insert(tag, nodes.outbounds.size());
            nodes.outbounds.append(node);
        }
    }
    QList<bool> offered(nodes.outbounds.size(), false);
    for (const QString &tag : tags) {
        const auto position = nodes.positions.constFind(tag);
        if (position != nodes.positions.cend() && !offered.at(*position)) {
            offered[*position] = true;
            nodes.members.append(tag);
        }
    }
    return nodes;
}

QSet<QString> builtInTags(const QString &selectorTag, bool withUrlTest)
{
    QSet<QString> tags{selectorTag, DirectTag};
    if (withUrlTest)
        tags.insert(UrlTestTag);
    return tags;
}

QJsonArray assembleOutbounds(Nodes nodes, const QString &selectorTag, bool withUrlTest)
{
    QList<QJsonObject> builtIns{createSelector(nodes.members, selectorTag)};
    if (withUrlTest)
        builtIns.append(createUrlTest(nodes.members, UrlTestTag));
    builtIns.append(createDirect());

    // Nodes never share a built-in tag, but a selector tagged like another built-in outbound
    // gives way to it.
    QJsonArray result = std::move(nodes.outbounds);
    QHash<QString, qsizetype> positions;
    for (const QJsonObject &outbound : builtIns) {
        const QString tag = outbound.value(QLatin1StringView("tag")).toString();
        const auto seen = positions.constFind(tag);
        if (seen != positions.cend()) {
            result[*seen] = outbound;
        } else {
            positions.insert(tag, result.size());
            result.append(outbound);
        }
    }
    return result;
}

// Written beside the target and renamed over it, so the core never reads a cut copy, and checked
// before the rename (a full disk shortens writes without failing them). Owner-only: config.json
// holds node credentials and the control-API secret. Without the sync that QFile::copy and
// QSaveFile make, which made each build tens of milliseconds slower: both files only serve the
// core this run starts, and are written anew for it.
bool writeWhole(const QString &targetPath, const QByteArray &data)
{
    const QString partPath = partFilePath(targetPath);
    // A leftover part file would keep its own permissions.
    QFile::remove(partPath);
    QFile part(partPath);
    bool written = part.open(QIODevice::WriteOnly | QIODevice::Truncate,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && part.write(data) == data.size() && part.flush();
    part.close();
    written = written && part.error() == QFileDevice::NoError
        && QFileInfo(partPath).size() == data.size()
        && ::rename(QFile::encodeName(partPath).constData(),
                    QFile::encodeName(targetPath).constData())
            == 0;
    if (!written)
        QFile::remove(partPath);
    return written;
}

// A copy that already holds the same bytes stays: every connect builds a document.
bool copyRuleSet(const QString &sourcePath, const QString &targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = source.readAll();
    QFile target(targetPath);
    if (target.size() == data.size() && target.open(QIODevice::ReadOnly)
        && target.readAll() == data)
        return true;
    return writeWhole(targetPath, data);
}

// Copies the rule sets carried as resources into the rules directory, replacing what is there,
// and returns the directory; empty when a copy failed.
QString extractRuleSets()
{
    // The node pipeline builds on its own thread: two copies at once would share a ".part" file.
    static QMutex copying;
    const QMutexLocker locked(&copying);
    const QDir rules(QDir(appDataDirectory()).filePath(QStringLiteral("rules")));
    rules.mkpath(QStringLiteral("."));
    const QDir resources(QStringLiteral(":/rules"));
    for (const QString &name : resources.entryList(QDir::Files)) {
        if (!copyRuleSet(resources.filePath(name), rules.filePath(name))) {
            Debugger() << "Failed to copy the rule set " << name << " into " << rules.path();
            return {};
        }
    }
    return rules.path();
}

QJsonObject ruleSetDeclaration(const QDir &rules, const QString &tag)
{
    return QJsonObject{
        {QStringLiteral("format"), QStringLiteral("binary")},
        {QStringLiteral("path"), rules.filePath(tag + QStringLiteral(".srs"))},
        {QStringLiteral("tag"), tag},
        {QStringLiteral("type"), QStringLiteral("local")},
    };
}

QJsonObject portRule(int port)
{
    return QJsonObject{{QStringLiteral("port"), QJsonArray{port}}};
}

QJsonObject protocolRule(const QString &protocol)
{
    return QJsonObject{{QStringLiteral("protocol"), QJsonArray{protocol}}};
}

QJsonObject logicalOr(const QString &action, const QJsonArray &rules)
{
    return QJsonObject{
        {QStringLiteral("action"), action},
        {QStringLiteral("mode"), QStringLiteral("or")},
        {QStringLiteral("rules"), rules},
        {QStringLiteral("type"), QStringLiteral("logical")},
    };
}

QJsonArray routeRules()
{
    const QString direct = DirectTag;
    return QJsonArray{
        QJsonObject{{QStringLiteral("action"), QStringLiteral("sniff")}},
        logicalOr(QStringLiteral("hijack-dns"),
                  QJsonArray{protocolRule(QStringLiteral("dns")), portRule(53)}),
        QJsonObject{{QStringLiteral("ip_is_private"), true}, {QStringLiteral("outbound"), direct}},
        // The core runs inside this program, so its own requests come from this executable.
        QJsonObject{
            {QStringLiteral("outbound"), direct},
            {QStringLiteral("process_path"), QJsonArray{QCoreApplication::applicationFilePath()}}},
        logicalOr(QStringLiteral("reject"),
                  QJsonArray{portRule(853),
                             QJsonObject{{QStringLiteral("network"), QJsonArray{"udp"}},
                                         {QStringLiteral("port"), QJsonArray{443}}},
                             protocolRule(QStringLiteral("stun"))}),
        QJsonObject{{QStringLiteral("outbound"), direct}, {QStringLiteral("rule_set"), GeositeCn}},
        QJsonObject{{QStringLiteral("outbound"), direct},
                    {QStringLiteral("rule_set"), QJsonArray{GeoipCn}}},
    };
}

// The selector members of nodes that collectNodes would keep as they are: each a tagged object,
// its tag once and not reserved, without "tcp_fast_open". Nothing when one would be changed.
std::optional<QList<QString>> membersOfUnchangedNodes(const QJsonArray &outbounds,
                                                      const QList<QString> &tags,
                                                      const QSet<QString> &reservedTags)
{
    QSet<QString> nodeTags;
    nodeTags.reserve(outbounds.size());
    for (const QJsonValue &element : outbounds) {
        const QJsonObject node = element.toObject();
        const QString tag = node.value(QLatin1StringView("tag")).toString();
        if (tag.isEmpty() || reservedTags.contains(tag) || nodeTags.contains(tag)
            || node.contains(QLatin1StringView("tcp_fast_open")))
            return std::nullopt;
        nodeTags.insert(tag);
    }
    QList<QString> members;
    members.reserve(nodeTags.size());
    for (const QString &tag : tags) {
        if (nodeTags.remove(tag))
            members.append(tag);
    }
    return members;
}

QByteArray compactText(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The compact text of a document whose "outbounds" holds the built-in outbounds only, with the
// node outbounds (a compact JSON array) put in front of them.
QByteArray withNodeOutbounds(const QJsonObject &document, const QByteArray &nodesText)
{
    const QByteArrayView nodes = QByteArrayView(nodesText).sliced(1, nodesText.size() - 2);
    QByteArray text;
    text.reserve(nodesText.size() + 16384);
    text += '{';
    for (auto member = document.begin(); member != document.end(); ++member) {
        if (member != document.begin())
            text += ',';
        text += '"' + member.key().toUtf8() + "\":";
        const QByteArray value = compactText(member.value());
        if (member.key() == QLatin1StringView("outbounds") && !nodes.isEmpty()) {
            text += '[';
            text += nodes;
            text += ',';
            text += QByteArrayView(value).sliced(1);
        } else {
            text += value;
        }
    }
    text += '}';
    return text;
}

// Everything of the document but the node outbounds; empty when the rule sets could not be
// copied whole.
QJsonObject documentAround(Nodes nodes, const QString &clashApiAddress, const QString &clashSecret,
                           const QString &selectorTag, bool tunEnabled)
{
    QJsonObject config;
    config.insert(QStringLiteral("outbounds"),
                  assembleOutbounds(std::move(nodes), selectorTag, false));
    config.insert(QStringLiteral("log"), createLog());
    config.insert(QStringLiteral("dns"), createDNS(selectorTag));
    config.insert(QStringLiteral("inbounds"), createInbounds(tunEnabled));
    const QJsonObject route = createRoute(selectorTag);
    // The core must not start on rule sets it cannot read whole.
    if (route.isEmpty())
        return {};
    config.insert(QStringLiteral("route"), route);
    config.insert(QStringLiteral("experimental"), createExperimental(clashApiAddress, clashSecret));
    return config;
}

} // namespace

QJsonObject buildConfig(const QJsonArray &outbounds, const QList<QString> &tags,
                        const QString &clashApiAddress, const QString &clashSecret,
                        const QString &selectorTag, bool tunEnabled)
{
    Nodes nodes = collectNodes(outbounds, tags, builtInTags(selectorTag, false));
    if (nodes.members.isEmpty()) {
        Debugger() << "No valid configurations found";
        return {};
    }
    return documentAround(std::move(nodes), clashApiAddress, clashSecret, selectorTag, tunEnabled);
}

QByteArray buildConfigText(const QJsonArray &outbounds, const QByteArray &outboundsText,
                           const QList<QString> &tags, const QString &clashApiAddress,
                           const QString &clashSecret, const QString &selectorTag, bool tunEnabled)
{
    std::optional<QList<QString>> members;
    if (outboundsText.size() >= 2)
        members = membersOfUnchangedNodes(outbounds, tags, builtInTags(selectorTag, false));
    if (!members) {
        const QJsonObject config =
            buildConfig(outbounds, tags, clashApiAddress, clashSecret, selectorTag, tunEnabled);
        return config.isEmpty() ? QByteArray() : compactText(config);
    }
    if (members->isEmpty()) {
        Debugger() << "No valid configurations found";
        return {};
    }
    // Serialising thousands of nodes again is most of a connect's cost: their text is reused.
    const QJsonObject around = documentAround(Nodes{{}, {}, std::move(*members)}, clashApiAddress,
                                              clashSecret, selectorTag, tunEnabled);
    return around.isEmpty() ? QByteArray() : withNodeOutbounds(around, outboundsText);
}

QJsonObject createLog()
{
    return QJsonObject{{QStringLiteral("level"), QStringLiteral("warn")},
                       {QStringLiteral("timestamp"), true}};
}

QJsonObject createDNS(const QString &detourTag)
{
    const QString local = QStringLiteral("local");
    const auto localRule = [&](const QString &ruleSet) {
        return QJsonObject{{QStringLiteral("rule_set"), QJsonArray{ruleSet}},
                           {QStringLiteral("server"), local}};
    };
    return QJsonObject{
        {QStringLiteral("client_subnet"), QStringLiteral("114.114.114.114/24")},
        {QStringLiteral("final"), QStringLiteral("google")},
        {QStringLiteral("independent_cache"), true},
        {QStringLiteral("rules"), QJsonArray{localRule(GeositeCn), localRule(GeoipCn)}},
        {QStringLiteral("servers"),
         QJsonArray{QJsonObject{{QStringLiteral("detour"), detourTag},
                                {QStringLiteral("server"), QStringLiteral("8.8.8.8")},
                                {QStringLiteral("tag"), QStringLiteral("google")},
                                {QStringLiteral("type"), QStringLiteral("tls")}},
                    QJsonObject{{QStringLiteral("server"), QStringLiteral("223.5.5.5")},
                                {QStringLiteral("tag"), local},
                                {QStringLiteral("type"), QStringLiteral("https")}}}},
        {QStringLiteral("strategy"), QStringLiteral("ipv4_only")},
    };
}

QJsonArray createInbounds(bool tun)
{
    return QJsonArray{tun ? createTun() : createMixedProxy()};
}

QJsonObject createTun()
{
    return QJsonObject{
        {QStringLiteral("address"), QJsonArray{QStringLiteral("172.19.0.1/30")}},
        {QStringLiteral("auto_route"), true},
        {QStringLiteral("interface_name"), QStringLiteral("tun0")},
        {QStringLiteral("mtu"), 9000},
        {QStringLiteral("sniff"), true},
        {QStringLiteral("sniff_override_destination"), true},
        {QStringLiteral("stack"), QStringLiteral("system")},
        {QStringLiteral("tag"), QStringLiteral("tun-in")},
        {QStringLiteral("type"), QStringLiteral("tun")},
    };
}

QJsonObject createMixedProxy()
{
    return QJsonObject{
        {QStringLiteral("listen"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("listen_port"), 1080},
        {QStringLiteral("sniff"), true},
        {QStringLiteral("tag"), QStringLiteral("mixed-in")},
        {QStringLiteral("type"), QStringLiteral("mixed")},
    };
}

QJsonArray createOutbounds(const QJsonArray &outbounds, const QList<QString> &tags,
                           const QString &selectorTag, bool withUrlTest)
{
    return assembleOutbounds(collectNodes(outbounds, tags, builtInTags(selectorTag, withUrlTest)),
                             selectorTag, withUrlTest);
}

QJsonObject createSelector(const QList<QString> &tags, const QString &tag)
{
    return QJsonObject{{QStringLiteral("outbounds"), textArray(tags)},
                       {QStringLiteral("tag"), tag},
                       {QStringLiteral("type"), QStringLiteral("selector")}};
}

QJsonObject createUrlTest(const QList<QString> &tags, const QString &tag)
{
    return QJsonObject{
        {QStringLiteral("idle_timeout"), QStringLiteral("30m")},
        {QStringLiteral("interval"), QStringLiteral("3m")},
        {QStringLiteral("outbounds"), textArray(tags)},
        {QStringLiteral("tag"), tag},
        {QStringLiteral("tolerance"), 50},
        {QStringLiteral("type"), QStringLiteral("urltest")},
        {QStringLiteral("url"), QStringLiteral("https://www.gstatic.com/generate_204")},
    };
}

QJsonObject createDirect()
{
    return QJsonObject{{QStringLiteral("tag"), DirectTag}, {QStringLiteral("type"), DirectTag}};
}

QJsonObject createExperimental(const QString &address, const QString &secret)
{
    QJsonObject experimental{
        {QStringLiteral("cache_file"),
         QJsonObject{{QStringLiteral("enabled"), true},
                     {QStringLiteral("path"),
                      QDir(appDataDirectory()).filePath(QStringLiteral("cache.db"))}}},
    };
    if (!address.isEmpty()) {
        experimental.insert(QStringLiteral("clash_api"),
                            QJsonObject{{QStringLiteral("external_controller"), address},
                                        {QStringLiteral("secret"), secret}});
    }
    return experimental;
}

QJsonObject createRoute(const QString &selectorTag)
{
    const QString rulesPath = extractRuleSets();
    if (rulesPath.isEmpty())
        return {};
    const QDir rules(rulesPath);
    return QJsonObject{
        {QStringLiteral("auto_detect_interface"), true},
        {QStringLiteral("default_domain_resolver"),
         QJsonObject{{QStringLiteral("server"), QStringLiteral("local")},
                     {QStringLiteral("strategy"), QStringLiteral("ipv4_only")}}},
        {QStringLiteral("final"), selectorTag},
        {QStringLiteral("rule_set"),
         QJsonArray{ruleSetDeclaration(rules, GeositeCn), ruleSetDeclaration(rules, GeositeNotCn),
                    ruleSetDeclaration(rules, GeoipCn)}},
        {QStringLiteral("rules"), routeRules()},
    };
}

bool writeConfigText(const QString &path, const QByteArray &document)
{
    return writeWhole(path, document);
}

QString partFilePath(const QString &path)
{
    return path + QStringLiteral(".part");
}

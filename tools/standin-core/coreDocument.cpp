/*
 * Turns a configuration file into a CoreDocument, or into the first error found in it. The stages
 * run in a fixed order: JSON parsing, unknown member names, outbounds, local rule sets, control
 * API; each runs only when those before it left no error. The outbound and control API checks also
 * fill the document they are given, so a refused document may hold part of the data and accepted()
 * has to be asked before the rest is used. A missing section reads as an empty object or array and
 * meets the same checks as an empty one.
 */
#include "coreDocument.h"

#include "documentFields.h"
#include "nodeRules.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// Works in two passes, because a selector may name an outbound that stands later in the array: the
// first pass collects the tags, the second looks the members up. The index in the errors counts
// from zero.
QString checkOutbounds(const QJsonArray &outbounds, CoreDocument &document)
{
    for (qsizetype i = 0; i < outbounds.size(); ++i) {
        const QJsonObject outbound = outbounds.at(i).toObject();
        const QString tag = outbound.value(QLatin1StringView("tag")).toString();
        // A missing tag reads as empty text, so a second outbound without a tag is refused as a
        // duplicate.
        if (document.outboundTypes.contains(tag))
            return QStringLiteral("initialize outbound[%1]: duplicate outbound tag: %2")
                .arg(i)
                .arg(tag);
        document.outboundTypes.insert(tag, outbound.value(QLatin1StringView("type")).toString());
        if (const QString error = nodeStartError(outbound); !error.isEmpty())
            return QStringLiteral("initialize outbound[%1]: %2").arg(i).arg(error);
    }
    for (qsizetype i = 0; i < outbounds.size(); ++i) {
        const QJsonObject outbound = outbounds.at(i).toObject();
        if (outbound.value(QLatin1StringView("type")).toString() != QLatin1StringView("selector"))
            continue;
        QStringList members;
        for (const QJsonValue &member : outbound.value(QLatin1StringView("outbounds")).toArray())
            members.append(member.toString());
        // Covers an absent list as well as an empty one.
        if (members.isEmpty())
            return QStringLiteral("initialize outbound[%1]: missing tags").arg(i);
        // Just the presence of the tag counts, so a selector may list another selector.
        for (const QString &member : std::as_const(members)) {
            if (!document.outboundTypes.contains(member))
                return QStringLiteral("initialize outbound[%1]: outbound not found: %2")
                    .arg(i)
                    .arg(member);
        }
        // Stored after all members were found, in the order of the document.
        document.selectorMembers.insert(outbound.value(QLatin1StringView("tag")).toString(),
                                        members);
    }
    // An empty or missing outbounds array passes both loops and is refused here.
    if (document.selectorMembers.isEmpty())
        return QStringLiteral("missing selector outbound");
    return {};
}

QString checkRuleSets(const QJsonArray &ruleSets)
{
    for (qsizetype i = 0; i < ruleSets.size(); ++i) {
        const QJsonObject ruleSet = ruleSets.at(i).toObject();
        // Remote and inline rule sets have no file to open at start.
        if (ruleSet.value(QLatin1StringView("type")).toString() != QLatin1StringView("local"))
            continue;
        const QString path = ruleSet.value(QLatin1StringView("path")).toString();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("initialize rule-set[%1]: open %2: no such file or directory")
                .arg(i)
                .arg(path);
        // Compares the first three bytes only; a shorter file yields fewer and fails too. For
        // other formats it is enough that the file opens.
        if (ruleSet.value(QLatin1StringView("format")).toString() == QLatin1StringView("binary")
            && file.read(3) != "SRS")
            return QStringLiteral("initialize rule-set[%1]: invalid sing-box rule-set file").arg(i);
    }
    return {};
}

QString checkControlApi(const QJsonObject &experimental, CoreDocument &document)
{
    const QJsonObject clashApi = experimental.value(QLatin1StringView("clash_api")).toObject();
    const QString controller = clashApi.value(QLatin1StringView("external_controller")).toString();
    document.secret = clashApi.value(QLatin1StringView("secret")).toString();
    if (controller.isEmpty())
        return QStringLiteral("missing experimental.clash_api.external_controller");
    if (document.secret.isEmpty())
        return QStringLiteral("missing experimental.clash_api.secret");

    // The last colon separates the port, so an IPv6 host keeps its own: "[::1]:9090" splits at
    // index 5 into "[::1]" and 9090. Without a colon the index is -1, which is tested below
    // together with the port.
    const qsizetype colon = controller.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = controller.mid(colon + 1).toUInt(&portOk);
    QString host = controller.left(colon);
    // QHostAddress parses an IPv6 address without its brackets.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // QHostAddress takes numeric addresses and looks no names up, so this one name is mapped by
    // hand.
    if (host == QLatin1StringView("localhost"))
        host = QStringLiteral("127.0.0.1");
    const QHostAddress address(host);
    // The range has to be tested before the cast to quint16 below, where 70000 would wrap to 4464.
    // Other host names and an empty host give a null address.
    if (colon < 0 || !portOk || port == 0 || port > 65535 || address.isNull())
        return QStringLiteral("invalid external_controller: %1").arg(controller);
    // It is a test double: it never opens a port to the network.
    if (!address.isLoopback())
        return QStringLiteral("the stand-in core serves its control API on loopback only, not %1")
            .arg(controller);
    document.controllerHost = address.toString();
    document.controllerPort = quint16(port);
    return {};
}

} // namespace

CoreDocument checkCoreDocument(const QJsonObject &root, const QString &source)
{
    CoreDocument document;
    // Names come before values, so an unknown member is reported even when an outbound is wrong as
    // well.
    if (const QString unknown = findUnknownField(root); !unknown.isEmpty()) {
        document.error = QStringLiteral("decode config at %1: %2").arg(source, unknown);
        return document;
    }
    document.error = checkOutbounds(root.value(QLatin1StringView("outbounds")).toArray(), document);
    if (document.error.isEmpty()) {
        const QJsonObject route = root.value(QLatin1StringView("route")).toObject();
        document.error = checkRuleSets(route.value(QLatin1StringView("rule_set")).toArray());
    }
    if (document.error.isEmpty())
        document.error =
            checkControlApi(root.value(QLatin1StringView("experimental")).toObject(), document);
    return document;
}

CoreDocument readCoreDocument(const QString &path)
{
    CoreDocument refused;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refused.error = QStringLiteral("read config at %1: %2").arg(path, file.errorString());
        return refused;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    // A parse failure leaves a null document and reports the parser's text; valid JSON with an
    // array on top is not null and gets the fixed text.
    if (!json.isObject()) {
        refused.error = QStringLiteral("decode config at %1: %2")
                            .arg(path,
                                 json.isNull() ? parseError.errorString()
                                               : QStringLiteral("not a JSON object"));
        return refused;
    }
    return checkCoreDocument(json.object(), path);
}

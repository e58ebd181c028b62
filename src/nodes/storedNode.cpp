/*
 * Writes a stored outbound object back as a share link and feeds that link to the link parsers, so
 * that a node from storage meets the same rules as a new one. shareLinkOf chooses a builder by the
 * outbound's type; the builder gathers the optional settings in a LinkQuery and joins the parts
 * with link(). An empty string means that no link can be made, and recheckedNode turns it into an
 * empty result. No state is kept between calls.
 */
#include "storedNode.h"

#include "parser.h"

#include <QJsonArray>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace {

// A member that is missing or not a string reads as empty text, which lets the builders look up
// optional settings without testing for them.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1StringView(key)).toString();
}

// Escapes what has a meaning in a URL, so a value cannot end its own part: "a&b#c" becomes
// "a%26b%23c". The result is plain ASCII, so reading it as Latin-1 loses nothing.
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// "host:port", with an IPv6 address in brackets; empty when either is missing.
QString serverPart(const QJsonObject &outbound)
{
    const QString host = text(outbound, "server");
    // A port that is missing or stored as text ("443" in quotes) gives -1, and so no server part.
    const int port = outbound.value(QLatin1StringView("server_port")).toInt(-1);
    if (host.isEmpty() || port < 0)
        return {};
    // A colon marks an IPv6 address: "::1" with port 443 becomes "[::1]:443". It is left
    // unescaped, since escaping would turn its colons into "%3A".
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : encoded(host);
    return shownHost + u':' + QString::number(port);
}

// Query items whose value is set, in order; each name is written once.
class LinkQuery
{
public:
    void add(const char *name, const QString &value)
    {
        if (!value.isEmpty())
            m_items.append(QLatin1StringView(name) + u'=' + encoded(value));
    }
    [[nodiscard]] QString text() const
    {
        return m_items.isEmpty() ? QString() : u'?' + m_items.join(u'&');
    }

private:
    QStringList m_items;
};

// Only the tag is escaped here. The user info must arrive escaped, or a "/" or "#" in a password
// would cut the link short.
QString link(const QString &scheme, const QString &userInfo, const QString &server,
             const LinkQuery &query, const QString &tag)
{
    if (userInfo.isEmpty() || server.isEmpty() || tag.isEmpty())
        return {};
    return scheme + QStringLiteral("://") + userInfo + u'@' + server + query.text() + u'#'
        + encoded(tag);
}

QString shadowsocksLink(const QJsonObject &outbound)
{
    const QString method = text(outbound, "method");
    const QString password = text(outbound, "password");
    LinkQuery query;
    const QString plugin = text(outbound, "plugin");
    const QString options = text(outbound, "plugin_opts");
    // Plugin and options share one query item, parted by ";": "p" and "a=1" become "p;a=1",
    // written as "p%3Ba%3D1".
    query.add("plugin", options.isEmpty() ? plugin : plugin + u';' + options);
    // Each half is escaped on its own, so the ":" between them stays the only bare one: the
    // password "a:b" is written "a%3Ab".
    const QString userInfo = method.isEmpty() || password.isEmpty()
        ? QString()
        : encoded(method) + u':' + encoded(password);
    return link(QStringLiteral("ss"), userInfo, serverPart(outbound), query, text(outbound, "tag"));
}

QString hysteria2Link(const QJsonObject &outbound)
{
    const QJsonObject tls = outbound.value(QLatin1StringView("tls")).toObject();
    const QJsonObject obfs = outbound.value(QLatin1StringView("obfs")).toObject();
    LinkQuery query;
    query.add("sni", text(tls, "server_name"));
    if (tls.value(QLatin1StringView("insecure")).toBool())
        query.add("insecure", QStringLiteral("1"));
    query.add("obfs", text(obfs, "type"));
    query.add("obfs-password", text(obfs, "password"));
    return link(QStringLiteral("hy2"), encoded(text(outbound, "password")), serverPart(outbound),
                query, text(outbound, "tag"));
}

// Each transport keeps its host in its own shape: a header, a list or a plain text.
QString transportHost(const QJsonObject &transport)
{
    const QString type = text(transport, "type");
    if (type == QLatin1String("ws"))
        return text(transport.value(QLatin1StringView("headers")).toObject(), "Host");
    // An empty list gives an undefined value here, hence empty text. Of several hosts, the link
    // carries the first.
    if (type == QLatin1String("http"))
        return transport.value(QLatin1StringView("host")).toArray().first().toString();
    return text(transport, "host");
}

QString vlessLink(const QJsonObject &outbound)
{
    const QJsonObject tls = outbound.value(QLatin1StringView("tls")).toObject();
    const QJsonObject reality = tls.value(QLatin1StringView("reality")).toObject();
    const QJsonObject utls = tls.value(QLatin1StringView("utls")).toObject();
    const QJsonObject transport = outbound.value(QLatin1StringView("transport")).toObject();
    const bool isReality = reality.value(QLatin1StringView("enabled")).toBool();
    const bool hasTls = tls.value(QLatin1StringView("enabled")).toBool();

    QStringList alpn;
    for (const QJsonValue &protocol : tls.value(QLatin1StringView("alpn")).toArray())
        alpn.append(protocol.toString());

    LinkQuery query;
    query.add("flow", text(outbound, "flow"));
    // Reality sits inside the tls object and both can be enabled, so it is tested first. With
    // neither, the item is left out.
    query.add("security",
              isReality ? QStringLiteral("reality") : (hasTls ? QStringLiteral("tls") : QString()));
    query.add("sni", text(tls, "server_name"));
    query.add("fp", text(utls, "fingerprint"));
    if (isReality) {
        query.add("pbk", text(reality, "public_key"));
        query.add("sid", text(reality, "short_id"));
    }
    query.add("type", text(transport, "type"));
    query.add("alpn", alpn.join(u','));
    query.add("path", text(transport, "path"));
    query.add("host", transportHost(transport));
    query.add("serviceName", text(transport, "service_name"));
    return link(QStringLiteral("vless"), encoded(text(outbound, "uuid")), serverPart(outbound),
                query, text(outbound, "tag"));
}

} // namespace

QString shareLinkOf(const QJsonObject &outbound)
{
    const QString type = text(outbound, "type");
    if (type == QLatin1String("shadowsocks"))
        return shadowsocksLink(outbound);
    if (type == QLatin1String("hysteria2"))
        return hysteria2Link(outbound);
    if (type == QLatin1String("vless"))
        return vlessLink(outbound);
    return {};
}

std::optional<QJsonObject> recheckedNode(const QJsonObject &stored)
{
    const QString line = shareLinkOf(stored);
    if (line.isEmpty())
        return std::nullopt;
    QUrl url = shareLinkUrl(line);
    QJsonArray outbounds;
    QList<QString> tags;
    // link() has put "://" after the scheme, so the search finds it. A parser that returns true
    // has appended exactly one object, which makes first() below valid.
    if (!parseHandler(url, outbounds, tags, line.left(line.indexOf(QLatin1String("://")))))
        return std::nullopt;
    return outbounds.first().toObject();
}

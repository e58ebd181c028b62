#include "parser.h"

#include "decoder.h"
#include "textCut.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <optional>
#include <utility>

const QMap<Protocol, QString> ProtocolName{
    {Protocol::Vless, QStringLiteral("Vless")},
    {Protocol::Vmess, QStringLiteral("Vmess")},
    {Protocol::Shadowsocks, QStringLiteral("Shadowsocks")},
    {Protocol::Trojan, QStringLiteral("Trojan")},
    {Protocol::Hysteria, QStringLiteral("Hysteria")},
    {Protocol::Hysteria2, QStringLiteral("Hysteria2")},
    {Protocol::Hy2, QStringLiteral("Hy2")},
    {Protocol::Unknown, QStringLiteral("Unknown")},
};

const QMap<QString, Protocol> SchemeToProtocol{
    {QStringLiteral("vless"), Protocol::Vless},
    {QStringLiteral("vmess"), Protocol::Vmess},
    {QStringLiteral("ss"), Protocol::Shadowsocks},
    {QStringLiteral("trojan"), Protocol::Trojan},
    {QStringLiteral("hysteria"), Protocol::Hysteria},
    {QStringLiteral("hysteria2"), Protocol::Hysteria2},
    {QStringLiteral("hy2"), Protocol::Hy2},
    {QString(), Protocol::Unknown},
};

const QMap<Protocol, ShareLinkParser> ProtocolToParser{
    {Protocol::Vless, &parseVless},       {Protocol::Vmess, &parseVmess},
    {Protocol::Shadowsocks, &parseSS},    {Protocol::Trojan, &parseTrojan},
    {Protocol::Hysteria, &parseHysteria}, {Protocol::Hysteria2, &parseHysteria},
    {Protocol::Hy2, &parseHysteria},      {Protocol::Unknown, nullptr},
};

namespace {

bool isValidPort(int port)
{
    return port >= 1 && port <= 65535;
}

// The server part every parser needs; none when the link has no usable host and port.
struct Server
{
    QString host;
    int port = -1;
};

std::optional<Server> serverOf(const QUrl &url)
{
    Server server{url.host(QUrl::FullyDecoded), url.port(-1)};
    if (server.host.isEmpty() || !isValidPort(server.port))
        return std::nullopt;
    return server;
}

// QUrl keeps delimiters such as "%3D" and "%40" encoded in the user info even when asked for
// decoded text, and refuses QUrl::FullyDecoded there.
QString decodedUserInfo(const QUrl &url)
{
    return QUrl::fromPercentEncoding(url.userInfo(QUrl::FullyEncoded).toLatin1());
}

// The first parameter of that name, fully decoded; empty when there is none.
QString queryValue(const QUrlQuery &query, const QString &name)
{
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

QString boundedTag(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return cutText(text, MaxNodeTagLength);
}

// The fragment names the node; an untagged link, or one whose tag is nothing but control
// characters, gets a fresh random tag in the given format.
QString tagOf(const QUrl &url, const QString &format)
{
    const QString fragment = boundedTag(url.fragment(QUrl::FullyDecoded));
    if (!fragment.isEmpty())
        return fragment;
    return format.arg(QRandomGenerator::global()->generate());
}

// Takes the outbound by value so that adding the tag does not copy an object the caller
// still holds.
bool appendNode(QJsonObject outbound, const QString &tag, QJsonArray &outbounds,
                QList<QString> &tags)
{
    outbound.insert(QStringLiteral("tag"), tag);
    outbounds.append(outbound);
    tags.append(tag);
    return true;
}

struct Credentials
{
    QString method;
    QString password;
};

// "method:password", split at the first colon; the password may hold further colons.
std::optional<Credentials> splitCredentials(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    Credentials credentials{text.left(colon), text.mid(colon + 1)};
    if (credentials.method.isEmpty() || credentials.password.isEmpty())
        return std::nullopt;
    return credentials;
}

// The user info is base64 of "method:password", or that text itself (percent-encoded), as the
// 2022 ciphers write it. Base64 text never holds a colon, so a colon tells the forms apart.
std::optional<Credentials> shadowsocksCredentials(const QUrl &url)
{
    QString userInfo = decodedUserInfo(url);
    if (!userInfo.contains(u':'))
        userInfo = QString::fromUtf8(base64_decode(userInfo.toUtf8()));
    return splitCredentials(userInfo);
}

// The legacy link's base64 text decodes to "method:password@host:port"; the last "@" and the
// last ":" decide, so passwords may hold both. The tail is the link's query and fragment, if any.
QUrl legacyShadowsocksUrl(const QString &base64Text, const QString &tail)
{
    const QString decoded =
        QString::fromUtf8(base64_decode(QByteArray::fromPercentEncoding(base64Text.toUtf8())));
    const qsizetype at = decoded.lastIndexOf(u'@');
    if (at < 0)
        return {};
    const auto credentials = splitCredentials(decoded.left(at));
    const QString hostAndPort = decoded.mid(at + 1);
    const qsizetype colon = hostAndPort.lastIndexOf(u':');
    if (!credentials || colon < 0)
        return {};
    bool isNumber = false;
    const int port = hostAndPort.mid(colon + 1).toInt(&isNumber);
    if (!isNumber || !isValidPort(port))
        return {};

    QUrl url;
    url.setScheme(QStringLiteral("ss"));
    url.setUserName(credentials->method, QUrl::DecodedMode);
    url.setPassword(credentials->password, QUrl::DecodedMode);
    url.setHost(hostAndPort.left(colon), QUrl::DecodedMode);
    url.setPort(port);
    const qsizetype hash = tail.indexOf(u'#');
    if (tail.startsWith(u'?'))
        url.setQuery(tail.left(hash).mid(1), QUrl::TolerantMode);
    if (hash >= 0)
        url.setFragment(tail.mid(hash + 1), QUrl::TolerantMode);
    return url;
}

// The fingerprints the core's uTLS knows; REALITY needs one, and "chrome" is the usual default.
const QStringList UtlsFingerprints{QStringLiteral("chrome"), QStringLiteral("firefox"),
                                   QStringLiteral("edge"),   QStringLiteral("safari"),
                                   QStringLiteral("360"),    QStringLiteral("qq"),
                                   QStringLiteral("ios"),    QStringLiteral("android"),
                                   QStringLiteral("random"), QStringLiteral("randomized")};
const QString DefaultFingerprint = QStringLiteral("chrome");
const QString VisionFlow = QStringLiteral("xtls-rprx-vision");

struct VlessParams
{
    explicit VlessParams(const QUrl &url)
    {
        const QUrlQuery query(url);
        flow = queryValue(query, QStringLiteral("flow"));
        security = queryValue(query, QStringLiteral("security"));
        sni = queryValue(query, QStringLiteral("sni"));
        fingerprint = queryValue(query, QStringLiteral("fp"));
        publicKey = queryValue(query, QStringLiteral("pbk"));
        shortId = queryValue(query, QStringLiteral("sid"));
        type = queryValue(query, QStringLiteral("type"));
        tcpFastOpen = queryValue(query, QStringLiteral("tfo"));
        alpn = queryValue(query, QStringLiteral("alpn"));
        path = queryValue(query, QStringLiteral("path"));
        host = queryValue(query, QStringLiteral("host"));
        serviceName = queryValue(query, QStringLiteral("serviceName"));
    }

    [[nodiscard]] bool isReality() const { return security == QLatin1String("reality"); }
    [[nodiscard]] bool hasTls() const { return isReality() || security == QLatin1String("tls"); }

    QString flow, security, sni, fingerprint, publicKey, shortId, type, tcpFastOpen, alpn, path,
        host, serviceName;
};

QJsonObject vlessTls(const VlessParams &params)
{
    QJsonObject tls{{QStringLiteral("enabled"), true}};
    if (!params.sni.isEmpty())
        tls.insert(QStringLiteral("server_name"), params.sni);
    if (!params.alpn.isEmpty())
        tls.insert(QStringLiteral("alpn"),
                   QJsonArray::fromStringList(params.alpn.split(u',', Qt::KeepEmptyParts)));
    // REALITY works only over uTLS.
    const QString fingerprint = params.fingerprint.isEmpty() && params.isReality()
        ? DefaultFingerprint
        : params.fingerprint;
    if (!fingerprint.isEmpty()) {
        tls.insert(QStringLiteral("utls"),
                   QJsonObject{{QStringLiteral("enabled"), true},
                               {QStringLiteral("fingerprint"), fingerprint}});
    }
    if (params.isReality()) {
        QJsonObject reality{{QStringLiteral("enabled"), true},
                            {QStringLiteral("public_key"), params.publicKey}};
        if (!params.shortId.isEmpty())
            reality.insert(QStringLiteral("short_id"), params.shortId);
        tls.insert(QStringLiteral("reality"), reality);
    }
    return tls;
}

// Each transport carries the host in its own shape: a header, a list or a plain text. Plain TCP
// needs no transport object; a transport the core does not have gives none.
std::optional<QJsonObject> vlessTransport(const VlessParams &params)
{
    if (params.type.isEmpty() || params.type == QLatin1String("tcp"))
        return QJsonObject();
    QJsonObject transport{{QStringLiteral("type"), params.type}};
    const auto insertIfSet = [&transport](const char *key, const QString &value) {
        if (!value.isEmpty())
            transport.insert(QLatin1String(key), value);
    };
    if (params.type == QLatin1String("ws")) {
        insertIfSet("path", params.path);
        if (!params.host.isEmpty())
            transport.insert(QStringLiteral("headers"),
                             QJsonObject{{QStringLiteral("Host"), params.host}});
    } else if (params.type == QLatin1String("grpc")) {
        insertIfSet("service_name", params.serviceName);
    } else if (params.type == QLatin1String("http")) {
        insertIfSet("path", params.path);
        if (!params.host.isEmpty())
            transport.insert(QStringLiteral("host"), QJsonArray{params.host});
    } else if (params.type == QLatin1String("httpupgrade")) {
        insertIfSet("path", params.path);
        insertIfSet("host", params.host);
    } else if (params.type != QLatin1String("quic")) {
        return std::nullopt;
    }
    return transport;
}

bool isHex(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// The core starts only with a 32-byte URL-safe key, written without padding, and a short id of
// at most 8 bytes of hex.
bool isUsableReality(const VlessParams &params)
{
    if (params.publicKey.contains(u'='))
        return false;
    const auto key = QByteArray::fromBase64Encoding(params.publicKey.toLatin1(),
                                                    QByteArray::Base64UrlEncoding
                                                        | QByteArray::OmitTrailingEquals
                                                        | QByteArray::AbortOnBase64DecodingErrors);
    const QString &id = params.shortId;
    return key && key.decoded.size() == 32 && id.size() <= 16 && id.size() % 2 == 0 && isHex(id);
}

// Everything the core would refuse at start, which would stop every other node with it.
bool isUsableVless(const VlessParams &params)
{
    if (!params.fingerprint.isEmpty() && !UtlsFingerprints.contains(params.fingerprint))
        return false;
    if (!params.flow.isEmpty() && (params.flow != VisionFlow || !params.hasTls()))
        return false;
    return !params.isReality() || isUsableReality(params);
}

// Each 2022 method takes standard base64 keys of one length, padded, several joined by ":".
bool isUsable2022Password(const QString &method, const QString &password)
{
    const qsizetype keySize = method == QLatin1String("2022-blake3-aes-128-gcm") ? 16 : 32;
    const QStringList keys = password.split(u':');
    return std::all_of(keys.cbegin(), keys.cend(), [keySize](const QString &key) {
        if (key.size() % 4 != 0)
            return false;
        const auto decoded =
            QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded && decoded.decoded.size() == keySize;
    });
}

bool isUsableShadowsocks(const Credentials &credentials, const QString &plugin)
{
    static const QStringList methods{
        QStringLiteral("none"),
        QStringLiteral("aes-128-gcm"),
        QStringLiteral("aes-192-gcm"),
        QStringLiteral("aes-256-gcm"),
        QStringLiteral("chacha20-ietf-poly1305"),
        QStringLiteral("xchacha20-ietf-poly1305"),
        QStringLiteral("2022-blake3-aes-128-gcm"),
        QStringLiteral("2022-blake3-aes-256-gcm"),
        QStringLiteral("2022-blake3-chacha20-poly1305"),
        QStringLiteral("aes-128-ctr"),
        QStringLiteral("aes-192-ctr"),
        QStringLiteral("aes-256-ctr"),
        QStringLiteral("aes-128-cfb"),
        QStringLiteral("aes-192-cfb"),
        QStringLiteral("aes-256-cfb"),
        QStringLiteral("rc4-md5"),
        QStringLiteral("chacha20-ietf"),
        QStringLiteral("xchacha20"),
    };
    static const QStringList plugins{QString(), QStringLiteral("obfs-local"),
                                     QStringLiteral("v2ray-plugin")};
    if (!methods.contains(credentials.method) || !plugins.contains(plugin))
        return false;
    return !credentials.method.startsWith(QLatin1String("2022-"))
        || isUsable2022Password(credentials.method, credentials.password);
}

} // namespace

QUrl shareLinkUrl(const QString &line)
{
    const qsizetype separator = line.indexOf(QLatin1String("://"));
    if (separator < 0
        || line.left(separator).compare(QLatin1String("ss"), Qt::CaseInsensitive) != 0)
        return QUrl(line, QUrl::TolerantMode);
    // Base64 holds "/" but never "?", "#" or "@": the server part ends at the query or fragment,
    // and an "@" in it means the user-info form.
    const QString rest = line.mid(separator + 3);
    const auto endOfServer =
        std::find_if(rest.cbegin(), rest.cend(), [](QChar c) { return c == u'?' || c == u'#'; });
    const qsizetype end = endOfServer == rest.cend() ? -1 : endOfServer - rest.cbegin();
    const QString serverPart = rest.left(end);
    const qsizetype at = serverPart.indexOf(u'@');
    if (at >= 0) {
        // Standard base64 user info often holds "/", which a URL would take for the path.
        QString userInfo = serverPart.left(at);
        userInfo.replace(u'/', QLatin1String("%2F"));
        return QUrl(line.left(separator + 3) + userInfo + rest.mid(at), QUrl::TolerantMode);
    }
    return legacyShadowsocksUrl(serverPart, end < 0 ? QString() : rest.mid(end));
}

bool parseHandler(QUrl &url, QJsonArray &outbounds, QList<QString> &tags, const QString &scheme)
{
    const Protocol protocol = SchemeToProtocol.value(scheme.toLower(), Protocol::Unknown);
    const ShareLinkParser parser = ProtocolToParser.value(protocol, nullptr);
    return parser != nullptr && parser(url, outbounds, tags);
}

bool parseSS(QUrl &url, QJsonArray &outbounds, QList<QString> &tags)
{
    if (!url.isValid() || url.scheme() != QLatin1String("ss"))
        return false;
    const auto server = serverOf(url);
    const auto credentials = shadowsocksCredentials(url);
    // "plugin;options", as SIP003 writes it.
    const QString pluginText = queryValue(QUrlQuery(url), QStringLiteral("plugin"));
    const qsizetype semicolon = pluginText.indexOf(u';');
    const QString plugin = pluginText.left(semicolon);
    if (!server || !credentials || !isUsableShadowsocks(*credentials, plugin))
        return false;

    QJsonObject outbound{
        {QStringLiteral("type"), QStringLiteral("shadowsocks")},
        {QStringLiteral("server"), server->host},
        {QStringLiteral("server_port"), server->port},
        {QStringLiteral("method"), credentials->method},
        {QStringLiteral("password"), credentials->password},
    };
    if (!plugin.isEmpty()) {
        outbound.insert(QStringLiteral("plugin"), plugin);
        if (semicolon >= 0)
            outbound.insert(QStringLiteral("plugin_opts"), pluginText.mid(semicolon + 1));
    }
    return appendNode(std::move(outbound), tagOf(url, QStringLiteral("ss-%1")), outbounds, tags);
}

bool parseHysteria(QUrl &url, QJsonArray &outbounds, QList<QString> &tags)
{
    static const QStringList schemes{QStringLiteral("hysteria2"), QStringLiteral("hysteria"),
                                     QStringLiteral("hy2")};
    if (!url.isValid() || !schemes.contains(url.scheme()))
        return false;
    const auto server = serverOf(url);
    const QString password = decodedUserInfo(url);
    const QUrlQuery query(url);
    const QString obfs = queryValue(query, QStringLiteral("obfs"));
    const QString obfsPassword = queryValue(query, QStringLiteral("obfs-password"));
    // The core refuses an obfuscation it does not know or without its password, and with it the
    // whole document.
    const bool usableObfs =
        obfs.isEmpty() || (obfs == QLatin1String("salamander") && !obfsPassword.isEmpty());
    if (!server || password.isEmpty() || !usableObfs)
        return false;

    QJsonObject tls{{QStringLiteral("enabled"), true}};
    if (const QString sni = queryValue(query, QStringLiteral("sni")); !sni.isEmpty())
        tls.insert(QStringLiteral("server_name"), sni);
    if (queryValue(query, QStringLiteral("insecure")) == QLatin1String("1"))
        tls.insert(QStringLiteral("insecure"), true);

    QJsonObject outbound{
        {QStringLiteral("type"), QStringLiteral("hysteria2")},
        {QStringLiteral("server"), server->host},
        {QStringLiteral("server_port"), server->port},
        {QStringLiteral("password"), password},
        {QStringLiteral("tls"), tls},
    };
    if (!obfs.isEmpty()) {
        outbound.insert(QStringLiteral("obfs"),
                        QJsonObject{{QStringLiteral("type"), obfs},
                                    {QStringLiteral("password"), obfsPassword}});
    }
    return appendNode(std::move(outbound), tagOf(url, QStringLiteral("hysteria-%1")), outbounds,
                      tags);
}

bool parseVless(QUrl &url, QJsonArray &outbounds, QList<QString> &tags)
{
    if (!url.isValid() || url.scheme() != QLatin1String("vless"))
        return false;
    const auto server = serverOf(url);
    const QString uuid = url.userName(QUrl::FullyDecoded);
    const VlessParams params(url);
    const auto transport = vlessTransport(params);
    // The core refuses such a node, and with it the whole document.
    if (!server || uuid.isEmpty() || !transport || !isUsableVless(params))
        return false;

    QJsonObject outbound{
        {QStringLiteral("type"), QStringLiteral("vless")},
        {QStringLiteral("server"), server->host},
        {QStringLiteral("server_port"), server->port},
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("packet_encoding"), QStringLiteral("xudp")},
    };
    if (!params.flow.isEmpty())
        outbound.insert(QStringLiteral("flow"), params.flow);
    if (params.hasTls())
        outbound.insert(QStringLiteral("tls"), vlessTls(params));
    if (!transport->isEmpty())
        outbound.insert(QStringLiteral("transport"), *transport);
    if (params.tcpFastOpen == QLatin1String("1"))
        outbound.insert(QStringLiteral("tcp_fast_open"), true);
    return appendNode(std::move(outbound), tagOf(url, QStringLiteral("vless-%1")), outbounds, tags);
}

bool parseVmess(QUrl &, QJsonArray &, QList<QString> &)
{
    return false;
}

bool parseTrojan(QUrl &, QJsonArray &, QList<QString> &)
{
    return false;
}

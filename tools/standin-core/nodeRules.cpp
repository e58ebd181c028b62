/*
 * Judges the option values of one outbound and returns the error text, empty when they are
 * accepted. nodeStartError() checks the TLS part first, whatever the type, and then hands the
 * outbound to the function for its type; types without one have no further rules. Each function
 * returns at its first failure, so the order of its tests decides which error is reported. A
 * missing or wrongly typed member reads as empty text, false or an empty object, so leaving an
 * option out and leaving it empty mostly come to the same.
 */
#include "nodeRules.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

QString textOf(const QJsonObject &object, const char *name)
{
    return object.value(QLatin1StringView(name)).toString();
}

bool isEnabled(const QJsonObject &object)
{
    return object.value(QLatin1StringView("enabled")).toBool();
}

// Standard base64 with its padding, or URL-safe base64 without it; nothing else decodes.
std::optional<QByteArray> strictBase64(const QString &text, bool urlSafe)
{
    // Empty text decodes to an empty array and not to nullopt, so callers have to compare the
    // decoded size as well.
    const QByteArray bytes = text.toLatin1();
    // toLatin1() replaces characters it cannot hold; comparing the way back refuses such text
    // before an altered form is decoded.
    if (QString::fromLatin1(bytes) != text)
        return std::nullopt;
    // "YWI=" has four characters and fits the standard form; the same bytes in the URL-safe form
    // are "YWI", where a "=" is refused.
    if (urlSafe ? bytes.contains('=') : bytes.size() % 4 != 0)
        return std::nullopt;
    // Without the abort option Qt skips invalid characters and decodes the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        bytes,
        (urlSafe ? QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                 : QByteArray::Base64Encoding)
            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Two digits make one byte, so an odd count is refused. Empty text passes, which lets a reality
// block go without a short_id.
bool isHexText(const QString &text)
{
    return text.size() % 2 == 0 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')
                   || (c >= u'A' && c <= u'F');
           });
}

QString tlsError(const QJsonObject &tls)
{
    // The empty entry accepts an enabled uTLS block that names no fingerprint.
    static const QSet<QString> fingerprints{{},
                                            QStringLiteral("chrome"),
                                            QStringLiteral("firefox"),
                                            QStringLiteral("edge"),
                                            QStringLiteral("safari"),
                                            QStringLiteral("360"),
                                            QStringLiteral("qq"),
                                            QStringLiteral("ios"),
                                            QStringLiteral("android"),
                                            QStringLiteral("random"),
                                            QStringLiteral("randomized")};
    // Nothing inside a disabled or absent TLS block is checked, not even an enabled reality block.
    if (!isEnabled(tls))
        return {};
    const QJsonObject utls = tls.value(QLatin1StringView("utls")).toObject();
    const QString fingerprint = textOf(utls, "fingerprint");
    if (isEnabled(utls) && !fingerprints.contains(fingerprint))
        return QStringLiteral("unknown uTLS fingerprint: %1").arg(fingerprint);

    const QJsonObject reality = tls.value(QLatin1StringView("reality")).toObject();
    if (!isEnabled(reality))
        return {};
    if (!isEnabled(utls))
        return QStringLiteral("uTLS is required by reality client");
    // The key is URL-safe base64 without padding: 32 bytes make 43 characters. The size is tested
    // after decoding, so an empty key fails here.
    const auto key = strictBase64(textOf(reality, "public_key"), true);
    if (!key || key->size() != 32)
        return QStringLiteral("invalid public_key");
    const QString shortId = textOf(reality, "short_id");
    // At most 16 digits, which is 8 bytes: "0a1b" passes, "0a1" is odd and fails.
    if (!isHexText(shortId) || shortId.size() > 16)
        return QStringLiteral("invalid short_id");
    return {};
}

QString vlessError(const QJsonObject &outbound)
{
    const QString flow = textOf(outbound, "flow");
    if (!flow.isEmpty() && flow != QLatin1StringView("xtls-rprx-vision"))
        return QStringLiteral("unsupported flow: %1").arg(flow);
    // The real core starts such a node, but every connection through it fails.
    if (!flow.isEmpty() && !isEnabled(outbound.value(QLatin1StringView("tls")).toObject()))
        return QStringLiteral("flow %1 needs TLS").arg(flow);
    return {};
}

QString hysteria2Error(const QJsonObject &outbound)
{
    if (!outbound.contains(QLatin1StringView("obfs")))
        return {};
    const QString type = textOf(outbound.value(QLatin1StringView("obfs")).toObject(), "type");
    if (type != QLatin1StringView("salamander"))
        return QStringLiteral("unknown obfs type: %1").arg(type);
    return {};
}

// Each 2022 method takes standard base64 keys of one length, several joined by ":".
QString shadowsocks2022Error(const QString &method, const QString &password)
{
    // The caller passes the three "2022-" methods only; the other two take 32 bytes. In padded
    // base64, 16 bytes are 24 characters and 32 bytes are 44.
    const qsizetype keySize = method == QLatin1StringView("2022-blake3-aes-128-gcm") ? 16 : 32;
    // Splitting keeps empty parts, so an empty password gives one empty key and a trailing ":"
    // adds another; both decode to 0 bytes and fail. The list thus has at least one key for
    // all_of() to test.
    const QStringList keys = password.split(u':');
    const bool usable = std::all_of(keys.cbegin(), keys.cend(), [keySize](const QString &key) {
        const auto decoded = strictBase64(key, false);
        return decoded && decoded->size() == keySize;
    });
    return usable ? QString() : QStringLiteral("bad key");
}

QString shadowsocksError(const QJsonObject &outbound)
{
    static const QSet<QString> methods{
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
    // The empty entry stands for a node without a plugin.
    static const QSet<QString> plugins{
        {}, QStringLiteral("obfs-local"), QStringLiteral("v2ray-plugin")};
    const QString method = textOf(outbound, "method");
    if (!methods.contains(method))
        return QStringLiteral("unknown method: %1").arg(method);
    const QString plugin = textOf(outbound, "plugin");
    if (!plugins.contains(plugin))
        return QStringLiteral("plugin not found: %1").arg(plugin);
    // Unknown "2022-" names were refused above. For the remaining methods the password is not
    // looked at, so an empty one passes too.
    if (method.startsWith(QLatin1StringView("2022-")))
        return shadowsocks2022Error(method, textOf(outbound, "password"));
    return {};
}

} // namespace

QString nodeStartError(const QJsonObject &outbound)
{
    // Comes before the rules of the type: a vless node with a bad reality key and an unsupported
    // flow reports the key.
    if (const QString error = tlsError(outbound.value(QLatin1StringView("tls")).toObject());
        !error.isEmpty())
        return error;
    const QString type = textOf(outbound, "type");
    if (type == QLatin1StringView("vless"))
        return vlessError(outbound);
    if (type == QLatin1StringView("hysteria2"))
        return hysteria2Error(outbound);
    if (type == QLatin1StringView("shadowsocks"))
        return shadowsocksError(outbound);
    // Types such as direct and selector end here; the members of a selector are checked by the
    // caller, which knows the other tags.
    return {};
}

#include "externalUrl.h"

#include <QUrl>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace ExternalUrl {

namespace {

// Schemes a desktop would resolve to local content, script, or a generic network client rather
// than to a payment application.
constexpr std::array NonApplicationSchemes{
    "about"_L1, "blob"_L1,       "data"_L1,   "file"_L1,     "filesystem"_L1,  "ftp"_L1, "ftps"_L1,
    "jar"_L1,   "javascript"_L1, "ldap"_L1,   "mailto"_L1,   "nfs"_L1,         "qrc"_L1, "sftp"_L1,
    "smb"_L1,   "ssh"_L1,        "telnet"_L1, "vbscript"_L1, "view-source"_L1, "ws"_L1,  "wss"_L1,
};

// Tolerant, like the conversion QML applies to the text it hands to the desktop.
QUrl parsed(const QString &text)
{
    return QUrl(text.trimmed(), QUrl::TolerantMode);
}

bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http"_L1 || scheme == "https"_L1)
        && !url.host(QUrl::FullyDecoded).isEmpty();
}

} // namespace

bool isWebAddress(const QString &text)
{
    return isWebUrl(parsed(text));
}

QString webAddressOrEmpty(const QString &text)
{
    return isWebAddress(text) ? text.trimmed() : QString();
}

QString applicationSchemeOf(const QString &text)
{
    const QUrl url = parsed(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty() || isWebUrl(url) || scheme == "http"_L1
        || scheme == "https"_L1 || url.isLocalFile())
        return QString();
    for (const QLatin1StringView refused : NonApplicationSchemes) {
        if (scheme == refused)
            return QString();
    }
    return scheme;
}

QString webOrApplicationLinkOrEmpty(const QString &text, const QString &appScheme)
{
    if (isWebAddress(text))
        return text.trimmed();
    if (!appScheme.isEmpty() && applicationSchemeOf(text) == appScheme.toLower())
        return text.trimmed();
    return QString();
}

} // namespace ExternalUrl

#include "resourcePolicy.h"

#include "apiEndpoints.h"
#include "externalUrl.h"

namespace ResourcePolicy {

namespace {

QString hostOf(const QString &url)
{
    return QUrl(url.trimmed()).host(QUrl::FullyDecoded).toLower();
}

} // namespace

QStringList ownHosts(const QString &apiBaseUrl, const QString &siteUrl)
{
    QStringList hosts;
    if (const QString api = hostOf(apiBaseUrl); !api.isEmpty())
        hosts << api << ApiEndpoints::assetHostFor(api);
    if (ExternalUrl::isWebAddress(siteUrl))
        hosts << hostOf(siteUrl);
    return hosts;
}

bool mayFetch(const QUrl &url, const QStringList &ownHosts)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1StringView("data"))
        return true;
    if (scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    return !host.isEmpty() && ownHosts.contains(host);
}

bool mayLoad(const QUrl &url)
{
    return !url.isLocalFile();
}

} // namespace ResourcePolicy

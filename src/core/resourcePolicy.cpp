/*
 * Decides what may be fetched by comparing origins as text. ownOrigins and mayFetch both build
 * their strings with originOf, so case and an unwritten default port make no difference between
 * the list and the address asked about.
 */
#include "resourcePolicy.h"

#include "apiEndpoints.h"
#include "externalUrl.h"

#include <QHostAddress>

namespace ResourcePolicy {

namespace {

bool isLoopback(const QString &host)
{
    // A name that is no IP address gives a null QHostAddress, which is not loopback; no name is
    // looked up.
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().toLower() == QLatin1StringView("https") ? 443 : 80);
}

// The control API answers whoever reaches its port on loopback, under any name of the machine.
bool isControlApi(const QUrl &address, const QUrl &control)
{
    const QString host = address.host(QUrl::FullyDecoded).toLower();
    const QString controlHost = control.host(QUrl::FullyDecoded).toLower();
    return effectivePort(address) == control.port()
        && (host == controlHost || (isLoopback(host) && isLoopback(controlHost)));
}

} // namespace

QString originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if ((scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https"))
        || host.isEmpty())
        return {};
    return scheme + QLatin1StringView("://") + host + u':' + QString::number(effectivePort(url));
}

QStringList ownOrigins(const QString &apiBaseUrl, const QString &siteUrl,
                       const QString &controlAddress)
{
    QStringList addresses;
    const QUrl api(apiBaseUrl.trimmed());
    // Text without a scheme parses with an empty host and adds neither address.
    if (const QString apiHost = api.host(QUrl::FullyDecoded).toLower(); !apiHost.isEmpty())
        addresses << apiBaseUrl.trimmed() << ApiEndpoints::assetBaseUrlFor(apiHost);
    if (ExternalUrl::isWebAddress(siteUrl))
        addresses << siteUrl.trimmed();
    // The scheme is needed for parsing: in a bare "localhost:9090" QUrl would take "localhost" for
    // the scheme.
    const QUrl control(QStringLiteral("http://") + controlAddress);
    QStringList origins;
    for (const QString &address : std::as_const(addresses)) {
        const QUrl url(address);
        const QString origin = originOf(url);
        // An API and a site on the same origin give one entry.
        if (!origin.isEmpty() && !isControlApi(url, control) && !origins.contains(origin))
            origins << origin;
    }
    return origins;
}

bool mayFetch(const QUrl &url, const QStringList &ownOrigins)
{
    // Must come before the origin check, since originOf gives a data address an empty origin,
    // which is refused.
    if (url.scheme().toLower() == QLatin1StringView("data"))
        return true;
    const QString origin = originOf(url);
    return !origin.isEmpty() && ownOrigins.contains(origin);
}

bool mayLoad(const QUrl &url)
{
    return !url.isLocalFile();
}

} // namespace ResourcePolicy

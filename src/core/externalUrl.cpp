#include "externalUrl.h"

#include <QUrl>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace ExternalUrl {

namespace {

// The payment applications the store knows; any other scheme may open an arbitrary program.
constexpr std::array PaymentApplicationSchemes{"alipays"_L1, "alipay"_L1, "weixin"_L1};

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
    if (!url.isValid())
        return QString();
    for (const QLatin1StringView known : PaymentApplicationSchemes) {
        if (scheme == known)
            return scheme;
    }
    return QString();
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

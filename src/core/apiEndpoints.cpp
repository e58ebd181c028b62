/*
 * Resolves the backend addresses from environment or build settings, keeping them from first use
 * on, and derives asset addresses from the host passed in.
 */
#include "apiEndpoints.h"

#include "buildConfig.h"

#include <QtGlobal>

namespace ApiEndpoints {

namespace {

QString setting(const char *environmentName, const char *buildDefault)
{
    // A variable that is set but empty still wins over the build default.
    return qEnvironmentVariable(environmentName, QString::fromUtf8(buildDefault)).trimmed();
}

} // namespace

QString baseUrl()
{
    static const QString url = [] {
        QString value = setting("BRELVIX_API_BASE_URL", BuildConfig::DefaultApiBaseUrl);
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
        return value;
    }();
    return url;
}

QString assetHostFor(const QString &apiHost)
{
    return QStringLiteral("admin.") + apiHost;
}

QString assetBaseUrlFor(const QString &apiHost)
{
    return QStringLiteral("https://") + assetHostFor(apiHost);
}

QString versionDocumentUrl()
{
    static const QString url = setting("BRELVIX_VERSION_URL", BuildConfig::DefaultVersionUrl);
    return url;
}

} // namespace ApiEndpoints

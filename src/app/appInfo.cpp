/*
 * Gathers the build's constants, the version document's address and the settings file's place into
 * one map, a snapshot that does not follow later changes.
 */
#include "appInfo.h"

#include "apiEndpoints.h"
#include "buildConfig.h"
#include "utils.h"

#include <QUrl>

namespace AppInfo {

QVariantMap build()
{
    const QString settingsFile = AppSettings::filePath();
    return {
        {QStringLiteral("name"), QString::fromUtf8(BuildConfig::AppName)},
        {QStringLiteral("version"), QString::fromUtf8(BuildConfig::Version)},
        {QStringLiteral("versionCode"), BuildConfig::VersionCode},
        {QStringLiteral("organization"), QString::fromUtf8(Organization)},
        {QStringLiteral("package"), QString::fromUtf8(Package)},
        {QStringLiteral("versionFileUrl"), ApiEndpoints::versionDocumentUrl()},
        {QStringLiteral("settingsFilePath"), settingsFile},
        {QStringLiteral("settingsFileUrl"), QUrl::fromLocalFile(settingsFile)},
    };
}

} // namespace AppInfo

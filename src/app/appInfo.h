#pragma once

#include <QString>
#include <QVariantMap>

// The program's identity as the interface sees it (context property "appInfo").
namespace AppInfo {

inline constexpr const char *Organization = "brelvix";
inline constexpr const char *ApplicationName = "brelvix";
inline constexpr const char *Package = "com.brelvix.app";

// "name", "version", "versionCode", "organization", "package", "versionFileUrl",
// "settingsFilePath" and "settingsFileUrl".
[[nodiscard]] QVariantMap build();

} // namespace AppInfo

#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the interface may fetch from outside the program: images on the backend's own hosts (a
// payment method's icon) and data: addresses, which carry their content and fetch nothing.
// Everything else is refused, whatever text or image of the backend names it; the interface's
// own resources (qrc:, image://) never take this road.
namespace ResourcePolicy {

// The backend's own hosts: the API's, the asset host beside it and the official site's (empty
// parts are left out).
[[nodiscard]] QStringList ownHosts(const QString &apiBaseUrl, const QString &siteUrl);

[[nodiscard]] bool mayFetch(const QUrl &url, const QStringList &ownHosts);

// Whether the interface may load what an address it resolved names (an image's source): its own
// resources (qrc:, image://), data: and the web, where mayFetch then decides. Never a local file
// or any other scheme, which Qt would read itself, past the network access.
[[nodiscard]] bool mayLoad(const QUrl &url);

} // namespace ResourcePolicy

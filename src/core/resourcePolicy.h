#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the interface may fetch from outside the program: images on the backend's own hosts (a
// payment method's icon) and data: addresses, which carry their content and fetch nothing.
// Everything else is refused, whatever text or image of the backend names it or redirect leads
// there; the interface's own resources (qrc:, image://) never take this road.
namespace ResourcePolicy {

// The backend's own hosts: the API's, the asset host beside it and the official site's (empty
// parts are left out).
[[nodiscard]] QStringList ownHosts(const QString &apiBaseUrl, const QString &siteUrl);

[[nodiscard]] bool mayFetch(const QUrl &url, const QStringList &ownHosts);

// Whether the interface may load what an address it resolved names (an image's source): never a
// local file (file:, which a bare path resolves to), which Qt reads itself, past the network
// access. Its own resources (qrc:, image://) and data: load as they are, and every other scheme
// goes to the network access, where mayFetch decides.
[[nodiscard]] bool mayLoad(const QUrl &url);

} // namespace ResourcePolicy

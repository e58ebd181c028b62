#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the interface may fetch from outside the program: images from the backend's own origins
// (a payment method's icon) and data: addresses, which carry their content and fetch nothing.
// Everything else is refused, whatever text or image of the backend names it or redirect leads
// there; the interface's own resources (qrc:, image://) never take this road.
namespace ResourcePolicy {

// "scheme://host:port" of an http or https address, the scheme's default port where none is
// written; empty for any other address.
[[nodiscard]] QString originOf(const QUrl &url);

// The backend's own origins: the API's, the asset host's ("admin." before the API's host, read
// as the store reads it) and the official site's (empty parts are left out). Never one at the
// core's control API, controlAddress ("host:port"; a loopback name counts as any other), whichever
// of them names it.
[[nodiscard]] QStringList ownOrigins(const QString &apiBaseUrl, const QString &siteUrl,
                                     const QString &controlAddress);

[[nodiscard]] bool mayFetch(const QUrl &url, const QStringList &ownOrigins);

// Whether the interface may load what an address it resolved names (an image's source): never a
// local file (file:, which a bare path resolves to), which Qt reads itself, past the network
// access. Its own resources (qrc:, image://) and data: load as they are, and every other scheme
// goes to the network access, where mayFetch decides.
[[nodiscard]] bool mayLoad(const QUrl &url);

} // namespace ResourcePolicy

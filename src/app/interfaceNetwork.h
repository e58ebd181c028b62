#pragma once

#include <QString>

class QQmlEngine;

// The network access of the interface's QML engine: every request it makes (an image's source, an
// image of styled text) passes ResourcePolicy or ends at once as refused, unsent. Rich text from
// the backend loads nothing at all (qml/components/BackendRichText.qml).
namespace InterfaceNetwork {

// Before the engine first reaches the network; an engine that has a factory keeps it.
void install(QQmlEngine *engine);

// The official site's address, whose host the policy counts as the backend's own; any thread.
void setSiteAddress(const QString &url);

} // namespace InterfaceNetwork

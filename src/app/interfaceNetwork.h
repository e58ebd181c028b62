#pragma once

#include <QString>

class QQmlEngine;

// What the interface's QML engine may load: no address it resolves (an image's source) names a
// local file (ResourcePolicy::mayLoad), and every request it makes passes ResourcePolicy::mayFetch
// or ends at once as refused, unsent; so does every redirect it would follow. Text items load
// images past both: backend text is plain text (qml/components/BackendText.qml), and rich text
// from the backend loads nothing at all (qml/components/BackendRichText.qml).
namespace InterfaceNetwork {

// Before the engine loads anything; an engine that has a factory keeps it.
void install(QQmlEngine *engine);

// The official site's address, whose origin the policy counts as the backend's own; any thread.
void setSiteAddress(const QString &url);

} // namespace InterfaceNetwork

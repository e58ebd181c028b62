#pragma once

#include <QJsonObject>
#include <QString>

// The real core decodes its configuration strictly: a member it does not know in any object
// stops it. This finds the first such member in the objects the program writes, by the member
// names of the core's options; empty when there is none. An object of a type the stand-in has no
// names for (an outbound type, a transport, a DNS server) counts as unknown too.
[[nodiscard]] QString findUnknownField(const QJsonObject &root);

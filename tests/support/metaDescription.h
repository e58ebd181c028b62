#pragma once

#include <QMetaObject>
#include <QStringList>

// What QML sees of the members a class declares itself (not those of its base classes), one line
// each in the meta-object's order: properties, then methods, then enums.
//   property <type> <name>[ NOTIFY <signal>][ WRITE][ CONSTANT]
//   <signal|slot|method> <access> <return type> <name>(<type> <parameter>, ...)[ const]
//       with " [default arguments]" on the overload moc adds for a defaulted argument
//   enum <name> {<key>=<value>, ...}
// A type named after the class loses that prefix, so a stand-in of another name reads the same.
// The interface tests compare these lines with their tables, and the stand-ins with the real
// objects: a renamed member compiles, but fails here.
QStringList describeMembers(const QMetaObject &meta);

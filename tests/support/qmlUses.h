#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct QMetaObject;

// One thing the QML module asks of a context object, as its files write it.
struct QmlUse
{
    enum class Kind { Read, Call, Assign, Handler };
    Kind kind = Kind::Read;
    QString member; // for a handler, the signal's name
    int arguments = 0; // of a call; of a handler, the parameters it takes
    QString where; // file:line
};

// The uses of contextName in text, one QML or JavaScript file: the members read, called or
// assigned after "contextName.", and the signals handled by a Connections whose target it is.
// Comments and texts are left out, and so is a file that gives the name a meaning of its own (a
// property, an id, a variable or a parameter), whose uses are not the object's.
[[nodiscard]] QList<QmlUse> qmlUsesIn(const QString &text, const QString &contextName,
                                      const QString &fileName);
// The same for every .qml and .js file under folder.
[[nodiscard]] QList<QmlUse> qmlUsesOf(const QString &folder, const QString &contextName);

// The uses meta does not meet, each said with where it is: a property read that never tells of
// its changes, so no binding would follow them; a call with no public method of that name and
// number of arguments; an assignment to a property that cannot be written; a handler of a signal
// the class does not send, or with more parameters than the signal has.
[[nodiscard]] QStringList unmetQmlUses(const QList<QmlUse> &uses, const QMetaObject &meta);

// unmetQmlUses for every use under folder; a name no file uses is a problem too, since a check
// of it would then hold nothing.
[[nodiscard]] QStringList unmetScreenUses(const QString &folder, const QString &contextName,
                                          const QMetaObject &meta);

/*
 * Turns a class's meta-object into text lines that can be compared as plain strings.
 * describeMembers() walks the three kinds of member in turn and an overload of describe() formats
 * each, while typeName() shortens property, return and parameter types.
 */
#include "metaDescription.h"

#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>

using namespace Qt::StringLiterals;

namespace {

QString typeName(const QMetaObject &meta, const char *name)
{
    // Removes every occurrence, also one inside a template argument: for a class FakeReply,
    // FakeReply::Mode becomes Mode.
    return QString::fromUtf8(name).remove(QString::fromUtf8(meta.className()) + u"::"_s);
}

QString describe(const QMetaObject &meta, const QMetaProperty &property)
{
    QString text = u"property %1 %2"_s.arg(typeName(meta, property.typeName()),
                                           QString::fromUtf8(property.name()));
    if (property.hasNotifySignal())
        text += u" NOTIFY "_s + QString::fromUtf8(property.notifySignal().name());
    if (property.isWritable())
        text += u" WRITE"_s;
    if (property.isConstant())
        text += u" CONSTANT"_s;
    return text;
}

QString describe(const QMetaObject &meta, const QMetaMethod &method)
{
    // Both tables are indexed by QMetaMethod's enum values, so their order must match: Signal is 1
    // and picks "signal", Public is 2 and picks "public".
    static const char *const kinds[] = {"method", "signal", "slot", "constructor"};
    static const char *const accesses[] = {"private", "protected", "public"};
    QStringList parameters;
    for (int i = 0; i < method.parameterCount(); ++i) {
        parameters.append(typeName(meta, method.parameterTypeName(i).constData()) + u' '
                          + QString::fromUtf8(method.parameterNames().at(i)));
    }
    // One arg() call fills all seven places in a single pass, so a percent sign in inserted text
    // is not taken for a place marker.
    return u"%1 %2 %3 %4(%5)%6%7"_s.arg(
        QString::fromUtf8(kinds[method.methodType()]), QString::fromUtf8(accesses[method.access()]),
        typeName(meta, method.typeName()), QString::fromUtf8(method.name()),
        parameters.join(u", "_s), method.isConst() ? u" const"_s : QString(),
        method.attributes() & QMetaMethod::Cloned ? u" [default arguments]"_s : QString());
}

QString describe(const QMetaEnum &enumeration)
{
    QStringList keys;
    for (int i = 0; i < enumeration.keyCount(); ++i)
        keys.append(
            u"%1=%2"_s.arg(QString::fromUtf8(enumeration.key(i))).arg(enumeration.value(i)));
    return u"enum %1 {%2}"_s.arg(QString::fromUtf8(enumeration.name()), keys.join(u", "_s));
}

} // namespace

QStringList describeMembers(const QMetaObject &meta)
{
    QStringList lines;
    // Starting at the offset skips inherited members: with 1 inherited property and 3 in total,
    // indexes 1 and 2 are described.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        lines.append(describe(meta, meta.property(i)));
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        lines.append(describe(meta, meta.method(i)));
    for (int i = meta.enumeratorOffset(); i < meta.enumeratorCount(); ++i)
        lines.append(describe(meta.enumerator(i)));
    return lines;
}

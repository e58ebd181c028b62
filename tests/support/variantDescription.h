#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A map handed to QML as one line per value, "key type value", nested maps and lists flattened
// with their path. Comparing two descriptions checks the value types as well (QVariant's own
// equality takes 8 and 8.0 as equal) and shows a readable difference on failure.
inline QStringList describeVariant(const QVariant &value, const QString &path)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        QStringList lines;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            lines +=
                describeVariant(it.value(), path.isEmpty() ? it.key() : path + u'.' + it.key());
        return lines;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList lines;
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            lines += describeVariant(list.at(i), path + u'[' + QString::number(i) + u']');
        return lines.isEmpty() ? QStringList{path + QStringLiteral(" empty list")} : lines;
    }
    return {path + u' ' + QString::fromLatin1(value.typeName()) + u' ' + value.toString()};
}

inline QStringList describeMap(const QVariantMap &map)
{
    return describeVariant(map, QString());
}

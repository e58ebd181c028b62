#pragma once

#include "backendReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

// The backend's envelope {"msg", "data"} and the readers that turn its JSON into records.
// Readers never fail: a missing or mistyped member reads as its zero value.
namespace API {

inline constexpr std::string_view SuccessMsg = "success";

template<typename T>
T fromJson(const QJsonObject &object);

template<typename T>
std::vector<T> arrayFromJson(const QJsonArray &array)
{
    std::vector<T> records;
    records.reserve(size_t(array.size()));
    for (const QJsonValue &element : array)
        records.push_back(fromJson<T>(element.toObject()));
    return records;
}

inline QStringList strArrayFromJson(const QJsonArray &array)
{
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &element : array)
        texts.append(element.toString());
    return texts;
}

// The envelope of a parsed answer; anything but a JSON object reads as an empty one.
inline QJsonObject envelope(const QJsonDocument &document)
{
    return document.object();
}

// The one success test: "msg" is exactly "success".
inline bool isSuccessMsg(const QString &msg)
{
    return msg == QLatin1StringView(SuccessMsg.data(), qsizetype(SuccessMsg.size()));
}

inline bool isSuccess(const QJsonObject &envelope)
{
    return isSuccessMsg(envelope.value(QLatin1StringView("msg")).toString());
}

// The envelope's "msg", as much of it as the interface shows.
inline QString messageOf(const QJsonObject &envelope)
{
    return BackendReply::shownMessage(envelope.value(QLatin1StringView("msg")).toString());
}

// The payload of an envelope; a missing or non-object "data" reads as an empty object.
inline QJsonObject dataOf(const QJsonObject &envelope)
{
    return envelope.value(QLatin1StringView("data")).toObject();
}

// Conversions by member kind, shared by every record reader.
namespace Read {

inline QString text(const QJsonObject &o, QLatin1StringView key)
{
    return o[key].toString();
}

inline int int32(const QJsonObject &o, QLatin1StringView key)
{
    return o[key].toInt(0);
}

// How a member reads as a 64-bit integer, the one reading of both int64 and isInt64. A number or
// a text of one is a number: whole numbers read exactly (the largest 64-bit value included),
// others ("1.7e9", "1700000000.0") through their value cut towards zero, and one that a 64-bit
// integer does not hold (1e300, twenty digits) reads as nullopt rather than as a value that
// would mean unlimited or never. Any other kind reads as QVariant converts it (0, true as 1).
struct Int64Reading
{
    bool isNumber = false;
    std::optional<qint64> value;
};

inline Int64Reading readInt64(const QJsonValue &value)
{
    const QVariant variant = value.toVariant();
    if (!value.isDouble() && !value.isString())
        return {false, variant.toLongLong()};
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::QString) {
        bool exact = false;
        const qint64 whole = variant.toLongLong(&exact);
        if (exact)
            return {true, whole};
    }
    bool isNumber = value.isDouble();
    const double number = isNumber ? value.toDouble() : value.toString().toDouble(&isNumber);
    if (!isNumber)
        return {false, 0};
    constexpr double Limit = 9223372036854775808.0; // 2^63
    if (!(number >= -Limit && number < Limit))
        return {true, std::nullopt};
    return {true, static_cast<qint64>(number)};
}

// The value as a 64-bit integer; nullopt for a number out of range.
inline std::optional<qint64> int64InRange(const QJsonValue &value)
{
    return readInt64(value).value;
}

inline qint64 int64(const QJsonObject &o, QLatin1StringView key)
{
    return int64InRange(o[key]).value_or(0);
}

// True for a number, or a text of one, that a 64-bit integer holds: a value int64 reads as it is
// rather than as its zero.
inline bool isInt64(const QJsonValue &value)
{
    const Int64Reading reading = readInt64(value);
    return reading.isNumber && reading.value.has_value();
}

inline double number(const QJsonObject &o, QLatin1StringView key)
{
    return o[key].toDouble(0);
}

inline bool flag(const QJsonObject &o, QLatin1StringView key)
{
    return o[key].toBool(false);
}

inline QJsonObject object(const QJsonObject &o, QLatin1StringView key)
{
    return o[key].toObject();
}

template<typename T>
std::vector<T> list(const QJsonObject &o, QLatin1StringView key)
{
    return arrayFromJson<T>(o[key].toArray());
}

inline QStringList texts(const QJsonObject &o, QLatin1StringView key)
{
    return strArrayFromJson(o[key].toArray());
}

inline QList<int> int32s(const QJsonObject &o, QLatin1StringView key)
{
    QList<int> values;
    for (const QJsonValue &element : o[key].toArray())
        values.append(element.toInt(0));
    return values;
}

// An optional member is present when its key holds anything but null; then it is converted by
// its kind (a mistyped value gives that kind's zero value).
template<typename Convert>
auto optional(const QJsonObject &o, QLatin1StringView key, Convert convert)
    -> std::optional<decltype(convert(o, key))>
{
    if (!o.contains(key) || o[key].isNull())
        return std::nullopt;
    if constexpr (std::is_same_v<decltype(convert(o, key)), qint64>) {
        if (!int64InRange(o[key]))
            return std::nullopt;
    }
    return convert(o, key);
}

} // namespace Read
} // namespace API

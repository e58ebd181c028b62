#pragma once

#include "api.h"

#include <QString>
#include <QStringList>

#include <vector>

// A VPN subscription the user owns, as the user-subscription list answer describes it.
// Members carry their JSON key as name; times are Unix seconds or milliseconds as sent, traffic is
// in bytes, money in hundredths.
namespace API {

// One node of the plan as the backend lists it. Carried with its subscription but never used:
// connections use the node document fetched with the subscription token.
struct SubscribeNodeInfo
{
    int id = 0;
    QString name;
    QString uuid;
    QString protocol;
    int port = 0;
    QString address;
    QStringList tags;
    QString country;
    QString city;
    qint64 created_at = 0;
};

// The plan summary inside a user subscription.
struct SubscribeInfo
{
    int id = 0;
    QString name;
    QString description;
    qint64 replacement = 0; // price of one traffic reset; 64-bit here, 32-bit in a store plan
    qint64 traffic = 0;
    int device_limit = 0;
    int reset_cycle = 0;
    bool renewal_reset = false;
};

// One subscription owned by the user.
struct UserSubscribeItem
{
    int id = 0;
    int user_id = 0;
    int order_id = 0;
    int subscribe_id = 0;
    SubscribeInfo subscribe;
    qint64 start_time = 0;
    qint64 expire_time = 0; // 0 or less: never expires
    qint64 finished_at = 0;
    qint64 reset_time = 0; // 0 or less: no traffic reset
    qint64 traffic = 0; // 0 or less: unlimited
    qint64 download = 0;
    qint64 upload = 0;
    QString token;
    int status = 0;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    bool is_try_out = false;
    std::vector<SubscribeNodeInfo> nodes;
};

// A user subscription whose expiry, traffic allowance or traffic used is present but cannot be
// read as a 64-bit integer (out of range, a word, an object): read as zero it would never expire,
// be unlimited or have nothing used, more than the backend gave.
inline bool hasUnreadableLimits(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    for (const QLatin1StringView key :
         {"expire_time"_L1, "traffic"_L1, "download"_L1, "upload"_L1}) {
        const QJsonValue value = o[key];
        if (!value.isUndefined() && !value.isNull() && !Read::isInt64(value))
            return true;
    }
    return false;
}

template<>
inline SubscribeNodeInfo fromJson<SubscribeNodeInfo>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    SubscribeNodeInfo r;
    r.id = Read::int32(o, "id"_L1);
    r.name = Read::text(o, "name"_L1);
    r.uuid = Read::text(o, "uuid"_L1);
    r.protocol = Read::text(o, "protocol"_L1);
    r.port = Read::int32(o, "port"_L1);
    r.address = Read::text(o, "address"_L1);
    r.tags = Read::texts(o, "tags"_L1);
    r.country = Read::text(o, "country"_L1);
    r.city = Read::text(o, "city"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    return r;
}

template<>
inline SubscribeInfo fromJson<SubscribeInfo>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    SubscribeInfo r;
    r.id = Read::int32(o, "id"_L1);
    r.name = Read::text(o, "name"_L1);
    r.description = Read::text(o, "description"_L1);
    r.replacement = Read::int64(o, "replacement"_L1);
    r.traffic = Read::int64(o, "traffic"_L1);
    r.device_limit = Read::int32(o, "device_limit"_L1);
    r.reset_cycle = Read::int32(o, "reset_cycle"_L1);
    r.renewal_reset = Read::flag(o, "renewal_reset"_L1);
    return r;
}

template<>
inline UserSubscribeItem fromJson<UserSubscribeItem>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    UserSubscribeItem r;
    r.id = Read::int32(o, "id"_L1);
    r.user_id = Read::int32(o, "user_id"_L1);
    r.order_id = Read::int32(o, "order_id"_L1);
    r.subscribe_id = Read::int32(o, "subscribe_id"_L1);
    r.subscribe = fromJson<SubscribeInfo>(Read::object(o, "subscribe"_L1));
    r.start_time = Read::int64(o, "start_time"_L1);
    r.expire_time = Read::int64(o, "expire_time"_L1);
    r.finished_at = Read::int64(o, "finished_at"_L1);
    r.reset_time = Read::int64(o, "reset_time"_L1);
    r.traffic = Read::int64(o, "traffic"_L1);
    r.download = Read::int64(o, "download"_L1);
    r.upload = Read::int64(o, "upload"_L1);
    r.token = Read::text(o, "token"_L1);
    r.status = Read::int32(o, "status"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    r.is_try_out = Read::flag(o, "is_try_out"_L1);
    r.nodes = Read::list<SubscribeNodeInfo>(o, "nodes"_L1);
    return r;
}

} // namespace API

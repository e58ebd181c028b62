#pragma once

#include "api.h"

#include <QString>
#include <QVariantMap>

#include <vector>

// Support tickets with their replies, and announcements. Members carry their JSON key as name;
// times are Unix seconds or milliseconds as sent.
namespace API {

// One reply of a ticket.
struct TicketFollow
{
    int id = 0;
    int ticket_id = 0;
    QString from; // "User" for the user's own replies, anything else is support
    int type = 0; // 1 text, 2 image (content is then a data URL)
    QString content;
    qint64 created_at = 0;
};

// One support ticket with its replies in the backend's order.
struct Ticket
{
    int id = 0;
    int user_id = 0;
    QString title;
    QString description;
    int status = 0; // 1 and 2 pending, 4 closed
    std::vector<TicketFollow> follow;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

// The answer of a reply creation: the reply as stored.
struct CreateFollowResponse
{
    QString msg;
    TicketFollow data;
};

struct Announcement
{
    int id = 0;
    QString title;
    QString content; // rich text
    bool show = false;
    bool pinned = false;
    bool popup = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct AnnouncementListResponse
{
    QString msg;
    int total = 0;
    std::vector<Announcement> announcements;
};

template<>
inline TicketFollow fromJson<TicketFollow>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    TicketFollow r;
    r.id = Read::int32(o, "id"_L1);
    r.ticket_id = Read::int32(o, "ticket_id"_L1);
    r.from = Read::text(o, "from"_L1);
    r.type = Read::int32(o, "type"_L1);
    r.content = Read::text(o, "content"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    return r;
}

template<>
inline Ticket fromJson<Ticket>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    Ticket r;
    r.id = Read::int32(o, "id"_L1);
    r.user_id = Read::int32(o, "user_id"_L1);
    r.title = Read::text(o, "title"_L1);
    r.description = Read::text(o, "description"_L1);
    r.status = Read::int32(o, "status"_L1);
    r.follow = Read::list<TicketFollow>(o, "follow"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    return r;
}

template<>
inline CreateFollowResponse fromJson<CreateFollowResponse>(const QJsonObject &o)
{
    return {messageOf(o), fromJson<TicketFollow>(dataOf(o))};
}

template<>
inline Announcement fromJson<Announcement>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    Announcement r;
    r.id = Read::int32(o, "id"_L1);
    r.title = Read::text(o, "title"_L1);
    r.content = Read::text(o, "content"_L1);
    r.show = Read::flag(o, "show"_L1);
    r.pinned = Read::flag(o, "pinned"_L1);
    r.popup = Read::flag(o, "popup"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    return r;
}

template<>
inline AnnouncementListResponse fromJson<AnnouncementListResponse>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    const QJsonObject data = dataOf(o);
    return {messageOf(o), Read::int32(data, "total"_L1),
            Read::list<Announcement>(data, "announcements"_L1)};
}

// Maps handed to QML. Times become doubles with their value unchanged, which QML numbers hold
// exactly for any millisecond time.

// The ticket map: the title is handed on as "subject" and the first message as "content".
inline QVariantMap toVariantMap(const Ticket &ticket)
{
    return {
        {QStringLiteral("id"), ticket.id},
        {QStringLiteral("subject"), ticket.title},
        {QStringLiteral("content"), ticket.description},
        {QStringLiteral("status"), ticket.status},
        {QStringLiteral("created_at"), double(ticket.created_at)},
        {QStringLiteral("updated_at"), double(ticket.updated_at)},
    };
}

// The ticket detail map: the ticket map and the number of replies.
inline QVariantMap toDetailVariantMap(const Ticket &ticket)
{
    QVariantMap map = toVariantMap(ticket);
    map.insert(QStringLiteral("follow_count"), int(ticket.follow.size()));
    return map;
}

// The reply map; only a reply from exactly "User" is the user's own.
inline QVariantMap toVariantMap(const TicketFollow &reply)
{
    return {
        {QStringLiteral("id"), reply.id},
        {QStringLiteral("ticket_id"), reply.ticket_id},
        {QStringLiteral("from"), reply.from},
        {QStringLiteral("type"), reply.type},
        {QStringLiteral("content"), reply.content},
        {QStringLiteral("created_at"), double(reply.created_at)},
        {QStringLiteral("is_admin"), reply.from != QLatin1StringView("User")},
    };
}

inline QVariantMap toVariantMap(const Announcement &announcement)
{
    return {
        {QStringLiteral("id"), announcement.id},
        {QStringLiteral("title"), announcement.title},
        {QStringLiteral("content"), announcement.content},
        {QStringLiteral("show"), announcement.show},
        {QStringLiteral("pinned"), announcement.pinned},
        {QStringLiteral("popup"), announcement.popup},
        {QStringLiteral("created_at"), double(announcement.created_at)},
        {QStringLiteral("updated_at"), double(announcement.updated_at)},
    };
}

} // namespace API

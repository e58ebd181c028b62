/*
 * Turns the JSON answers of the account endpoints into plain structs. Each fromJson specialization
 * starts from a record holding its default member values and fills it through the Read helpers.
 * The answer types take their message from the whole envelope and their payload from its data
 * object, while the inner records read the object they are handed. The site configuration is built
 * level by level, each specialization calling those of its nested records. C++ requires a
 * specialization to be declared before the code that first uses it, so inner types stand above
 * outer ones.
 */
#pragma once

#include "api.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

// Records of the account session: the user's own record, the sign-in answer, the answers of the
// verification-code calls and the authentication part of the site configuration. Members carry
// the backend's JSON names.
namespace API {

struct UserAuthMethod
{
    QString auth_type;
    QString auth_identifier;
    bool verified = false;
};

struct UserDevice
{
    int id = 0;
    QString ip;
    QString identifier;
    QString user_agent;
    bool online = false;
    bool enabled = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct User
{
    int id = 0;
    QString avatar;
    // A value of 1250 therefore means 12.50. The record keeps the backend's scale, and nothing in
    // fromJson converts it.
    double balance = 0.0; // hundredths of the currency unit
    double commission = 0.0;
    double referral_percentage = 0.0;
    bool only_first_purchase = false;
    double gift_amount = 0.0; // hundredths of the currency unit
    int telegram = 0;
    QString refer_code;
    int referer_id = 0;
    bool enable = false;
    // Optional, so that a value the backend did not give can be told from an explicit false.
    std::optional<bool> is_admin;
    bool enable_balance_notify = false;
    bool enable_login_notify = false;
    bool enable_subscribe_notify = false;
    bool enable_trade_notify = false;
    std::vector<UserAuthMethod> auth_methods;
    std::vector<UserDevice> user_devices;
    QStringList rules;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    // An empty optional stands for no deletion time, which a plain 0 could not be told apart from
    // a timestamp of 0.
    std::optional<qint64> deleted_at;
};

// Answer of the sign-in and registration endpoints.
struct LoginResponse
{
    QString msg;
    QString token;
};

// Answer of the code-sending endpoints.
struct SendCodeResponse
{
    QString msg;
    bool status = false;
    // Kept apart from status: code may be unset whatever status says, so test it before reading
    // the value.
    std::optional<QString> code;
};

// Answer of the code check.
struct CheckCodeResponse
{
    QString msg;
    bool status = false;
};

struct MobileAuthConfig
{
    bool enable = false;
    bool enable_whitelist = false;
    QStringList whitelist;
};

struct EmailAuthConfig
{
    bool enable = false;
    bool enable_verify = false;
    bool enable_domain_suffix = false;
    QString domain_suffix_list; // one text, whatever the backend sends
};

struct GlobalConfigData
{
    MobileAuthConfig mobile;
    EmailAuthConfig email;
};

// The authentication part ("data"."auth") of the site configuration.
struct GlobalConfigResponse
{
    QString msg;
    GlobalConfigData data;
};

template<>
inline UserAuthMethod fromJson<UserAuthMethod>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    UserAuthMethod r;
    r.auth_type = Read::text(o, "auth_type"_L1);
    r.auth_identifier = Read::text(o, "auth_identifier"_L1);
    r.verified = Read::flag(o, "verified"_L1);
    return r;
}

template<>
inline UserDevice fromJson<UserDevice>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    UserDevice r;
    r.id = Read::int32(o, "id"_L1);
    r.ip = Read::text(o, "ip"_L1);
    r.identifier = Read::text(o, "identifier"_L1);
    r.user_agent = Read::text(o, "user_agent"_L1);
    r.online = Read::flag(o, "online"_L1);
    r.enabled = Read::flag(o, "enabled"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    return r;
}

template<>
inline User fromJson<User>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    User r;
    r.id = Read::int32(o, "id"_L1);
    r.avatar = Read::text(o, "avatar"_L1);
    r.balance = Read::number(o, "balance"_L1);
    r.commission = Read::number(o, "commission"_L1);
    r.referral_percentage = Read::number(o, "referral_percentage"_L1);
    r.only_first_purchase = Read::flag(o, "only_first_purchase"_L1);
    r.gift_amount = Read::number(o, "gift_amount"_L1);
    r.telegram = Read::int32(o, "telegram"_L1);
    r.refer_code = Read::text(o, "refer_code"_L1);
    r.referer_id = Read::int32(o, "referer_id"_L1);
    r.enable = Read::flag(o, "enable"_L1);
    // The third argument is the reader for the value inside the optional, so its type has to match
    // the member: Read::flag for a bool here, Read::int64 for deleted_at below.
    r.is_admin = Read::optional(o, "is_admin"_L1, Read::flag);
    r.enable_balance_notify = Read::flag(o, "enable_balance_notify"_L1);
    r.enable_login_notify = Read::flag(o, "enable_login_notify"_L1);
    r.enable_subscribe_notify = Read::flag(o, "enable_subscribe_notify"_L1);
    r.enable_trade_notify = Read::flag(o, "enable_trade_notify"_L1);
    r.auth_methods = Read::list<UserAuthMethod>(o, "auth_methods"_L1);
    r.user_devices = Read::list<UserDevice>(o, "user_devices"_L1);
    r.rules = Read::texts(o, "rules"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    r.deleted_at = Read::optional(o, "deleted_at"_L1, Read::int64);
    return r;
}

template<>
inline LoginResponse fromJson<LoginResponse>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    LoginResponse r;
    // Message and token come from different levels: msg from the envelope itself, token from its
    // data object. A caller needs both, since an answer can report success and still leave the
    // token empty.
    r.msg = messageOf(o);
    r.token = Read::text(dataOf(o), "token"_L1);
    // The token goes into a request header: control characters would let the answer add headers.
    const auto isControl = [](QChar c) {
        // Carriage return (0x0d) and line feed (0x0a) fall below 0x20, and 0x7f is the delete
        // character. A space (0x20) is not counted as a control character.
        return c.unicode() < 0x20 || c.unicode() == 0x7f;
    };
    // One control character discards the whole token instead of being cut out, because a shortened
    // token would be a different one. A token "abc", line feed, "def" becomes empty, and
    // AuthHandler::takeRenewalAnswer then treats the sign-in as refused.
    if (std::any_of(r.token.cbegin(), r.token.cend(), isControl))
        r.token.clear();
    return r;
}

template<>
inline SendCodeResponse fromJson<SendCodeResponse>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    SendCodeResponse r;
    r.msg = messageOf(o);
    const QJsonObject data = dataOf(o);
    // Both status and code lie in the data object, which is fetched once for the two reads; only
    // msg belongs to the envelope.
    r.status = Read::flag(data, "status"_L1);
    r.code = Read::optional(data, "code"_L1, Read::text);
    return r;
}

template<>
inline CheckCodeResponse fromJson<CheckCodeResponse>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    CheckCodeResponse r;
    r.msg = messageOf(o);
    r.status = Read::flag(dataOf(o), "status"_L1);
    return r;
}

template<>
inline MobileAuthConfig fromJson<MobileAuthConfig>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    MobileAuthConfig r;
    r.enable = Read::flag(o, "enable"_L1);
    r.enable_whitelist = Read::flag(o, "enable_whitelist"_L1);
    r.whitelist = Read::texts(o, "whitelist"_L1);
    return r;
}

template<>
inline EmailAuthConfig fromJson<EmailAuthConfig>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    EmailAuthConfig r;
    r.enable = Read::flag(o, "enable"_L1);
    r.enable_verify = Read::flag(o, "enable_verify"_L1);
    r.enable_domain_suffix = Read::flag(o, "enable_domain_suffix"_L1);
    r.domain_suffix_list = Read::text(o, "domain_suffix_list"_L1);
    return r;
}

template<>
inline GlobalConfigData fromJson<GlobalConfigData>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    GlobalConfigData r;
    // The two sections are read independently, so neither depends on the other having been filled.
    r.mobile = fromJson<MobileAuthConfig>(Read::object(o, "mobile"_L1));
    r.email = fromJson<EmailAuthConfig>(Read::object(o, "email"_L1));
    return r;
}

template<>
inline GlobalConfigResponse fromJson<GlobalConfigResponse>(const QJsonObject &o)
{
    using namespace Qt::Literals::StringLiterals;
    GlobalConfigResponse r;
    r.msg = messageOf(o);
    // Goes down two levels before the inner specialization takes over. With
    // {"data":{"auth":{"mobile":{"enable":true}}}} this call receives the object under "auth", and
    // data.mobile.enable ends up true.
    r.data = fromJson<GlobalConfigData>(Read::object(dataOf(o), "auth"_L1));
    return r;
}

} // namespace API

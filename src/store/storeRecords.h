#pragma once

#include "api.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

// The store's answers: site configuration, plans, payment methods, price previews, orders,
// checkout and order status. Members carry their JSON key as name; money is in hundredths and the
// maps handed to QML show it in currency units.
namespace API {

// The "data" of the site-configuration answer; the two currency texts come from its "currency"
// object.
struct SiteConfig
{
    QString host;
    QString site_name;
    QString site_desc;
    QString site_logo;
    QString keywords;
    QString custom_html;
    QString custom_data;
    QString currency_unit;
    QString currency_symbol;
};

struct SiteConfigResponse
{
    QString msg;
    SiteConfig data;
};

// One quantity of billing periods a plan is sold in.
struct SubscribeDiscount
{
    int quantity = 0;
    double discount = 0.0;
};

// One store plan.
struct Subscribe
{
    int id = 0;
    QString name;
    QString language;
    QString description;
    double unit_price = 0.0;
    QString unit_time;
    std::vector<SubscribeDiscount> discount;
    int replacement = 0; // price of one traffic reset; 32-bit here, 64-bit in a plan summary
    int inventory = 0;
    qint64 traffic = 0; // 0 or less: unlimited
    int speed_limit = 0;
    int device_limit = 0; // 0 or less: unlimited
    int quota = 0;
    QList<int> nodes;
    QStringList node_tags;
    bool show = false;
    bool sell = false;
    int sort = 0;
    double deduction_ratio = 0.0;
    bool allow_deduction = false;
    int reset_cycle = 0;
    bool renewal_reset = false;
    bool show_original_price = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct PortalSubscribeListResponse
{
    QString msg;
    std::vector<Subscribe> list;
};

// One payment method. "name" is plain text or the text of a JSON object of names by language tag.
struct PaymentMethod
{
    int id = 0;
    QString name;
    QString platform;
    QString description;
    QString icon;
    int fee_mode = 0;
    double fee_percent = 0.0;
    double fee_amount = 0.0;
};

struct PaymentMethodListResponse
{
    QString msg;
    std::vector<PaymentMethod> list;
};

// The price of an order before it is created.
struct PreOrderData
{
    double price = 0.0;
    double amount = 0.0;
    double discount = 0.0;
    QString coupon;
    double coupon_discount = 0.0;
    double fee_amount = 0.0;
};

struct PreOrderResponse
{
    QString msg;
    PreOrderData data;
};

// The answer of a purchase, renewal or traffic-reset order.
struct PurchaseResponse
{
    QString msg;
    QString order_no;
};

// Where to pay an order; each address is engaged only when its key held a non-null value.
struct CheckoutData
{
    QString type; // "balance": already paid from the balance
    std::optional<QString> checkout_url;
    std::optional<QString> payurl;
    std::optional<QString> pay_url;
    std::optional<QString> qrcode;
    std::optional<QString> urlscheme;
};

struct CheckoutResponse
{
    QString msg;
    CheckoutData data;
};

// One order as the order-status answer gives it.
struct OrderDetail
{
    int id = 0;
    int user_id = 0;
    QString order_no;
    int type = 0;
    int quantity = 0;
    double price = 0.0;
    double amount = 0.0;
    double gift_amount = 0.0;
    double discount = 0.0;
    QString coupon;
    double coupon_discount = 0.0;
    std::optional<double> commission;
    PaymentMethod payment;
    QString method;
    double fee_amount = 0.0;
    QString trade_no;
    int status = 0; // 2 and 5 paid, 3 and 4 failed, anything else pending
    int subscribe_id = 0;
    Subscribe subscribe;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct OrderDetailResponse
{
    QString msg;
    OrderDetail data;
};

template<>
inline SiteConfig fromJson<SiteConfig>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    SiteConfig r;
    r.host = Read::text(o, "host"_L1);
    r.site_name = Read::text(o, "site_name"_L1);
    r.site_desc = Read::text(o, "site_desc"_L1);
    r.site_logo = Read::text(o, "site_logo"_L1);
    r.keywords = Read::text(o, "keywords"_L1);
    r.custom_html = Read::text(o, "custom_html"_L1);
    r.custom_data = Read::text(o, "custom_data"_L1);
    const QJsonObject currency = Read::object(o, "currency"_L1);
    r.currency_unit = Read::text(currency, "currency_unit"_L1);
    r.currency_symbol = Read::text(currency, "currency_symbol"_L1);
    return r;
}

template<>
inline SiteConfigResponse fromJson<SiteConfigResponse>(const QJsonObject &o)
{
    return {messageOf(o), fromJson<SiteConfig>(dataOf(o))};
}

template<>
inline SubscribeDiscount fromJson<SubscribeDiscount>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    SubscribeDiscount r;
    r.quantity = Read::int32(o, "quantity"_L1);
    r.discount = Read::number(o, "discount"_L1);
    return r;
}

template<>
inline Subscribe fromJson<Subscribe>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    Subscribe r;
    r.id = Read::int32(o, "id"_L1);
    r.name = Read::text(o, "name"_L1);
    r.language = Read::text(o, "language"_L1);
    r.description = Read::text(o, "description"_L1);
    r.unit_price = Read::number(o, "unit_price"_L1);
    r.unit_time = Read::text(o, "unit_time"_L1);
    r.discount = Read::list<SubscribeDiscount>(o, "discount"_L1);
    r.replacement = Read::int32(o, "replacement"_L1);
    r.inventory = Read::int32(o, "inventory"_L1);
    r.traffic = Read::int64(o, "traffic"_L1);
    r.speed_limit = Read::int32(o, "speed_limit"_L1);
    r.device_limit = Read::int32(o, "device_limit"_L1);
    r.quota = Read::int32(o, "quota"_L1);
    r.nodes = Read::int32s(o, "nodes"_L1);
    r.node_tags = Read::texts(o, "node_tags"_L1);
    r.show = Read::flag(o, "show"_L1);
    r.sell = Read::flag(o, "sell"_L1);
    r.sort = Read::int32(o, "sort"_L1);
    r.deduction_ratio = Read::number(o, "deduction_ratio"_L1);
    r.allow_deduction = Read::flag(o, "allow_deduction"_L1);
    r.reset_cycle = Read::int32(o, "reset_cycle"_L1);
    r.renewal_reset = Read::flag(o, "renewal_reset"_L1);
    r.show_original_price = Read::flag(o, "show_original_price"_L1);
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    return r;
}

template<>
inline PortalSubscribeListResponse fromJson<PortalSubscribeListResponse>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    return {messageOf(o), Read::list<Subscribe>(dataOf(o), "list"_L1)};
}

template<>
inline PaymentMethod fromJson<PaymentMethod>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    PaymentMethod r;
    r.id = Read::int32(o, "id"_L1);
    r.name = Read::text(o, "name"_L1);
    r.platform = Read::text(o, "platform"_L1);
    r.description = Read::text(o, "description"_L1);
    r.icon = Read::text(o, "icon"_L1);
    r.fee_mode = Read::int32(o, "fee_mode"_L1);
    r.fee_percent = Read::number(o, "fee_percent"_L1);
    r.fee_amount = Read::number(o, "fee_amount"_L1);
    return r;
}

template<>
inline PaymentMethodListResponse fromJson<PaymentMethodListResponse>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    return {messageOf(o), Read::list<PaymentMethod>(dataOf(o), "list"_L1)};
}

template<>
inline PreOrderData fromJson<PreOrderData>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    PreOrderData r;
    r.price = Read::number(o, "price"_L1);
    r.amount = Read::number(o, "amount"_L1);
    r.discount = Read::number(o, "discount"_L1);
    r.coupon = Read::text(o, "coupon"_L1);
    r.coupon_discount = Read::number(o, "coupon_discount"_L1);
    r.fee_amount = Read::number(o, "fee_amount"_L1);
    return r;
}

template<>
inline PreOrderResponse fromJson<PreOrderResponse>(const QJsonObject &o)
{
    return {messageOf(o), fromJson<PreOrderData>(dataOf(o))};
}

template<>
inline PurchaseResponse fromJson<PurchaseResponse>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    return {messageOf(o), Read::text(dataOf(o), "order_no"_L1)};
}

template<>
inline CheckoutData fromJson<CheckoutData>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    CheckoutData r;
    r.type = Read::text(o, "type"_L1);
    r.checkout_url = Read::optional(o, "checkout_url"_L1, Read::text);
    r.payurl = Read::optional(o, "payurl"_L1, Read::text);
    r.pay_url = Read::optional(o, "pay_url"_L1, Read::text);
    r.qrcode = Read::optional(o, "qrcode"_L1, Read::text);
    r.urlscheme = Read::optional(o, "urlscheme"_L1, Read::text);
    return r;
}

template<>
inline CheckoutResponse fromJson<CheckoutResponse>(const QJsonObject &o)
{
    return {messageOf(o), fromJson<CheckoutData>(dataOf(o))};
}

template<>
inline OrderDetail fromJson<OrderDetail>(const QJsonObject &o)
{
    using namespace Qt::StringLiterals;
    OrderDetail r;
    r.id = Read::int32(o, "id"_L1);
    r.user_id = Read::int32(o, "user_id"_L1);
    r.order_no = Read::text(o, "order_no"_L1);
    r.type = Read::int32(o, "type"_L1);
    r.quantity = Read::int32(o, "quantity"_L1);
    r.price = Read::number(o, "price"_L1);
    r.amount = Read::number(o, "amount"_L1);
    r.gift_amount = Read::number(o, "gift_amount"_L1);
    r.discount = Read::number(o, "discount"_L1);
    r.coupon = Read::text(o, "coupon"_L1);
    r.coupon_discount = Read::number(o, "coupon_discount"_L1);
    r.commission = Read::optional(o, "commission"_L1, Read::number);
    r.payment = fromJson<PaymentMethod>(Read::object(o, "payment"_L1));
    r.method = Read::text(o, "method"_L1);
    r.fee_amount = Read::number(o, "fee_amount"_L1);
    r.trade_no = Read::text(o, "trade_no"_L1);
    r.status = Read::int32(o, "status"_L1);
    r.subscribe_id = Read::int32(o, "subscribe_id"_L1);
    r.subscribe = fromJson<Subscribe>(Read::object(o, "subscribe"_L1));
    r.created_at = Read::int64(o, "created_at"_L1);
    r.updated_at = Read::int64(o, "updated_at"_L1);
    return r;
}

template<>
inline OrderDetailResponse fromJson<OrderDetailResponse>(const QJsonObject &o)
{
    return {messageOf(o), fromJson<OrderDetail>(dataOf(o))};
}

// Maps handed to QML: the backend's keys, money divided by 100 where the store shows it.

inline QVariantMap toVariantMap(const SubscribeDiscount &d)
{
    return {{QStringLiteral("quantity"), d.quantity}, {QStringLiteral("discount"), d.discount}};
}

// The plan map of the store's catalogue.
inline QVariantMap toVariantMap(const Subscribe &plan)
{
    QVariantList discounts;
    discounts.reserve(qsizetype(plan.discount.size()));
    for (const SubscribeDiscount &d : plan.discount)
        discounts.append(toVariantMap(d));
    return {
        {QStringLiteral("id"), plan.id},
        {QStringLiteral("name"), plan.name},
        {QStringLiteral("description"), plan.description},
        {QStringLiteral("unit_price"), plan.unit_price / 100.0},
        {QStringLiteral("unit_time"), plan.unit_time},
        {QStringLiteral("discount"), discounts},
        {QStringLiteral("replacement"), plan.replacement / 100.0},
        {QStringLiteral("traffic"), plan.traffic},
        {QStringLiteral("speed_limit"), plan.speed_limit},
        {QStringLiteral("device_limit"), plan.device_limit},
        {QStringLiteral("reset_cycle"), plan.reset_cycle},
        {QStringLiteral("renewal_reset"), plan.renewal_reset},
    };
}

// The payment-method map; the absolute icon address is worked out by the store client, which
// knows the hosts it may come from. Fees are handed on as received.
inline QVariantMap toVariantMap(const PaymentMethod &method, const QString &iconUrl)
{
    return {
        {QStringLiteral("id"), method.id},
        {QStringLiteral("name"), method.name},
        {QStringLiteral("platform"), method.platform},
        {QStringLiteral("icon"), method.icon},
        {QStringLiteral("icon_url"), iconUrl},
        {QStringLiteral("fee_percent"), method.fee_percent},
        {QStringLiteral("fee_amount"), method.fee_amount},
    };
}

// The order-preview map: every amount in currency units; the coupon code stays behind.
inline QVariantMap toVariantMap(const PreOrderData &preview)
{
    return {
        {QStringLiteral("price"), preview.price / 100.0},
        {QStringLiteral("amount"), preview.amount / 100.0},
        {QStringLiteral("discount"), preview.discount / 100.0},
        {QStringLiteral("coupon_discount"), preview.coupon_discount / 100.0},
        {QStringLiteral("fee_amount"), preview.fee_amount / 100.0},
    };
}

} // namespace API

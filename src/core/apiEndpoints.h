#pragma once

#include <QString>
#include <QUrl>

// The backend's endpoint URLs. The base URL is a build setting, overridden at run time by the
// environment variable BRELVIX_API_BASE_URL; it is read once, when an endpoint is first used.
namespace ApiEndpoints {

[[nodiscard]] QString baseUrl();

// The host that serves the backend's assets (payment icons) beside the API host apiHost.
[[nodiscard]] QString assetHostFor(const QString &apiHost);

// The address the assets beside the API host apiHost are read under, no trailing slash.
[[nodiscard]] QString assetBaseUrlFor(const QString &apiHost);

// The minimum-version document: a build setting, overridden by BRELVIX_VERSION_URL; read once.
[[nodiscard]] QString versionDocumentUrl();

class Endpoint
{
public:
    constexpr explicit Endpoint(const char *path) : m_path(path) { }

    [[nodiscard]] QString toString() const { return baseUrl() + QLatin1StringView(m_path); }
    [[nodiscard]] QUrl url() const { return QUrl(toString()); }
    operator QString() const { return toString(); }
    [[nodiscard]] const char *path() const { return m_path; }

    friend bool operator==(const Endpoint &a, const Endpoint &b)
    {
        return a.toString() == b.toString();
    }

private:
    const char *m_path;
};

inline constexpr Endpoint BaseURL{""};

namespace Auth {
inline constexpr Endpoint Login{"/v1/auth/login"};
inline constexpr Endpoint LoginTelephone{"/v1/auth/login/telephone"};
inline constexpr Endpoint Register{"/v1/auth/register"};
inline constexpr Endpoint RegisterTelephone{"/v1/auth/register/telephone"};
inline constexpr Endpoint ResetPassword{"/v1/auth/reset"};
inline constexpr Endpoint ResetTelephone{"/v1/auth/reset/telephone"};
inline constexpr Endpoint Check{"/v1/auth/check"};
inline constexpr Endpoint CheckTelephone{"/v1/auth/check/telephone"};
inline constexpr Endpoint Config{"/v1/auth/config"};
} // namespace Auth

namespace User {
inline constexpr Endpoint Subscribe{"/v1/public/user/subscribe"};
inline constexpr Endpoint Info{"/v1/public/user/info"};
} // namespace User

namespace Portal {
inline constexpr Endpoint Subscribe{"/v1/public/portal/subscribe"};
inline constexpr Endpoint PaymentMethod{"/v1/public/portal/payment-method"};
inline constexpr Endpoint Purchase{"/v1/public/portal/purchase"};
inline constexpr Endpoint PrePurchase{"/v1/public/portal/pre"};
inline constexpr Endpoint OrderCheckout{"/v1/public/portal/order/checkout"};
inline constexpr Endpoint OrderStatus{"/v1/public/portal/order/status"};
} // namespace Portal

namespace Order {
inline constexpr Endpoint Pre{"/v1/public/order/pre"};
inline constexpr Endpoint Purchase{"/v1/public/order/purchase"};
inline constexpr Endpoint Renewal{"/v1/public/order/renewal"};
inline constexpr Endpoint Reset{"/v1/public/order/reset"};
inline constexpr Endpoint List{"/v1/public/order/list"};
inline constexpr Endpoint Detail{"/v1/public/order/detail"};
inline constexpr Endpoint Close{"/v1/public/order/close"};
} // namespace Order

namespace Subscribe {
inline constexpr Endpoint List{"/v1/public/subscribe/list"};
inline constexpr Endpoint NodeList{"/v1/public/subscribe/node/list"};
inline constexpr Endpoint ClaimFree{"/v1/public/subscribe/claim_free"};
inline constexpr Endpoint Config{"/api/subscribe"};
} // namespace Subscribe

namespace Common {
inline constexpr Endpoint SiteConfig{"/v1/common/site/config"};
inline constexpr Endpoint SendCode{"/v1/common/send_code"};
inline constexpr Endpoint SendSmsCode{"/v1/common/send_sms_code"};
inline constexpr Endpoint CheckCode{"/v1/common/check_verification_code"};
inline constexpr Endpoint Heartbeat{"/v1/common/heartbeat"};
} // namespace Common

namespace Announcement {
inline constexpr Endpoint List{"/v1/public/announcement/list"};
} // namespace Announcement

namespace Ticket {
inline constexpr Endpoint Create{"/v1/public/ticket/"};
inline constexpr Endpoint List{"/v1/public/ticket/list"};
inline constexpr Endpoint Detail{"/v1/public/ticket/detail"};
inline constexpr Endpoint Follow{"/v1/public/ticket/follow"};
inline constexpr Endpoint Update{"/v1/public/ticket/"};
} // namespace Ticket

} // namespace ApiEndpoints

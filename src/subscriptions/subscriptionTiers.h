#pragma once

#include "subscriptionRecords.h"

#include <QString>

#include <vector>

// The kind of plan a user subscription is. Ordered: a higher value is the better plan.
enum class SubscriptionTier { None = 0, Free = 1, VipTrial = 2, Vip = 3 };

// The rules that decide which of the user's subscriptions the client publishes and in which order,
// what tier each one is, what is wrong with a connected one, and the settings keys made from a
// subscription URL. Free of settings, network and interface; times are passed in.
namespace SubscriptionTiers {

// "free", "vip_trial", "vip", or the empty text for no tier.
[[nodiscard]] QString tierName(SubscriptionTier tier);
// The tier whose name is exactly name; every other text is no tier.
[[nodiscard]] SubscriptionTier tierFromKey(const QString &name);
// From the trial flag and the plan name; never None.
[[nodiscard]] SubscriptionTier subscriptionTierForItem(const API::UserSubscribeItem &item);

// A backend time in milliseconds since the epoch: positive values up to 99999999999 are seconds;
// 0, negative values and larger values pass unchanged.
[[nodiscard]] qint64 normalizedTimeMs(qint64 time);
// "download" plus "upload", each counted as 0 when negative.
[[nodiscard]] qint64 trafficUsed(const API::UserSubscribeItem &item);
// Unlimited traffic, or some left.
[[nodiscard]] bool hasRemainingTraffic(const API::UserSubscribeItem &item);
// A vip plan that sells traffic resets.
[[nodiscard]] bool canResetTraffic(const API::UserSubscribeItem &item);

[[nodiscard]] bool isUsableSubscription(const API::UserSubscribeItem &item, qint64 nowMs);
// Unusable only because its traffic is used up, on an unexpired vip plan that offers a reset.
[[nodiscard]] bool isTrafficResetCandidate(const API::UserSubscribeItem &item, qint64 nowMs);

// Preferred order: better tier, later expiry (never expiring last of all), status 1, an order
// behind it, later creation. A strict weak ordering, so it is safe for any sort.
[[nodiscard]] bool comesBefore(const API::UserSubscribeItem &a, const API::UserSubscribeItem &b);
// Stable: equivalent items keep the backend's order.
void sortUsableSubscriptions(std::vector<API::UserSubscribeItem> &items);
// The usable items in preferred order, or, when none is usable, the traffic-reset candidates.
[[nodiscard]] std::vector<API::UserSubscribeItem>
choosePublishedSubscriptions(const std::vector<API::UserSubscribeItem> &items, qint64 nowMs);

// The URL of a subscription's node document, which also names its stored configuration; empty for
// an empty token.
[[nodiscard]] QString subscriptionConfigUrlForToken(const QString &token);

// What keeps the subscription of url from being used, as an issue code, or the empty text.
// received: the items of the last list answer, or nothing when no answer has arrived since sign-in.
[[nodiscard]] QString connectionUsabilityIssue(const std::vector<API::UserSubscribeItem> *received,
                                               const QString &url, qint64 nowMs);

// Settings keys of a subscription URL: its UTF-8 bytes in base64url, so the token never appears
// in the settings file as such. Empty for an empty url.
[[nodiscard]] QString subscriptionTierSettingsKey(const QString &url);
[[nodiscard]] QString selectionSettingsKey(const QString &url);
// The key older installations wrote: the same with the "=" padding kept.
[[nodiscard]] QString legacySelectionSettingsKey(const QString &url);

inline constexpr QLatin1StringView TierSettingsPrefix{"Service/SubscriptionTier/"};
inline constexpr QLatin1StringView SelectionSettingsPrefix{"Service/LastSelection/"};
// The subscription URL an elevated restart connects to once it runs.
inline constexpr QLatin1StringView PendingConnectionSetting{"Service/pendingConnectSubscription"};

} // namespace SubscriptionTiers

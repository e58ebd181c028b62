/*
 * Judges subscriptions from their records and the caller's clock: which can be used, in what
 * order, and what is wrong with a connected one. Small checks on traffic, expiry and status
 * combine into the usable and resettable tests, which filter a list before one shared ordering
 * sorts it. The connection check applies the same usable filter and ordering, so it agrees with
 * the published list on which item comes first. URLs built from tokens identify a subscription
 * there. Nothing is kept between calls.
 */
#include "subscriptionTiers.h"

#include "apiEndpoints.h"

#include <QUrl>
#include <QUrlQuery>
#include <QtNumeric>

#include <algorithm>
#include <limits>
#include <tuple>

using namespace Qt::Literals::StringLiterals;

namespace SubscriptionTiers {

namespace {

// Size tells the two units apart: as seconds this limit lies past the year 5000, while the next
// value up, read as milliseconds, falls in March 1973.
constexpr qint64 LargestSecondsValue = 99999999999;

bool containsAny(const QString &text, std::initializer_list<QStringView> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](QStringView word) { return text.contains(word); });
}

bool hasKnownStatus(const API::UserSubscribeItem &item)
{
    return item.status >= 0 && item.status <= 2;
}

bool isTrafficUsedUp(const API::UserSubscribeItem &item)
{
    // Reaching the allowance exactly counts as used up: with traffic 100, download 60 and upload
    // 40 leave nothing. The first test keeps an unlimited plan from matching.
    return item.traffic > 0 && trafficUsed(item) >= item.traffic;
}

bool isExpired(const API::UserSubscribeItem &item, qint64 nowMs)
{
    // The expiry instant itself already counts as expired.
    return item.expire_time > 0 && nowMs >= normalizedTimeMs(item.expire_time);
}

// Never expiring counts as later than every time.
qint64 expiryRank(const API::UserSubscribeItem &item)
{
    return item.expire_time > 0 ? normalizedTimeMs(item.expire_time)
                                : std::numeric_limits<qint64>::max();
}

QString base64UrlKey(QLatin1StringView prefix, const QString &url, bool keepPadding)
{
    // Without this, an empty URL would yield the bare prefix as a key.
    if (url.isEmpty())
        return {};
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!keepPadding)
        options |= QByteArray::OmitTrailingEquals;
    return prefix + QString::fromLatin1(url.toUtf8().toBase64(options));
}

} // namespace

QString tierName(SubscriptionTier tier)
{
    switch (tier) {
    case SubscriptionTier::Free:
        return u"free"_s;
    case SubscriptionTier::VipTrial:
        return u"vip_trial"_s;
    case SubscriptionTier::Vip:
        return u"vip"_s;
    case SubscriptionTier::None:
        break;
    }
    return {};
}

SubscriptionTier tierFromKey(const QString &name)
{
    // Matching through tierName keeps both directions in step; a new tier must join this list too,
    // or its name reads back as None.
    for (const auto tier :
         {SubscriptionTier::Free, SubscriptionTier::VipTrial, SubscriptionTier::Vip}) {
        if (name == tierName(tier))
            return tier;
    }
    return SubscriptionTier::None;
}

SubscriptionTier subscriptionTierForItem(const API::UserSubscribeItem &item)
{
    if (item.is_try_out)
        return SubscriptionTier::VipTrial;
    const QString name = item.subscribe.name.trimmed();
    const QString lower = name.toLower();
    // Free is tested before trial, so a plan named "Free Trial" is Free unless the trial flag has
    // already decided above. A name that matches no word falls through to Vip.
    if (containsAny(lower, {u"free claim", u"free"}) || containsAny(name, {u"免费", u"免費"}))
        return SubscriptionTier::Free;
    if (containsAny(lower, {u"register gift", u"gift", u"trial"})
        || containsAny(name, {u"试用", u"試用", u"注册", u"註冊"}))
        return SubscriptionTier::VipTrial;
    return SubscriptionTier::Vip;
}

qint64 normalizedTimeMs(qint64 time)
{
    // 1700000000 becomes 1700000000000. The largest product is 99999999999000, so the
    // multiplication cannot overflow.
    return time > 0 && time <= LargestSecondsValue ? time * 1000 : time;
}

qint64 trafficUsed(const API::UserSubscribeItem &item)
{
    // Saturates: a backend sum past the 64-bit range is used up, not a negative amount.
    qint64 used = 0;
    if (qAddOverflow(std::max<qint64>(item.download, 0), std::max<qint64>(item.upload, 0), &used))
        return std::numeric_limits<qint64>::max();
    return used;
}

bool hasRemainingTraffic(const API::UserSubscribeItem &item)
{
    return !isTrafficUsedUp(item);
}

bool canResetTraffic(const API::UserSubscribeItem &item)
{
    return subscriptionTierForItem(item) == SubscriptionTier::Vip && item.subscribe.replacement > 0;
}

bool isUsableSubscription(const API::UserSubscribeItem &item, qint64 nowMs)
{
    return !item.token.isEmpty() && hasKnownStatus(item) && !isTrafficUsedUp(item)
        && !isExpired(item, nowMs);
}

bool isTrafficResetCandidate(const API::UserSubscribeItem &item, qint64 nowMs)
{
    return isTrafficUsedUp(item) && !isExpired(item, nowMs) && canResetTraffic(item);
}

bool comesBefore(const API::UserSubscribeItem &a, const API::UserSubscribeItem &b)
{
    // One key per item compared lexicographically (descending keys by swapping sides), so the
    // order is a strict weak ordering. Statuses other than 1 share a rank, and items of those
    // statuses are then told apart by the later keys.
    const auto tier = [](const API::UserSubscribeItem &i) {
        return int(subscriptionTierForItem(i));
    };
    const auto statusRank = [](const API::UserSubscribeItem &i) {
        return i.status == 1 ? 0 : 1;
    };
    const auto orderRank = [](const API::UserSubscribeItem &i) {
        return i.order_id > 0 ? 0 : 1;
    };
    const auto created = [](const API::UserSubscribeItem &i) {
        return normalizedTimeMs(i.created_at);
    };
    // Tier, expiry and creation have a and b swapped so that larger values sort first; the two
    // ranks keep their sides, so 0 precedes 1. For a Vip a and a Free b the first elements compare
    // as 1 < 3, and a comes first whatever the rest holds.
    return std::tuple(tier(b), expiryRank(b), statusRank(a), orderRank(a), created(b))
        < std::tuple(tier(a), expiryRank(a), statusRank(b), orderRank(b), created(a));
}

void sortUsableSubscriptions(std::vector<API::UserSubscribeItem> &items)
{
    std::stable_sort(items.begin(), items.end(), comesBefore);
}

std::vector<API::UserSubscribeItem>
choosePublishedSubscriptions(const std::vector<API::UserSubscribeItem> &items, qint64 nowMs)
{
    std::vector<API::UserSubscribeItem> chosen;
    std::copy_if(items.cbegin(), items.cend(), std::back_inserter(chosen),
                 [&](const auto &item) { return isUsableSubscription(item, nowMs); });
    if (chosen.empty()) {
        std::copy_if(items.cbegin(), items.cend(), std::back_inserter(chosen),
                     [&](const auto &item) { return isTrafficResetCandidate(item, nowMs); });
    }
    sortUsableSubscriptions(chosen);
    return chosen;
}

QString subscriptionConfigUrlForToken(const QString &token)
{
    if (token.isEmpty())
        return {};
    QUrl url = ApiEndpoints::Subscribe::Config.url();
    QUrlQuery query;
    query.addQueryItem(u"token"_s, token);
    url.setQuery(query);
    return url.toString();
}

QString connectionUsabilityIssue(const std::vector<API::UserSubscribeItem> *received,
                                 const QString &url, qint64 nowMs)
{
    if (url.isEmpty())
        return u"subscription_unavailable"_s;
    // No answer yet is no evidence against the connection, whereas an empty list goes on to
    // subscription_verify_failed.
    if (!received)
        return {};
    const auto hasUrl = [&](const API::UserSubscribeItem &item) {
        // Texts are compared exactly, so url must have been built by the same function.
        return subscriptionConfigUrlForToken(item.token) == url;
    };
    const auto found = std::find_if(received->cbegin(), received->cend(), hasUrl);
    if (found == received->cend())
        return u"subscription_verify_failed"_s;
    if (found->token.isEmpty() || !hasKnownStatus(*found))
        return u"subscription_unavailable"_s;
    // An item both expired and out of traffic reports the expiry.
    if (isExpired(*found, nowMs))
        return u"subscription_expired"_s;
    if (isTrafficUsedUp(*found))
        return u"no_remaining_traffic"_s;

    std::vector<API::UserSubscribeItem> usable;
    std::copy_if(received->cbegin(), received->cend(), std::back_inserter(usable),
                 [&](const auto &item) { return isUsableSubscription(item, nowMs); });
    sortUsableSubscriptions(usable);
    // The connected item is itself still usable here, but another may now rank above it: a Free
    // connection gets this code once a usable Vip is in the list.
    if (!usable.empty() && !hasUrl(usable.front()))
        return u"subscription_changed"_s;
    return {};
}

QString subscriptionTierSettingsKey(const QString &url)
{
    return base64UrlKey(TierSettingsPrefix, url, false);
}

QString selectionSettingsKey(const QString &url)
{
    return base64UrlKey(SelectionSettingsPrefix, url, false);
}

QString legacySelectionSettingsKey(const QString &url)
{
    // Padding appears only when the URL's UTF-8 length is not a multiple of 3; otherwise this key
    // equals the current one.
    return base64UrlKey(SelectionSettingsPrefix, url, true);
}

} // namespace SubscriptionTiers

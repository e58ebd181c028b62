#pragma once

#include "subscriptionTiers.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

// Node tags carry the operator's naming scheme: a country or region label before the first "-",
// the word VIP on premium nodes and FREE on the free plan's nodes. These rules turn tags into
// tier-eligible lists, route clusters ("<label>::vip" or "<label>::standard") and random picks.
namespace NodeClusters {

inline constexpr QLatin1StringView VipSuffix{"::vip"};
inline constexpr QLatin1StringView StandardSuffix{"::standard"};

// Word tests in any letter case; a tag with both words is a free tag and not a VIP tag.
[[nodiscard]] bool isFreeTag(const QString &tag);
[[nodiscard]] bool isVipTag(const QString &tag);

// The trimmed text before the first "-" (the whole tag trimmed when it has none); may be empty.
[[nodiscard]] QString clusterFromTag(const QString &tag);
// The label with "::vip" or "::standard"; empty when the label is.
[[nodiscard]] QString routeClusterKeyForTag(const QString &tag);
// A cluster key without its suffix; any other text unchanged.
[[nodiscard]] QString routeClusterBase(const QString &key);

// The tags a tier may use: paid tiers every non-free tag, the free tier its free tags.
[[nodiscard]] QStringList filterTagsForTier(const QStringList &tags, SubscriptionTier tier);
// The pool of automatic choice: paid tiers the VIP tags, the free tier its free tags.
[[nodiscard]] QStringList autoTagsForTier(const QStringList &tags, SubscriptionTier tier);
// The tags that fall into a cluster key; a bare label takes every tag of that label.
[[nodiscard]] QStringList tagsInCluster(const QStringList &tags, const QString &clusterKey);

// Uniformly random element; empty for an empty list.
[[nodiscard]] QString pickRandomTag(const QStringList &tags);
// A random VIP tag when there is one, else any tag.
[[nodiscard]] QString pickClusterTag(const QStringList &tags);

// One map per cluster key in order of first appearance: "name" (the key), "cluster" (the label),
// "routeTier" and "section" ("vip" or "standard"), "count", "hasVip", "enabled" (true).
[[nodiscard]] QVariantList groupTagsByCluster(const QStringList &tags);

} // namespace NodeClusters

/*
 * Sorts node tags by reading their text alone: the part before the first dash is the label, and
 * the words VIP and FREE anywhere in the tag decide its tier. routeClusterKeyForTag joins label
 * and tier into a key, and tagsInCluster goes the other way, from a key back to its tags. The list
 * functions keep the order of their input and return new lists. Only the random picks depend on
 * anything but their arguments.
 */
#include "nodeClusters.h"

#include <QHash>
#include <QRandomGenerator64>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace NodeClusters {

namespace {

bool isPaidTier(SubscriptionTier tier)
{
    return tier == SubscriptionTier::Vip || tier == SubscriptionTier::VipTrial;
}

template<typename Keep>
QStringList filtered(const QStringList &tags, Keep keep)
{
    QStringList result;
    std::copy_if(tags.cbegin(), tags.cend(), std::back_inserter(result), keep);
    return result;
}

QString sectionFor(bool vip)
{
    return vip ? u"vip"_s : u"standard"_s;
}

} // namespace

bool isFreeTag(const QString &tag)
{
    // Matches inside longer words too: "HK-Freedom" counts as free.
    return tag.contains("FREE"_L1, Qt::CaseInsensitive);
}

bool isVipTag(const QString &tag)
{
    return tag.contains("VIP"_L1, Qt::CaseInsensitive) && !isFreeTag(tag);
}

QString clusterFromTag(const QString &tag)
{
    // "HK-VIP-01" gives "HK", "HK" stays whole, and "-01" gives the empty text.
    const qsizetype dash = tag.indexOf(u'-');
    return (dash < 0 ? tag : tag.left(dash)).trimmed();
}

QString routeClusterKeyForTag(const QString &tag)
{
    const QString label = clusterFromTag(tag);
    if (label.isEmpty())
        return {};
    return label + (isVipTag(tag) ? VipSuffix : StandardSuffix);
}

QString routeClusterBase(const QString &key)
{
    // Cuts one suffix at most, and only at the end.
    for (const QLatin1StringView suffix : {VipSuffix, StandardSuffix}) {
        if (key.endsWith(suffix))
            return key.chopped(suffix.size());
    }
    return key;
}

QStringList filterTagsForTier(const QStringList &tags, SubscriptionTier tier)
{
    if (isPaidTier(tier))
        return filtered(tags, [](const QString &tag) { return !isFreeTag(tag); });
    if (tier == SubscriptionTier::Free)
        return filtered(tags, isFreeTag);
    // A tier that is neither paid nor free gets no nodes.
    return {};
}

QStringList autoTagsForTier(const QStringList &tags, SubscriptionTier tier)
{
    if (isPaidTier(tier))
        return filtered(tags, isVipTag);
    if (tier == SubscriptionTier::Free)
        return filtered(tags, isFreeTag);
    return {};
}

QStringList tagsInCluster(const QStringList &tags, const QString &clusterKey)
{
    // The label must match exactly, case included. "HK::vip" takes "HK-VIP-01" but not "HK-01",
    // "HK::standard" the reverse, and "HK" takes both.
    const QString label = routeClusterBase(clusterKey);
    const bool wantsVip = clusterKey.endsWith(VipSuffix);
    const bool wantsStandard = !wantsVip && clusterKey.endsWith(StandardSuffix);
    return filtered(tags, [&](const QString &tag) {
        if (clusterFromTag(tag) != label)
            return false;
        if (wantsVip)
            return isVipTag(tag);
        if (wantsStandard)
            return !isVipTag(tag);
        return true;
    });
}

QString pickRandomTag(const QStringList &tags)
{
    // An empty list has no valid index for at().
    if (tags.isEmpty())
        return {};
    // The bound is exclusive, so the index runs from 0 to size - 1.
    return tags.at(qsizetype(QRandomGenerator64::global()->bounded(quint64(tags.size()))));
}

QString pickClusterTag(const QStringList &tags)
{
    // Makes a difference for a bare label, whose tags can mix both kinds; a "::standard" cluster
    // has no VIP tag and uses its whole list.
    const QStringList vipTags = filtered(tags, isVipTag);
    return pickRandomTag(vipTags.isEmpty() ? tags : vipTags);
}

QVariantList groupTagsByCluster(const QStringList &tags)
{
    QVariantList clusters;
    QHash<QString, qsizetype> positions;
    for (const QString &tag : tags) {
        const QString key = routeClusterKeyForTag(tag);
        const bool vip = isVipTag(tag);
        const auto known = positions.constFind(key);
        if (known != positions.cend()) {
            // toMap() returns a copy, so the changed map has to be written back into the list
            // below.
            QVariantMap cluster = clusters.at(*known).toMap();
            cluster[u"count"_s] = cluster.value(u"count"_s).toInt() + 1;
            // Tags without a label share the empty key whatever their tier, so "-01" followed by
            // "-VIP" makes one cluster with count 2 that turns VIP here.
            if (vip)
                cluster[u"hasVip"_s] = true;
            clusters[*known] = cluster;
            continue;
        }
        // The size before the append is the index the new cluster gets.
        positions.insert(key, clusters.size());
        clusters.append(QVariantMap{
            {u"name"_s, key},
            {u"cluster"_s, clusterFromTag(tag)},
            {u"routeTier"_s, sectionFor(vip)},
            {u"section"_s, sectionFor(vip)},
            {u"count"_s, 1},
            {u"hasVip"_s, vip},
            {u"enabled"_s, true},
        });
    }
    return clusters;
}

} // namespace NodeClusters

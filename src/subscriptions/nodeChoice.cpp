// The node choice a user leaves for each subscription: remembered in the settings as the automatic
// choice or a country cluster, and the default node picked from it at connect.
#include "subscribeHandler.h"

#include "nodeClusters.h"
#include "settingsWrites.h"
#include "subscriptionTiers.h"
#include "utils.h"

#include <QSettings>

using namespace Qt::Literals::StringLiterals;
using namespace SubscriptionTiers;
using namespace NodeClusters;

namespace {

// These markers are written to the settings file, so changing them would orphan the choices
// already saved. A stored cluster reads "[[cluster]]HK::vip"; a value with neither marker is taken
// as a plain node tag.
const QString AutoSelection = u"[[auto]]"_s;
const QString ClusterSelectionPrefix = u"[[cluster]]"_s;

} // namespace

void SubscribeHandler::rememberSelection(const QString &url, const QString &value)
{
    const QString key = selectionSettingsKey(url);
    if (key.isEmpty())
        return;
    QSettings settings = AppSettings::create();
    settings.setValue(key, value);
    // A write that fails is told by SettingsWrites; it costs only the choice a later start would
    // have recalled, which the user makes again.
    SettingsWrites::sync(settings);
    // Raised before the signal, so that a slot reading the revision already sees the new value.
    ++m_rememberedSelectionRevision;
    emit rememberedSelectionChanged();
}

void SubscribeHandler::rememberAutoSelection(const QString &url)
{
    rememberSelection(url, AutoSelection);
}

// Saves the cluster of the tag and not the node itself, so a later connection picks afresh among
// the cluster's nodes. The free tier saves nothing, because its choice is automatic whatever is
// stored.
void SubscribeHandler::rememberTagSelection(const QString &url, const QString &tag)
{
    if (tierFromKey(subscriptionTierForUrl(url)) == SubscriptionTier::Free)
        return;
    // A tag the tier may not use is not remembered, such as a FREE tag on a paid plan.
    if (!eligibleTagsForSubscription(url, {tag}).contains(tag))
        return;
    // "HK-VIP-01" gives "HK::vip"; a tag with nothing before its first dash gives no key and is
    // not saved.
    const QString key = routeClusterKeyForTag(tag);
    if (!key.isEmpty())
        rememberSelection(url, ClusterSelectionPrefix + key);
}

QString SubscribeHandler::recallSelectionForSubscription(const QString &url) const
{
    if (url.isEmpty())
        return {};
    const QSettings settings = AppSettings::create();
    const QString current = settings.value(selectionSettingsKey(url)).toString();
    // The older key counts only while the current one holds nothing. It is read here, not moved.
    return current.isEmpty() ? settings.value(legacySelectionSettingsKey(url)).toString() : current;
}

void SubscribeHandler::forgetSelection(const QString &url)
{
    // With nothing remembered there is no write, no new revision and no signal.
    if (url.isEmpty() || recallSelectionForSubscription(url).isEmpty())
        return;
    QSettings settings = AppSettings::create();
    // Both keys have to go: with only the current one removed, recallSelectionForSubscription
    // would fall back to the older key and bring the choice back.
    settings.remove(selectionSettingsKey(url));
    settings.remove(legacySelectionSettingsKey(url));
    // A write that fails is told by SettingsWrites; a refused choice left in the file fails one
    // connection more and is forgotten again then.
    SettingsWrites::sync(settings);
    ++m_rememberedSelectionRevision;
    emit rememberedSelectionChanged();
}

// True for the free tier whatever is stored, and for a paid one that never chose. A remembered
// cluster whose nodes are gone still gives false here, although rememberedClusterForSubscription
// then returns the empty text.
bool SubscribeHandler::rememberedAutoForSubscription(const QString &subscriptionUrl) const
{
    if (tierFromKey(subscriptionTierForUrl(subscriptionUrl)) == SubscriptionTier::Free)
        return true;
    const QString remembered = recallSelectionForSubscription(subscriptionUrl);
    return remembered.isEmpty() || remembered == AutoSelection;
}

QString SubscribeHandler::rememberedClusterForSubscription(const QString &subscriptionUrl) const
{
    if (tierFromKey(subscriptionTierForUrl(subscriptionUrl)) == SubscriptionTier::Free)
        return {};
    const QString remembered = recallSelectionForSubscription(subscriptionUrl);
    if (remembered.isEmpty() || remembered == AutoSelection)
        return {};
    if (remembered.startsWith(ClusterSelectionPrefix)) {
        const QString key = remembered.mid(ClusterSelectionPrefix.size());
        // The cluster is reported only while the stored document still has a node in it that the
        // tier may use.
        const QStringList eligible =
            eligibleTagsForSubscription(subscriptionUrl, storedTags(subscriptionUrl));
        return tagsInCluster(eligible, key).isEmpty() ? QString() : key;
    }
    // Older installations remembered a node tag.
    if (eligibleTagsForSubscription(subscriptionUrl, {remembered}).contains(remembered))
        return routeClusterKeyForTag(remembered);
    return {};
}

QString SubscribeHandler::chooseDefaultTagForSubscription(const QString &url,
                                                          const QStringList &tags,
                                                          bool *usedAuto) const
{
    // Cleared first, so the early return and a remembered choice both report false.
    if (usedAuto)
        *usedAuto = false;
    // Nothing is eligible for a tier that is neither paid nor free, so from here on the tier is
    // one of those.
    const QStringList eligible = eligibleTagsForSubscription(url, tags);
    if (eligible.isEmpty())
        return {};
    const SubscriptionTier tier = tierFromKey(subscriptionTierForUrl(url));
    const QString remembered = recallSelectionForSubscription(url);
    const bool automatic =
        tier == SubscriptionTier::Free || remembered.isEmpty() || remembered == AutoSelection;
    if (!automatic) {
        if (remembered.startsWith(ClusterSelectionPrefix)) {
            // "[[cluster]]HK::vip" leaves "HK::vip", and the pick is random among the eligible
            // tags of that cluster.
            const QStringList cluster =
                tagsInCluster(eligible, remembered.mid(ClusterSelectionPrefix.size()));
            if (!cluster.isEmpty())
                return pickClusterTag(cluster);
        } else if (eligible.contains(remembered)) {
            return remembered;
        }
    }
    // Also reached when the remembered cluster or tag is no longer among the eligible ones; the
    // choice stays stored and may apply again with a later document.
    if (usedAuto)
        *usedAuto = true;
    // For a paid tier the pool is the VIP tags alone, so a list of only standard nodes ends in the
    // empty text with usedAuto set.
    return pickRandomTag(autoTagsForTier(tags, tier));
}

bool SubscribeHandler::hasAvailableRouteForSubscription(int subscriptionIndex) const
{
    const QString url = usableSubscriptionUrl(subscriptionIndex);
    // Makes a real pick and drops it, so the answer follows the same rules as the choice at
    // connect.
    return !url.isEmpty()
        && !chooseDefaultTagForSubscription(url, storedTags(url), nullptr).isEmpty();
}

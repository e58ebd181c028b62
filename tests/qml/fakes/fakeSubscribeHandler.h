/*
 * Plays the subscription list and its nodes to the QML under test, with no list behind it. Const
 * lookups go through ask, which gives the answer a test has scripted, and the fetch and claim
 * slots go through invoke, which follows the outcomes set in the constructor. Nothing ties the two
 * together: a fetch does not fill getNodes or subscriptionCount, so a test sets those values and
 * emits the signals itself.
 */
#pragma once

#include "fakeObject.h"

// Stands in for SubscribeHandler ("subscribeHandler").
class FakeSubscribeHandler : public FakeObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int subscriptionCount READ subscriptionCount NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool hasFetchedNodes READ hasFetchedNodes NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool plansUnavailable READ plansUnavailable NOTIFY plansUnavailableChanged)
    Q_PROPERTY(QString currentTier READ currentTier NOTIFY subscriptionsChanged)
    Q_PROPERTY(bool currentTierIsFree READ currentTierIsFree NOTIFY subscriptionsChanged)
    Q_PROPERTY(int rememberedSelectionRevision READ rememberedSelectionRevision NOTIFY
                   rememberedSelectionChanged)

public:
    explicit FakeSubscribeHandler(QObject *parent = nullptr);

    // The properties do not depend on each other here: subscriptionCount may be 2 while
    // hasFetchedNodes is false, so a test has to set a consistent group.
    FAKE_READ(bool, isLoading)
    FAKE_READ(int, subscriptionCount)
    FAKE_READ(bool, hasFetchedNodes)
    FAKE_READ(bool, plansUnavailable)
    FAKE_READ(QString, currentTier)
    FAKE_READ(bool, currentTierIsFree)
    FAKE_READ(int, rememberedSelectionRevision)

    // Const as in the real class; a call is still recorded.
    Q_INVOKABLE QVariantMap getSubscription(int index) const
    {
        return ask<QVariantMap>(__func__, {index});
    }
    Q_INVOKABLE QString subscriptionTier(int index) const
    {
        return ask<QString>(__func__, {index});
    }
    Q_INVOKABLE bool subscriptionTierIsFree(int index) const
    {
        return ask<bool>(__func__, {index});
    }
    // Takes a position in the subscription list, as the tier lookups do; the usability and
    // remembered lookups further down take the subscription's URL instead.
    Q_INVOKABLE QVariantList getNodes(int subscriptionIndex) const
    {
        return ask<QVariantList>(__func__, {subscriptionIndex});
    }
    Q_INVOKABLE QString clusterForTag(int subscriptionIndex, const QString &tag) const
    {
        return ask<QString>(__func__, {subscriptionIndex, tag});
    }
    // No draw takes place here: the tag is the answer ask gives, so a test decides which one comes
    // back.
    Q_INVOKABLE QString randomTagForCluster(int subscriptionIndex, const QString &cluster) const
    {
        return ask<QString>(__func__, {subscriptionIndex, cluster});
    }
    Q_INVOKABLE QString randomTagForSubscription(int subscriptionIndex) const
    {
        return ask<QString>(__func__, {subscriptionIndex});
    }
    Q_INVOKABLE bool hasAvailableRouteForSubscription(int subscriptionIndex) const
    {
        return ask<bool>(__func__, {subscriptionIndex});
    }
    Q_INVOKABLE bool isSubscriptionUsableForConnection(const QString &subscriptionUrl) const
    {
        return ask<bool>(__func__, {subscriptionUrl});
    }
    Q_INVOKABLE QString
    connectionUsabilityIssueForSubscription(const QString &subscriptionUrl) const
    {
        return ask<QString>(__func__, {subscriptionUrl});
    }
    // A binding on this answer or on the remembered cluster also has to read
    // rememberedSelectionRevision, because QML runs a binding again for changed properties and not
    // for changed method results.
    Q_INVOKABLE bool rememberedAutoForSubscription(const QString &subscriptionUrl) const
    {
        return ask<bool>(__func__, {subscriptionUrl});
    }
    Q_INVOKABLE QString rememberedClusterForSubscription(const QString &subscriptionUrl) const
    {
        return ask<QString>(__func__, {subscriptionUrl});
    }
    Q_INVOKABLE QString clusterFlagIconPath(const QString &cluster) const
    {
        return ask<QString>(__func__, {cluster});
    }
    Q_INVOKABLE QString clusterDisplayName(const QString &cluster, const QString &language) const
    {
        return ask<QString>(__func__, {cluster, language});
    }

signals:
    void isLoadingChanged();
    // Serves four properties at once: the count, hasFetchedNodes and the two about the current
    // tier.
    void subscriptionsChanged();
    void plansUnavailableChanged();
    void nodesFetched();
    void fetchFailed(const QString &error);
    void freeSubscriptionClaimed();
    // Neither claim outcome names this third answer, so a test emits it with the seconds it wants
    // shown.
    void freeSubscriptionClaimUnavailable(qint64 remainingSeconds);
    void freeSubscriptionClaimFailed(const QString &error);
    void rememberedSelectionChanged();

public slots:
    bool fetchNodes() { return invoke<bool>(__func__, {}); }
    bool ensureNodesLoaded() { return invoke<bool>(__func__, {}); }
    bool claimFreeSubscription() { return invoke<bool>(__func__, {}); }
    // Returns nothing, so the caller learns the result from the claim signals alone.
    void claimFreeSubscriptionAsync() { invoke(__func__, {}); }
};

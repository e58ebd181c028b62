#pragma once

#include "backendRequest.h"
#include "operationGate.h"
#include "subscription.h"
#include "subscriptionRecords.h"

#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// The subscription client: fetches the signed-in user's subscriptions, publishes the usable ones
// in preferred order after storing their node documents, groups node tags into country clusters,
// remembers the node choice per subscription and claims the free plan. The connection service
// asks it which tags a subscription may use and which tag to select after connecting.
class SubscribeHandler : public QObject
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
    // maxNodesInAllDocuments: the most nodes the documents of one fetch may hold together (more
    // fail the fetch); never more than the store holds.
    explicit SubscribeHandler(
        qsizetype maxNodesInAllDocuments = SubscriptionHandler::MaxStoredNodes,
        QObject *parent = nullptr);
    ~SubscribeHandler() override;

    static SubscribeHandler *getInstance();

    // What one fetch takes at most: the first entries of the subscription list and the documents
    // downloaded at once.
    static constexpr int MaxListedSubscriptions = 200;
    static constexpr int MaxDownloadsAtOnce = 4;

    // What a sign-out leaves of the account in the subscriptions' keeping goes: the stored node
    // documents (with their credentials) and the settings that carry subscription URLs (the
    // token in them), whose removal is owed when the database or the settings file takes no
    // write. Run at every sign-out, and at a start that finds a sign-out still owed.
    static void removeSignedOutAccount();
    // The settings keys and groups that carry the account's subscription URLs.
    [[nodiscard]] static QStringList accountSettings();
    // The stored node documents alone: at a start that finds only their removal still owed.
    static void removeStoredDocuments();

    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] int subscriptionCount() const { return int(usableSubscriptions.size()); }
    [[nodiscard]] bool hasFetchedNodes() const { return m_hasFetchedNodes; }
    // A fetch failed and none has published a list since the sign-in: what plans the user holds
    // is not known, which is not the same as holding none. The next publication or sign-in
    // change ends it.
    [[nodiscard]] bool plansUnavailable() const { return m_plansUnavailable; }
    [[nodiscard]] QString currentTier() const;
    [[nodiscard]] bool currentTierIsFree() const;
    [[nodiscard]] int rememberedSelectionRevision() const { return m_rememberedSelectionRevision; }

    // The subscription URL of a published item; empty outside the published list.
    [[nodiscard]] QString getSubscriptionUrl(int index) const;
    [[nodiscard]] std::vector<API::UserSubscribeItem> subscriptions() const;
    // Forgets the user's subscriptions and abandons a running fetch (run on every sign-in change).
    void invalidateCache();

    // The tier name of a subscription URL: from the published list, else as remembered.
    [[nodiscard]] QString subscriptionTierForUrl(const QString &url) const;
    // The tags of a stored subscription that its tier may use.
    [[nodiscard]] QStringList eligibleTagsForSubscription(const QString &url,
                                                          const QStringList &tags) const;

    void rememberSelection(const QString &url, const QString &value);
    void rememberAutoSelection(const QString &url);
    // Remembers the cluster of a tag the subscription may use; free plans always choose
    // automatically.
    void rememberTagSelection(const QString &url, const QString &tag);
    [[nodiscard]] QString recallSelectionForSubscription(const QString &url) const;
    // Drops the remembered choice, so the next connection chooses automatically.
    void forgetSelection(const QString &url);
    // The tag to select after connecting: from the remembered cluster or old remembered tag, else
    // chosen automatically (usedAuto then true). Empty when no tag is available.
    [[nodiscard]] QString chooseDefaultTagForSubscription(const QString &url,
                                                          const QStringList &tags,
                                                          bool *usedAuto) const;

    Q_INVOKABLE QVariantMap getSubscription(int index) const;
    Q_INVOKABLE QString subscriptionTier(int index) const;
    Q_INVOKABLE bool subscriptionTierIsFree(int index) const;
    Q_INVOKABLE QVariantList getNodes(int subscriptionIndex) const;
    Q_INVOKABLE QString clusterForTag(int subscriptionIndex, const QString &tag) const;
    Q_INVOKABLE QString randomTagForCluster(int subscriptionIndex, const QString &cluster) const;
    Q_INVOKABLE QString randomTagForSubscription(int subscriptionIndex) const;
    Q_INVOKABLE bool hasAvailableRouteForSubscription(int subscriptionIndex) const;
    Q_INVOKABLE bool isSubscriptionUsableForConnection(const QString &subscriptionUrl) const;
    Q_INVOKABLE QString
    connectionUsabilityIssueForSubscription(const QString &subscriptionUrl) const;
    Q_INVOKABLE bool rememberedAutoForSubscription(const QString &subscriptionUrl) const;
    Q_INVOKABLE QString rememberedClusterForSubscription(const QString &subscriptionUrl) const;
    Q_INVOKABLE QString clusterFlagIconPath(const QString &cluster) const;
    Q_INVOKABLE QString clusterDisplayName(const QString &cluster, const QString &language) const;

signals:
    void isLoadingChanged();
    void subscriptionsChanged();
    void plansUnavailableChanged();
    void nodesFetched();
    void fetchFailed(const QString &error);
    void freeSubscriptionClaimed();
    void freeSubscriptionClaimUnavailable(qint64 remainingSeconds);
    void freeSubscriptionClaimFailed(const QString &error);
    void rememberedSelectionChanged();

public slots:
    bool fetchNodes();
    bool ensureNodesLoaded();
    // The Async form, which the connection page uses, returns at once and reports by signal from
    // the main loop; the other waits for that end, true only when the claim was granted (a fetch
    // then follows). One claim runs at a time, by either form.
    bool claimFreeSubscription();
    void claimFreeSubscriptionAsync();

private:
    struct DownloadBatch;

    void setLoading(bool loading);
    void setPlansUnavailable(bool unavailable);
    void failFetch(const QString &error);
    // Asks for the list, once more after a refused session renewed.
    void requestSubscriptionList(const QString &token, int generation);
    void handleSubscriptionList(const BackendRequest::Answer &answer, int generation);
    void downloadNodeDocuments(std::vector<API::UserSubscribeItem> chosen, int generation);
    void startDownloads(const std::shared_ptr<DownloadBatch> &batch, int generation);
    void storeNodeDocument(const QUrl &url, const QByteArray &body,
                           const std::shared_ptr<DownloadBatch> &batch, int generation);
    void finishDownload(const std::shared_ptr<DownloadBatch> &batch, int generation);
    void finishBatch(const std::shared_ptr<DownloadBatch> &batch);
    // Documents the database refused serve this run: said once a run, apart from the settings.
    void tellDocumentsNotStored();
    void publish(std::vector<API::UserSubscribeItem> chosen);

    // What a claim's answer says; a refused session is renewed before it is reported.
    struct ClaimOutcome
    {
        enum Kind { Granted, Unavailable, Failed } kind;
        qint64 remainingSeconds;
        QString failure;
    };
    [[nodiscard]] static ClaimOutcome claimOutcomeOf(const BackendRequest::Answer &answer);
    // Reports the claim's outcome and ends it.
    void endClaim(const ClaimOutcome &outcome, const OperationGate::Ticket &claim);

    [[nodiscard]] bool isPublishedIndex(int index) const;
    // The URL of a published, usable item; empty otherwise.
    [[nodiscard]] QString usableSubscriptionUrl(int index) const;
    [[nodiscard]] static QStringList storedTags(const QString &url);

    bool m_isLoading = false;
    bool m_hasFetchedNodes = false;
    bool m_plansUnavailable = false;
    std::vector<API::UserSubscribeItem> usableSubscriptions;
    bool subscriptionListReceived = false;
    std::vector<API::UserSubscribeItem> allSubscriptions;
    int m_rememberedSelectionRevision = 0;
    int fetchGeneration = 0;
    OperationGate m_claimGate{QStringLiteral("A free-plan claim")};
    const qsizetype m_maxNodesInAllDocuments;
};

#include "subscribeHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "countryNames.h"
#include "databaseHandler.h"
#include "log.h"
#include "network/networkHandler.h"
#include "nodeClusters.h"
#include "platform.h"
#include "sessionStamp.h"
#include "settingsWrites.h"
#include "subscription.h"
#include "subscriptionTiers.h"
#include "utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace SubscriptionTiers;
using namespace NodeClusters;

namespace {

const QString AuthExpiredText = BackendReply::AuthExpiredText;
const QString NotLoggedInText = u"Not logged in"_s;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A cooldown the backend names only in its message, such as "try again in 3600 seconds".
std::optional<qint64> cooldownSecondsFromMessage(const QString &message)
{
    static const QRegularExpression secondsPattern(uR"(\b(\d+)\s+seconds?\b)"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = secondsPattern.match(message);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 seconds = match.captured(1).toLongLong(&ok, 10);
    return ok ? std::optional(seconds) : std::nullopt;
}

QString settingsText(const QSettings &settings, const QString &key)
{
    return key.isEmpty() ? QString() : settings.value(key).toString();
}

// Drops the remembered choices and tiers of subscriptions that are no longer published, moving a
// choice kept under its old padded key to the current key first.
void pruneCachedSubscriptionSettings(const std::vector<API::UserSubscribeItem> &items)
{
    QSettings settings = AppSettings::create();
    QSet<QString> keep;
    for (const API::UserSubscribeItem &item : items) {
        const QString url = subscriptionConfigUrlForToken(item.token);
        if (url.isEmpty())
            continue;
        const QString key = selectionSettingsKey(url);
        keep.insert(key);
        const QString legacyValue = settingsText(settings, legacySelectionSettingsKey(url));
        if (settingsText(settings, key).isEmpty() && !legacyValue.isEmpty())
            settings.setValue(key, legacyValue);
        keep.insert(subscriptionTierSettingsKey(url));
    }
    for (const QString &key : settings.allKeys()) {
        const bool cached =
            key.startsWith(SelectionSettingsPrefix) || key.startsWith(TierSettingsPrefix);
        if (cached && !keep.contains(key))
            settings.remove(key);
    }
    SettingsWrites::sync(settings);
}

void rememberTiers(const std::vector<API::UserSubscribeItem> &items)
{
    QSettings settings = AppSettings::create();
    for (const API::UserSubscribeItem &item : items) {
        const QString key = subscriptionTierSettingsKey(subscriptionConfigUrlForToken(item.token));
        if (!key.isEmpty())
            settings.setValue(key, tierName(subscriptionTierForItem(item)));
    }
    SettingsWrites::sync(settings);
}

double asDouble(qint64 value)
{
    return static_cast<double>(value);
}

// The subscriptions of a list answer: its first entries only, and none whose limits cannot be
// read.
std::vector<API::UserSubscribeItem> readSubscriptionList(const QJsonArray &list)
{
    std::vector<API::UserSubscribeItem> items;
    const qsizetype taken = qMin(list.size(), qsizetype(SubscribeHandler::MaxListedSubscriptions));
    items.reserve(size_t(taken));
    int unreadable = 0;
    for (qsizetype i = 0; i < taken; ++i) {
        const QJsonObject entry = list.at(i).toObject();
        if (API::hasUnreadableLimits(entry))
            ++unreadable;
        else
            items.push_back(API::fromJson<API::UserSubscribeItem>(entry));
    }
    if (list.size() > taken)
        Debugger() << "Subscription list cut to its first " << taken << " of " << list.size()
                   << " entries";
    if (unreadable > 0)
        Debugger() << "Subscriptions left out for unreadable limits: " << unreadable;
    return items;
}

} // namespace

// The downloads of one fetch: which comes next, how many are out, the documents built so far and
// their nodes (stored together once all are in), whether any failed, and what to publish.
struct SubscribeHandler::DownloadBatch
{
    std::vector<API::UserSubscribeItem> chosen;
    size_t next = 0;
    int running = 0;
    QList<std::pair<QString, NodeDocument>> documents;
    qsizetype nodes = 0;
    bool failed = false;
};

SubscribeHandler::SubscribeHandler(qsizetype maxNodesInAllDocuments, QObject *parent)
    : QObject(parent)
    , m_maxNodesInAllDocuments(qMin(maxNodesInAllDocuments, SubscriptionHandler::MaxStoredNodes))
{
    connect(AuthHandler::getInstance(), &AuthHandler::isLoggedInChanged, this, [this] {
        // A claim still waiting counts for nobody now.
        m_claimGate.dropRunning();
        invalidateCache();
    });
    // Only a sign-out takes the account's data (or another account's sign-in in place of the one
    // kept): a start that could not reach the backend keeps it, with the remembered choices, for
    // the next start.
    SessionStamp::follow(this, [](SessionStamp::Change change) {
        if (SessionStamp::removesAccount(change))
            removeSignedOutAccount();
    });
    // A database made writable meanwhile takes the removal a sign-out owes, which the next start
    // would not know of when no folder took its record; one that still refuses leaves it owed.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [] {
            if (SettingsWrites::getInstance()->documentsRemovalOwed())
                (void)SubscriptionHandler::getInstance()->replaceAll({});
        });
    }
}

void SubscribeHandler::removeSignedOutAccount()
{
    removeStoredDocuments();
    for (const QString &key : accountSettings())
        SettingsWrites::remove(key);
}

QStringList SubscribeHandler::accountSettings()
{
    return {TierSettingsPrefix, SelectionSettingsPrefix, PendingConnectionSetting};
}

// The documents leave this run's memory in any case; a database that refuses leaves their
// removal owed: retried at the next start, and the user is told.
void SubscribeHandler::removeStoredDocuments()
{
    auto *writes = SettingsWrites::getInstance();
    if (SubscriptionHandler::getInstance()->replaceAllForThisRun({})
        == SubscriptionHandler::Replacement::Stored) {
        writes->documentsRemovalLanded();
        return;
    }
    writes->oweDocumentsRemoval(
        SettingsWrites::causeOfFailedWrite(DatabaseHandler::getInstance()->databasePath()));
}

SubscribeHandler::~SubscribeHandler() = default;

SubscribeHandler *SubscribeHandler::getInstance()
{
    static SubscribeHandler instance;
    return &instance;
}

// --- fetching ---------------------------------------------------------------------------------

bool SubscribeHandler::fetchNodes()
{
    AuthHandler *auth = AuthHandler::getInstance();
    if (!auth->isLoggedIn()) {
        emit fetchFailed(NotLoggedInText);
        return false;
    }
    if (m_isLoading)
        return true;
    setLoading(true);
    requestSubscriptionList(auth->authToken(), ++fetchGeneration);
    return true;
}

bool SubscribeHandler::ensureNodesLoaded()
{
    return m_hasFetchedNodes || fetchNodes();
}

void SubscribeHandler::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void SubscribeHandler::setPlansUnavailable(bool unavailable)
{
    if (m_plansUnavailable == unavailable)
        return;
    m_plansUnavailable = unavailable;
    emit plansUnavailableChanged();
}

// A list published earlier stays the user's; without one, the failure leaves the plans unknown.
void SubscribeHandler::failFetch(const QString &error)
{
    setLoading(false);
    if (!m_hasFetchedNodes)
        setPlansUnavailable(true);
    emit fetchFailed(error);
}

void SubscribeHandler::requestSubscriptionList(const QString &token, int generation)
{
    if (token.isEmpty()) {
        if (generation == fetchGeneration)
            failFetch(NotLoggedInText);
        return;
    }
    // A session that ends instead has told the user already; this fetch then answers for
    // nobody, and neither does one that a sign-in change replaced meanwhile.
    BackendRequest::sendRenewing(
        [](const QString &t) {
            return BackendRequest::authorized(ApiEndpoints::User::Subscribe.url(), t);
        },
        BackendRequest::Verb::Get, token, BackendRequest::Repeat::AfterAnyRefusal,
        AuthHandler::sessionRenewal(), this,
        [this, generation](const BackendRequest::Answer &answer, const QString &) {
            handleSubscriptionList(answer, generation);
        });
}

void SubscribeHandler::handleSubscriptionList(const BackendRequest::Answer &answer, int generation)
{
    if (generation != fetchGeneration)
        return;
    // Still refused after the session renewed, or it could not be renewed.
    if (BackendRequest::refusesSession(answer)) {
        failFetch(AuthExpiredText);
        return;
    }
    if (answer.error) {
        failFetch(answer.error->userMessage());
        return;
    }
    const QJsonObject &envelope = answer.envelope;
    if (!API::isSuccess(envelope)) {
        const QString msg = API::messageOf(envelope);
        failFetch(msg.isEmpty() ? u"Failed to fetch subscriptions"_s : msg);
        return;
    }

    allSubscriptions = readSubscriptionList(API::dataOf(envelope).value("list"_L1).toArray());
    subscriptionListReceived = true;
    std::vector<API::UserSubscribeItem> chosen =
        choosePublishedSubscriptions(allSubscriptions, nowMs());
    downloadNodeDocuments(std::move(chosen), generation);
}

void SubscribeHandler::downloadNodeDocuments(std::vector<API::UserSubscribeItem> chosen,
                                             int generation)
{
    auto batch = std::make_shared<DownloadBatch>();
    batch->chosen = std::move(chosen);
    startDownloads(batch, generation);
}

// A few documents at a time, each up to its size limit in memory until it is stored. After a
// failure the rest are not fetched: the fetch fails as a whole.
void SubscribeHandler::startDownloads(const std::shared_ptr<DownloadBatch> &batch, int generation)
{
    const QByteArray userAgent = Platform::userAgent().toUtf8();
    while (generation == fetchGeneration && !batch->failed && batch->running < MaxDownloadsAtOnce
           && batch->next < batch->chosen.size()) {
        const QUrl url(subscriptionConfigUrlForToken(batch->chosen[batch->next++].token));
        if (url.isEmpty()) {
            batch->failed = true;
            break;
        }
        ++batch->running;
        NetworkHandler::getDirectInstance()
            ->request()
            .url(url)
            .header(QByteArrayLiteral("User-Agent"), userAgent)
            .getRawAsync(
                this,
                [this, url, batch, generation](const QByteArray &body) {
                    storeNodeDocument(url, body, batch, generation);
                },
                [this, url, batch, generation](const NetworkError &error) {
                    // The error text may quote the URL, token and all: log the codes only.
                    Debugger() << "Node document download failed: " << redactedUrl(url) << " error "
                               << int(error.errorCode()) << " status " << error.httpStatusCode();
                    batch->failed = true;
                    finishDownload(batch, generation);
                });
    }
    if (batch->running == 0 && generation == fetchGeneration)
        finishBatch(batch);
}

// The document is built off the GUI thread (a large one would freeze the window), then stored.
void SubscribeHandler::storeNodeDocument(const QUrl &url, const QByteArray &body,
                                         const std::shared_ptr<DownloadBatch> &batch,
                                         int generation)
{
    if (generation != fetchGeneration) {
        finishDownload(batch, generation);
        return;
    }
    SubscriptionHandler::getInstance()->buildNodeDocumentAsync(
        body, this, [this, url, batch, generation](const NodeDocument &document) {
            // A fetch abandoned by a sign-out stores nothing for the old account.
            if (generation != fetchGeneration) {
                finishDownload(batch, generation);
                return;
            }
            const qsizetype nodes = document.subscription.outbounds.size();
            if (batch->nodes + nodes > m_maxNodesInAllDocuments) {
                Debugger() << "Node documents refused: more than " << m_maxNodesInAllDocuments
                           << " nodes in all";
                batch->failed = true;
            } else if (document.tooManyNodes || document.config.isEmpty()) {
                Debugger() << "No usable node in the document of " << redactedUrl(url);
                batch->failed = true;
            } else {
                // The stored text and the nodes are kept; the built object is not needed again.
                NodeDocument staged = document;
                staged.config = {};
                batch->documents.append({url.toString(), std::move(staged)});
                batch->nodes += nodes;
            }
            finishDownload(batch, generation);
        });
}

void SubscribeHandler::finishDownload(const std::shared_ptr<DownloadBatch> &batch, int generation)
{
    --batch->running;
    startDownloads(batch, generation);
}

// Nothing of a failed fetch is kept: the store holds the documents of the last fetch that
// succeeded, and a subscription the account no longer holds keeps no node document. Documents the
// database refuses serve this run: the account's plan is shown and connects all the same.
void SubscribeHandler::finishBatch(const std::shared_ptr<DownloadBatch> &batch)
{
    using Replacement = SubscriptionHandler::Replacement;
    const Replacement replaced = batch->failed
        ? Replacement::Refused
        : SubscriptionHandler::getInstance()->replaceAllForThisRun(batch->documents);
    if (replaced == Replacement::Refused) {
        failFetch(u"Failed to fetch subscription config"_s);
        return;
    }
    if (replaced == Replacement::ForThisRunOnly)
        tellDocumentsNotStored();
    pruneCachedSubscriptionSettings(batch->chosen);
    rememberTiers(batch->chosen);
    publish(std::move(batch->chosen));
}

// Once a run: each refresh would otherwise say it again, and probe the disk again.
void SubscribeHandler::tellDocumentsNotStored()
{
    auto *writes = SettingsWrites::getInstance();
    if (!writes->documentsNotStoredCause().isEmpty())
        return;
    Warner() << "The node documents could not be stored; they serve this run only";
    writes->reportDocumentsNotStored(
        SettingsWrites::causeOfFailedWrite(DatabaseHandler::getInstance()->databasePath()));
}

void SubscribeHandler::publish(std::vector<API::UserSubscribeItem> chosen)
{
    usableSubscriptions = std::move(chosen);
    m_hasFetchedNodes = true;
    emit subscriptionsChanged();
    setPlansUnavailable(false);
    setLoading(false);
    emit nodesFetched();
}

void SubscribeHandler::invalidateCache()
{
    ++fetchGeneration;
    const bool wasLoading = m_isLoading;
    m_isLoading = false;
    if (wasLoading)
        emit isLoadingChanged();
    setPlansUnavailable(false);
    if (usableSubscriptions.empty() && !m_hasFetchedNodes && allSubscriptions.empty()
        && !subscriptionListReceived)
        return;
    usableSubscriptions.clear();
    allSubscriptions.clear();
    m_hasFetchedNodes = false;
    subscriptionListReceived = false;
    emit subscriptionsChanged();
}

// --- published subscriptions ------------------------------------------------------------------

bool SubscribeHandler::isPublishedIndex(int index) const
{
    return index >= 0 && size_t(index) < usableSubscriptions.size();
}

QString SubscribeHandler::getSubscriptionUrl(int index) const
{
    if (!isPublishedIndex(index))
        return {};
    return subscriptionConfigUrlForToken(usableSubscriptions[size_t(index)].token);
}

std::vector<API::UserSubscribeItem> SubscribeHandler::subscriptions() const
{
    return usableSubscriptions;
}

QStringList SubscribeHandler::storedTags(const QString &url)
{
    if (url.isEmpty())
        return {};
    return SubscriptionHandler::getInstance()->getSubscription(url).tags;
}

QVariantMap SubscribeHandler::getSubscription(int index) const
{
    if (!isPublishedIndex(index))
        return {};
    const API::UserSubscribeItem &item = usableSubscriptions[size_t(index)];
    const QString url = getSubscriptionUrl(index);
    return {
        {u"id"_s, item.id},
        {u"name"_s, item.subscribe.name},
        {u"token"_s, item.token},
        {u"traffic"_s, asDouble(item.traffic)},
        {u"download"_s, asDouble(item.download)},
        {u"upload"_s, asDouble(item.upload)},
        {u"has_remaining_traffic"_s, hasRemainingTraffic(item)},
        {u"expire_time"_s, asDouble(normalizedTimeMs(item.expire_time))},
        {u"reset_time"_s, asDouble(normalizedTimeMs(item.reset_time))},
        {u"replacement"_s, asDouble(item.subscribe.replacement) / 100.0},
        {u"device_limit"_s, item.subscribe.device_limit},
        {u"reset_cycle"_s, item.subscribe.reset_cycle},
        {u"renewal_reset"_s, item.subscribe.renewal_reset},
        {u"can_reset_traffic"_s, canResetTraffic(item)},
        {u"node_count"_s, int(groupTagsByCluster(storedTags(url)).size())},
        {u"created_at"_s, asDouble(normalizedTimeMs(item.created_at))},
        {u"subscribe_id"_s, item.subscribe_id},
        {u"tier"_s, subscriptionTier(index)},
        {u"url"_s, url},
    };
}

// --- tiers and usability ----------------------------------------------------------------------

QString SubscribeHandler::subscriptionTier(int index) const
{
    if (!isPublishedIndex(index))
        return {};
    return tierName(subscriptionTierForItem(usableSubscriptions[size_t(index)]));
}

bool SubscribeHandler::subscriptionTierIsFree(int index) const
{
    return isPublishedIndex(index)
        && subscriptionTierForItem(usableSubscriptions[size_t(index)]) == SubscriptionTier::Free;
}

QString SubscribeHandler::currentTier() const
{
    return subscriptionTier(0);
}

bool SubscribeHandler::currentTierIsFree() const
{
    return subscriptionTierIsFree(0);
}

QString SubscribeHandler::subscriptionTierForUrl(const QString &url) const
{
    if (url.isEmpty())
        return {};
    for (const API::UserSubscribeItem &item : usableSubscriptions) {
        if (subscriptionConfigUrlForToken(item.token) == url)
            return tierName(subscriptionTierForItem(item));
    }
    return settingsText(AppSettings::create(), subscriptionTierSettingsKey(url));
}

QString
SubscribeHandler::connectionUsabilityIssueForSubscription(const QString &subscriptionUrl) const
{
    return connectionUsabilityIssue(subscriptionListReceived ? &allSubscriptions : nullptr,
                                    subscriptionUrl, nowMs());
}

bool SubscribeHandler::isSubscriptionUsableForConnection(const QString &subscriptionUrl) const
{
    return connectionUsabilityIssueForSubscription(subscriptionUrl).isEmpty();
}

QString SubscribeHandler::usableSubscriptionUrl(int index) const
{
    if (!isPublishedIndex(index)
        || !isUsableSubscription(usableSubscriptions[size_t(index)], nowMs()))
        return {};
    return getSubscriptionUrl(index);
}

// --- node tags and clusters -------------------------------------------------------------------

QStringList SubscribeHandler::eligibleTagsForSubscription(const QString &url,
                                                          const QStringList &tags) const
{
    if (url.isEmpty() || tags.isEmpty())
        return {};
    return filterTagsForTier(tags, tierFromKey(subscriptionTierForUrl(url)));
}

QVariantList SubscribeHandler::getNodes(int subscriptionIndex) const
{
    const QString url = getSubscriptionUrl(subscriptionIndex);
    if (url.isEmpty())
        return {};
    const SubscriptionTier tier =
        subscriptionTierForItem(usableSubscriptions[size_t(subscriptionIndex)]);
    // A free plan is shown the paid clusters, locked, and never its own free nodes.
    const bool free = tier == SubscriptionTier::Free;
    const SubscriptionTier shownTier = free ? SubscriptionTier::Vip : tier;
    QVariantList clusters = CountryNames::sortClustersForDisplay(
        groupTagsByCluster(filterTagsForTier(storedTags(url), shownTier)));
    if (free) {
        for (QVariant &cluster : clusters) {
            QVariantMap map = cluster.toMap();
            map[u"enabled"_s] = false;
            cluster = map;
        }
    }
    return clusters;
}

QString SubscribeHandler::clusterForTag(int subscriptionIndex, const QString &tag) const
{
    const QString url = getSubscriptionUrl(subscriptionIndex);
    if (tag.isEmpty() || url.isEmpty())
        return {};
    if (!storedTags(url).contains(tag) || !eligibleTagsForSubscription(url, {tag}).contains(tag))
        return {};
    return routeClusterKeyForTag(tag);
}

QString SubscribeHandler::randomTagForCluster(int subscriptionIndex, const QString &cluster) const
{
    const QString url = usableSubscriptionUrl(subscriptionIndex);
    if (url.isEmpty() || tierFromKey(subscriptionTierForUrl(url)) == SubscriptionTier::Free)
        return {};
    return pickClusterTag(
        tagsInCluster(eligibleTagsForSubscription(url, storedTags(url)), cluster));
}

QString SubscribeHandler::randomTagForSubscription(int subscriptionIndex) const
{
    const QString url = usableSubscriptionUrl(subscriptionIndex);
    if (url.isEmpty())
        return {};
    return pickRandomTag(
        autoTagsForTier(storedTags(url), tierFromKey(subscriptionTierForUrl(url))));
}

// --- country names and flags ------------------------------------------------------------------

QString SubscribeHandler::clusterFlagIconPath(const QString &cluster) const
{
    return CountryNames::clusterFlagIconPath(cluster);
}

QString SubscribeHandler::clusterDisplayName(const QString &cluster, const QString &language) const
{
    return CountryNames::clusterDisplayName(cluster, language);
}

// --- free-plan claim --------------------------------------------------------------------------

bool SubscribeHandler::claimFreeSubscription()
{
    return runToEnd(m_claimGate, [this] { claimFreeSubscriptionAsync(); });
}

void SubscribeHandler::claimFreeSubscriptionAsync()
{
    const std::optional<OperationGate::Ticket> ticket = m_claimGate.tryStart();
    if (!ticket)
        return;
    AuthHandler *auth = AuthHandler::getInstance();
    const QString token = auth->authToken();
    if (!auth->isLoggedIn() || token.isEmpty()) {
        // Reported from the main loop, as an answer would be.
        QTimer::singleShot(0, this, [this, ticket = *ticket] {
            emit freeSubscriptionClaimFailed(NotLoggedInText);
            ticket.end(OperationGate::Ending::Failed);
        });
        return;
    }
    // Not idempotent: the request layer never repeats it after a time-out, and neither do we. A
    // refused session is renewed for the next request, or ended for every client (which has
    // told the user already, and the claim is dropped).
    BackendRequest::sendRenewing(
        [](const QString &t) {
            return BackendRequest::authorized(ApiEndpoints::Subscribe::ClaimFree.url(), t);
        },
        BackendRequest::Verb::Post, token, BackendRequest::Repeat::Never,
        AuthHandler::sessionRenewal(), this,
        [this, ticket = *ticket](const BackendRequest::Answer &answer, const QString &) {
            if (!ticket.droppedAfterSessionChange())
                endClaim(claimOutcomeOf(answer), ticket);
        });
}

SubscribeHandler::ClaimOutcome
SubscribeHandler::claimOutcomeOf(const BackendRequest::Answer &answer)
{
    if (answer.error) {
        const NetworkError &error = *answer.error;
        return {ClaimOutcome::Failed, 0,
                error.isAuthError() ? AuthExpiredText : error.userMessage()};
    }
    const QJsonObject &envelope = answer.envelope;
    const QJsonObject data = API::dataOf(envelope);
    const qint64 remainingSeconds = API::Read::int64(data, "remaining_time"_L1);
    if (API::isSuccess(envelope)) {
        if (!API::Read::flag(data, "success"_L1))
            return {ClaimOutcome::Unavailable, remainingSeconds, {}};
        return {ClaimOutcome::Granted, 0, {}};
    }
    const QString msg = API::messageOf(envelope);
    if (remainingSeconds > 0)
        return {ClaimOutcome::Unavailable, remainingSeconds, {}};
    if (const auto cooldown = cooldownSecondsFromMessage(msg); cooldown && *cooldown > 0)
        return {ClaimOutcome::Unavailable, *cooldown, {}};
    return {ClaimOutcome::Failed, 0, msg.isEmpty() ? u"Failed to claim free plan"_s : msg};
}

void SubscribeHandler::endClaim(const ClaimOutcome &outcome, const OperationGate::Ticket &claim)
{
    switch (outcome.kind) {
    case ClaimOutcome::Granted:
        emit freeSubscriptionClaimed();
        fetchNodes();
        break;
    case ClaimOutcome::Unavailable:
        emit freeSubscriptionClaimUnavailable(outcome.remainingSeconds);
        break;
    case ClaimOutcome::Failed:
        emit freeSubscriptionClaimFailed(outcome.failure);
        break;
    }
    claim.end(outcome.kind == ClaimOutcome::Granted ? OperationGate::Ending::Succeeded
                                                    : OperationGate::Ending::Failed);
}

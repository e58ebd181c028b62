/*
 * Loads the store's catalogue in three parts (site config, plans, payment methods), caches each
 * with its time of arrival, and hands plans and methods to the screens as names and maps by index.
 * fetchPart waits for a single part, while loadStoreData sends for the stale ones together and
 * returns at once; both build requests with partRequest and adopt answers through failureOfPart.
 * Plans and payment methods belong to the signed-in account, so a sign-in change runs
 * invalidateUserCache, which empties them and raises storeLoadGeneration so that answers of an
 * abandoned load are ignored.
 */
#include "storeHandler.h"

#include "apiEndpoints.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "externalUrl.h"
#include "log.h"
#include "platform.h"
#include "sessionStamp.h"
#include "storeShared.h"
#include "subscriptionRecords.h"
#include "versionChecker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;
using namespace StoreShared;

namespace {

// The plan catalogue is always asked for in this language, whatever the display language.
constexpr auto kSubscriptionCatalogLanguage = "zh-CN"_L1;

constexpr qint64 SiteConfigMaxAgeMs = 1'800'000;
constexpr qint64 CatalogueMaxAgeMs = 600'000;

// The backend host: the host of the configured base URL.
QString apiHost()
{
    return QUrl(ApiEndpoints::baseUrl()).host(QUrl::FullyDecoded);
}

QString adminAssetHost()
{
    return ApiEndpoints::assetHostFor(apiHost());
}

QString adminAssetBaseUrl()
{
    return ApiEndpoints::assetBaseUrlFor(apiHost());
}

QString publicBaseHost()
{
    return QUrl(normalizedPublicBaseUrl()).host(QUrl::FullyDecoded);
}

// Without a public base the result is empty rather than a relative address. The base does not end
// in a slash, so "icons/a.png" and "/icons/a.png" give the same address.
QString publicUrlForPath(const QString &path)
{
    const QString base = normalizedPublicBaseUrl();
    if (base.isEmpty())
        return QString();
    return path.startsWith(u'/') ? base + path : base + u'/' + path;
}

// "www.brelvix.com" gives "brelvix": icons stored under the site's name live on the asset host.
QString siteLabel()
{
    QString host = publicBaseHost();
    if (host.startsWith("www."_L1, Qt::CaseInsensitive))
        host = host.mid(4);
    const qsizetype dot = host.indexOf(u'.');
    return dot > 0 ? host.left(dot) : host;
}

// The slash keeps the host "a.co" from matching "a.com/x.png", and an empty host is ruled out
// because it would match every text that starts with a slash.
bool startsWithHostPath(const QString &text, const QString &host)
{
    return !host.isEmpty() && text.startsWith(host + u'/', Qt::CaseInsensitive);
}

// The order of the tests decides the result: "//" and "/assets/" must be tried before a plain
// leading slash, which would place both on the public site. What matches nothing is taken as a
// path on the public site.
QString iconAddressFor(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return QString();
    if (s.startsWith("//"_L1))
        return "https:"_L1 + s;
    const QUrl parsed(s, QUrl::TolerantMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty())
        return parsed.toString();
    if (s.startsWith("assets/"_L1))
        return adminAssetBaseUrl() + u'/' + s;
    const QString label = siteLabel();
    if (!label.isEmpty() && s.startsWith(label + u'/', Qt::CaseInsensitive))
        return adminAssetBaseUrl() + u'/' + s.mid(label.size() + 1);
    if (startsWithHostPath(s, adminAssetHost()))
        return "https://"_L1 + s;
    if (s.startsWith("/assets/"_L1))
        return adminAssetBaseUrl() + s;
    if (s.startsWith(u'/'))
        return publicUrlForPath(s);
    if (startsWithHostPath(s, publicBaseHost()) || startsWithHostPath(s, apiHost()))
        return "https://"_L1 + s;
    return publicUrlForPath(s);
}

// The absolute address of a payment method's icon; only web addresses are handed on.
QString iconUrlFor(const QString &icon)
{
    return ExternalUrl::webAddressOrEmpty(iconAddressFor(icon));
}

// The language tags of a payment method's names tried for a display language, best first:
// Traditional Chinese takes a Traditional name where there is one, else the Simplified one.
QList<QLatin1StringView> paymentNameTags(const QString &displayLanguage)
{
    // Tested before "zh", which these tags start with as well.
    if (displayLanguage.startsWith("zh-Hant"_L1))
        return {"zh-TW"_L1, "zh-HK"_L1, "zh-Hant"_L1, "zh-CN"_L1, "en-US"_L1};
    if (displayLanguage.startsWith("zh"_L1))
        return {"zh-CN"_L1, "en-US"_L1};
    return {"en-US"_L1};
}

// A payment method's name is plain text or a JSON object of names by language tag.
QString paymentMethodDisplayName(const QString &name, const QList<QLatin1StringView> &tags)
{
    // Plain text does not parse as an object, so it comes back unchanged, as does a JSON array.
    const QJsonDocument document = QJsonDocument::fromJson(name.toUtf8());
    if (!document.isObject())
        return name;
    const QJsonObject names = document.object();
    if (names.isEmpty())
        return name;
    for (const QLatin1StringView tag : tags) {
        if (names.contains(tag))
            return names.value(tag).toString();
    }
    // QJsonObject keeps its keys sorted, so names in only "ja-JP" and "fr-FR" fall back to the
    // French one. The check for an empty object above makes begin() valid.
    return names.begin()->toString();
}

} // namespace

// Keeps the path and drops query, fragment and trailing slashes: an address ending in
// "/shop/?a=1#top" then ends in "/shop". Callers add their own slash, and take an empty result as
// having no public site.
QString StoreShared::normalizedPublicBaseUrl()
{
    const QString text = VersionChecker::getInstance()->updateUrl().trimmed();
    if (!ExternalUrl::isWebAddress(text))
        return QString();
    QString base =
        QUrl(text, QUrl::TolerantMode).toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

StoreHandler::StoreHandler(QObject *parent) : QObject(parent)
{
    SessionStamp::follow(this, [this](SessionStamp::Change) { invalidateUserCache(); });
    connect(&m_orderGate, &OperationGate::ended, this, &StoreHandler::onOrderGateEnded);
    connect(&m_preOrderGate, &OperationGate::busyChanged, this, &StoreHandler::updateLoading);
}

StoreHandler::~StoreHandler() = default;

StoreHandler *StoreHandler::getInstance()
{
    static StoreHandler instance;
    return &instance;
}

void StoreHandler::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 StoreHandler::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Orders and checkouts are no part of it: they publish runningOrderRequest.
void StoreHandler::updateLoading()
{
    const bool loading = storeLoadInProgress || m_partFetches > 0 || m_preOrderGate.isBusy();
    if (loadingActive == loading)
        return;
    loadingActive = loading;
    emit isLoadingChanged();
}

// A timestamp of 0 means not fetched, or invalidated since. The limit itself is stale: with
// 600'000, an age of 599'999 is fresh and 600'000 is not.
bool StoreHandler::isCacheFresh(qint64 timestamp, qint64 maxAgeMs) const
{
    return timestamp > 0 && now() - timestamp < maxAgeMs;
}

bool StoreHandler::isPartFresh(CataloguePart part) const
{
    switch (part) {
    case CataloguePart::SiteConfig:
        return isCacheFresh(siteConfigFetchedAt, SiteConfigMaxAgeMs);
    // Age is not enough here: plans held for another account or language are stale at once.
    case CataloguePart::Plans:
        return isCacheFresh(subscriptionsFetchedAt, CatalogueMaxAgeMs)
            && isSameAccount(subscriptionsUserEmail, auth()->userEmail())
            && subscriptionsLanguage == kSubscriptionCatalogLanguage;
    case CataloguePart::PaymentMethods:
        return isCacheFresh(paymentMethodsFetchedAt, CatalogueMaxAgeMs)
            && isSameAccount(paymentMethodsUserEmail, auth()->userEmail());
    }
    return false;
}

// --- catalogue ------------------------------------------------------------------------------

QStringList StoreHandler::subscriptionNames() const
{
    QStringList names;
    names.reserve(qsizetype(storeSubscriptions.size()));
    for (const API::Subscribe &plan : storeSubscriptions)
        names.append(plan.name);
    return names;
}

QStringList StoreHandler::paymentMethodNames() const
{
    // Read on each call, so the names follow the display language without a new fetch. The balance
    // method is not among them.
    const QList<QLatin1StringView> tags = paymentNameTags(Platform::displayLanguage());
    QStringList names;
    names.reserve(qsizetype(paymentMethods.size()));
    for (const API::PaymentMethod &method : paymentMethods)
        names.append(paymentMethodDisplayName(method.name, tags));
    return names;
}

QVariantMap StoreHandler::getSubscription(int index) const
{
    if (index < 0 || size_t(index) >= storeSubscriptions.size())
        return {};
    return API::toVariantMap(storeSubscriptions[size_t(index)]);
}

QVariantMap StoreHandler::getPaymentMethod(int index) const
{
    if (index < 0 || size_t(index) >= paymentMethods.size())
        return {};
    const API::PaymentMethod &method = paymentMethods[size_t(index)];
    return API::toVariantMap(method, iconUrlFor(method.icon));
}

bool StoreHandler::fetchSiteConfig()
{
    return fetchSiteConfig(false);
}

bool StoreHandler::fetchSubscriptions()
{
    return fetchSubscriptions(false);
}

bool StoreHandler::fetchPaymentMethods()
{
    return fetchPaymentMethods(false);
}

bool StoreHandler::ensureSiteConfig()
{
    return fetchSiteConfig(false);
}

bool StoreHandler::ensureStoreData()
{
    return loadStoreData(false);
}

bool StoreHandler::refreshStoreData()
{
    return loadStoreData(true);
}

bool StoreHandler::fetchSiteConfig(bool force)
{
    return fetchPart(CataloguePart::SiteConfig, force);
}

bool StoreHandler::fetchSubscriptions(bool force)
{
    return fetchPart(CataloguePart::Plans, force);
}

bool StoreHandler::fetchPaymentMethods(bool force)
{
    return fetchPart(CataloguePart::PaymentMethods, force);
}

// The site config goes out without a token, so it can be asked for before anyone signs in.
// PaymentMethods leaves the switch for the last return, which gives every path a result.
NetworkRequest StoreHandler::partRequest(CataloguePart part, const QString &token) const
{
    switch (part) {
    case CataloguePart::SiteConfig:
        return NetworkHandler::getDirectInstance()->request().url(
            ApiEndpoints::Common::SiteConfig.url());
    case CataloguePart::Plans: {
        QUrl url = ApiEndpoints::Subscribe::List.url();
        url.setQuery(QUrlQuery{{u"language"_s, kSubscriptionCatalogLanguage}});
        return BackendRequest::authorized(url, token);
    }
    case CataloguePart::PaymentMethods:
        break;
    }
    return BackendRequest::authorized(ApiEndpoints::Portal::PaymentMethod.url(), token);
}

QString StoreHandler::failureTextOf(CataloguePart part)
{
    switch (part) {
    case CataloguePart::SiteConfig:
        break;
    case CataloguePart::Plans:
        return u"Failed to fetch subscriptions"_s;
    case CataloguePart::PaymentMethods:
        return u"Failed to fetch payment methods"_s;
    }
    return u"Failed to fetch site config"_s;
}

// Nothing is touched until the answer is known to be a success, so a refused refresh leaves the
// old data and its age. It emits nothing; the callbacks follow with emitPartChanged.
bool StoreHandler::adoptPart(CataloguePart part, const QJsonObject &answer)
{
    if (!API::isSuccess(answer))
        return false;
    switch (part) {
    case CataloguePart::SiteConfig:
        siteCurrencySymbol = API::fromJson<API::SiteConfigResponse>(answer).data.currency_symbol;
        siteConfigFetchedAt = now();
        break;
    case CataloguePart::Plans:
        storeSubscriptions = API::fromJson<API::PortalSubscribeListResponse>(answer).list;
        subscriptionsFetchedAt = now();
        subscriptionsLanguage = kSubscriptionCatalogLanguage;
        // The account signed in now is the one that asked, since requestPart and requestLoadPart
        // drop plans that were asked for before a sign-in change.
        subscriptionsUserEmail = auth()->userEmail();
        break;
    case CataloguePart::PaymentMethods:
        adoptPaymentMethods(API::fromJson<API::PaymentMethodListResponse>(answer).list);
        paymentMethodsFetchedAt = now();
        paymentMethodsUserEmail = auth()->userEmail();
        break;
    }
    return true;
}

// The balance method pays from the account and is offered apart from the payment rows.
void StoreHandler::adoptPaymentMethods(const std::vector<API::PaymentMethod> &methods)
{
    paymentMethods.clear();
    // Stays 0 when the list has no balance method. From "Balance" with id 3 and "card" with id 5,
    // the rows get only 5 and this becomes 3; of several balance methods the last one counts.
    balancePaymentMethodId = 0;
    for (const API::PaymentMethod &method : methods) {
        if (method.platform.compare("balance"_L1, Qt::CaseInsensitive) == 0)
            balancePaymentMethodId = method.id;
        else
            paymentMethods.push_back(method);
    }
}

void StoreHandler::emitPartChanged(CataloguePart part)
{
    switch (part) {
    case CataloguePart::SiteConfig:
        emit siteConfigChanged();
        break;
    case CataloguePart::Plans:
        emit subscriptionsChanged();
        break;
    case CataloguePart::PaymentMethods:
        emit paymentMethodsChanged();
        break;
    }
}

// The sign-in is checked before the cache, so a per-user part fails without one however fresh it
// is. A fresh part returns true without a request or a signal.
bool StoreHandler::fetchPart(CataloguePart part, bool force)
{
    if (part != CataloguePart::SiteConfig && !auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn, 0);
        return false;
    }
    if (!force && isPartFresh(part))
        return true;
    return runToEnd(
        [this, part](const std::function<void(bool)> &done) { requestPart(part, done); });
}

void StoreHandler::requestPart(CataloguePart part, const std::function<void(bool)> &done)
{
    const bool perUser = part != CataloguePart::SiteConfig;
    ++m_partFetches;
    updateLoading();
    const SessionStamp session;
    BackendRequest::sendRenewing(
        [this, part](const QString &token) { return partRequest(part, token); },
        BackendRequest::Verb::Get, perUser ? auth()->authToken() : QString(),
        BackendRequest::Repeat::AfterRefusingMessage, AuthHandler::sessionRenewal(), this,
        [this, part, perUser, session, done](const Answer &answer, const QString &) {
            // A sign-in change has counted this fetch out already.
            if (session.isCurrent()) {
                // invalidateUserCache has set the count to 0, so a late answer counted here would
                // bring it to -1.
                --m_partFetches;
                updateLoading();
            }
            // A site config answer is still adopted after a sign-in change, because it belongs to
            // no account.
            if (perUser && !session.isCurrent()) {
                done(false);
                return;
            }
            if (const std::optional<QString> failure = failureOfPart(part, answer)) {
                emit operationFailed(*failure, 0);
                done(false);
                return;
            }
            emitPartChanged(part);
            emit storeDataChanged();
            done(true);
        });
}

// Adopts the answer on the way: no value means the part is stored, and a value means it was left
// alone. The backend's own message goes before the fixed text.
std::optional<QString> StoreHandler::failureOfPart(CataloguePart part, const Answer &answer)
{
    if (answer.error)
        return answer.error->userMessage();
    if (adoptPart(part, answer.envelope))
        return std::nullopt;
    return messageOr(API::messageOf(answer.envelope), failureTextOf(part));
}

// True means the data is fresh or a load is under way, not that it succeeded; failures arrive
// later by operationFailed. A forced call during a running load joins it instead of starting
// another.
bool StoreHandler::loadStoreData(bool force)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn, 0);
        return false;
    }
    if (storeLoadInProgress)
        return true;

    QList<CataloguePart> needed;
    for (const CataloguePart part :
         {CataloguePart::SiteConfig, CataloguePart::Plans, CataloguePart::PaymentMethods}) {
        if (force || !isPartFresh(part))
            needed.append(part);
    }
    if (needed.isEmpty()) {
        emit storeDataChanged();
        return true;
    }

    const auto load = std::make_shared<LoadProgress>();
    load->generation = ++storeLoadGeneration;
    // The count and the flag are set before the first request, so that an answer cannot end the
    // load while parts are still to be sent.
    load->remaining = int(needed.size());
    storeLoadInProgress = true;
    updateLoading();
    for (const CataloguePart part : needed)
        requestLoadPart(load, part);
    return true;
}

void StoreHandler::requestLoadPart(const LoadHandle &load, CataloguePart part)
{
    const bool perUser = part != CataloguePart::SiteConfig;
    // Parts refused together wait for the session's one renewal; a session that ends instead
    // abandons this load, which then answers for nobody.
    BackendRequest::sendRenewing(
        [this, part](const QString &token) { return partRequest(part, token); },
        BackendRequest::Verb::Get, perUser ? auth()->authToken() : QString(),
        BackendRequest::Repeat::AfterAnyRefusal, AuthHandler::sessionRenewal(), this,
        [this, load, part](const Answer &answer, const QString &) {
            // Returns without counting: invalidateUserCache has already lowered
            // storeLoadInProgress, and finishing here could lower it for a newer load. Load 4 is
            // abandoned when the generation goes to 5, and the next load gets 6.
            if (load->generation != storeLoadGeneration)
                return;
            if (const std::optional<QString> failure = failureOfPart(part, answer))
                emit operationFailed(*failure, 0);
            else
                emitPartChanged(part);
            finishLoadPart(load);
        });
}

// Failed parts count as well. With three parts the count goes 3, 2, 1, 0, and only the last
// answer, whichever part it is, ends the load, after that part's own signal.
void StoreHandler::finishLoadPart(const LoadHandle &load)
{
    if (--load->remaining > 0)
        return;
    storeLoadInProgress = false;
    updateLoading();
    emit storeDataChanged();
}

// Notes what was present, clears it, then emits the change signals for what was present, so that a
// screen reading from one of them finds the new state. The site config is kept, as it belongs to
// no account.
void StoreHandler::invalidateUserCache()
{
    // A list loaded empty, or a balance method alone, still changes the properties it backs.
    const bool plansPresent = !storeSubscriptions.empty() || subscriptionsFetchedAt > 0;
    const bool methodsPresent =
        !paymentMethods.empty() || balancePaymentMethodId != 0 || paymentMethodsFetchedAt > 0;
    const bool preOrderPresent =
        lastPreOrder.amount != 0 || lastPreOrder.price != 0 || lastPreOrder.coupon_discount != 0;
    const bool previewsPresent = !orderPreviews.isEmpty();

    // These change isLoading without telling anyone; the updateLoading call at the end publishes
    // it.
    storeLoadInProgress = false;
    m_partFetches = 0;
    ++storeLoadGeneration;
    // What waited for the backend counts for nobody now; the screens hear orderDropped.
    m_orderGate.dropRunning();
    cancelOrderStatusPolling();
    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;

    subscriptionsLanguage.clear();
    subscriptionsUserEmail.clear();
    paymentMethodsUserEmail.clear();
    storeSubscriptions.clear();
    paymentMethods.clear();
    orderPreviews.clear();
    pendingOrderPreviewKeys.clear();
    balancePaymentMethodId = 0;
    lastPreOrder = API::PreOrderData();

    if (plansPresent)
        emit subscriptionsChanged();
    if (methodsPresent)
        emit paymentMethodsChanged();
    if (preOrderPresent)
        emit preOrderChanged();
    if (previewsPresent) {
        ++previewRevision;
        emit orderPreviewChanged();
    }
    // A pre-order still waiting ends here, so that isLoading turns false after the lists.
    m_preOrderGate.dropRunning();
    // Needed besides the gate's own signal, which has nothing to report when no pre-order was
    // waiting.
    updateLoading();
    emit storeDataChanged();
}

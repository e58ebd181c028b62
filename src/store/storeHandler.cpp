#include "storeHandler.h"

#include "apiEndpoints.h"
#include "authHandler.h"
#include "backendReply.h"
#include "backendRequest.h"
#include "externalUrl.h"
#include "log.h"
#include "platform.h"
#include "subscriptionRecords.h"
#include "versionChecker.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// The plan catalogue is always asked for in this language, whatever the display language.
constexpr auto kSubscriptionCatalogLanguage = "zh-CN"_L1;

constexpr qint64 SiteConfigMaxAgeMs = 1'800'000;
constexpr qint64 CatalogueMaxAgeMs = 600'000;
constexpr int OrderStatusTimeoutMs = 15000;
// A checkout address or QR text longer than this is no address a person or a phone uses; the
// whole answer is refused rather than laid out or encoded.
constexpr qsizetype LongestCheckoutText = 8192;
// Expiry times above this are milliseconds, below it seconds.
constexpr qint64 LargestSecondsValue = 99'999'999'999;

const QString NotLoggedIn = u"Not logged in"_s;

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
    return "https://"_L1 + adminAssetHost();
}

AuthHandler *auth()
{
    return AuthHandler::getInstance();
}

QString messageOr(const QString &msg, const QString &fallback)
{
    return msg.isEmpty() ? fallback : msg;
}

// The official site from the version document, without query, fragment and trailing "/"; empty
// while there is no usable web address.
QString normalizedPublicBaseUrl()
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

QString publicBaseHost()
{
    return QUrl(normalizedPublicBaseUrl()).host(QUrl::FullyDecoded);
}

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

bool startsWithHostPath(const QString &text, const QString &host)
{
    return !host.isEmpty() && text.startsWith(host + u'/', Qt::CaseInsensitive);
}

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

// The length of the longest address or QR text of a checkout answer.
qsizetype longestCheckoutText(const API::CheckoutData &data)
{
    qsizetype longest = 0;
    for (const auto *text :
         {&data.checkout_url, &data.payurl, &data.pay_url, &data.qrcode, &data.urlscheme})
        longest = std::max(longest, text->value_or(QString()).size());
    return longest;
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
    if (displayLanguage.startsWith("zh-Hant"_L1))
        return {"zh-TW"_L1, "zh-HK"_L1, "zh-Hant"_L1, "zh-CN"_L1, "en-US"_L1};
    if (displayLanguage.startsWith("zh"_L1))
        return {"zh-CN"_L1, "en-US"_L1};
    return {"en-US"_L1};
}

// A payment method's name is plain text or a JSON object of names by language tag.
QString paymentMethodDisplayName(const QString &name, const QList<QLatin1StringView> &tags)
{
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
    return names.begin()->toString();
}

qint64 expiryInMilliseconds(qint64 expireTime)
{
    return expireTime > LargestSecondsValue ? expireTime : expireTime * 1000;
}

} // namespace

StoreHandler::StoreHandler(QObject *parent) : QObject(parent)
{
    connect(auth(), &AuthHandler::isLoggedInChanged, this, [this] { invalidateUserCache(); });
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

void StoreHandler::setLoading(bool loading)
{
    if (loadingActive == loading)
        return;
    loadingActive = loading;
    emit isLoadingChanged();
}

void StoreHandler::handleNetworkError(const NetworkError &error)
{
    // A refused session is renewed for the next request, or ended for every client; an ended
    // one has told the user already.
    if (error.isAuthError() && !auth()->recoverFromAuthFailure(auth()->authToken())
        && !auth()->isLoggedIn())
        return;
    emit operationFailed(error.userMessage());
}

bool StoreHandler::isCacheFresh(qint64 timestamp, qint64 maxAgeMs) const
{
    return timestamp > 0 && now() - timestamp < maxAgeMs;
}

bool StoreHandler::isPartFresh(CataloguePart part) const
{
    switch (part) {
    case CataloguePart::SiteConfig:
        return isCacheFresh(siteConfigFetchedAt, SiteConfigMaxAgeMs);
    case CataloguePart::Plans:
        return isCacheFresh(subscriptionsFetchedAt, CatalogueMaxAgeMs)
            && subscriptionsUserEmail == auth()->userEmail()
            && subscriptionsLanguage == kSubscriptionCatalogLanguage;
    case CataloguePart::PaymentMethods:
        return isCacheFresh(paymentMethodsFetchedAt, CatalogueMaxAgeMs)
            && paymentMethodsUserEmail == auth()->userEmail();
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

bool StoreHandler::fetchPart(CataloguePart part, bool force)
{
    const bool perUser = part != CataloguePart::SiteConfig;
    if (perUser && !auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return false;
    }
    if (!force && isPartFresh(part))
        return true;

    setLoading(true);
    const SessionStamp session;
    QString token = perUser ? auth()->authToken() : QString();
    try {
        const QJsonObject answer = BackendRequest::getRenewingOnce(
            [this, part](const QString &t) { return partRequest(part, t); }, token,
            [perUser](const QString &refused) {
                return perUser ? auth()->renewRefusedToken(refused) : QString();
            });
        if (perUser && !session.isCurrent()) {
            setLoading(false);
            return false;
        }
        const bool stored = adoptPart(part, answer);
        setLoading(false);
        if (!stored) {
            emit operationFailed(messageOr(API::messageOf(answer), failureTextOf(part)));
            return false;
        }
        emitPartChanged(part);
        emit storeDataChanged();
        return true;
    } catch (const NetworkError &error) {
        setLoading(false);
        handleNetworkError(error);
        return false;
    }
}

bool StoreHandler::loadStoreData(bool force)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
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
    load->remaining = int(needed.size());
    storeLoadInProgress = true;
    setLoading(true);
    for (const CataloguePart part : needed) {
        const bool perUser = part != CataloguePart::SiteConfig;
        requestLoadPart(load, part, perUser ? auth()->authToken() : QString(), perUser);
    }
    return true;
}

void StoreHandler::requestLoadPart(const LoadHandle &load, CataloguePart part, const QString &token,
                                   bool retryAllowed)
{
    const QString failureText = failureTextOf(part);
    partRequest(part, token)
        .getAsync(
            this,
            [=, this](const QJsonDocument &document) {
                if (load->generation != storeLoadGeneration)
                    return;
                const QJsonObject answer = API::envelope(document);
                if (adoptPart(part, answer)) {
                    emitPartChanged(part);
                    finishLoadPart(load);
                    return;
                }
                const QString msg = API::messageOf(answer);
                const QString failure = messageOr(msg, failureText);
                if (retryAllowed && BackendReply::looksLikeAuthFailureMessage(msg)
                    && repeatPartAfterRecovery(load, part, token, failure))
                    return;
                emit operationFailed(failure);
                finishLoadPart(load);
            },
            [=, this](const NetworkError &error) {
                if (load->generation != storeLoadGeneration)
                    return;
                if (retryAllowed && error.isAuthError()
                    && repeatPartAfterRecovery(load, part, token, error.userMessage()))
                    return;
                emit operationFailed(error.userMessage());
                finishLoadPart(load);
            });
}

bool StoreHandler::repeatPartAfterRecovery(const LoadHandle &load, CataloguePart part,
                                           const QString &failedToken, const QString &failure)
{
    // The renewal below waits in a nested event loop, where the other part's failure can arrive.
    if (load->renewing) {
        load->awaitingRenewal.append({part, failure});
        return true;
    }
    load->renewing = true;
    const bool recovered = auth()->recoverFromAuthFailure(failedToken);
    load->renewing = false;
    const auto waiting = std::exchange(load->awaitingRenewal, {});
    // The recovery waited for the backend: a session change meanwhile (an ended session too)
    // has abandoned this load, which answers for nobody.
    if (load->generation != storeLoadGeneration)
        return true;
    const QString token = recovered ? auth()->authToken() : QString();
    for (const auto &[waitingPart, waitingFailure] : waiting) {
        if (token.isEmpty()) {
            emit operationFailed(waitingFailure);
            finishLoadPart(load);
        } else {
            requestLoadPart(load, waitingPart, token, false);
        }
    }
    if (token.isEmpty())
        return false;
    requestLoadPart(load, part, token, false);
    return true;
}

void StoreHandler::finishLoadPart(const LoadHandle &load)
{
    if (--load->remaining > 0)
        return;
    storeLoadInProgress = false;
    setLoading(false);
    emit storeDataChanged();
}

void StoreHandler::invalidateUserCache()
{
    // A list loaded empty, or a balance method alone, still changes the properties it backs.
    const bool plansPresent = !storeSubscriptions.empty() || subscriptionsFetchedAt > 0;
    const bool methodsPresent =
        !paymentMethods.empty() || balancePaymentMethodId != 0 || paymentMethodsFetchedAt > 0;
    const bool preOrderPresent =
        lastPreOrder.amount != 0 || lastPreOrder.price != 0 || lastPreOrder.coupon_discount != 0;
    const bool previewsPresent = !orderPreviews.isEmpty();
    const bool wasLoading = loadingActive;

    storeLoadInProgress = false;
    ++storeLoadGeneration;
    cancelOrderStatusPolling();
    subscriptionsFetchedAt = 0;
    paymentMethodsFetchedAt = 0;
    loadingActive = false;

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
    if (wasLoading)
        emit isLoadingChanged();
    emit storeDataChanged();
}

// --- previews and pre-orders ----------------------------------------------------------------

QString StoreHandler::orderPreviewKey(int subscribeId, int quantity, int paymentId,
                                      const QString &coupon)
{
    // The coupon last: whatever it holds, the key cannot be read two ways.
    return u"%1:%2:%3:%4"_s.arg(subscribeId).arg(quantity).arg(paymentId).arg(coupon);
}

void StoreHandler::cacheOrderPreview(const QString &key, const API::PreOrderData &preview)
{
    orderPreviews.insert(key, preview);
    ++previewRevision;
    emit orderPreviewChanged();
}

QByteArray StoreHandler::buildOrderRequestBody(int subscribeId, int quantity, int paymentId,
                                               const QString &coupon) const
{
    QJsonObject body{
        {u"subscribe_id"_s, subscribeId}, {u"quantity"_s, quantity}, {u"payment"_s, paymentId}};
    if (!coupon.isEmpty())
        body.insert(u"coupon"_s, coupon);
    return BackendRequest::compactJson(body);
}

QByteArray StoreHandler::buildRenewalOrderRequestBody(int userSubscribeId, int quantity,
                                                      int paymentId, const QString &coupon) const
{
    QJsonObject body{{u"user_subscribe_id"_s, userSubscribeId},
                     {u"quantity"_s, quantity},
                     {u"payment"_s, paymentId}};
    if (!coupon.isEmpty())
        body.insert(u"coupon"_s, coupon);
    return BackendRequest::compactJson(body);
}

QByteArray StoreHandler::buildResetTrafficOrderRequestBody(int userSubscribeId, int paymentId) const
{
    return BackendRequest::compactJson(
        {{u"user_subscribe_id"_s, userSubscribeId}, {u"payment"_s, paymentId}});
}

QVariantMap StoreHandler::getOrderPreview(int subscribeId, int quantity, int paymentId,
                                          const QString &coupon) const
{
    const auto found =
        orderPreviews.constFind(orderPreviewKey(subscribeId, quantity, paymentId, coupon));
    return found == orderPreviews.cend() ? QVariantMap() : API::toVariantMap(*found);
}

bool StoreHandler::fetchOrderPreview(int subscribeId, int quantity, int paymentId,
                                     const QString &coupon)
{
    if (!auth()->isLoggedIn() || subscribeId <= 0 || quantity <= 0 || paymentId <= 0)
        return false;
    const QString key = orderPreviewKey(subscribeId, quantity, paymentId, coupon);
    if (orderPreviews.contains(key) || pendingOrderPreviewKeys.contains(key))
        return true;

    pendingOrderPreviewKeys.insert(key);
    const auto fail = [this, subscribeId, quantity, paymentId, coupon](const QString &error) {
        emit orderPreviewFailed(subscribeId, quantity, paymentId, coupon, error);
    };
    // A price belongs to the account it was asked for, not to the next one.
    const SessionStamp session;
    BackendRequest::authorized(ApiEndpoints::Order::Pre.url(), auth()->authToken())
        .body(buildOrderRequestBody(subscribeId, quantity, paymentId, coupon))
        .postAsync(
            this,
            [this, key, session, fail](const QJsonDocument &document) {
                if (!session.isCurrent())
                    return;
                pendingOrderPreviewKeys.remove(key);
                const auto answer = API::fromJson<API::PreOrderResponse>(API::envelope(document));
                if (!API::isSuccessMsg(answer.msg)) {
                    fail(messageOr(answer.msg, u"Failed to calculate order"_s));
                    return;
                }
                cacheOrderPreview(key, answer.data);
            },
            [this, key, session, fail](const NetworkError &error) {
                if (!session.isCurrent())
                    return;
                pendingOrderPreviewKeys.remove(key);
                fail(error.userMessage());
            });
    return true;
}

bool StoreHandler::preCreateOrder(int subscribeId, int quantity, int paymentId,
                                  const QString &coupon)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return false;
    }
    setLoading(true);
    const SessionStamp session;
    try {
        const auto answer = API::fromJson<API::PreOrderResponse>(API::envelope(
            BackendRequest::authorized(ApiEndpoints::Order::Pre.url(), auth()->authToken())
                .body(buildOrderRequestBody(subscribeId, quantity, paymentId, coupon))
                .post()));
        if (!session.isCurrent()) {
            setLoading(false);
            return false;
        }
        if (!API::isSuccessMsg(answer.msg)) {
            setLoading(false);
            emit operationFailed(messageOr(answer.msg, u"Failed to calculate order"_s));
            return false;
        }
        lastPreOrder = answer.data;
        cacheOrderPreview(orderPreviewKey(subscribeId, quantity, paymentId, coupon), answer.data);
        setLoading(false);
        emit preOrderChanged();
        return true;
    } catch (const NetworkError &error) {
        setLoading(false);
        handleNetworkError(error);
        return false;
    }
}

// --- orders ---------------------------------------------------------------------------------

void StoreHandler::sendOrderRequest(Wait wait, const QUrl &url,
                                    const std::optional<QByteArray> &body,
                                    const std::function<void(const Answer &)> &then)
{
    NetworkRequest request = BackendRequest::authorized(url, auth()->authToken());
    if (body)
        request.body(*body);
    const quint64 serial = ++orderRequestSerial;
    const SessionStamp session;
    orderRequestWaiting = session;
    // Sent once: the request layer never repeats a POST that may have reached the backend.
    BackendRequest::send(std::move(request),
                         body ? BackendRequest::Verb::Post : BackendRequest::Verb::Get, wait, this,
                         [this, serial, session, then](const Answer &answer) {
                             if (serial == orderRequestSerial)
                                 orderRequestWaiting.reset();
                             // The answer belongs to the account that asked, not to the next one.
                             if (session.isCurrent())
                                 then(answer);
                         });
}

// One order or checkout at a time, whichever road asks (a second click, another page): one asked
// for while another waits for the backend is refused before it changes state. A sign-in change
// ends the wait, as the answer then counts for nobody.
bool StoreHandler::refusedWhileOrderWaits() const
{
    if (!orderRequestWaiting || !orderRequestWaiting->isCurrent())
        return false;
    Debugger() << "An order is still waiting for the backend; the new one is refused";
    return true;
}

bool StoreHandler::resolveRenewalUserSubscribeId(const Answer &answer, int subscribeId,
                                                 int &userSubscribeId)
{
    userSubscribeId = 0;
    if (answer.error) {
        handleNetworkError(*answer.error);
        return false;
    }
    if (!API::isSuccess(answer.envelope)) {
        emit operationFailed(
            messageOr(API::messageOf(answer.envelope), u"Failed to fetch current subscriptions"_s));
        return false;
    }

    // The first held subscription to the plan that has not expired; else the first one held.
    // One whose expiry or traffic cannot be read counts as expired, not as never expiring.
    const qint64 nowMs = now();
    int fallback = 0;
    for (const QJsonValue &entry : API::dataOf(answer.envelope).value("list"_L1).toArray()) {
        const auto item = API::fromJson<API::UserSubscribeItem>(entry.toObject());
        if (item.subscribe_id != subscribeId || item.token.isEmpty())
            continue;
        if (fallback <= 0)
            fallback = item.id;
        if (API::hasUnreadableLimits(entry.toObject()))
            continue;
        if (item.expire_time <= 0 || nowMs < expiryInMilliseconds(item.expire_time)) {
            userSubscribeId = item.id;
            return true;
        }
    }
    userSubscribeId = fallback;
    return true;
}

void StoreHandler::postOrder(Wait wait, const QUrl &url, const QByteArray &body,
                             bool marksCatalogueStale, const Result &result)
{
    sendOrderRequest(wait, url, body, [this, marksCatalogueStale, result](const Answer &answer) {
        setLoading(false);
        if (answer.error) {
            handleNetworkError(*answer.error);
            return;
        }
        const auto order = API::fromJson<API::PurchaseResponse>(answer.envelope);
        if (!API::isSuccessMsg(order.msg)) {
            emit operationFailed(messageOr(order.msg, u"Failed to create order"_s));
            return;
        }
        if (marksCatalogueStale) {
            // The lists stay on screen; the next ensureStoreData() reloads them.
            subscriptionsFetchedAt = 0;
            paymentMethodsFetchedAt = 0;
            emit storeDataChanged();
        }
        *result = true;
        emit orderCreated(order.order_no);
    });
}

bool StoreHandler::placeOrder(Wait wait, int subscribeId, int quantity, int paymentId,
                              const QString &coupon)
{
    if (refusedWhileOrderWaits())
        return false;
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return false;
    }
    setLoading(true);
    const auto result = std::make_shared<bool>(false);
    // A renewal when the user holds the plan already, else a purchase.
    sendOrderRequest(
        wait, ApiEndpoints::User::Subscribe.url(), std::nullopt, [=, this](const Answer &answer) {
            int userSubscribeId = 0;
            if (!resolveRenewalUserSubscribeId(answer, subscribeId, userSubscribeId)) {
                setLoading(false);
                return;
            }
            if (userSubscribeId > 0) {
                postOrder(
                    wait, ApiEndpoints::Order::Renewal.url(),
                    buildRenewalOrderRequestBody(userSubscribeId, quantity, paymentId, coupon),
                    true, result);
            } else {
                postOrder(wait, ApiEndpoints::Order::Purchase.url(),
                          buildOrderRequestBody(subscribeId, quantity, paymentId, coupon), true,
                          result);
            }
        });
    return *result;
}

bool StoreHandler::createOrder(int subscribeId, int quantity, int paymentId, const QString &coupon)
{
    return placeOrder(Wait::Nested, subscribeId, quantity, paymentId, coupon);
}

void StoreHandler::createOrderAsync(int subscribeId, int quantity, int paymentId,
                                    const QString &coupon)
{
    placeOrder(Wait::MainLoop, subscribeId, quantity, paymentId, coupon);
}

bool StoreHandler::placeBalanceOrder(Wait wait, int subscribeId, int quantity)
{
    if (refusedWhileOrderWaits())
        return false;
    const auto orderFromBalance = [this, wait, subscribeId, quantity] {
        if (balancePaymentMethodId == 0) {
            emit operationFailed(u"Balance payment method is unavailable"_s);
            return false;
        }
        return placeOrder(wait, subscribeId, quantity, balancePaymentMethodId, QString());
    };
    // Without a known balance method, a stale list of payment methods is loaded first.
    if (wait == Wait::Nested)
        return (balancePaymentMethodId != 0 || fetchPaymentMethods(false)) && orderFromBalance();
    if (balancePaymentMethodId != 0 || isPartFresh(CataloguePart::PaymentMethods))
        return orderFromBalance();
    loadPaymentMethodsThen(orderFromBalance);
    return false;
}

// The payment methods for an order that needs them, loaded without waiting.
void StoreHandler::loadPaymentMethodsThen(const std::function<void()> &then)
{
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return;
    }
    setLoading(true);
    sendOrderRequest(Wait::MainLoop, ApiEndpoints::Portal::PaymentMethod.url(), std::nullopt,
                     [this, then](const Answer &answer) {
                         setLoading(false);
                         if (answer.error) {
                             handleNetworkError(*answer.error);
                             return;
                         }
                         if (!adoptPart(CataloguePart::PaymentMethods, answer.envelope)) {
                             emit operationFailed(
                                 messageOr(API::messageOf(answer.envelope),
                                           failureTextOf(CataloguePart::PaymentMethods)));
                             return;
                         }
                         emitPartChanged(CataloguePart::PaymentMethods);
                         emit storeDataChanged();
                         then();
                     });
}

bool StoreHandler::createBalanceOrder(int subscribeId, int quantity)
{
    return placeBalanceOrder(Wait::Nested, subscribeId, quantity);
}

void StoreHandler::createBalanceOrderAsync(int subscribeId, int quantity)
{
    placeBalanceOrder(Wait::MainLoop, subscribeId, quantity);
}

bool StoreHandler::placeResetTrafficOrder(Wait wait, int userSubscribeId, int paymentId)
{
    if (refusedWhileOrderWaits())
        return false;
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return false;
    }
    if (userSubscribeId <= 0 || paymentId <= 0) {
        emit operationFailed(u"Failed to create order"_s);
        return false;
    }
    setLoading(true);
    const auto result = std::make_shared<bool>(false);
    postOrder(wait, ApiEndpoints::Order::Reset.url(),
              buildResetTrafficOrderRequestBody(userSubscribeId, paymentId), false, result);
    return *result;
}

bool StoreHandler::createResetTrafficOrder(int userSubscribeId, int paymentId)
{
    return placeResetTrafficOrder(Wait::Nested, userSubscribeId, paymentId);
}

void StoreHandler::createResetTrafficOrderAsync(int userSubscribeId, int paymentId)
{
    placeResetTrafficOrder(Wait::MainLoop, userSubscribeId, paymentId);
}

// --- checkout and order status --------------------------------------------------------------

bool StoreHandler::checkout(Wait wait, const QString &orderNo, const QString &device)
{
    if (refusedWhileOrderWaits())
        return false;
    if (!auth()->isLoggedIn()) {
        emit operationFailed(NotLoggedIn);
        return false;
    }
    setLoading(true);
    const QString returnUrl = normalizedPublicBaseUrl();
    if (returnUrl.isEmpty()) {
        setLoading(false);
        emit operationFailed(u"App update URL is unavailable"_s);
        return false;
    }
    QJsonObject body{{u"orderNo"_s, orderNo}, {u"returnUrl"_s, returnUrl}};
    if (!device.trimmed().isEmpty())
        body.insert(u"device"_s, device.trimmed());

    const auto result = std::make_shared<bool>(false);
    sendOrderRequest(
        wait, ApiEndpoints::Portal::OrderCheckout.url(), BackendRequest::compactJson(body),
        [this, orderNo, result](const Answer &answer) {
            setLoading(false);
            if (answer.error) {
                handleNetworkError(*answer.error);
                return;
            }
            const auto checkout = API::fromJson<API::CheckoutResponse>(answer.envelope);
            if (!API::isSuccessMsg(checkout.msg)) {
                emit operationFailed(messageOr(checkout.msg, u"Failed to checkout"_s));
                return;
            }
            *result = true;
            reportCheckout(orderNo, checkout.data);
        });
    return *result;
}

bool StoreHandler::checkoutOrder(const QString &orderNo, const QString &device)
{
    return checkout(Wait::Nested, orderNo, device);
}

void StoreHandler::checkoutOrderAsync(const QString &orderNo, const QString &device)
{
    checkout(Wait::MainLoop, orderNo, device);
}

// The payment target of a checkout the backend accepted, or why there is none.
void StoreHandler::reportCheckout(const QString &orderNo, const API::CheckoutData &data)
{
    if (const qsizetype longest = longestCheckoutText(data); longest > LongestCheckoutText) {
        Debugger() << "Checkout answer refused: an address of " << longest << " characters";
        emit operationFailed(u"Failed to checkout"_s);
        return;
    }

    // Payment targets pass the address rule: the checkout page must be a web address; the pay link
    // and "urlscheme" may also be a link in the payment-application scheme the answer names in
    // "urlscheme", which the interface shows and offers to copy but never opens. Anything else
    // counts as absent. A QR code is only drawn for a phone to scan, whatever its scheme (a WeChat
    // native code is "weixin://wxpay/..."), so it is kept as it comes.
    const QString appScheme = ExternalUrl::applicationSchemeOf(data.urlscheme.value_or(QString()));
    const auto target = [&appScheme](const std::optional<QString> &text) {
        return ExternalUrl::webOrApplicationLinkOrEmpty(text.value_or(QString()), appScheme);
    };
    const QString checkoutUrl =
        ExternalUrl::webAddressOrEmpty(data.checkout_url.value_or(QString()));
    QString payUrl = target(data.payurl);
    if (payUrl.isEmpty())
        payUrl = target(data.pay_url);
    const QString qrCode = data.qrcode.value_or(QString()).trimmed();
    const QString urlScheme = target(data.urlscheme);

    const bool anyOffered = !data.checkout_url.value_or(QString()).trimmed().isEmpty()
        || !data.payurl.value_or(QString()).trimmed().isEmpty()
        || !data.pay_url.value_or(QString()).trimmed().isEmpty()
        || !data.qrcode.value_or(QString()).trimmed().isEmpty()
        || !data.urlscheme.value_or(QString()).trimmed().isEmpty();
    const bool anyUsable =
        !checkoutUrl.isEmpty() || !payUrl.isEmpty() || !qrCode.isEmpty() || !urlScheme.isEmpty();
    if (anyOffered && !anyUsable)
        Debugger() << "Checkout answer offered no web or payment-app address";

    if (anyUsable)
        emit checkoutReady(checkoutUrl, data.type, payUrl, qrCode, urlScheme);
    else if (data.type == "balance"_L1)
        emit balanceCheckoutCompleted(orderNo);
    else
        emit operationFailed(u"No checkout URL in response"_s);
}

bool StoreHandler::fetchOrderStatus(const QString &orderNo)
{
    if (!auth()->isLoggedIn()) {
        emit orderStatusFailed(orderNo, NotLoggedIn);
        return false;
    }
    if (orderNo.isEmpty()) {
        emit orderStatusFailed(orderNo, u"Missing order number"_s);
        return false;
    }
    if (orderStatusInFlight)
        return true;

    orderStatusInFlight = true;
    orderStatusOrderNo = orderNo;
    QUrl url = ApiEndpoints::Order::Detail.url();
    url.setQuery(QUrlQuery{{u"order_no"_s, orderNo}});
    // Only the answer to the request still awaited counts; a cancelled one is ignored.
    const SessionStamp session;
    const auto awaited = [this, orderNo, session] {
        if (!session.isCurrent() || !orderStatusInFlight || orderStatusOrderNo != orderNo)
            return false;
        orderStatusInFlight = false;
        orderStatusOrderNo.clear();
        return true;
    };
    BackendRequest::authorized(url, auth()->authToken())
        .timeout(OrderStatusTimeoutMs)
        .getAsync(
            this,
            [this, orderNo, awaited](const QJsonDocument &document) {
                if (!awaited())
                    return;
                const auto answer =
                    API::fromJson<API::OrderDetailResponse>(API::envelope(document));
                if (!API::isSuccessMsg(answer.msg)) {
                    emit orderStatusFailed(
                        orderNo, messageOr(answer.msg, u"Failed to fetch order status"_s));
                    return;
                }
                const QString number =
                    answer.data.order_no.isEmpty() ? orderNo : answer.data.order_no;
                emit orderStatusUpdated(number, answer.data.status);
            },
            [this, orderNo, awaited](const NetworkError &error) {
                if (awaited())
                    emit orderStatusFailed(orderNo, error.userMessage());
            });
    return true;
}

void StoreHandler::cancelOrderStatusPolling()
{
    orderStatusInFlight = false;
    orderStatusOrderNo.clear();
}

#include "networkHandler.h"

#include "dnsFlush.h"
#include "log.h"
#include "redirectRule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkProxy>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <memory>

QString NetworkHandler::s_proxyUrl;

namespace {

std::atomic<bool> tunnelActive{false};
std::atomic<qint64> routeRecoveryEndsAtMs{0};
std::array<int, NetworkHandler::MaxAttempts> retryDelaysMs = NetworkHandler::DefaultRetryDelaysMs;
std::atomic<int> defaultTimeoutMs{NetworkRequest::DefaultTimeoutMs};
std::function<qint64()> windowClock;

qint64 nowMs()
{
    return windowClock ? windowClock() : QDateTime::currentMSecsSinceEpoch();
}

bool isLocalUrl(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    return host == QLatin1StringView("localhost") || host == QLatin1StringView("127.0.0.1")
        || host == QLatin1StringView("::1");
}

// True while the window is open; an end time found in the past is reset to 0 without losing an
// extension that another caller made meanwhile.
bool routeRecoveryWindowOpen()
{
    qint64 endsAt = routeRecoveryEndsAtMs.load();
    while (endsAt > 0) {
        if (nowMs() < endsAt)
            return true;
        if (routeRecoveryEndsAtMs.compare_exchange_weak(endsAt, 0))
            return false;
    }
    return false;
}

bool freshConnectionMode()
{
    return tunnelActive.load() || routeRecoveryWindowOpen();
}

void moveWindowEndNoEarlierThan(qint64 endsAt)
{
    qint64 current = routeRecoveryEndsAtMs.load();
    while (current < endsAt && !routeRecoveryEndsAtMs.compare_exchange_weak(current, endsAt)) { }
}

void extendRouteRecoveryWindow(int lengthMs)
{
    if (lengthMs <= 0) {
        routeRecoveryEndsAtMs.store(0);
        return;
    }
    moveWindowEndNoEarlierThan(nowMs() + lengthMs);
}

void waitForRouteRecoveryRetryDelay(int attempt)
{
    const int delayMs = NetworkHandler::routeRecoveryRetryDelayMs(attempt);
    if (delayMs <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(delayMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void flushDnsAfterRequest(const QUrl &url)
{
    if (tunnelActive.load() && !isLocalUrl(url))
        DnsFlush::flushSystemDnsCache();
}

// A request that is not idempotent is repeated only when the failure proves it never reached the
// server, so no order, claim or registration is sent twice.
bool failureProvesNothingWasSent(const NetworkError &error)
{
    return error.errorCode() == QNetworkReply::ConnectionRefusedError
        || error.errorCode() == QNetworkReply::HostNotFoundError;
}

bool shouldRetry(int attempt, const NetworkError &error, const QUrl &url, const QByteArray &verb)
{
    if (attempt > NetworkHandler::MaxAttempts - 2 || !routeRecoveryWindowOpen() || isLocalUrl(url))
        return false;
    if (!error.isTimeoutError() && !error.isConnectionError())
        return false;
    return verb == "GET" || failureProvesNothingWasSent(error);
}

void prepareRetry(NetworkHandler *handler)
{
    handler->clearConnectionCache();
    DnsFlush::flushSystemDnsCache();
    extendRouteRecoveryWindow(NetworkHandler::RouteRecoveryWindowMs);
}

void warnRetry(const char *text, const QUrl &url, const NetworkError &error, int nextAttempt,
               std::source_location caller = std::source_location::current())
{
    Warner(caller) << text << ' ' << redactedUrl(url) << ' ' << error.message() << " attempt "
                   << nextAttempt + 1 << " of " << NetworkHandler::MaxAttempts;
}

// A request body that can be read once only.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_data.size() - m_position + QIODevice::bytesAvailable();
    }
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_data.size()) - m_position);
        memcpy(data, m_data.constData() + m_position, size_t(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// Qt's network thread may stop short of its read buffer's size by a few blocks.
constexpr qint64 ReadBufferMarginBytes = 1024 * 1024;

const char *const DeadlinePassed = "brelvixDeadlinePassed";
const char *const AnswerTooLarge = "brelvixAnswerTooLarge";
const char *const AnswerLimit = "brelvixAnswerLimit";

// An answer that arrived whole before the limit could stop it is refused all the same.
bool markedTooLarge(QNetworkReply *reply)
{
    if (reply->bytesAvailable() > reply->property(AnswerLimit).toLongLong())
        reply->setProperty(AnswerTooLarge, true);
    return reply->property(AnswerTooLarge).toBool();
}

// A body that could not be sent again means the server closed the connection before answering.
NetworkError failureOf(QNetworkReply *reply)
{
    if (reply->property(DeadlinePassed).toBool())
        return NetworkError(QNetworkReply::TimeoutError, QStringLiteral("Request took too long"),
                            0);
    if (reply->property(AnswerTooLarge).toBool())
        return NetworkError(QNetworkReply::UnknownContentError,
                            QStringLiteral("The server's answer is too large"),
                            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    if (reply->error() == QNetworkReply::ContentReSendError)
        return NetworkError(QNetworkReply::RemoteHostClosedError,
                            QStringLiteral("Connection closed"), 0);
    return NetworkError(reply);
}

NetworkError managerUnavailable()
{
    return NetworkError(QNetworkReply::UnknownNetworkError,
                        QStringLiteral("Network manager unavailable"), 0);
}

// getRaw and the asynchronous calls to a non-local host use an access manager of their own while
// routes change, so no pooled connection of the shared manager is reused.
QNetworkAccessManager *chooseManager(NetworkHandler *handler, const QUrl &url, bool mayUseOwn)
{
    if (!handler || !handler->networkManager())
        return nullptr;
    if (mayUseOwn && !isLocalUrl(url) && freshConnectionMode()) {
        // Owned by the handler too, so ending its requests ends this one's.
        auto *manager = new QNetworkAccessManager(handler);
        handler->configureNetworkManager(manager);
        return manager;
    }
    return handler->networkManager();
}

// Headers that tell the server who the user is.
bool isCredentialHeader(const QByteArray &name)
{
    for (const char *credential : {"Authorization", "Cookie", "Proxy-Authorization"}) {
        if (name.compare(credential, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Where a 3xx answer points, resolved against the address asked; empty for any other answer.
QUrl redirectTarget(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return {};
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    return location.isEmpty() ? QUrl() : reply->url().resolved(location);
}

// Qt tries to rewind the body of every 307 or 308 answer, redirects it does not follow included;
// ours cannot rewind, which ends such a reply with ContentReSendError, redirect and all.
bool answered(const QNetworkReply *reply)
{
    return reply->error() == QNetworkReply::NoError
        || (reply->error() == QNetworkReply::ContentReSendError
            && !redirectTarget(reply).isEmpty());
}

QList<QNetworkReply *> repliesOnTheirWay(const QNetworkAccessManager *manager)
{
    QList<QNetworkReply *> replies =
        manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    replies.removeIf([](const QNetworkReply *reply) { return reply->isFinished(); });
    return replies;
}

void logRequestStart(const QUrl &url)
{
    Logger() << "request url: " << redactedUrl(url);
}

void logRequestEnd(const QUrl &url, const QElapsedTimer &timer)
{
    Logger() << "request completed in " << timer.elapsed() << "ms: " << redactedUrl(url);
}

} // namespace

// --- NetworkRequest -------------------------------------------------------------------------

NetworkRequest::NetworkRequest(NetworkHandler *handler)
    : m_handler(handler)
    , m_timeoutMs(defaultTimeoutMs.load())
{ }

void NetworkRequest::setDefaultTimeout(int milliseconds)
{
    defaultTimeoutMs.store(milliseconds);
}

NetworkRequest &NetworkRequest::url(const QUrl &url)
{
    m_url = url;
    return *this;
}

NetworkRequest &NetworkRequest::body(const QByteArray &body)
{
    m_body = body;
    return *this;
}

NetworkRequest &NetworkRequest::authToken(const QString &token)
{
    m_authToken = token;
    return *this;
}

NetworkRequest &NetworkRequest::followRedirects(bool follow)
{
    m_followRedirects = follow;
    return *this;
}

NetworkRequest &NetworkRequest::timeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
    return *this;
}

NetworkRequest &NetworkRequest::deadline(int milliseconds)
{
    m_deadlineMs = milliseconds;
    return *this;
}

NetworkRequest &NetworkRequest::header(const QByteArray &name, const QByteArray &value)
{
    m_headers.insert(name, value);
    return *this;
}

NetworkRequest &
NetworkRequest::headers(std::initializer_list<std::pair<QByteArray, QByteArray>> headers)
{
    for (const auto &[name, value] : headers)
        header(name, value);
    return *this;
}

NetworkRequest &NetworkRequest::endsWithContext()
{
    m_endsWithContext = true;
    return *this;
}

QJsonDocument NetworkRequest::get()
{
    return QJsonDocument::fromJson(execute("GET", Flow::Shared));
}

QJsonDocument NetworkRequest::post()
{
    return QJsonDocument::fromJson(execute("POST", Flow::Shared));
}

bool NetworkRequest::put()
{
    execute("PUT", Flow::Shared);
    return true;
}

QJsonDocument NetworkRequest::putJson()
{
    return QJsonDocument::fromJson(execute("PUT", Flow::Shared));
}

QByteArray NetworkRequest::getRaw()
{
    return execute("GET", Flow::Raw);
}

void NetworkRequest::getAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                              std::function<void(NetworkError)> onError)
{
    executeAsync("GET", context, parsingJson(std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::getRawAsync(QObject *context, std::function<void(QByteArray)> onSuccess,
                                 std::function<void(NetworkError)> onError)
{
    executeAsync("GET", context, std::move(onSuccess), std::move(onError), false);
}

void NetworkRequest::postAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                               std::function<void(NetworkError)> onError)
{
    executeAsync("POST", context, parsingJson(std::move(onSuccess)), std::move(onError), true);
}

void NetworkRequest::putAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                              std::function<void(NetworkError)> onError)
{
    executeAsync("PUT", context, parsingJson(std::move(onSuccess)), std::move(onError), true);
}

std::function<void(QByteArray)>
NetworkRequest::parsingJson(std::function<void(QJsonDocument)> onSuccess)
{
    if (!onSuccess)
        return {};
    return [onSuccess = std::move(onSuccess)](const QByteArray &body) {
        onSuccess(QJsonDocument::fromJson(body));
    };
}

QNetworkRequest NetworkRequest::buildRequest(bool sendsJson) const
{
    QNetworkRequest request(m_url);
    if (sendsJson)
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/json"));
    applyHeaders(request);
    return request;
}

void NetworkRequest::applyHeaders(QNetworkRequest &request) const
{
    request.setTransferTimeout(m_timeoutMs);
    if (freshConnectionMode()) {
        request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setRawHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    }
    // Redirects are followed here, not by Qt, which would send the token and body to any host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (m_leftOrigin) {
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    }
    if (!m_authToken.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + m_authToken.toUtf8());
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        request.setRawHeader(it.key(), it.value());
}

void NetworkRequest::enforceLimits(QNetworkReply *reply, bool json) const
{
    const auto endWith = [reply](const char *reason) {
        if (reply->isFinished())
            return;
        reply->setProperty(reason, true);
        reply->abort();
    };
    QTimer::singleShot(m_deadlineMs, reply, [endWith] { endWith(DeadlinePassed); });
    const qint64 limit = json ? MaxJsonAnswerBytes : MaxRawAnswerBytes;
    reply->setProperty(AnswerLimit, limit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, endWith, limit] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit)
            endWith(AnswerTooLarge);
    });
    // A chunked or close-delimited answer declares no length. Qt's network thread stops reading
    // the socket once this much waits unread, so an endless answer cannot outrun the check below
    // (progress signals come at most every 100 ms, readyRead only once the queue drains).
    reply->setReadBufferSize(limit + ReadBufferMarginBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, endWith, limit] {
        if (reply->bytesAvailable() > limit)
            endWith(AnswerTooLarge);
    });
}

QNetworkReply *NetworkRequest::send(QNetworkAccessManager *manager, const QNetworkRequest &request,
                                    const QByteArray &verb) const
{
    if (verb == "GET")
        return m_body.isEmpty() ? manager->get(request)
                                : manager->sendCustomRequest(request, verb, m_body);
    // Qt's HTTP channel silently sends a request again when the server closes the connection
    // before answering, if it can rewind the body. An order, a claim or a registration must reach
    // the server at most once, so these bodies go out through a device that cannot be rewound.
    QNetworkRequest once(request);
    once.setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
    once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new OneShotBody(m_body);
    QNetworkReply *reply = verb == "POST" ? manager->post(once, body)
        : verb == "PUT"                   ? manager->put(once, body)
                                          : manager->sendCustomRequest(once, verb, body);
    body->setParent(reply);
    return reply;
}

bool NetworkRequest::carriesCredentials() const
{
    if (!m_authToken.isEmpty())
        return true;
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        if (isCredentialHeader(it.key()))
            return true;
    }
    return false;
}

NetworkRequest::Redirect NetworkRequest::takeRedirect(QNetworkReply *reply, QByteArray &verb,
                                                      int &hops, NetworkError &refusal)
{
    const QUrl target = redirectTarget(reply);
    if (!m_followRedirects || target.isEmpty())
        return Redirect::None;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (++hops > MaxRedirectHops) {
        refusal = NetworkError(QNetworkReply::TooManyRedirectsError,
                               QStringLiteral("Too many redirects"), status);
        return Redirect::Refused;
    }
    const RedirectRule::Decision decision =
        RedirectRule::decide(m_url, target, status, carriesCredentials(), !m_body.isEmpty());
    if (!decision.follows()) {
        refusal = NetworkError(QNetworkReply::InsecureRedirectError, decision.refusal, status);
        return Redirect::Refused;
    }
    if (decision.becomesGet) {
        verb = "GET";
        m_body.clear();
    }
    // A request that carries credentials never gets here. Of the caller's headers only those
    // known to be safe anywhere go along (the download's User-Agent among them); the first
    // server's cookies stay behind.
    if (decision.leavesOrigin) {
        m_leftOrigin = true;
        m_headers.removeIf([](decltype(m_headers)::iterator header) {
            return !RedirectRule::carriedToAnotherOrigin(header.key());
        });
    }
    m_url = target;
    return Redirect::Follow;
}

QByteArray NetworkRequest::execute(const QByteArray &askedVerb, Flow flow)
{
    const bool raw = flow == Flow::Raw;
    const char *retryWarning = raw ? "Retrying raw request after route transition error:"
                                   : "Retrying request after route transition error:";
    QByteArray verb = askedVerb;
    int hops = 0;
    for (int attempt = 0;;) {
        const QNetworkRequest request = buildRequest(!raw);
        logRequestStart(m_url);
        QNetworkAccessManager *manager = chooseManager(m_handler, m_url, raw);
        if (!manager)
            throw managerUnavailable();
        // A manager made for this attempt alone goes with it, its reply included.
        std::unique_ptr<QNetworkAccessManager> ownManager(
            manager == m_handler->networkManager() ? nullptr : manager);

        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = send(manager, request, verb);
        enforceLimits(reply, !raw);
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
        }
        logRequestEnd(m_url, timer);
        flushDnsAfterRequest(m_url);

        if (answered(reply) && !markedTooLarge(reply)) {
            NetworkError refusal = managerUnavailable();
            const Redirect redirect = takeRedirect(reply, verb, hops, refusal);
            const QByteArray body = redirect == Redirect::None ? reply->readAll() : QByteArray();
            reply->deleteLater();
            if (redirect == Redirect::Refused)
                throw refusal;
            if (redirect == Redirect::None)
                return body;
            continue;
        }
        const NetworkError error = failureOf(reply);
        reply->deleteLater();
        ownManager.reset();
        if (!m_handler || !shouldRetry(attempt, error, m_url, verb))
            throw error;
        ++attempt;
        warnRetry(retryWarning, m_url, error, attempt);
        prepareRetry(m_handler);
        waitForRouteRecoveryRetryDelay(attempt);
    }
}

void NetworkRequest::executeAsync(const QByteArray &verb, QObject *context,
                                  std::function<void(QByteArray)> onSuccess,
                                  std::function<void(NetworkError)> onError, bool sendsJson)
{
    using Attempt = std::function<void(int)>;
    auto holder = std::make_shared<Attempt>();
    const std::weak_ptr<Attempt> weakHolder = holder;
    const QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The request as redirects leave it, shared by every attempt.
    struct Course
    {
        NetworkRequest request;
        QByteArray verb;
        int hops = 0;
    };
    auto course = std::make_shared<Course>(Course{*this, verb});

    // Each pending reply or retry timer keeps the attempt function alive; nothing else does.
    *holder = [course, guard, hasContext, weakHolder, onSuccess, onError, sendsJson](int attempt) {
        const std::shared_ptr<Attempt> self = weakHolder.lock();
        if (!self || (hasContext && !guard))
            return;
        const NetworkRequest &request = course->request;
        NetworkHandler *handler = request.m_handler;
        QNetworkAccessManager *manager = chooseManager(handler, request.m_url, true);
        if (!manager) {
            if (onError)
                onError(managerUnavailable());
            return;
        }
        const bool ownManager = manager != handler->networkManager();
        const QNetworkRequest networkRequest = request.buildRequest(sendsJson);
        const QUrl url = request.m_url;
        logRequestStart(url);
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply *reply = request.send(manager, networkRequest, course->verb);
        request.enforceLimits(reply, sendsJson);
        if (ownManager)
            QObject::connect(reply, &QObject::destroyed, manager, &QObject::deleteLater);
        QObject *receiver = hasContext ? guard.data() : reply;
        // A reply that has finished is on its way out already (from inside its own finished
        // signal, as an answer handler that lets go of its context would be).
        if (hasContext && request.m_endsWithContext) {
            QObject::connect(receiver, &QObject::destroyed, reply, [reply] {
                if (!reply->isFinished())
                    delete reply;
            });
        }
        QObject::connect(reply, &QNetworkReply::finished, receiver, [=]() {
            logRequestEnd(url, *timer);
            flushDnsAfterRequest(url);
            if (answered(reply) && !markedTooLarge(reply)) {
                NetworkError refusal = managerUnavailable();
                switch (course->request.takeRedirect(reply, course->verb, course->hops, refusal)) {
                case Redirect::Follow:
                    (*self)(attempt);
                    return;
                case Redirect::Refused:
                    if (onError)
                        onError(refusal);
                    return;
                case Redirect::None:
                    break;
                }
                const QByteArray body = reply->readAll();
                if (onSuccess)
                    onSuccess(body);
                return;
            }
            const NetworkError error = failureOf(reply);
            NetworkHandler *retryHandler = course->request.m_handler;
            if (retryHandler && shouldRetry(attempt, error, url, course->verb)) {
                warnRetry("Retrying async request after route transition error:", url, error,
                          attempt + 1);
                prepareRetry(retryHandler);
                QObject *timerReceiver = hasContext ? guard.data() : retryHandler;
                QTimer::singleShot(NetworkHandler::routeRecoveryRetryDelayMs(attempt + 1),
                                   Qt::PreciseTimer, timerReceiver,
                                   [self, attempt]() { (*self)(attempt + 1); });
                return;
            }
            if (onError)
                onError(error);
        });
        // Replies are released whether or not anyone still listens for them.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    (*holder)(0);
}

// --- NetworkHandler -------------------------------------------------------------------------

NetworkHandler::NetworkHandler(QObject *parent) : NetworkHandler(QString(), parent)
{ }

NetworkHandler::NetworkHandler(const QString &proxyUrl, QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
    , m_proxyUrl(proxyUrl)
{
    configureNetworkManager();
}

namespace {

QPointer<NetworkHandler> createdProxyInstance;

} // namespace

NetworkHandler *NetworkHandler::getDirectInstance()
{
    static NetworkHandler instance;
    return &instance;
}

NetworkHandler *NetworkHandler::getProxyInstance()
{
    static NetworkHandler instance(s_proxyUrl);
    createdProxyInstance = &instance;
    return &instance;
}

void NetworkHandler::endSharedInstances()
{
    getDirectInstance()->endRequests();
    if (createdProxyInstance)
        createdProxyInstance->endRequests();
}

void NetworkHandler::endRequests()
{
    // Deleting a manager deletes its replies without a finished signal: no answer handler runs.
    qDeleteAll(findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly));
}

void NetworkHandler::setProxyUrl(const QString &proxyUrl)
{
    s_proxyUrl = proxyUrl;
}

void NetworkHandler::configureNetworkManager()
{
    configureNetworkManager(m_manager);
}

void NetworkHandler::configureNetworkManager(QNetworkAccessManager *manager) const
{
    if (!manager)
        return;
    if (m_proxyUrl.isEmpty()) {
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        return;
    }
    const QUrl proxy(m_proxyUrl, QUrl::TolerantMode);
    manager->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy.host(QUrl::FullyDecoded),
                                    quint16(proxy.port(8080)), proxy.userName(QUrl::FullyDecoded),
                                    proxy.password(QUrl::FullyDecoded)));
}

NetworkRequest NetworkHandler::request()
{
    return NetworkRequest(this);
}

void NetworkHandler::setTunnelActive(bool active)
{
    tunnelActive.exchange(active);
}

bool NetworkHandler::isTunnelActive()
{
    return tunnelActive.load();
}

bool NetworkHandler::isRouteRecoveryActive()
{
    return routeRecoveryWindowOpen();
}

void NetworkHandler::beginRouteRecovery(int lengthMs)
{
    if (lengthMs <= 0) {
        routeRecoveryEndsAtMs.exchange(0);
        clearConnectionCaches();
        return;
    }
    clearConnectionCaches();
    DnsFlush::flushSystemDnsCache();
    moveWindowEndNoEarlierThan(nowMs() + lengthMs);
}

void NetworkHandler::clearConnectionCaches()
{
    getDirectInstance()->clearConnectionCache();
    getProxyInstance()->clearConnectionCache();
}

void NetworkHandler::recoverAfterRouteError()
{
    clearConnectionCache();
    DnsFlush::flushSystemDnsCache();
    moveWindowEndNoEarlierThan(nowMs() + RouteRecoveryWindowMs);
}

// Clearing the caches ends the manager's network thread, and with it every request still on its
// way: left alone, each would wait for its time-out. They end now, from the event loop, failing
// as an abort does, so the callers report them (or send them again where the retry rule allows).
void NetworkHandler::clearConnectionCache()
{
    if (!m_manager)
        return;
    const QList<QNetworkReply *> onTheirWay = repliesOnTheirWay(m_manager);
    m_manager->clearAccessCache();
    m_manager->clearConnectionCache();
    for (QNetworkReply *reply : onTheirWay)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

int NetworkHandler::routeRecoveryRetryDelayMs(int attempt)
{
    if (attempt < 0)
        return 0;
    if (attempt >= MaxAttempts)
        return DefaultRetryDelaysMs.back();
    return retryDelaysMs[size_t(attempt)];
}

void NetworkHandler::setRouteRecoveryRetryDelays(const std::array<int, MaxAttempts> &delaysMs)
{
    retryDelaysMs = delaysMs;
}

void NetworkHandler::setClock(std::function<qint64()> now)
{
    windowClock = std::move(now);
}

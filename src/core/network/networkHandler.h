#pragma once

#include "networkError.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <array>
#include <functional>
#include <initializer_list>
#include <utility>

class NetworkHandler;

// One HTTP request, filled with chained setters and run synchronously (waiting in a nested event
// loop, throwing NetworkError) or asynchronously (answer or NetworkError in a callback).
class NetworkRequest
{
public:
    // Larger answers are refused: JSON answers, and raw documents (node documents).
    static constexpr qint64 MaxJsonAnswerBytes = 8 * 1024 * 1024;
    static constexpr qint64 MaxRawAnswerBytes = 32 * 1024 * 1024;
    static constexpr int DefaultDeadlineMs = 120000;
    static constexpr int DefaultTimeoutMs = 15000;
    // Redirects a request follows; the next one ends it with TooManyRedirectsError.
    static constexpr int MaxRedirectHops = 10;

    explicit NetworkRequest(NetworkHandler *handler);

    // The inactivity time-out requests start with; tests shorten it, DefaultTimeoutMs restores it.
    static void setDefaultTimeout(int milliseconds);

    NetworkRequest &url(const QUrl &url);
    NetworkRequest &body(const QByteArray &body);
    NetworkRequest &authToken(const QString &token);
    NetworkRequest &followRedirects(bool follow);
    // Inactivity time-out: the longest the connection may stay quiet.
    NetworkRequest &timeout(int milliseconds);
    // The longest the whole request may take, however steadily the answer arrives.
    NetworkRequest &deadline(int milliseconds);
    NetworkRequest &header(const QByteArray &name, const QByteArray &value);
    NetworkRequest &headers(std::initializer_list<std::pair<QByteArray, QByteArray>> headers);
    // An asynchronous request that ends when its context goes: its reply goes with it unanswered,
    // which closes its connection at once, so a peer that holds its answer is not kept waiting,
    // and Qt's network thread is not left waiting on it for anything.
    NetworkRequest &endsWithContext();

    // A body that is not JSON is no failure: the result is then a null document.
    QJsonDocument get();
    QJsonDocument post();
    bool put();
    // PUT whose answer is read, for callers that must see the backend's verdict.
    QJsonDocument putJson();
    QByteArray getRaw();

    void getAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                  std::function<void(NetworkError)> onError);
    void getRawAsync(QObject *context, std::function<void(QByteArray)> onSuccess,
                     std::function<void(NetworkError)> onError);
    void postAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                   std::function<void(NetworkError)> onError);
    void putAsync(QObject *context, std::function<void(QJsonDocument)> onSuccess,
                  std::function<void(NetworkError)> onError);

private:
    enum class Flow { Shared, Raw };
    enum class Redirect { None, Follow, Refused };

    QByteArray execute(const QByteArray &askedVerb, Flow flow);
    void executeAsync(const QByteArray &verb, QObject *context,
                      std::function<void(QByteArray)> onSuccess,
                      std::function<void(NetworkError)> onError, bool sendsJson);
    QNetworkRequest buildRequest(bool sendsJson) const;
    // Ends the reply early, marked for failureOf, past the deadline or the size limit.
    void enforceLimits(QNetworkReply *reply, bool json) const;
    void applyHeaders(QNetworkRequest &request) const;
    QNetworkReply *send(QNetworkAccessManager *manager, const QNetworkRequest &request,
                        const QByteArray &verb) const;
    // The session token, given with authToken() or as a raw header, or a cookie.
    [[nodiscard]] bool carriesCredentials() const;
    // Points this request at the target of a redirect answer when RedirectRule allows it; verb
    // and body change as the status asks. Refused fills refusal.
    Redirect takeRedirect(QNetworkReply *reply, QByteArray &verb, int &hops, NetworkError &refusal);
    static std::function<void(QByteArray)>
    parsingJson(std::function<void(QJsonDocument)> onSuccess);

    QPointer<NetworkHandler> m_handler;
    QUrl m_url;
    QByteArray m_body;
    QString m_authToken;
    QMap<QByteArray, QByteArray> m_headers;
    bool m_followRedirects = true;
    bool m_endsWithContext = false;
    bool m_leftOrigin = false; // a redirect led to another origin
    int m_timeoutMs;
    int m_deadlineMs = DefaultDeadlineMs;
};

// Owner of an access manager that ignores the system proxy settings, and of the process-wide
// route-recovery state that decides when requests go out on fresh connections and are retried.
class NetworkHandler : public QObject
{
    Q_OBJECT

public:
    explicit NetworkHandler(QObject *parent = nullptr);
    NetworkHandler(const QString &proxyUrl, QObject *parent = nullptr);

    static NetworkHandler *getDirectInstance();
    static NetworkHandler *getProxyInstance();
    // Ends the requests of the shared handlers and deletes their access managers; requests made
    // afterwards fail at once. Runs while the application object still exists (see
    // SharedNetworkScope): a manager's thread must not outlive it.
    static void endSharedInstances();
    // Deletes this handler's access managers with the requests they carry.
    void endRequests();
    static void setProxyUrl(const QString &proxyUrl);

    [[nodiscard]] QNetworkAccessManager *networkManager() const { return m_manager; }
    void configureNetworkManager();
    void configureNetworkManager(QNetworkAccessManager *manager) const;

    [[nodiscard]] NetworkRequest request();

    // Route recovery: the tunnel flag and the window in which failed requests are retried.
    static void setTunnelActive(bool active);
    static bool isTunnelActive();
    static bool isRouteRecoveryActive();
    static void beginRouteRecovery(int lengthMs);
    static void clearConnectionCaches();
    void recoverAfterRouteError();
    void clearConnectionCache();

    // Length of the window every retry extends to, and the delays before attempts 1 to 4.
    static constexpr int RouteRecoveryWindowMs = 75000;
    static constexpr int MaxAttempts = 5;
    static constexpr std::array<int, MaxAttempts> DefaultRetryDelaysMs{0, 1500, 4000, 8000, 15000};
    static int routeRecoveryRetryDelayMs(int attempt);
    // Tests shorten the delays; the default table is restored with DefaultRetryDelaysMs.
    static void setRouteRecoveryRetryDelays(const std::array<int, MaxAttempts> &delaysMs);
    // Milliseconds since the epoch that the window is measured in; tests replace the clock to
    // let the window run out, an empty function restores the system clock.
    static void setClock(std::function<qint64()> now);

private:
    static QString s_proxyUrl;

    QPointer<QNetworkAccessManager> m_manager;
    QString m_proxyUrl;

    friend class NetworkRequest;
};

// Declared right after the application object, so the shared network objects end before it does
// however the program or test leaves its scope.
class SharedNetworkScope
{
public:
    SharedNetworkScope() = default;
    ~SharedNetworkScope() { NetworkHandler::endSharedInstances(); }
    SharedNetworkScope(const SharedNetworkScope &) = delete;
    SharedNetworkScope &operator=(const SharedNetworkScope &) = delete;
};

#pragma once

#include "answerWait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTcpServer;
class QTcpSocket;

// A gate a scripted answer waits behind: the backend reads the request at once and sends the
// answer only once the test opens the gate, so a test orders an answer after its own steps
// without guessing how long they take.
class FakeGate : public QObject
{
    Q_OBJECT

public:
    void open();
    [[nodiscard]] bool isOpen() const { return m_open; }

signals:
    void opened();

private:
    bool m_open = false;
};

// One request as the fake backend received it.
struct RecordedRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names as sent
    QByteArray body;
    int connectionId = 0; // the TCP connection it came on, counted from 1
    qint64 receivedAtMs = 0; // since the backend started

    // Value of a header, looked up without regard to case; empty when absent.
    [[nodiscard]] QByteArray header(const QByteArray &name) const;
    [[nodiscard]] bool hasHeader(const QByteArray &name) const;
    [[nodiscard]] QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

// A scripted answer.
struct FakeReply
{
    enum class Mode {
        Answer,
        NoAnswer,
        CloseConnection,
        ResetConnection,
        Trickle,
        EndlessChunked,
        EndlessUnframed
    };

    Mode mode = Mode::Answer;
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> extraHeaders;
    int delayMs = 0;
    std::shared_ptr<FakeGate> gate; // when set, the answer waits until it opens

    // {"msg": "success", "data": data}; data left out when undefined.
    static FakeReply success(const QJsonValue &data = QJsonValue(QJsonValue::Undefined));
    // {"msg": msg} with the given HTTP status.
    static FakeReply failure(const QString &msg, int status = 200);
    static FakeReply json(const QJsonDocument &document, int status = 200);
    static FakeReply raw(const QByteArray &body, int status = 200,
                         const QByteArray &contentType = "text/plain");
    static FakeReply noAnswer();
    static FakeReply closeConnection();
    // Drops the connection with a TCP reset instead of an orderly close.
    static FakeReply resetConnection();
    // Announces a large body, then sends one byte of it every delayMs (default 50) without end,
    // so the connection never goes quiet.
    static FakeReply trickle();
    // A 200 answer without a declared length whose body never ends, sent from a thread of its
    // own as fast as the client takes it: in chunks (chunked) or until the connection closes.
    static FakeReply endless(bool chunked);

    FakeReply withDelay(int milliseconds) const;
    FakeReply heldBy(std::shared_ptr<FakeGate> until) const;
    FakeReply withHeader(const QByteArray &name, const QByteArray &value) const;
};
Q_DECLARE_METATYPE(FakeReply)

// The project's stand-in for the operator's backend: a small HTTP/1.1 server on a loopback
// address and a free port that answers with scripted replies and records every request.
// It runs on the thread that created it, so synchronous client calls (nested event loops) work.
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<FakeReply(const RecordedRequest &)>;

    explicit FakeBackend(const QHostAddress &address = QHostAddress::LocalHost,
                         QObject *parent = nullptr);
    ~FakeBackend() override;

    // A backend on the given port (0: a free one), or null with the reason in error when it
    // cannot listen there or the address is not a loopback address.
    static std::unique_ptr<FakeBackend> listenOn(const QHostAddress &address, quint16 port,
                                                 QString *error = nullptr);

    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString baseUrl() const; // "http://127.0.0.1:port", no trailing slash
    [[nodiscard]] QUrl url(const QString &path) const;

    // The reply for every request to method + path (query ignored), replacing an earlier one.
    void on(const QByteArray &method, const QString &path, const FakeReply &reply);
    void on(const QByteArray &method, const QString &path, Handler handler);
    // Replies used once each, in order, before the standing reply of method + path.
    void enqueue(const QByteArray &method, const QString &path, const FakeReply &reply);
    // Asked before every route: a reply it gives answers in their place (a backend that cannot
    // be reached on some paths); none leaves the request to the routes. An empty one ends it.
    using Override = std::function<std::optional<FakeReply>(const RecordedRequest &)>;
    void setOverride(Override override) { m_override = std::move(override); }

    // Forgets every route, queued reply, the override, recorded request, unexpected request and
    // the count of endless bytes taken; strictness stays.
    void reset();

    // A strict backend still answers a request no route or queued reply covers with 404, and also
    // keeps it as unexpected: tests that pin an exact sequence of requests check at cleanup that
    // there were none.
    void setStrict(bool strict) { m_strict = strict; }
    // "METHOD /path" of each unexpected request, in arrival order.
    [[nodiscard]] QStringList unexpectedRequests() const { return m_unexpected; }

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QString &path) const;
    [[nodiscard]] int connectionCount() const { return m_connectionCount; }
    // The send buffer of a connection an endless body pours into, small so that what the client
    // has taken is close to what it read.
    static constexpr int EndlessSendBufferBytes = 64 * 1024;
    // Bytes of endless bodies the client's side of the connection has taken so far.
    [[nodiscard]] qint64 endlessBytesTaken() const { return m_endlessBytesTaken.load(); }
    // Whether the client has stopped taking an endless body: nothing has gone out for 50 ms, or
    // the client ended the connection.
    [[nodiscard]] bool endlessBodyHeldUp() const { return m_endlessBodyHeldUp.load(); }
    // Runs the event loop until at least count requests have arrived (false on time-out).
    bool waitForRequests(int count, int timeoutMs = AnswerWaitMs);

    // Makes this the backend of ApiEndpoints for the current process (before first use).
    void exportAsApiBaseUrl() const;

signals:
    void requestReceived(const RecordedRequest &request);

private:
    struct NotListening
    {
    };
    FakeBackend(NotListening, const QHostAddress &address, QObject *parent);

    struct Route
    {
        Handler handler;
        QList<FakeReply> queued;
    };

    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void send(QTcpSocket *socket, const FakeReply &reply, bool close);
    FakeReply replyFor(const RecordedRequest &request);
    static void write(QTcpSocket *socket, const FakeReply &reply, bool close);
    void pour(QTcpSocket *socket, bool chunked);
    void stopPouring();

    QTcpServer *m_server;
    QHostAddress m_address;
    QHash<QString, Route> m_routes;
    Override m_override;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, int> m_connectionIds;
    int m_connectionCount = 0;
    std::atomic<qint64> m_endlessBytesTaken{0};
    std::atomic<bool> m_endlessBodyHeldUp{false};
    std::atomic<bool> m_stopPouring{false};
    std::vector<std::thread> m_pourers;
    QElapsedTimer m_clock;
    bool m_strict = false;
    QStringList m_unexpected;
};

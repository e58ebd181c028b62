/*
 * Serves scripted HTTP/1.1 answers on a real loopback socket. Bytes are buffered per connection
 * until a whole request is there; it is then recorded, announced by a signal and given a reply,
 * whose gate, delay and mode decide when and how it goes out. This runs on the event loop of the
 * backend's thread, so a test has to keep that loop turning. Endless bodies are the exception:
 * threads write them, and these are joined before the counters they share are reset or the object
 * goes.
 */
#include "fakeBackend.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Registration and lookup both build their key here, so "get" and "GET" meet in "GET /path". The
// path stays case-sensitive, and requests are looked up without their query.
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        // Other codes still make a valid status line, such as "HTTP/1.1 418 Status".
        return "Status";
    }
}

// With a linger time of zero, closing the socket sends a reset instead of a FIN.
void resetOnClose(QTcpSocket *socket)
{
    const linger option{1, 0};
    setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

} // namespace

// The first of several headers with the same name wins. A missing header and an empty one both
// give an empty value; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// An undefined value leaves "data" out of the envelope, while a null one is sent as "data":null.
FakeReply FakeReply::success(const QJsonValue &data)
{
    QJsonObject envelope{{QStringLiteral("msg"), QStringLiteral("success")}};
    if (!data.isUndefined())
        envelope.insert(QStringLiteral("data"), data);
    return json(QJsonDocument(envelope));
}

FakeReply FakeReply::failure(const QString &msg, int status)
{
    return json(QJsonDocument(QJsonObject{{QStringLiteral("msg"), msg}}), status);
}

FakeReply FakeReply::json(const QJsonDocument &document, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.body = document.toJson(QJsonDocument::Compact);
    return reply;
}

FakeReply FakeReply::raw(const QByteArray &body, int status, const QByteArray &contentType)
{
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// The delay is the pause between single bytes here, not a wait before the answer. At 50 ms a byte,
// the 1,000,000 bytes that send() promises would take almost 14 hours, so data keeps coming but
// the body does not finish within a test.
FakeReply FakeReply::trickle()
{
    FakeReply reply;
    reply.mode = Mode::Trickle;
    reply.delayMs = 50;
    return reply;
}

FakeReply FakeReply::endless(bool chunked)
{
    FakeReply reply;
    reply.mode = chunked ? Mode::EndlessChunked : Mode::EndlessUnframed;
    return reply;
}

FakeReply FakeReply::noAnswer()
{
    FakeReply reply;
    reply.mode = Mode::NoAnswer;
    return reply;
}

FakeReply FakeReply::closeConnection()
{
    FakeReply reply;
    reply.mode = Mode::CloseConnection;
    return reply;
}

FakeReply FakeReply::resetConnection()
{
    FakeReply reply;
    reply.mode = Mode::ResetConnection;
    return reply;
}

// Works on a copy, so one reply can be varied for several routes and the calls can be chained.
// Endless replies and those without an answer ignore the delay.
FakeReply FakeReply::withDelay(int milliseconds) const
{
    FakeReply copy = *this;
    copy.delayMs = milliseconds;
    return copy;
}

FakeReply FakeReply::heldBy(std::shared_ptr<FakeGate> until) const
{
    FakeReply copy = *this;
    copy.gate = std::move(until);
    return copy;
}

void FakeGate::open()
{
    if (m_open)
        return;
    // Set before the signal goes out: a request answered from one of its slots finds the gate open
    // instead of waiting for a signal that does not come again.
    m_open = true;
    emit opened();
}

FakeReply FakeReply::withHeader(const QByteArray &name, const QByteArray &value) const
{
    FakeReply copy = *this;
    copy.extraHeaders.append({name, value});
    return copy;
}

FakeBackend::FakeBackend(NotListening, const QHostAddress &address, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_address(address)
{
    // Arrival times count from here. reset() leaves the clock running, so times taken before and
    // after it can be compared.
    m_clock.start();
    connect(m_server, &QTcpServer::newConnection, this, &FakeBackend::acceptConnections);
}

FakeBackend::FakeBackend(const QHostAddress &address, QObject *parent)
    : FakeBackend(NotListening{}, address, parent)
{
    if (!address.isLoopback())
        qFatal("FakeBackend: %s is not a loopback address", qPrintable(address.toString()));
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide; port() tells which one it was.
    if (!m_server->listen(address, 0))
        qFatal("FakeBackend: cannot listen on %s: %s", qPrintable(address.toString()),
               qPrintable(m_server->errorString()));
}

// Reports a refused address or a port already in use through null and the error text, where the
// public constructor ends the program.
std::unique_ptr<FakeBackend> FakeBackend::listenOn(const QHostAddress &address, quint16 port,
                                                   QString *error)
{
    if (!address.isLoopback()) {
        if (error)
            *error = QStringLiteral("not a loopback address");
        return nullptr;
    }
    std::unique_ptr<FakeBackend> backend(new FakeBackend(NotListening{}, address, nullptr));
    if (backend->m_server->listen(address, port))
        return backend;
    if (error)
        *error = backend->m_server->errorString();
    return nullptr;
}

FakeBackend::~FakeBackend()
{
    // The threads use this object's members, and destroying a std::thread that was not joined ends
    // the program.
    stopPouring();
}

quint16 FakeBackend::port() const
{
    return m_server->serverPort();
}

QString FakeBackend::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_address.toString()).arg(port());
}

QUrl FakeBackend::url(const QString &path) const
{
    return QUrl(baseUrl() + path);
}

void FakeBackend::on(const QByteArray &method, const QString &path, const FakeReply &reply)
{
    on(method, path, [reply](const RecordedRequest &) { return reply; });
}

void FakeBackend::on(const QByteArray &method, const QString &path, Handler handler)
{
    // Replaces the handler alone; replies already queued for the route are still given first.
    m_routes[routeKey(method, path)].handler = std::move(handler);
}

// Each queued reply serves one request, in the order added. Once they are used up, the route's
// handler answers again, or a 404 if it has none.
void FakeBackend::enqueue(const QByteArray &method, const QString &path, const FakeReply &reply)
{
    m_routes[routeKey(method, path)].queued.append(reply);
}

void FakeBackend::reset()
{
    // Comes first, because a thread still running would write to the counters cleared below. Open
    // connections and the strict setting are left as they are.
    stopPouring();
    m_routes.clear();
    m_override = {};
    m_requests.clear();
    m_unexpected.clear();
    m_endlessBytesTaken = 0;
    m_endlessBodyHeldUp = false;
}

QList<RecordedRequest> FakeBackend::requestsTo(const QString &path) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

// Counts the requests recorded since the last reset(), not since this call. The server lives in
// the same event loop as the waiting test, so the loop has to be turned here for requests to
// arrive at all.
bool FakeBackend::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() leaves deleteLater() calls undone; without this, ended sockets would
        // linger for the whole wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return m_requests.size() >= count;
}

void FakeBackend::exportAsApiBaseUrl() const
{
    qputenv("BRELVIX_API_BASE_URL", baseUrl().toUtf8());
}

void FakeBackend::acceptConnections()
{
    // One signal may stand for several waiting connections.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Numbers are not reused, so equal ids on two requests show that the client kept its
        // connection.
        m_connectionIds.insert(socket, ++m_connectionCount);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The maps are keyed by address, which a later socket may get again once this one is
            // deleted.
            m_buffers.remove(socket);
            m_connectionIds.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeBackend::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A read may bring several requests or only part of one. Whole ones are answered in turn; a
    // part stays buffered and is parsed from its start again when more arrives.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // Missing parts of a malformed request line come out empty through value(), where at()
        // would go out of range.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        RecordedRequest request;
        request.method = requestLine.value(0);
        const QUrl target(QString::fromLatin1(requestLine.value(1)));
        request.path = target.path();
        request.query = QUrlQuery(target);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // With the blank line found at 60 and a Content-Length of 10, the request takes 60 + 4 +
        // 10 = 74 bytes; with fewer buffered, it waits.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (buffer.size() < total)
            return;
        request.body = buffer.mid(headerEnd + 4, contentLength);
        buffer.remove(0, total);
        request.connectionId = m_connectionIds.value(socket);
        request.receivedAtMs = m_clock.elapsed();
        // Recorded and announced before the reply is chosen, so a directly connected slot can
        // still set the reply for this very request.
        m_requests.append(request);
        emit requestReceived(request);
        answer(socket, request);
    }
}

// The override is asked first and passes a request on by returning no reply. Then come the route's
// queue and its handler. In strict mode a request that none of them takes is noted as unexpected,
// though the client gets the same 404.
FakeReply FakeBackend::replyFor(const RecordedRequest &request)
{
    if (m_override) {
        if (std::optional<FakeReply> reply = m_override(request))
            return *std::move(reply);
    }
    const QString key = routeKey(request.method, request.path);
    auto route = m_routes.find(key);
    if (route != m_routes.end() && !route->queued.isEmpty())
        return route->queued.takeFirst();
    if (route != m_routes.end() && route->handler)
        return route->handler(request);
    if (m_strict)
        m_unexpected.append(key);
    return FakeReply::failure(QStringLiteral("not found"), 404);
}

void FakeBackend::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    // Chosen on arrival even when a gate holds it back, so queued replies are handed out in the
    // order of the requests, not of the gates' opening.
    const FakeReply reply = replyFor(request);
    const bool close = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
    if (reply.gate && !reply.gate->isOpen()) {
        // With the socket as context, a client that leaves before the gate opens takes the pending
        // answer with it.
        connect(
            reply.gate.get(), &FakeGate::opened, socket,
            [this, socket, reply, close] { send(socket, reply, close); }, Qt::SingleShotConnection);
        return;
    }
    send(socket, reply, close);
}

void FakeBackend::send(QTcpSocket *socket, const FakeReply &reply, bool close)
{
    switch (reply.mode) {
    // The connection stays open, so the client waits until it gives up by itself.
    case FakeReply::Mode::NoAnswer:
        return;
    case FakeReply::Mode::CloseConnection:
    case FakeReply::Mode::ResetConnection: {
        // The linger option has to be set while the descriptor is still open, hence before
        // abort(). The mode is copied because a delayed drop runs after the reply is gone.
        const auto drop = [socket, reset = reply.mode == FakeReply::Mode::ResetConnection] {
            if (reset)
                resetOnClose(socket);
            socket->abort();
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, drop);
        else
            drop();
        return;
    }
    case FakeReply::Mode::Trickle: {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: 1000000\r\n\r\n");
        // As a child of the socket, the timer stops when the connection is deleted.
        auto *drip = new QTimer(socket);
        QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(reply.delayMs);
        return;
    }
    case FakeReply::Mode::EndlessChunked:
    case FakeReply::Mode::EndlessUnframed:
        pour(socket, reply.mode == FakeReply::Mode::EndlessChunked);
        return;
    case FakeReply::Mode::Answer:
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket,
                               [socket, reply, close] { write(socket, reply, close); });
        else
            write(socket, reply, close);
        return;
    }
}

void FakeBackend::write(QTcpSocket *socket, const FakeReply &reply, bool close)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A 204 has no body by the HTTP standard; bytes sent after it would be taken for the start of
    // the next answer on a kept connection.
    if (reply.status != 204) {
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    for (const auto &[name, value] : reply.extraHeaders)
        head += name + ": " + value + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    socket->write(head);
    if (reply.status != 204)
        socket->write(reply.body);
    // Lets the bytes written above go out before closing, where abort() would discard them.
    if (close)
        socket->disconnectFromHost();
}

// The client's pace alone holds the body up: a thread writes to a copy of the connection's
// descriptor for as long as the client reads, without waiting for this thread's event loop.
void FakeBackend::pour(QTcpSocket *socket, bool chunked)
{
    // The thread gets a descriptor of its own, which stays valid after the socket closes its one
    // and is closed by the thread at its end.
    const int descriptor = ::dup(int(socket->socketDescriptor()));
    if (descriptor < 0)
        return;
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &EndlessSendBufferBytes,
                 sizeof EndlessSendBufferBytes);
    m_pourers.emplace_back([this, descriptor, chunked] {
        constexpr qsizetype ChunkBytes = 64 * 1024;
        const QByteArray data(ChunkBytes, 'x');
        // A chunk is its size in hexadecimal, the data and a line break: "10000" for 65536 bytes.
        // The zero-sized chunk that would end the body is not sent.
        const QByteArray chunk =
            chunked ? QByteArray::number(ChunkBytes, 16) + "\r\n" + data + "\r\n" : data;
        // The head goes out through the same buffer as the body, so it counts towards the bytes
        // taken.
        QByteArray pending = chunked ? "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                       "Transfer-Encoding: chunked\r\n\r\n"
                                     : "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                       "Connection: close\r\n\r\n";
        // Held up once nothing has gone out for a wait of poll's: the connection may say it has
        // room where the system has no memory left for more, so only progress counts.
        constexpr auto HeldUpAfter = std::chrono::milliseconds(50);
        auto lastSent = std::chrono::steady_clock::now();
        while (!m_stopPouring.load()) {
            pollfd writable{descriptor, POLLOUT, 0};
            // Waits at most 50 ms, so a full connection does not keep the thread from seeing the
            // stop flag.
            const int ready = ::poll(&writable, 1, int(HeldUpAfter.count()));
            // Without MSG_NOSIGNAL, a client that hung up would end the test program with SIGPIPE;
            // MSG_DONTWAIT keeps a full buffer from blocking the thread.
            const ssize_t sent = ready > 0
                ? ::send(descriptor, pending.constData(), size_t(pending.size()),
                         MSG_NOSIGNAL | MSG_DONTWAIT)
                : 0;
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            if (sent <= 0) {
                if (std::chrono::steady_clock::now() - lastSent >= HeldUpAfter)
                    m_endlessBodyHeldUp = true;
                continue;
            }
            lastSent = std::chrono::steady_clock::now();
            m_endlessBodyHeldUp = false;
            m_endlessBytesTaken += sent;
            // A send may take only part. Of a framed chunk of 7 + 65536 + 2 = 65545 bytes, 40000
            // taken leave 25545 to go before the next one starts; dropping them would break the
            // framing.
            pending.remove(0, sent);
            if (pending.isEmpty())
                pending = chunk;
        }
        // A connection the client ended takes nothing more either.
        m_endlessBodyHeldUp = true;
        ::close(descriptor);
    });
}

void FakeBackend::stopPouring()
{
    // Raised until the last thread is joined, then lowered again, or the next endless reply would
    // stop before sending anything.
    m_stopPouring = true;
    for (std::thread &pourer : m_pourers)
        pourer.join();
    m_pourers.clear();
    m_stopPouring = false;
}

/*
 * Answers a small HTTP control API on a background thread, playing the part of a sing-box core.
 * bind() opens the socket and the wake pipe and must succeed before start() launches run();
 * stop(), which the destructor also calls, wakes the thread, joins it and closes the descriptors.
 * A connection carries one request through readRequest(), answer() and writeResponse() and is then
 * closed, so clients are served one after another. The current member of each selector is kept in
 * m_now, which a PUT changes and a GET reports. Options can delay listening or refuse the first
 * selections.
 */
#include "controlServer.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Limits each wait for more bytes, not the request as a whole.
constexpr int ReadTimeoutMs = 3000;
constexpr int GatePollMs = 5;
constexpr qsizetype MaxRequestBytes = 1 << 20;

// A function-local static is built on first use, even when several threads arrive at once, so the
// log does not depend on the order in which globals are initialised.
std::mutex &eventLogMutex()
{
    static std::mutex mutex;
    return mutex;
}

QByteArray message(const char *text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("message"), QString::fromUtf8(text)}})
        .toJson(QJsonDocument::Compact);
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
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// The type names the real control API shows for the outbound types the program writes.
QString displayType(const QString &type)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("selector"), QStringLiteral("Selector")},
        {QStringLiteral("urltest"), QStringLiteral("URLTest")},
        {QStringLiteral("direct"), QStringLiteral("Direct")},
        {QStringLiteral("shadowsocks"), QStringLiteral("Shadowsocks")},
        {QStringLiteral("vless"), QStringLiteral("VLESS")},
        {QStringLiteral("hysteria"), QStringLiteral("Hysteria")},
        {QStringLiteral("hysteria2"), QStringLiteral("Hysteria2")},
    };
    // A type without an entry is shown as it is written in the document.
    return names.value(type, type);
}

// The "name" of a selector update, its key in any letter case as the real decoder matches it; an
// empty body or one without the key names nothing. None when the body is not such an object.
std::optional<QString> selectedName(const QByteArray &body)
{
    // The empty name returned here is not an error yet; answerProxy() then looks it up among the
    // selector's members like any other.
    if (body.trimmed().isEmpty())
        return QString();
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    QJsonValue value = object.value(QLatin1StringView("name"));
    // Runs only when the exact key is absent, so with both "Name" and "name" present the
    // lower-case one wins.
    for (auto it = object.constBegin(); value.isUndefined() && it != object.constEnd(); ++it) {
        if (it.key().compare(QLatin1StringView("name"), Qt::CaseInsensitive) == 0)
            value = it.value();
    }
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

// Does nothing unless the environment variable names a file. The file is opened and closed for
// each line, so a reader sees the line once the call returns, and the lock keeps lines from
// different threads apart.
void appendCoreEvent(const QString &line)
{
    const QString path = qEnvironmentVariable("BRELVIX_STANDIN_LOG");
    if (path.isEmpty())
        return;
    const std::lock_guard lock(eventLogMutex());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

ControlServer::ControlServer(CoreDocument document, Options options)
    : m_document(std::move(document))
    , m_options(options)
{
    // Each selector starts on its first member, so its member list must not be empty.
    for (auto it = m_document.selectorMembers.cbegin(); it != m_document.selectorMembers.cend();
         ++it)
        m_now.insert(it.key(), it.value().constFirst());
}

ControlServer::~ControlServer()
{
    stop();
}

// Returns an empty string on success and the error text otherwise. Descriptors opened before a
// failure stay in their members for stop() to close.
QString ControlServer::bind()
{
    const bool v6 = m_document.controllerHost.contains(QLatin1Char(':'));
    m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pipeFds[2];
    if (m_listenFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return QStringLiteral("start clash api server: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    // Lets a new server take the port while old connections on it are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

    const QByteArray host = m_document.controllerHost.toLatin1();
    int result = -1;
    if (v6) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(m_document.controllerPort);
        ::inet_pton(AF_INET6, host.constData(), &address.sin6_addr);
        result = ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_document.controllerPort);
        ::inet_pton(AF_INET, host.constData(), &address.sin_addr);
        result = ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    // Like the real core, it listens before start() returns, unless told to come up late.
    if (result == 0 && !listensLate())
        result = ::listen(m_listenFd, 16);
    if (result != 0) {
        return QStringLiteral("start clash api server: listen tcp %1:%2: %3")
            .arg(m_document.controllerHost)
            .arg(m_document.controllerPort)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

// The thread uses this object throughout, so the object must stay in place until stop() has joined
// it.
void ControlServer::start()
{
    m_thread = std::thread([this] { run(); });
}

void ControlServer::stop()
{
    // The byte in the pipe is never read, so the pipe stays readable and every later poll on it
    // reports the stop, wherever the thread is at that moment.
    if (m_thread.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeWrite, &wake, 1);
        m_thread.join();
    }
    // Closed only after the join, since the thread may still be polling them. Setting them to -1
    // makes a second stop() do nothing.
    for (int *fd : {&m_listenFd, &m_wakeRead, &m_wakeWrite}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// False on a timeout, an error or a stop, and a stop wins even if data is waiting. A hang-up
// counts as readable, so the recv() that follows is what finds the connection closed.
bool ControlServer::waitUntilReadable(int fd, int timeoutMs) const
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeoutMs);
    return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

bool ControlServer::listensLate() const
{
    return m_options.listenDelayMs > 0 || !m_options.listenGate.isEmpty();
}

// Polling the wake pipe serves as a sleep that stop() can cut short. The delay runs first, then
// the gate file is looked for every GatePollMs; false means a stop came first or a call failed.
bool ControlServer::listenWhenDue() const
{
    pollfd wake{m_wakeRead, POLLIN, 0};
    if (::poll(&wake, 1, m_options.listenDelayMs) != 0)
        return false;
    while (!m_options.listenGate.isEmpty() && !QFileInfo::exists(m_options.listenGate)) {
        if (::poll(&wake, 1, GatePollMs) != 0)
            return false;
    }
    return ::listen(m_listenFd, 16) == 0;
}

void ControlServer::run()
{
    // Until it listens, a bound socket refuses connections, as a core that is still starting does.
    if (listensLate() && !listenWhenDue())
        return;
    for (;;) {
        // Built anew on each pass, so after an interrupted poll both revents are still 0 and the
        // loop simply starts over.
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // Looked at before the listening socket, so a stop is not held up by connections still in
        // the queue.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        Request request;
        if (readRequest(client, request)) {
            // Status 0: the client hung up before its answer.
            if (const Response response = answer(request, client); response.status != 0)
                writeResponse(client, response);
        }
        ::close(client);
    }
}

// Collects bytes until the blank line and then as many more as Content-Length announces. False
// means that run() closes the connection without an answer: the client hung up, was too slow, sent
// too much or sent a broken request line.
bool ControlServer::readRequest(int fd, Request &request) const
{
    QByteArray data;
    qsizetype headerEnd = -1;
    qsizetype contentLength = 0;
    for (;;) {
        // The 4 is the length of the blank-line mark "\r\n\r\n" between the headers and the body.
        if (headerEnd >= 0 && data.size() >= headerEnd + 4 + contentLength)
            break;
        if (data.size() > MaxRequestBytes || !waitUntilReadable(fd, ReadTimeoutMs))
            return false;
        char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            return false;
        data.append(buffer, count);
        if (headerEnd < 0 && (headerEnd = data.indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> lines = data.left(headerEnd).split('\n');
            const QList<QByteArray> requestLine = lines.constFirst().trimmed().split(' ');
            if (requestLine.size() < 2)
                return false;
            request.method = requestLine.at(0);
            request.target = requestLine.at(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                // Names are stored in lower case, which is how the lookups of "content-length" and
                // "authorization" find them however the client wrote them. trimmed() also removes
                // the '\r' left by splitting at '\n'.
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            // A missing or unreadable length becomes 0, so the request has no body. A negative one
            // must be refused, because mid() would take it as "everything up to the end".
            contentLength = request.headers.value("content-length").toLongLong();
            if (contentLength < 0 || contentLength > MaxRequestBytes)
                return false;
        }
    }
    request.body = data.mid(headerEnd + 4, contentLength);
    return true;
}

ControlServer::Response ControlServer::answer(const Request &request, int client)
{
    appendCoreEvent(QStringLiteral("%1 %2 %3")
                        .arg(QString::fromLatin1(request.method), QString::fromUtf8(request.target),
                             QString::fromUtf8(request.body))
                        .trimmed());
    static const QByteArray proxiesPrefix = "/proxies/";
    // The query is cut off before the name is decoded, so an encoded "%3F" stays part of the name:
    // "/proxies/a%3Fb?x=1" asks for "a?b".
    const QByteArray path = request.target.split('?').constFirst();
    const bool isVersion = path == "/version";
    const bool isProxy = path.startsWith(proxiesPrefix) && path.size() > proxiesPrefix.size();
    // The real router answers a path it has no route for before it looks at the secret.
    if (!isVersion && !isProxy)
        return notFound();
    if (request.headers.value("authorization") != "Bearer " + m_document.secret.toUtf8())
        return {401, message("Unauthorized")};

    if (isProxy)
        return answerProxy(request, QUrl::fromPercentEncoding(path.mid(proxiesPrefix.size())),
                           client);
    if (request.method != "GET")
        return notFound();
    return {
        200,
        QJsonDocument(QJsonObject{{QStringLiteral("meta"), true},
                                  {QStringLiteral("premium"), true},
                                  {QStringLiteral("version"), QStringLiteral("sing-box stand-in")}})
            .toJson(QJsonDocument::Compact)};
}

// Holds an answer for delayMs unless the client hangs up first; a stop waits for it all the same,
// as a core that lets the requests under way finish on its way down. False when it hung up.
bool ControlServer::clientWaits(int client, int delayMs)
{
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        // Only the hang-up is asked for, so further bytes from the client do not end the wait. A
        // client that has merely shut down its sending side counts as gone.
        pollfd fd{client, POLLRDHUP, 0};
        const int ready = ::poll(&fd, 1, int(left.count()));
        if (ready > 0)
            return false;
        // After a signal the loop polls again for the time that is left; any other error ends the
        // wait as if the client were still there.
        if (ready < 0 && errno != EINTR)
            return true;
    }
}

ControlServer::Response ControlServer::answerProxy(const Request &request, const QString &name,
                                                   int client)
{
    // The checks run in a fixed order: unknown name, method, kind of outbound, body, membership.
    // m_now is set only after all of them, so a refused PUT leaves the selection as it was.
    if (!m_document.outboundTypes.contains(name))
        return {404, message("Resource not found")};
    const bool selector = m_document.selectorMembers.contains(name);

    if (request.method == "GET") {
        QJsonObject proxy{
            {QStringLiteral("type"), displayType(m_document.outboundTypes.value(name))},
            {QStringLiteral("name"), name}};
        if (selector) {
            proxy.insert(QStringLiteral("now"), m_now.value(name));
            proxy.insert(QStringLiteral("all"),
                         QJsonArray::fromStringList(m_document.selectorMembers.value(name)));
        }
        return {200, QJsonDocument(proxy).toJson(QJsonDocument::Compact)};
    }
    if (request.method != "PUT")
        return notFound();
    if (!selector)
        return {400, message("Must be a Selector")};
    const std::optional<QString> member = selectedName(request.body);
    if (!member)
        return {400, message("Body invalid")};
    if (!m_document.selectorMembers.value(name).contains(*member))
        return {400, message("Selector update error: not found")};
    // A core slow to switch: the answer waits, read at each update so a test may set it late.
    if (const int delayMs = qEnvironmentVariableIntValue("BRELVIX_STANDIN_SELECT_DELAY_MS");
        delayMs > 0 && !clientWaits(client, delayMs)) {
        appendCoreEvent(QStringLiteral("hung up before the answer: PUT %1")
                            .arg(QString::fromUtf8(request.target)));
        // The selection is dropped with the answer, and the request does not count towards the
        // refusals below.
        return {0, {}, {}};
    }
    // Only updates that passed every check are counted. With refusedSelections at 2, the first two
    // valid updates get this error and the third takes effect.
    if (m_selectionsRefused < m_options.refusedSelections) {
        ++m_selectionsRefused;
        return {400, message("Selector update error: not found")};
    }
    m_now.insert(name, *member);
    return {204, {}, {}};
}

ControlServer::Response ControlServer::notFound()
{
    return {404, "404 page not found\n", "text/plain; charset=utf-8"};
}

void ControlServer::writeResponse(int fd, const Response &response)
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
        + reasonPhrase(response.status) + "\r\n";
    // The 204 and hang-up answers leave the type empty, and an answer without a type has no such
    // header.
    if (!response.contentType.isEmpty())
        text += "Content-Type: " + response.contentType + "\r\n";
    // The length is in bytes, and "Connection: close" announces what run() does after each answer.
    text += "Content-Length: " + QByteArray::number(response.body.size())
        + "\r\nConnection: close\r\n\r\n" + response.body;
    qsizetype sent = 0;
    while (sent < text.size()) {
        // send() may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the process.
        const ssize_t count =
            ::send(fd, text.constData() + sent, size_t(text.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += count;
    }
}

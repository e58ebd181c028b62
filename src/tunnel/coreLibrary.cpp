#include "coreLibrary.h"

#include "log.h"
#include "socketTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <csignal>
#include <linux/capability.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

const QString LibraryName = QStringLiteral("libsingbox.so");
const QString ExecutableName = QStringLiteral("sing-box");
constexpr qsizetype MaxErrorOutput = 4000;
// A start is reported within a few milliseconds of the control API answering.
constexpr int ReadinessPollMs = 5;
// How long a child core without a control API must stay up to count as started.
constexpr int SettleMs = 1000;

// A core that could not be found: start() explains why.
class MissingCore final : public CoreLibrary
{
public:
    explicit MissingCore(QString reason) : m_reason(std::move(reason)) { }

    void start(const QString &, StartAnswer answered) override { answered(m_reason); }
    QString stop() override { return {}; }
    Kind kind() const override { return Kind::Missing; }
    QString location() const override { return {}; }

private:
    QString m_reason;
};

QJsonObject documentAt(const QString &configPath)
{
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A "host:port" or "[host]:port" address; port 0 when it is not one.
std::pair<QString, quint16> hostAndPort(const QString &address)
{
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = address.mid(colon + 1).toUInt(&ok);
    if (colon <= 0 || !ok || port == 0 || port > 65535)
        return {};
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, quint16(port)};
}

// The control-API address and secret the document gives the core.
struct ControlApi
{
    QString host;
    quint16 port = 0;
    QByteArray secret;

    [[nodiscard]] bool isKnown() const { return port != 0; }

    static ControlApi of(const QJsonObject &document)
    {
        const QJsonObject clashApi = document.value(QLatin1StringView("experimental"))
                                         .toObject()
                                         .value(QLatin1StringView("clash_api"))
                                         .toObject();
        const auto [host, port] =
            hostAndPort(clashApi.value(QLatin1StringView("external_controller")).toString());
        return {host, port, clashApi.value(QLatin1StringView("secret")).toString().toUtf8()};
    }

    [[nodiscard]] QByteArray request() const
    {
        return "GET /version HTTP/1.1\r\nHost: " + host.toUtf8() + ':' + QByteArray::number(port)
            + "\r\nAuthorization: Bearer " + secret + "\r\nConnection: close\r\n\r\n";
    }
};

// The addresses the document has the core listen on (loopback in ours): its control API and the
// inbounds with a port of their own.
QList<std::pair<QString, quint16>> listenAddressesOf(const QJsonObject &document)
{
    QList<std::pair<QString, quint16>> addresses;
    if (const ControlApi api = ControlApi::of(document); api.isKnown())
        addresses.append({api.host, api.port});
    for (const QJsonValue &inbound : document.value(QLatin1StringView("inbounds")).toArray()) {
        const QJsonObject fields = inbound.toObject();
        const QString host = fields.value(QLatin1StringView("listen")).toString();
        const int port = fields.value(QLatin1StringView("listen_port")).toInt();
        if (!host.isEmpty() && port > 0 && port <= 65535)
            addresses.append({host, quint16(port)});
    }
    return addresses;
}

// "host:port", an IPv6 host in brackets.
QString endpointText(const QString &host, quint16 port)
{
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QString portTakenText(const QString &host, quint16 port)
{
    return QStringLiteral("Port %1 on %2 is in use by another program").arg(port).arg(host);
}

QString portUncheckedText(const QString &host, quint16 port, const QString &reason)
{
    return QStringLiteral("Could not check who holds port %1 on %2: %3")
        .arg(port)
        .arg(host, reason);
}

// Binds the address as the core will (address reuse on, so connections of an earlier run that
// linger do not count): only a listener of another program makes that fail.
bool isHeldByAnotherProgram(const QString &host, quint16 port)
{
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    QTcpServer probe;
    probe.setProxy(QNetworkProxy::NoProxy);
    return !probe.listen(address, port)
        && probe.serverError() == QAbstractSocket::AddressInUseError;
}

// Why the core cannot take the ports the document names; empty when nothing else holds them.
// The core would fail on a held port, and until it did, its control secret and node choice
// would reach the other program.
QString portHeldFor(const QJsonObject &document)
{
    for (const auto &[host, port] : listenAddressesOf(document)) {
        if (isHeldByAnotherProgram(host, port))
            return portTakenText(host, port);
    }
    return {};
}

// A core library loaded into this process on first use and never unloaded: its threads keep
// running after start() returns.
class LibraryCore final : public CoreLibrary
{
public:
    explicit LibraryCore(const QString &path) : m_library(path) { }

    void start(const QString &configPath, StartAnswer answered) override
    {
        answered(startNow(configPath));
    }

    QString stop() override
    {
        const QString error = m_stop ? textOf(m_stop()) : QString();
        m_running = m_running && !error.isEmpty();
        return error;
    }
    Kind kind() const override { return Kind::InProcess; }
    QString location() const override { return m_library.fileName(); }

private:
    using StartFunction = const char *(*)(const char *);

    QString startNow(const QString &configPath)
    {
        if (const QString error = load(); !error.isEmpty())
            return error;
        // A core whose stop failed still runs the last document: it is handed no other.
        if (m_running)
            return QStringLiteral("sing-box is still running: it did not stop");
        if (const QString held = portHeldFor(documentAt(configPath)); !held.isEmpty())
            return held;
        const QString error = textOf(m_start(configPath.toUtf8().constData()));
        m_running = error.isEmpty();
        return error;
    }
    using StopFunction = const char *(*)();

    static QString textOf(const char *text) { return text ? QString::fromUtf8(text) : QString(); }

    QString load()
    {
        if (m_start && m_stop)
            return {};
        if (!m_library.load()) {
            return QStringLiteral("Failed to load the sing-box core library %1: %2")
                .arg(m_library.fileName(), m_library.errorString());
        }
        m_start = reinterpret_cast<StartFunction>(m_library.resolve("start"));
        m_stop = reinterpret_cast<StopFunction>(m_library.resolve("stop"));
        if (!m_start || !m_stop) {
            m_start = nullptr;
            m_stop = nullptr;
            return QStringLiteral("The sing-box core library %1 does not export start and stop")
                .arg(m_library.fileName());
        }
        return {};
    }

    QLibrary m_library;
    StartFunction m_start = nullptr;
    StopFunction m_stop = nullptr;
    bool m_running = false;
};

// The signals the program quits on. Their handlers write to a pipe of the program that a child
// shares until exec: run in the child, they would quit the program and spare the child.
constexpr std::array QuitSignalNumbers{SIGTERM, SIGINT, SIGHUP};

sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : QuitSignalNumbers)
        sigaddset(&set, number);
    return set;
}

// The quit signals, held back on this thread while it forks a child: one that comes meanwhile
// waits in the parent or in the child until each has its own handling again.
class QuitSignalsHeld
{
public:
    QuitSignalsHeld()
    {
        const sigset_t held = quitSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~QuitSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    QuitSignalsHeld(const QuitSignalsHeld &) = delete;
    QuitSignalsHeld &operator=(const QuitSignalsHeld &) = delete;

    [[nodiscard]] const sigset_t &maskBefore() const { return m_before; }

private:
    sigset_t m_before;
};

// In the child, as exec would: a quit signal the program handles ends the child (one that came
// since the fork is taken now), and one it ignores stays ignored.
void restoreQuitSignals(const sigset_t &mask)
{
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (const int number : QuitSignalNumbers) {
        struct sigaction current
        {
        };
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            ::sigaction(number, &byDefault, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// Runs in the child between fork and exec, so only async-signal-safe calls: the program's quit
// handlers go first, the child gets SIGTERM when the program dies in any way, and it keeps
// CAP_NET_ADMIN when the program holds it without running as root (a file capability, or the
// elevated instance's switch to the user): the core is the one program started with it.
void tieChildToParent(pid_t parent, const sigset_t &mask)
{
    restoreQuitSignals(mask);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit(127);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    constexpr __u32 netAdmin = 1u << CAP_NET_ADMIN;
    if (::syscall(SYS_capget, &header, data) != 0 || (data[0].permitted & netAdmin) == 0)
        return;
    data[0].inheritable |= netAdmin;
    if (::syscall(SYS_capset, &header, data) == 0)
        ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

// Asks a child core's control API, attempt after attempt, whether it takes the secret, all from
// the event loop. Each attempt connects and sends the request with the secret only once the
// server end of that very connection is a socket the child holds: another local user may have
// listened on the port, taken the connection and let the child bind behind it.
class ReadinessProbe final : public QObject
{
public:
    // Empty once the child took the secret, otherwise why the start failed.
    using Concluded = std::function<void(const QString &error)>;

    ReadinessProbe(ControlApi api, qint64 childPid, SocketSource sockets, Concluded concluded,
                   QObject *parent)
        : QObject(parent)
        , m_api(std::move(api))
        , m_childPid(childPid)
        , m_sockets(std::move(sockets))
        , m_concluded(std::move(concluded))
    {
        m_socket.setProxy(QNetworkProxy::NoProxy);
        for (QTimer *timer : {&m_retry, &m_acceptWait}) {
            timer->setSingleShot(true);
            timer->setInterval(ReadinessPollMs);
        }
        m_attemptLimit.setSingleShot(true);
        m_attemptLimit.setInterval(AttemptLimitMs);
        connect(&m_retry, &QTimer::timeout, this, &ReadinessProbe::attempt);
        connect(&m_acceptWait, &QTimer::timeout, this, &ReadinessProbe::askIfOurs);
        connect(&m_attemptLimit, &QTimer::timeout, this, &ReadinessProbe::retry);
        connect(&m_socket, &QTcpSocket::connected, this, &ReadinessProbe::askIfOurs);
        connect(&m_socket, &QTcpSocket::readyRead, this, &ReadinessProbe::readStatus);
        connect(&m_socket, &QTcpSocket::errorOccurred, this, &ReadinessProbe::retry);
    }

    void attempt()
    {
        m_attemptLimit.start();
        m_socket.connectToHost(m_api.host, m_api.port);
    }

    // Nothing more is asked or reported.
    void cancel()
    {
        m_concluded = nullptr;
        m_attemptLimit.stop();
        m_acceptWait.stop();
        m_retry.stop();
        m_socket.abort();
    }

private:
    // A listener that answers slowly (or not at all) is asked again on a new connection.
    static constexpr int AttemptLimitMs = 1000;

    void askIfOurs()
    {
        using Kind = ConnectionHolder::Kind;
        const Endpoint server{m_socket.peerAddress(), m_socket.peerPort()};
        const ConnectionHolder holder = findConnectionHolder(
            m_childPid, server, {m_socket.localAddress(), m_socket.localPort()}, m_sockets);
        switch (holder.kind) {
        case Kind::Process:
            m_socket.write(m_api.request());
            return;
        case Kind::NotAcceptedYet:
            m_acceptWait.start();
            return;
        case Kind::Gone:
            retry();
            return;
        case Kind::AnotherSocket:
            Warner() << "The connection to the control API at "
                     << endpointText(server.address.toString(), server.port)
                     << " was accepted by socket inode " << holder.inode << ", which sing-box (pid "
                     << m_childPid << ") does not hold";
            break;
        case Kind::AnotherListener:
            Warner() << "Socket inode " << holder.inode << ", which sing-box (pid " << m_childPid
                     << ") does not hold, listens on "
                     << endpointText(server.address.toString(), server.port) << " as well";
            break;
        case Kind::Unknown:
            Warner() << "Cannot tell whether sing-box (pid " << m_childPid
                     << ") holds the connection to its control API at "
                     << endpointText(server.address.toString(), server.port) << ": "
                     << holder.error;
            m_socket.abort();
            conclude(portUncheckedText(m_api.host, m_api.port, holder.error));
            return;
        }
        m_socket.abort();
        conclude(portTakenText(m_api.host, m_api.port));
    }

    void readStatus()
    {
        if (!m_socket.canReadLine())
            return;
        const QList<QByteArray> status = m_socket.readLine().split(' ');
        if (status.size() >= 2 && status.at(0).startsWith("HTTP/1.") && status.at(1) == "200")
            conclude({});
        else
            retry();
    }

    void retry()
    {
        m_attemptLimit.stop();
        m_acceptWait.stop();
        m_socket.abort();
        m_retry.start();
    }

    // The answer may end the probe: nothing of it is used after.
    void conclude(const QString &error)
    {
        const Concluded concluded = std::exchange(m_concluded, nullptr);
        cancel();
        if (concluded)
            concluded(error);
    }

    ControlApi m_api;
    qint64 m_childPid;
    SocketSource m_sockets;
    Concluded m_concluded;
    QTcpSocket m_socket;
    QTimer m_retry;
    QTimer m_acceptWait;
    QTimer m_attemptLimit;
};

// A sing-box executable run as "sing-box run -c <config>". Its start and its end are waited for
// on timers, so the window goes on meanwhile. The child never outlives the program: it is ended
// when the application quits or this object goes, and the kernel sends it SIGTERM if the
// program ends without either.
class ChildProcessCore final : public CoreLibrary
{
public:
    ChildProcessCore(const QString &program, const CoreSearch &search)
        : m_startTimeoutMs(search.childStartTimeoutMs)
        , m_killSignal(search.childKillSignal)
        , m_sockets(search.sockets)
    {
        m_process.setProgram(program);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        const pid_t parent = ::getpid();
        m_process.setChildProcessModifier([this, parent, first = search.inChildFirst] {
            if (first)
                first();
            tieChildToParent(parent, m_maskOutsideStart);
        });
        QObject::connect(&m_process, &QProcess::readyRead, &m_process, [this] { takeOutput(); });
        QObject::connect(&m_process, &QProcess::started, &m_process,
                         [this] { waitForReadiness(); });
        QObject::connect(
            &m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    collectNeverRun(QStringLiteral("Failed to run %1: %2")
                                        .arg(m_process.program(), m_process.errorString()));
            });
        QObject::connect(&m_process, &QProcess::finished, &m_process, [this] { collectExit(); });
        m_startLimit.setSingleShot(true);
        QObject::connect(&m_startLimit, &QTimer::timeout, &m_process, [this] { startTimedOut(); });
        m_settled.setSingleShot(true);
        m_settled.setInterval(SettleMs);
        QObject::connect(&m_settled, &QTimer::timeout, &m_process, [this] { succeedStart(); });
        m_killTimer.setSingleShot(true);
        m_killTimer.setInterval(search.childStopTimeoutMs);
        QObject::connect(&m_killTimer, &QTimer::timeout, &m_process, [this] {
            Warner() << "sing-box did not end on SIGTERM; killing it";
            kill();
            m_endWait.start();
        });
        m_endWait.setSingleShot(true);
        m_endWait.setInterval(KillGraceMs);
        QObject::connect(&m_endWait, &QTimer::timeout, &m_process, [this] { markUnended(); });
        if (QCoreApplication::instance()) {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             &m_process, [this] { endNow(); });
        }
    }

    ~ChildProcessCore() override { endNow(); }

    // One start at a time: while one is under way, or waits for the last child's end, another
    // is refused.
    void start(const QString &configPath, StartAnswer answered) override
    {
        if (m_state == State::Unended) {
            kill();
            answerLater(std::move(answered), unendedText());
            return;
        }
        if (m_answer || m_state == State::Starting || m_state == State::Ready) {
            answerLater(std::move(answered), QStringLiteral("sing-box is already running"));
            return;
        }
        m_configPath = configPath;
        m_answer = std::move(answered);
        // The child of the last connection is still ending: it holds the ports until it has.
        if (m_state == State::Idle)
            launch();
    }

    // Empty once the child was asked to end: its end follows on the timers.
    QString stop() override
    {
        m_answer = nullptr;
        if (m_state == State::Starting || m_state == State::Ready)
            beginStopping();
        if (m_state != State::Unended)
            return {};
        kill();
        return unendedText();
    }

    void setUnexpectedExitHandler(std::function<void(const QString &)> handler) override
    {
        m_unexpectedExit = std::move(handler);
    }

    void setStopFailureHandler(std::function<void(const QString &)> handler) override
    {
        m_stopFailed = std::move(handler);
    }

    Kind kind() const override { return Kind::ChildProcess; }
    QString location() const override { return m_process.program(); }

private:
    // Idle: no child runs. Starting: the child runs and its start waits for its control API.
    // Ready: the child is started. Stopping: the child was asked to end; a start asked meanwhile
    // waits for that end. Unended: the child outlived its kill; it is killed again at every stop
    // and start, and every start is refused until it has ended. m_answer holds the start under
    // way or the one that waits.
    enum class State { Idle, Starting, Ready, Stopping, Unended };

    // A ready core gets its full stop time to take its routes down; one still starting gets a
    // moment. Only at quit does the program wait for the child.
    static constexpr int QuitGraceMs = 250;
    // How long a killed child may take to be collected before it counts as not ended.
    static constexpr int KillGraceMs = 1000;

    // Idle -> Starting, unless another program holds a port the document names: that start
    // is answered at once.
    void launch()
    {
        const QJsonObject document = documentAt(m_configPath);
        if (const QString held = portHeldFor(document); !held.isEmpty()) {
            answer(held);
            return;
        }
        m_api = ControlApi::of(document);
        m_recentOutput.clear();
        m_state = State::Starting;
        m_process.setArguments({QStringLiteral("run"), QStringLiteral("-c"), m_configPath});
        const QuitSignalsHeld held;
        m_maskOutsideStart = held.maskBefore();
        m_process.start(QIODevice::ReadOnly);
    }

    void waitForReadiness()
    {
        if (m_state != State::Starting)
            return;
        m_startLimit.start(m_startTimeoutMs);
        // Without a control API to ask, a core that stays up for a moment counts as started.
        if (!m_api.isKnown()) {
            m_settled.start();
            return;
        }
        m_probe = new ReadinessProbe(
            m_api, m_process.processId(), m_sockets,
            [this](const QString &error) {
                if (error.isEmpty())
                    succeedStart();
                else
                    failStart(error);
            },
            &m_process);
        m_probe->attempt();
    }

    void startTimedOut()
    {
        explainTimeOut();
        failStart(QStringLiteral("sing-box did not open its control API at %1:%2 within %3 ms")
                      .arg(m_api.host)
                      .arg(m_api.port)
                      .arg(m_startTimeoutMs));
    }

    // Tells a child that listens and never answers from one that never opened the port.
    void explainTimeOut() const
    {
        const QString where = endpointText(m_api.host, m_api.port);
        const SocketView view = viewSockets(m_process.processId(), m_sockets);
        if (!view.error.isEmpty()) {
            Warner() << "Cannot tell whether sing-box listens on " << where << ": " << view.error;
            return;
        }
        const QList<quint64> listeners =
            listenersFor(view.entries, QHostAddress(m_api.host), m_api.port);
        const auto own = std::find_if(listeners.cbegin(), listeners.cend(), [&view](quint64 inode) {
            return view.processInodes.contains(inode);
        });
        if (own != listeners.cend()) {
            Warner() << "sing-box listens on " << where << " (socket inode " << *own
                     << ") but did not answer its control API's request with 200";
        } else if (!listeners.isEmpty()) {
            Warner() << "sing-box never opened " << where << "; socket inode " << listeners.first()
                     << " of another program listens there";
        } else {
            Warner() << "sing-box never opened " << where;
        }
    }

    // Starting -> Ready.
    void succeedStart()
    {
        if (m_state != State::Starting)
            return;
        endReadinessWait();
        m_state = State::Ready;
        logLines(m_recentOutput);
        answer({});
    }

    // Starting -> Stopping: the start is answered at once, the child's end follows on the timers.
    void failStart(const QString &error)
    {
        if (m_state != State::Starting)
            return;
        StartAnswer answered = std::exchange(m_answer, nullptr);
        beginStopping();
        if (answered)
            answered(error);
    }

    // Starting or Ready -> Stopping; straight to Idle when no child runs.
    void beginStopping()
    {
        endReadinessWait();
        if (m_process.state() == QProcess::NotRunning) {
            m_state = State::Idle;
            return;
        }
        // Counted from here, so a quit soon after a disconnect still gives a core that was ready
        // the rest of its stop time, whichever asks first at quit.
        m_endBy = QDeadlineTimer(m_state == State::Ready ? m_killTimer.interval() : QuitGraceMs);
        m_state = State::Stopping;
        m_process.terminate();
        m_killTimer.start();
    }

    void endReadinessWait()
    {
        m_startLimit.stop();
        m_settled.stop();
        if (m_probe) {
            m_probe->cancel();
            m_probe->deleteLater();
            m_probe = nullptr;
        }
    }

    // A child whose exec failed never ran, and Qt reports no finished for it: it has ended
    // whatever was asked of it since its start.
    void collectNeverRun(const QString &error)
    {
        if (m_state == State::Starting) {
            failStart(error);
            return;
        }
        collect();
        // Qt cleans up after its report of the failed start: a start that waited for this end
        // is launched after that.
        QTimer::singleShot(0, &m_process, [this] { launchWaiting(); });
    }

    // Stopping -> Unended. A start that waited for the end is answered.
    void markUnended()
    {
        if (m_state != State::Stopping)
            return;
        m_state = State::Unended;
        const QString reason = unendedText();
        Warner() << reason;
        if (m_stopFailed)
            m_stopFailed(reason);
        answer(reason);
    }

    QString unendedText() const
    {
        return QStringLiteral("sing-box (pid %1) did not end when it was killed")
            .arg(m_process.processId());
    }

    void kill()
    {
        if (m_process.state() != QProcess::NotRunning)
            ::kill(pid_t(m_process.processId()), m_killSignal);
    }

    // Any state -> Idle; then a start asked while the child was ending is launched.
    void collectExit()
    {
        collect();
        launchWaiting();
    }

    void collect()
    {
        takeOutput();
        m_killTimer.stop();
        m_endWait.stop();
        const State was = std::exchange(m_state, State::Idle);
        if (was == State::Starting) {
            endReadinessWait();
            answer(exitText());
        } else if (was == State::Ready) {
            reportExit();
        }
    }

    void launchWaiting()
    {
        if (m_answer && m_state == State::Idle)
            launch();
    }

    // An exit no stop asked for.
    void reportExit()
    {
        const QString text = exitText();
        Warner() << "sing-box ended unexpectedly: " << text;
        if (m_unexpectedExit)
            m_unexpectedExit(text);
    }

    void answer(const QString &error)
    {
        if (StartAnswer answered = std::exchange(m_answer, nullptr))
            answered(error);
    }

    void answerLater(StartAnswer answered, const QString &error)
    {
        QTimer::singleShot(0, &m_process,
                           [answered = std::move(answered), error] { answered(error); });
    }

    // At quit and when this object goes: the child is ended before the program. The wait blocks
    // without handling events, so nothing the user does can start inside it.
    void endNow()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // The kill timer has killed it already: what is left is to collect it, which the event
        // loop may not have done yet.
        const bool killed =
            m_state == State::Unended || (m_state == State::Stopping && !m_killTimer.isActive());
        (void)stop();
        m_killTimer.stop();
        m_endWait.stop();
        if (!killed && !m_process.waitForFinished(int(m_endBy.remainingTime()))) {
            Warner() << "sing-box did not end on SIGTERM; killing it";
            kill();
        }
        m_process.waitForFinished(1000);
        if (m_process.state() == QProcess::NotRunning) {
            m_state = State::Idle;
        } else {
            m_state = State::Unended;
            Warner() << unendedText();
        }
    }

    QString exitText()
    {
        const QString output = QString::fromLocal8Bit(m_recentOutput).trimmed();
        if (!output.isEmpty())
            return output;
        if (m_process.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("sing-box ended abnormally");
        return QStringLiteral("sing-box exited with code %1").arg(m_process.exitCode());
    }

    // The latest output becomes the error text when the core ends; once started it is logged too.
    void takeOutput()
    {
        const QByteArray output = m_process.readAll();
        if (m_state != State::Starting)
            logLines(output);
        m_recentOutput += output;
        if (m_recentOutput.size() > MaxErrorOutput)
            m_recentOutput = m_recentOutput.right(MaxErrorOutput);
    }

    static void logLines(const QByteArray &output)
    {
        for (const QByteArray &line : output.split('\n')) {
            if (!line.trimmed().isEmpty())
                Debugger() << "sing-box: " << QString::fromLocal8Bit(line.trimmed());
        }
    }

    // Declared first, so the timers go before it; the probe is its child.
    QProcess m_process;
    int m_startTimeoutMs;
    QString m_configPath;
    ControlApi m_api;
    StartAnswer m_answer;
    State m_state = State::Idle;
    QTimer m_startLimit;
    QTimer m_settled;
    QTimer m_killTimer;
    QTimer m_endWait;
    int m_killSignal;
    SocketSource m_sockets;
    // This thread's signal mask outside the start, which the child takes on.
    sigset_t m_maskOutsideStart{};
    // When the child being stopped is killed if the program quits meanwhile.
    QDeadlineTimer m_endBy;
    ReadinessProbe *m_probe = nullptr;
    QByteArray m_recentOutput;
    std::function<void(const QString &)> m_unexpectedExit;
    std::function<void(const QString &)> m_stopFailed;
};

std::unique_ptr<CoreLibrary> coreAt(const QFileInfo &file, const CoreSearch &search)
{
    if (QLibrary::isLibrary(file.fileName()))
        return std::make_unique<LibraryCore>(file.absoluteFilePath());
    return std::make_unique<ChildProcessCore>(file.absoluteFilePath(), search);
}

std::unique_ptr<CoreLibrary> findCore(const CoreSearch &search)
{
    if (!search.overridePath.isEmpty()) {
        const QFileInfo file(search.overridePath);
        if (!file.isFile() || (!QLibrary::isLibrary(file.fileName()) && !file.isExecutable())) {
            return std::make_unique<MissingCore>(
                QStringLiteral("BRELVIX_CORE names no shared library or executable: %1")
                    .arg(search.overridePath));
        }
        return coreAt(file, search);
    }
    for (const QString &dir : search.libraryDirs) {
        const QFileInfo file(QDir(dir).filePath(LibraryName));
        if (file.isFile())
            return coreAt(file, search);
    }
    for (const QString &dir : search.executableDirs) {
        const QFileInfo file(QDir(dir).filePath(ExecutableName));
        if (file.isFile() && file.isExecutable())
            return coreAt(file, search);
    }
    return std::make_unique<MissingCore>(
        QStringLiteral("No sing-box core was found: set BRELVIX_CORE, put libsingbox.so beside "
                       "the program, or install sing-box on PATH"));
}

} // namespace

CoreSearch CoreSearch::current()
{
    CoreSearch search;
    search.overridePath = qEnvironmentVariable("BRELVIX_CORE");
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        search.libraryDirs = {programDir, QDir::cleanPath(programDir + QStringLiteral("/../lib"))};
    }
    search.executableDirs =
        qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return search;
}

std::unique_ptr<CoreLibrary> CoreLibrary::resolve(const CoreSearch &search)
{
    std::unique_ptr<CoreLibrary> core = findCore(search);
    if (core->kind() == Kind::Missing)
        Warner() << "No sing-box core found";
    else
        Debugger() << "Using the sing-box core " << core->location();
    return core;
}

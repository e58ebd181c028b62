// Runs the core as a child process: its start, its readiness, its stop and its unexpected end.
#include "childProcessCore.h"

#include "childProcessSetup.h"
#include "corePorts.h"
#include "log.h"
#include "readinessProbe.h"
#include "socketTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <utility>

namespace {

constexpr qsizetype MaxErrorOutput = 4000;
// How long a child core without a control API must stay up to count as started.
constexpr int SettleMs = 1000;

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
            m_childMade.noteInChild();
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
        m_endWait.setInterval(search.childKillGraceMs);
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
            answerLater(std::move(answered), ConnectionFailure::lastCoreRunning());
            return;
        }
        if (m_answer || m_state == State::Starting || m_state == State::Ready) {
            answerLater(std::move(answered),
                        ConnectionFailure::general(QStringLiteral("sing-box is already running")));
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

    // Idle -> Starting, unless another program holds a port the document names: that start
    // is answered at once.
    void launch()
    {
        const QJsonObject document = CorePorts::documentAt(m_configPath);
        if (const std::optional<ConnectionFailure> held = CorePorts::portHeldFor(document)) {
            answer(held);
            return;
        }
        m_api = CorePorts::ControlApi::of(document);
        m_recentOutput.clear();
        m_state = State::Starting;
        m_process.setArguments({QStringLiteral("run"), QStringLiteral("-c"), m_configPath});
        m_childMade.open();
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
            [this](const std::optional<ConnectionFailure> &failure) {
                if (failure)
                    failStart(*failure);
                else
                    succeedStart();
            },
            &m_process);
        m_probe->attempt();
    }

    void startTimedOut()
    {
        explainTimeOut();
        failStart(ConnectionFailure::coreSilent(
            QStringLiteral("sing-box did not open its control API at %1:%2 within %3 ms")
                .arg(m_api.host)
                .arg(m_api.port)
                .arg(m_startTimeoutMs)));
    }

    // Tells a child that listens and never answers from one that never opened the port.
    void explainTimeOut() const
    {
        const QString where = CorePorts::endpointText(m_api.host, m_api.port);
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
    void failStart(const ConnectionFailure &failure)
    {
        if (m_state != State::Starting)
            return;
        StartAnswer answered = std::exchange(m_answer, nullptr);
        beginStopping();
        if (answered)
            answered(failure);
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
    // whatever was asked of it since its start. An executable that cannot be run is no core to
    // run until it is replaced or made executable; a fork the system refused (no process or
    // memory left) may go through at the next connect.
    void collectNeverRun(const QString &error)
    {
        if (m_state == State::Starting) {
            failStart(
                m_childMade.childWasMade()
                    ? ConnectionFailure::coreMissing(error)
                    : ConnectionFailure::outOfResources(
                        QStringLiteral("No process could be made for sing-box: %1").arg(error)));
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
        answer(ConnectionFailure::lastCoreRunning());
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
            answer(ConnectionFailure::general(exitText()));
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

    void answer(const std::optional<ConnectionFailure> &failure)
    {
        if (StartAnswer answered = std::exchange(m_answer, nullptr))
            answered(failure);
    }

    void answerLater(StartAnswer answered, const ConnectionFailure &failure)
    {
        QTimer::singleShot(0, &m_process,
                           [answered = std::move(answered), failure] { answered(failure); });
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
        m_process.waitForFinished(m_endWait.interval());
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
    CorePorts::ControlApi m_api;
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
    ChildMadeNote m_childMade;
    // When the child being stopped is killed if the program quits meanwhile.
    QDeadlineTimer m_endBy;
    ReadinessProbe *m_probe = nullptr;
    QByteArray m_recentOutput;
    std::function<void(const QString &)> m_unexpectedExit;
    std::function<void(const QString &)> m_stopFailed;
};

} // namespace

std::unique_ptr<CoreLibrary> childProcessCoreOf(const QString &program, const CoreSearch &search)
{
    return std::make_unique<ChildProcessCore>(program, search);
}

/*
 * Allows one operation at a time and reports its end by signal. tryStart marks the gate busy and
 * returns a ticket whose copies share one state. An end by ticket, by dropRunning or by the
 * state's destructor passes through State::end to finish, which frees the gate before it signals;
 * runToEnd waits for that signal.
 */
#include "operationGate.h"

#include "log.h"

#include <QEventLoop>
#include <QPointer>

struct OperationGate::Ticket::State
{
    QPointer<OperationGate> gate;
    SessionStamp session;
    bool ended = false;

    void end(Ending ending)
    {
        if (ended)
            return;
        // Set before finish, whose listeners may end the same ticket again from inside the signal.
        ended = true;
        // A ticket may outlive its gate; its end is then only recorded.
        if (gate)
            gate->finish(ending);
    }
    ~State() { end(Ending::Dropped); }
};

bool OperationGate::Ticket::sessionIsCurrent() const
{
    return m_state->session.isCurrent();
}

void OperationGate::Ticket::end(Ending ending) const
{
    m_state->end(ending);
}

bool OperationGate::Ticket::hasEnded() const
{
    return m_state->ended;
}

bool OperationGate::Ticket::droppedAfterSessionChange() const
{
    if (sessionIsCurrent())
        return false;
    end(Ending::Dropped);
    return true;
}

OperationGate::OperationGate(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{ }

OperationGate::~OperationGate() = default;

std::optional<OperationGate::Ticket> OperationGate::tryStart()
{
    if (m_busy) {
        Debugger() << m_name << " is still waiting for its answer; the new one is refused";
        return std::nullopt;
    }
    m_busy = true;
    emit busyChanged();
    auto state = std::make_shared<Ticket::State>();
    state->gate = this;
    // Held weakly: a shared pointer here would keep the state alive, and its destructor could not
    // report Dropped.
    m_running = state;
    return Ticket(std::move(state));
}

void OperationGate::dropRunning()
{
    if (const std::shared_ptr<Ticket::State> running = m_running.lock())
        running->end(Ending::Dropped);
}

void OperationGate::finish(Ending ending)
{
    m_running.reset();
    m_busy = false;
    emit busyChanged();
    emit ended(ending);
}

bool runToEnd(OperationGate &gate, const std::function<void()> &start)
{
    std::optional<OperationGate::Ending> ending;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        QObject::connect(&gate, &OperationGate::ended, &loop, [&](OperationGate::Ending e) {
            ending = e;
            loop.quit();
        });
    // Read before start, so that the end of an operation already running is not taken for this
    // one's.
    const bool refused = gate.isBusy();
    start();
    // An operation that ended inside start has set ending already; quit came before exec, so the
    // loop would wait for good.
    if (!refused && !ending && gate.isBusy())
        loop.exec();
    QObject::disconnect(connection);
    return !refused && ending == OperationGate::Ending::Succeeded;
}

bool runToEnd(const std::function<void(const std::function<void(bool)> &done)> &start)
{
    OperationGate gate(QStringLiteral("A waited operation"));
    return runToEnd(gate, [&gate, &start] {
        // The gate is new and idle, so tryStart gives a ticket here.
        const OperationGate::Ticket ticket = *gate.tryStart();
        start([ticket](bool succeeded) {
            ticket.end(succeeded ? OperationGate::Ending::Succeeded
                                 : OperationGate::Ending::Failed);
        });
    });
}

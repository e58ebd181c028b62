#pragma once

#include "sessionStamp.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One operation of a kind at a time, its answer valid only for the sign-in that started it.
// Starting gives a ticket or is refused; the operation ends when its ticket is ended, or, when
// nothing ends it (a request dropped unanswered, a callback never run), when its last copy goes.
class OperationGate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    enum class Ending {
        Succeeded,
        Failed,
        // The answer came after its moment (another sign-in, a form left) or never came; the
        // screens that wait on the operation reset.
        Dropped
    };
    Q_ENUM(Ending)

    // The right to run one operation. Copies share it, so a callback can carry it.
    class Ticket
    {
    public:
        // Whether the sign-in that started the operation is still the current one.
        [[nodiscard]] bool sessionIsCurrent() const;
        // Ends the operation; only the first end counts.
        void end(Ending ending) const;
        // Ends the operation as Dropped when its sign-in is no longer the current one.
        [[nodiscard]] bool droppedAfterSessionChange() const;
        // Whether the operation has ended, by its own answer or dropped by its gate.
        [[nodiscard]] bool hasEnded() const;

    private:
        friend class OperationGate;
        struct State;
        explicit Ticket(std::shared_ptr<State> state) : m_state(std::move(state)) { }
        std::shared_ptr<State> m_state;
    };

    explicit OperationGate(QString name, QObject *parent = nullptr);
    ~OperationGate() override;

    [[nodiscard]] bool isBusy() const { return m_busy; }
    // A ticket, or none while another operation of this gate runs (the refusal is logged).
    [[nodiscard]] std::optional<Ticket> tryStart();
    // Ends the running operation, if any, as Dropped at once (a sign-in change): its answer, when
    // it comes, counts for nobody, and the next account need not wait for it.
    void dropRunning();

signals:
    void busyChanged();
    // After the gate is free again, so a listener may start the next operation.
    void ended(OperationGate::Ending ending);

private:
    void finish(Ending ending);

    QString m_name;
    bool m_busy = false;
    std::weak_ptr<Ticket::State> m_running;
};

// The one form of a published synchronous operation: runs start, which starts the operation
// through gate and reports by signal, and waits in a nested event loop until it has ended. True
// when it succeeded; false when it failed, was dropped, or was refused or never started.
bool runToEnd(OperationGate &gate, const std::function<void()> &start);

// The same for an operation that gives its result to a callback: start hands it done.
bool runToEnd(const std::function<void(const std::function<void(bool)> &done)> &start);

#pragma once

#include "signalRecorder.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Whether the event loop ran while call ran: a nested loop inside it, which an Async form must
// never spin and a waiting plain form does.
[[nodiscard]] bool eventLoopRanInside(const std::function<void()> &call);

// A call as its caller sees it: the signals recorded when it returned and once it had ended,
// whether the event loop ran inside it, and whether it ended (within AnswerWaitMs).
struct CallTrace
{
    QStringList atReturn;
    QStringList atEnd;
    bool eventLoopRanInside = false;
    bool ended = false;
};

// Runs call, then waits until hasEnded() holds.
[[nodiscard]] CallTrace traceCall(const SignalRecorder &recorder, const std::function<void()> &call,
                                  const std::function<bool()> &hasEnded);

// An Async form held to its plain one: the plain form waited in a nested loop, the Async one did
// not, both ended, and with the same signals. Fails the running test otherwise.
void compareAsyncWithPlain(const CallTrace &plain, const CallTrace &async);

// The longest gap between the ticks of a 1 ms timer, as the window's animations would see it.
class Heartbeat
{
public:
    Heartbeat();
    void start();
    // The longest gap since start(), in milliseconds.
    double stopMs();

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestNs = 0;
};

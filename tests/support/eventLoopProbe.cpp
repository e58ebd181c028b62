/*
 * Tells whether a call spun the event loop: a zero timer is armed before the call, and its slot
 * notes whether the call was still running when it fired. A trace adds the signals recorded at
 * return and at the end, so that two forms of a call can be compared. The heartbeat measures
 * blocking instead, as the longest gap between timer ticks.
 */
#include "eventLoopProbe.h"

#include "answerWait.h"

#include <QObject>
#include <QTest>
#include <QTimer>

#include <algorithm>

bool eventLoopRanInside(const std::function<void()> &call)
{
    bool inside = true;
    bool ran = false;
    // Ends with this call, so a timer still pending never fires into the next.
    QObject probe;
    QTimer::singleShot(0, &probe, [&] { ran = ran || inside; });
    call();
    inside = false;
    return ran;
}

CallTrace traceCall(const SignalRecorder &recorder, const std::function<void()> &call,
                    const std::function<bool()> &hasEnded)
{
    CallTrace trace;
    trace.eventLoopRanInside = eventLoopRanInside(call);
    trace.atReturn = recorder.entries();
    trace.ended = QTest::qWaitFor(hasEnded, AnswerWaitMs);
    trace.atEnd = recorder.entries();
    return trace;
}

void compareAsyncWithPlain(const CallTrace &plain, const CallTrace &async)
{
    QVERIFY(plain.eventLoopRanInside); // the check sees the plain form's nested loop
    QVERIFY(!async.eventLoopRanInside);
    QVERIFY(plain.ended && async.ended);
    QCOMPARE(async.atEnd, plain.atEnd);
}

Heartbeat::Heartbeat()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
}

void Heartbeat::start()
{
    m_longestNs = 0;
    m_sinceTick.start();
    m_timer.start();
}

double Heartbeat::stopMs()
{
    // Counts the gap still open: a loop blocked right up to this call has had no tick to record
    // it.
    tick();
    m_timer.stop();
    return double(m_longestNs) / 1e6;
}

void Heartbeat::tick()
{
    m_longestNs = std::max(m_longestNs, m_sinceTick.nsecsElapsed());
    m_sinceTick.restart();
}
